// fenxing walks a stretch of equal lows once for all the window bars on it,
// instead of once per bar (NewestBottom). This test checks it, and the
// export, against the plain form, NewestBottomPlain, which walks the
// neighbours of every bar: all give the same value (or leave the newest
// element alone) on thousands of series, many ending in long flat stretches.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "host/export_table.h"
#include "structure/structure_engine.h"
#include "support/bars.h"
#include "support/generated_series.h"

namespace tarvel {
namespace {

TEST(NewestBottomEquivalence, OneWalkPerFlatStretchGivesTheValueOfTheWalkPerBar) {
    std::mt19937 random(3301);
    auto state = testing::FreshState();
    int64_t written = 0;
    for (int series = 0; series < 8000; ++series) {
        const int32_t n = testing::GeneratedLength(random, 120);
        std::vector<testing::HighLow> prices =
            series % 3 ? testing::GeneratedSeries(random, n) : testing::GeneratedSeriesWithOddValues(random, n);
        // Now and then the newest bars sit on a few long flat lows.
        if (series % 2 && n > 20) {
            const int32_t from = n - 1 - static_cast<int32_t>(random() % 20);
            const float level = prices[size_t(from)].low;
            for (int32_t k = from - static_cast<int32_t>(random() % 10); k < n; ++k)
                if (k >= 0 && random() % 4 != 0) prices[size_t(k)].low = level;
            for (auto& p : prices) if (p.high < p.low) p.high = p.low;
        }
        testing::RecordFixture fixture(testing::BarsFromHighLow(prices));
        ASSERT_EQ(fixture.Call(fenxing, *state), 0);
        if (n == 0) continue;
        float expected = testing::RecordFixture::kUntouched, fast = testing::RecordFixture::kUntouched;
        const bool found = NewestBottomPlain(state->structure.WorkBars, n, expected);
        ASSERT_EQ(NewestBottom(state->structure.WorkBars, n, fast), found) << "series " << series;
        ASSERT_EQ(std::memcmp(&fast, &expected, sizeof expected), 0) << "series " << series;
        ASSERT_EQ(std::memcmp(&fixture.result[size_t(n - 1)], &expected, sizeof expected), 0) << "series " << series;
        written += expected != testing::RecordFixture::kUntouched;
    }
    EXPECT_GT(written, 1500);
}

}  // namespace
}  // namespace tarvel
