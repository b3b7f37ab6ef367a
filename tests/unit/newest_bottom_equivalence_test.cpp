// fenxing walks a stretch of equal lows once for all the window bars on it,
// instead of once per bar. This test keeps the plain walk for every bar and
// checks that both write the same value (or leave the newest element alone)
// on thousands of series, many ending in long flat stretches.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "host/export_table.h"
#include "structure/structure_engine.h"
#include "support/bars.h"
#include "support/generated_series.h"

namespace tarvel {
namespace {

// The value fenxing writes into the newest element, or `untouched`.
float LiteralFenxing(const StructureEngine& engine, float untouched) {
    const WorkBar* bars = engine.WorkBars;
    const int32_t n = engine.WorkBarCount;
    if (n < 10) return untouched;
    const int32_t first = n - 15 > 5 ? n - 15 : 5;
    for (int32_t b = n - 2; b >= first; --b) {
        const float x = bars[b].Low;
        int32_t c = b - 1;
        while (c > 1 && bars[c].Low == x) --c;
        const float left1 = bars[c].Low;
        int32_t k = c - 1;
        while (k > 1 && bars[k].Low == left1) --k;
        const float left2 = bars[k].Low;
        if (k > 0) --k;
        while (k > 1 && bars[k].Low == left2) --k;
        const float left3 = bars[k].Low;
        int32_t r = b + 1;
        while (r < n - 1 && bars[r].Low == x) ++r;
        if (!(x < left1 && x < left2 && x < left3 && x < bars[b - 4].Low && x < bars[r].Low)) continue;
        float value = r == n - 1 || bars[c].High > bars[r].High ? bars[c].High : bars[r].High;
        for (int32_t later = b + 1; later < n; ++later)
            if (bars[later].Low < x) value = 0.0f;
        return value;
    }
    return untouched;
}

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
        const float expected = LiteralFenxing(state->structure, testing::RecordFixture::kUntouched);
        ASSERT_EQ(std::memcmp(&fixture.result[size_t(n - 1)], &expected, sizeof expected), 0) << "series " << series;
        written += expected != testing::RecordFixture::kUntouched;
    }
    EXPECT_GT(written, 1500);
}

}  // namespace
}  // namespace tarvel
