// The containment merge judges every pair on the host's prices first and
// walks only the contained runs, and it finds each run's direction bar
// through links over the bars before the run (the nearest bar that is not a
// single price, and the start of its run of equal highs). This test checks
// it against the merge as defined, MergeContainedRunsPlain, with its
// bar-by-bar search and every run member rewritten at each step: both leave
// the same prices on thousands of series full of equal highs and one-price
// bars, in both engines (the second one on its entries as given and as
// smoothed).
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "shared/merge_contained_runs.h"
#include "structure/structure_engine.h"
#include "structure2/smooth_engine.h"
#include "support/bars.h"
#include "support/generated_series.h"

namespace tarvel {
namespace {

TEST(MergeDirectionEquivalence, LinkedSearchGivesThePricesOfTheBarByBarWalk) {
    std::mt19937 random(4471);
    auto fast = testing::FreshState();
    auto slow = testing::FreshState();
    int64_t merged_bars = 0, long_searches = 0;
    for (int series = 0; series < 6000; ++series) {
        const int32_t n = testing::GeneratedLength(random, 160);
        std::vector<HostBar> bars = testing::BarsFromHighLow(
            series % 3 ? testing::GeneratedSeries(random, n) : testing::GeneratedSeriesWithOddValues(random, n));
        HostCallRecord record{};
        record.BarCount = n;
        record.Bars = bars.data();
        LoadWorkBars(fast->structure, record);
        StructureEngine& plain = slow->structure;
        plain.WorkBarCount = n;
        for (int32_t k = 0; k < n; ++k) plain.WorkBars[k] = {bars[size_t(k)].High, bars[size_t(k)].Low, 0};
        long_searches += MergeContainedRunsPlain(plain.WorkBars, n);
        ASSERT_EQ(fast->structure.WorkBarCount, n);
        for (int32_t k = 0; k < n; ++k) {
            const WorkBar& a = fast->structure.WorkBars[k];
            const WorkBar& b = slow->structure.WorkBars[k];
            ASSERT_EQ(std::memcmp(&a.High, &b.High, sizeof(float)), 0) << "series " << series << " bar " << k;
            ASSERT_EQ(std::memcmp(&a.Low, &b.Low, sizeof(float)), 0) << "series " << series << " bar " << k;
            ASSERT_EQ(a.Mark, 0);
            merged_bars += !(a.High == bars[size_t(k)].High) || !(a.Low == bars[size_t(k)].Low);
        }
    }
    EXPECT_GT(merged_bars, 20000);
    EXPECT_GT(long_searches, 2000) << "the generated series must make the search skip long stretches";
}

// Long series: the bars are copied and merged in stretches of 1024, and
// runs and searches cross from one stretch into the next.
TEST(MergeDirectionEquivalence, LongSeriesMergedStretchByStretchGiveThePricesOfTheWalk) {
    std::mt19937 random(4473);
    auto fast = testing::FreshState();
    auto slow = testing::FreshState();
    for (int series = 0; series < 200; ++series) {
        const int32_t n = 1000 + static_cast<int32_t>(random() % 5000);
        std::vector<testing::HighLow> prices = testing::GeneratedSeries(random, n);
        // Now and then a long flat stretch or a long nested run across a
        // stretch boundary.
        const int32_t at = 1024 * (1 + static_cast<int32_t>(random() % 3)) - static_cast<int32_t>(random() % 50);
        for (int32_t k = at; k < std::min(n, at + 100); ++k)
            prices[size_t(k)] = series % 2 ? testing::HighLow{30, 20} : testing::HighLow{float(60 - (k - at) / 4), float(10 + (k - at) / 4)};
        std::vector<HostBar> bars = testing::BarsFromHighLow(prices);
        HostCallRecord record{};
        record.BarCount = n;
        record.Bars = bars.data();
        LoadWorkBars(fast->structure, record);
        StructureEngine& plain = slow->structure;
        for (int32_t k = 0; k < n; ++k) plain.WorkBars[k] = {bars[size_t(k)].High, bars[size_t(k)].Low, 0};
        MergeContainedRunsPlain(plain.WorkBars, n);
        for (int32_t k = 0; k < n; ++k) {
            ASSERT_EQ(std::memcmp(&fast->structure.WorkBars[k], &plain.WorkBars[k], 8), 0) << "series " << series << " bar " << k;
            ASSERT_EQ(fast->structure.WorkBars[k].Mark, 0);
        }
    }
}

// Loads the bars and checks the merged prices against the walk, bit for
// bit, and what the merge notes for the extreme-bar pass: whether each bar's
// own high and low are its merged ones (asked only of prices that are not
// NaN, the only ones that can carry a mark).
void ExpectMergeAsWalk(LibraryState& fast, LibraryState& slow, const std::vector<testing::HighLow>& prices,
                       const char* what) {
    const int32_t n = static_cast<int32_t>(prices.size());
    std::vector<HostBar> bars = testing::BarsFromHighLow(prices);
    HostCallRecord record{};
    record.BarCount = n;
    record.Bars = bars.data();
    LoadWorkBars(fast.structure, record);
    StructureEngine& plain = slow.structure;
    for (int32_t k = 0; k < n; ++k) plain.WorkBars[k] = {bars[size_t(k)].High, bars[size_t(k)].Low, 0};
    MergeContainedRunsPlain(plain.WorkBars, n);
    ASSERT_EQ(fast.structure.WorkBarCount, n);
    for (int32_t k = 0; k < n; ++k) {
        const WorkBar& a = fast.structure.WorkBars[k];
        ASSERT_EQ(std::memcmp(&a, &plain.WorkBars[k], 8), 0) << what << ", " << n << " bars, bar " << k;
        ASSERT_EQ(a.Mark, 0);
        const uint8_t own = fast.structure.Scratch.OwnPrices[k];
        if (a.High == a.High) {
            ASSERT_EQ((own & kOwnHigh) != 0, bars[size_t(k)].High == a.High) << what << ", bar " << k;
        }
        if (a.Low == a.Low) {
            ASSERT_EQ((own & kOwnLow) != 0, bars[size_t(k)].Low == a.Low) << what << ", bar " << k;
        }
    }
}

// Sets the second engine's entries to the prices, or to their smoothing
// (PrepareSmoothBars of bars with those prices), merges them, and checks
// them against the walk, bit for bit, flags and mark included.
void ExpectSmoothMergeAsWalk(LibraryState& fast, LibraryState& slow, const std::vector<testing::HighLow>& prices,
                             bool smoothed, const char* what) {
    const int32_t n = static_cast<int32_t>(prices.size());
    const std::vector<HostBar> bars = testing::BarsFromHighLow(prices);
    for (SmoothEngine* engine : {&fast.smooth, &slow.smooth}) {
        engine->SmoothBarCount = n;
        if (smoothed)
            PrepareSmoothBars(*engine, bars.data());
        else
            for (int32_t k = 0; k < n; ++k) engine->SmoothBars[k] = {prices[size_t(k)].high, prices[size_t(k)].low, 0, 0, 0};
    }
    MergeContainedBars(fast.smooth);
    MergeContainedRunsPlain(slow.smooth.SmoothBars, n);
    for (int32_t k = 0; k < n; ++k)
        ASSERT_EQ(std::memcmp(&fast.smooth.SmoothBars[k], &slow.smooth.SmoothBars[k], sizeof(SmoothBar)), 0)
            << what << (smoothed ? ", smoothed" : ", as given") << ", " << n << " entries, entry " << k;
}

// Series of 0 to 8 bars (pairs judged four at a time and the rest one by
// one), in both engines, and series up to the first engine's capacity.
TEST(MergeDirectionEquivalence, ShortAndFullSeriesGiveThePricesOfTheWalk) {
    std::mt19937 random(4474);
    auto fast = testing::FreshState();
    auto slow = testing::FreshState();
    for (int series = 0; series < 20000; ++series) {
        const int32_t n = series % 9;
        const std::vector<testing::HighLow> prices =
            series % 3 ? testing::GeneratedSeries(random, n) : testing::GeneratedSeriesWithOddValues(random, n);
        ExpectMergeAsWalk(*fast, *slow, prices, "short series");
        // The second engine's merge on the same entries, and on their
        // smoothing.
        ExpectSmoothMergeAsWalk(*fast, *slow, prices, series % 2 == 0, "short series");
    }
    for (int series = 0; series < 4; ++series)
        ExpectMergeAsWalk(*fast, *slow,
                          series % 2 ? testing::GeneratedSeriesWithOddValues(random, kWorkBarCapacity)
                                     : testing::GeneratedSeries(random, kWorkBarCapacity - series),
                          "long series");
}

// The second engine runs the same merge on its smoothed entries (here the
// generated prices stand in for them, up to its 5000-bar limit).
TEST(MergeDirectionEquivalence, SmoothEngineMergesAsTheBarByBarWalk) {
    std::mt19937 random(4472);
    auto fast = testing::FreshState();
    auto slow = testing::FreshState();
    int64_t long_searches = 0;
    for (int series = 0; series < 6000; ++series) {
        const int32_t n = series == 0 ? kSmoothBarLimit : testing::GeneratedLength(random, 160);
        const std::vector<testing::HighLow> prices =
            series % 3 ? testing::GeneratedSeries(random, n) : testing::GeneratedSeriesWithOddValues(random, n);
        for (SmoothEngine* engine : {&fast->smooth, &slow->smooth}) {
            engine->SmoothBarCount = n;
            for (int32_t k = 0; k < n; ++k) engine->SmoothBars[k] = {prices[size_t(k)].high, prices[size_t(k)].low, 0, 0, 0};
        }
        MergeContainedBars(fast->smooth);
        long_searches += MergeContainedRunsPlain(slow->smooth.SmoothBars, n);
        for (int32_t k = 0; k < n; ++k) {
            const SmoothBar& a = fast->smooth.SmoothBars[k];
            const SmoothBar& b = slow->smooth.SmoothBars[k];
            ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "series " << series << " entry " << k;
        }
    }
    EXPECT_GT(long_searches, 2000) << "the generated series must make the search skip long stretches";
}

// The second engine's merge on smoothed series of every shape and at its
// 5000-bar limit.
TEST(MergeDirectionEquivalence, SmoothEngineSmoothedAndFullSeriesMergeAsTheWalk) {
    std::mt19937 random(4475);
    auto fast = testing::FreshState();
    auto slow = testing::FreshState();
    for (int series = 0; series < 3000; ++series) {
        const int32_t n = 3 + testing::GeneratedLength(random, 400);
        ExpectSmoothMergeAsWalk(*fast, *slow,
                                series % 3 ? testing::GeneratedSeries(random, n)
                                           : testing::GeneratedSeriesWithOddValues(random, n),
                                true, "generated series");
    }
    for (int series = 0; series < 8; ++series)
        ExpectSmoothMergeAsWalk(*fast, *slow,
                                series % 2 ? testing::GeneratedSeriesWithOddValues(random, kSmoothBarLimit)
                                           : testing::GeneratedSeries(random, kSmoothBarLimit - series / 2),
                                series % 4 < 2, "long series");
}

}  // namespace
}  // namespace tarvel
