// The fractal scan carries each side's nearest distinct values along in
// registers, one pass from the left and one from the right, instead of
// walking over the runs of equal values around every bar. This test keeps
// the plain bar-by-bar walk and checks that both give the same marks on
// thousands of series full of ties and flat runs.
#include <gtest/gtest.h>

#include <random>

#include "structure/structure_engine.h"
#include "support/bars.h"
#include "support/generated_series.h"

namespace tarvel {
namespace {

// The walk as written: step bar by bar over equal values.
template <typename Value>
bool LiteralTest(const WorkBar* bars, int32_t n, int32_t i, Value v, bool top, bool* passes) {
    const float x = v(bars[i]);
    int32_t a = i - 1;
    while (a > 0 && v(bars[a]) == x) --a;
    float left[3];
    left[0] = v(bars[a]);
    int32_t k = a == 0 ? 0 : a - 1;
    while (k > 0 && v(bars[k]) == left[0]) --k;
    left[1] = v(bars[k]);
    if (k > 0) --k;
    while (k > 0 && v(bars[k]) == left[1]) --k;
    left[2] = v(bars[k]);
    const float far_left = a >= 3 ? v(bars[a - 3]) : v(bars[0]);

    int32_t b = i + 1;
    while (b < n - 1 && v(bars[b]) == x) ++b;
    float right[3];
    right[0] = v(bars[b]);
    k = b == n - 1 ? b : b + 1;
    while (k < n - 1 && v(bars[k]) == right[0]) ++k;
    right[1] = v(bars[k]);
    if (k < n - 1) ++k;
    while (k < n - 1 && v(bars[k]) == right[1]) ++k;
    right[2] = v(bars[k]);

    if (b + 3 > n - 1) return false;
    auto ok = [&](float other) { return top ? x >= other : x <= other; };
    bool pass = ok(far_left);
    for (int s = 0; s < 3; ++s) pass = pass && ok(left[s]) && ok(right[s]);
    for (int32_t j = b + 1; j <= b + 3; ++j) pass = pass && ok(v(bars[j]));
    *passes = pass;
    return true;
}

void LiteralScan(StructureEngine& engine) {
    WorkBar* bars = engine.WorkBars;
    const int32_t n = engine.WorkBarCount;
    auto high = [](const WorkBar& bar) { return bar.High; };
    auto low = [](const WorkBar& bar) { return bar.Low; };
    for (int32_t i = 1; i <= n - 2; ++i) {
        bool top = false;
        if (!LiteralTest(bars, n, i, high, true, &top)) return;
        if (top) {
            bars[i].Mark = 1;
            continue;
        }
        bool bottom = false;
        if (!LiteralTest(bars, n, i, low, false, &bottom)) return;
        bars[i].Mark = bottom ? -1 : 0;
    }
}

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
        LiteralScan(slow->structure);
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
        LiteralScan(slow->structure);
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
    LiteralScan(slow.structure);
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
