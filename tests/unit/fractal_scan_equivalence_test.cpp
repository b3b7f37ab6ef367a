// The fractal scan carries each side's nearest distinct values along in
// registers, one pass from the left and one from the right, instead of
// walking over the runs of equal values around every bar. This test checks
// it against the plain bar-by-bar walk, ScanFractalsPlain: both give the
// same marks on thousands of series full of ties and flat runs.
#include <gtest/gtest.h>

#include <random>

#include "structure/structure_engine.h"
#include "support/bars.h"
#include "support/generated_series.h"

namespace tarvel {
namespace {

TEST(FractalScanEquivalence, RunBoundsGiveTheMarksOfTheBarByBarWalk) {
    std::mt19937 random(20261220);
    auto fast = testing::FreshState();
    auto slow = testing::FreshState();
    int64_t marks_seen = 0;
    for (int series = 0; series < 4000; ++series) {
        const int n = 1 + static_cast<int>(random() % 120);
        const int levels = 2 + static_cast<int>(random() % 6);  // few price levels: many ties
        std::vector<testing::HighLow> prices;
        int base = 10;
        for (int k = 0; k < n; ++k) {
            if (random() % 3 == 0) base += static_cast<int>(random() % 3) - 1;
            const int low = base + static_cast<int>(random() % levels);
            const int width = static_cast<int>(random() % 3);
            prices.push_back({static_cast<float>(low + width), static_cast<float>(low)});
        }
        std::vector<HostBar> bars = testing::BarsFromHighLow(prices);
        HostCallRecord record{};
        record.BarCount = n;
        record.Bars = bars.data();
        LoadWorkBars(fast->structure, record);
        LoadWorkBars(slow->structure, record);
        ScanFractals(fast->structure);
        ScanFractalsPlain(slow->structure);
        for (int k = 0; k < n; ++k) {
            ASSERT_EQ(fast->structure.WorkBars[k].Mark, slow->structure.WorkBars[k].Mark)
                << "series " << series << " bar " << k;
            marks_seen += fast->structure.WorkBars[k].Mark != 0;
        }
    }
    EXPECT_GT(marks_seen, 1000) << "the generated series must actually make fractals";
}

// Flat stretches, one-price bars, nested runs, steady trends, and now and
// then NaN, infinities and signed zeros.
TEST(FractalScanEquivalence, RunVerdictsGiveTheMarksOfTheBarByBarWalkOnGeneratedSeries) {
    std::mt19937 random(20261221);
    auto fast = testing::FreshState();
    auto slow = testing::FreshState();
    int64_t marks_seen = 0;
    for (int series = 0; series < 8000; ++series) {
        const int32_t n = testing::GeneratedLength(random, 200);
        const std::vector<testing::HighLow> prices = series % 2 ? testing::GeneratedSeriesWithOddValues(random, n)
                                                                : testing::GeneratedSeries(random, n);
        std::vector<HostBar> bars = testing::BarsFromHighLow(prices);
        HostCallRecord record{};
        record.BarCount = n;
        record.Bars = bars.data();
        LoadWorkBars(fast->structure, record);
        LoadWorkBars(slow->structure, record);
        ScanFractals(fast->structure);
        ScanFractalsPlain(slow->structure);
        for (int k = 0; k < n; ++k) {
            ASSERT_EQ(fast->structure.WorkBars[k].Mark, slow->structure.WorkBars[k].Mark)
                << "series " << series << " bar " << k;
            marks_seen += fast->structure.WorkBars[k].Mark != 0;
        }
    }
    EXPECT_GT(marks_seen, 20000);
}

// Loads the prices and compares the scan with the walk on every bar.
void ExpectScanAsWalk(LibraryState& fast, LibraryState& slow, const std::vector<testing::HighLow>& prices,
                      int64_t* marks_seen, const char* what) {
    std::vector<HostBar> bars = testing::BarsFromHighLow(prices);
    HostCallRecord record{};
    record.BarCount = static_cast<int32_t>(prices.size());
    record.Bars = bars.data();
    LoadWorkBars(fast.structure, record);
    LoadWorkBars(slow.structure, record);
    ScanFractals(fast.structure);
    ScanFractalsPlain(slow.structure);
    for (int32_t k = 0; k < record.BarCount; ++k) {
        ASSERT_EQ(fast.structure.WorkBars[k].Mark, slow.structure.WorkBars[k].Mark)
            << what << ", " << record.BarCount << " bars, bar " << k;
        *marks_seen += fast.structure.WorkBars[k].Mark != 0;
    }
}

// Series of 0 to 8 bars, where the scan's windows start and end on the same
// few bars: every one of their bars is near both ends.
TEST(FractalScanEquivalence, ShortSeriesGiveTheMarksOfTheWalk) {
    std::mt19937 random(20261222);
    auto fast = testing::FreshState();
    auto slow = testing::FreshState();
    int64_t marks_seen = 0;
    for (int series = 0; series < 20000; ++series) {
        const int32_t n = series % 9;
        ExpectScanAsWalk(*fast, *slow,
                         series % 3 ? testing::GeneratedSeries(random, n) : testing::GeneratedSeriesWithOddValues(random, n),
                         &marks_seen, "short series");
    }
    EXPECT_GT(marks_seen, 100);
}

// Long series up to the engine's capacity: the windows are carried over
// thousands of bars, and the last bar sits at the end of the arrays.
TEST(FractalScanEquivalence, LongSeriesUpToTheCapacityGiveTheMarksOfTheWalk) {
    std::mt19937 random(20261223);
    auto fast = testing::FreshState();
    auto slow = testing::FreshState();
    int64_t marks_seen = 0;
    for (int series = 0; series < 6; ++series) {
        const int32_t n = series < 2 ? kWorkBarCapacity : 5000 + static_cast<int32_t>(random() % 5000);
        ExpectScanAsWalk(*fast, *slow,
                         series % 2 ? testing::GeneratedSeriesWithOddValues(random, n) : testing::GeneratedSeries(random, n),
                         &marks_seen, "long series");
    }
    EXPECT_GT(marks_seen, 5000);
}

}  // namespace
}  // namespace tarvel
