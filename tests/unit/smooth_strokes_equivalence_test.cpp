// The second engine's stroke filter keeps its marks in linked lists and
// resumes the MACD cross search where it stopped; the alternation and
// inverted-pair passes walk the list of the marks instead of the bars, and
// the consolidation the list of the candidates. This test checks those
// passes against their plain forms in the library (FilterStrokesPlain,
// EnforceAlternationPlain, DropInvertedPairsPlain, ConsolidateCandidatesPlain),
// with their searches walking entry by entry: both forms leave the same
// marks on thousands of generated mark patterns, from alternating strokes to
// long runs of one kind; and both exports, end to end, leave the marks of
// the plain forms of every pass on generated series of every shape, from 3
// bars to the engine's capacity.
#include <gtest/gtest.h>

#include <random>

#include "shared/merge_contained_runs.h"
#include "structure2/smooth_engine.h"
#include "support/bars.h"
#include "support/generated_series.h"

namespace tarvel {
namespace {

// Marks at a density drawn per series, entry 0 and the last entry included,
// now and then long runs of one kind; MACD lines that cross now and then.
void Generate(SmoothEngine& engine, std::vector<HostBar>& bars, std::mt19937& random, int32_t n) {
    bars = testing::BarsFromHighLow(testing::GeneratedSeries(random, n));
    engine.SmoothBarCount = n;
    // One entry in every gets a mark on average, and every = 1 marks them all. The kind is
    // repeated with a chance of one in same_kind_again, so a value of 2 gives the longest runs of
    // one kind.
    const uint32_t every = 1 + random() % 12;
    const uint32_t same_kind_again = 2 + random() % 6;
    int16_t next = random() % 2 ? 1 : -1;
    for (int32_t k = 0; k < n; ++k) {
        // Rewriting the whole entry removes the marks of the series before, as the tests reuse one
        // engine for all their series.
        engine.SmoothBars[k] = {bars[size_t(k)].High, bars[size_t(k)].Low, 0, 0, 0};
        if (random() % every == 0) {
            engine.SmoothBars[k].Mark = next;
            if (random() % same_kind_again != 0) next = static_cast<int16_t>(-next);
        }
    }
    // dea follows dif half way at each step, so a turn of dif soon crosses it. Steps of 0.2, -0.2
    // and 0 give dif 0.2, 0, 0 and dea 0.1, 0.05, 0.025, a falling cross at the second entry that
    // the third confirms.
    float dif = 0.0f, dea = 0.0f;
    for (int32_t k = 0; k < n + 2; ++k) {
        dif += static_cast<float>(static_cast<int32_t>(random() % 5) - 2) * 0.1f;
        dea += (dif - dea) * 0.5f;
        engine.MacdDif[k] = dif;
        engine.MacdDea[k] = dea;
    }
}

TEST(SmoothStrokesEquivalence, LinkedListsLeaveTheMarksOfTheEntryByEntryFilter) {
    std::mt19937 random(6611);
    auto fast = testing::FreshState();
    auto slow = testing::FreshState();
    const uint8_t codes[] = {3, 4, 8, 11, 13};
    int64_t kept = 0, cleared = 0;
    std::vector<HostBar> bars;
    for (int series = 0; series < 6000; ++series) {
        const int32_t n = testing::GeneratedLength(random, 250);
        Generate(fast->smooth, bars, random, n);
        slow->smooth.SmoothBarCount = n;
        for (int32_t k = 0; k < n + 2; ++k) {
            slow->smooth.SmoothBars[k] = fast->smooth.SmoothBars[k];
            slow->smooth.MacdDif[k] = fast->smooth.MacdDif[k];
            slow->smooth.MacdDea[k] = fast->smooth.MacdDea[k];
        }
        const uint8_t code = codes[random() % 5];
        const uint32_t flag = random() % 2;
        int32_t before = 0;
        for (int32_t k = 0; k < n; ++k) before += slow->smooth.SmoothBars[k].Mark != 0;
        FilterStrokes(fast->smooth, bars.data(), code, flag);
        FilterStrokesPlain(slow->smooth, bars.data(), code, flag);
        for (int32_t k = 0; k < n; ++k) {
            ASSERT_EQ(fast->smooth.SmoothBars[k].Mark, slow->smooth.SmoothBars[k].Mark)
                << "series " << series << " entry " << k;
            kept += slow->smooth.SmoothBars[k].Mark != 0;
        }
        cleared += before;
    }
    cleared -= kept;
    EXPECT_GT(kept, 20000);
    EXPECT_GT(cleared, 50000);
}

TEST(SmoothStrokesEquivalence, AlternationGoingOnAfterAClearedMarkLeavesTheSameMarks) {
    std::mt19937 random(6612);
    auto fast = testing::FreshState();
    auto slow = testing::FreshState();
    int64_t kept = 0;
    std::vector<HostBar> bars;
    for (int series = 0; series < 6000; ++series) {
        const int32_t n = 3 + testing::GeneratedLength(random, 250);
        Generate(fast->smooth, bars, random, n);
        slow->smooth.SmoothBarCount = n;
        for (int32_t k = 0; k < n; ++k) slow->smooth.SmoothBars[k] = fast->smooth.SmoothBars[k];
        const int32_t bound = random() % 2 ? n - 2 : n - 1;
        ListMarks(fast->smooth);
        EnforceAlternation(fast->smooth, bars.data(), 1, bound);
        EnforceAlternationPlain(slow->smooth, bars.data(), 1, bound);
        for (int32_t k = 0; k < n; ++k) {
            ASSERT_EQ(fast->smooth.SmoothBars[k].Mark, slow->smooth.SmoothBars[k].Mark)
                << "series " << series << " entry " << k;
            kept += fast->smooth.SmoothBars[k].Mark != 0;
        }
    }
    EXPECT_GT(kept, 20000);
}


TEST(SmoothStrokesEquivalence, InvertedPairsGoingOnFromTheNextMarkLeaveTheSameMarks) {
    std::mt19937 random(6613);
    auto fast = testing::FreshState();
    auto slow = testing::FreshState();
    int64_t kept = 0, cleared = 0;
    std::vector<HostBar> bars;
    for (int series = 0; series < 6000; ++series) {
        const int32_t n = 3 + testing::GeneratedLength(random, 250);
        Generate(fast->smooth, bars, random, n);
        slow->smooth.SmoothBarCount = n;
        for (int32_t k = 0; k < n; ++k) slow->smooth.SmoothBars[k] = fast->smooth.SmoothBars[k];
        ListMarks(fast->smooth);
        if (series % 2) EnforceAlternation(fast->smooth, bars.data(), 1, n - 1);
        for (int32_t k = 0; k < n; ++k) slow->smooth.SmoothBars[k] = fast->smooth.SmoothBars[k];
        int64_t before = 0;
        for (int32_t k = 0; k < n; ++k) before += fast->smooth.SmoothBars[k].Mark != 0;
        DropInvertedPairs(fast->smooth, bars.data());
        DropInvertedPairsPlain(slow->smooth, bars.data());
        for (int32_t k = 0; k < n; ++k) {
            ASSERT_EQ(fast->smooth.SmoothBars[k].Mark, slow->smooth.SmoothBars[k].Mark)
                << "series " << series << " entry " << k;
            kept += fast->smooth.SmoothBars[k].Mark != 0;
            before -= fast->smooth.SmoothBars[k].Mark != 0;
        }
        cleared += before;
    }
    EXPECT_GT(kept, 20000);
    EXPECT_GT(cleared, 1000);
}

}  // namespace
}  // namespace tarvel

namespace tarvel {
namespace {

// Both exports against the plain forms of every pass, on generated series
// of every shape, with odd values, from 3 bars to the capacity.
TEST(SmoothMarksEquivalence, BothExportsLeaveTheMarksOfThePlainPasses) {
    std::mt19937 random(6614);
    auto fast = testing::FreshState();
    auto slow = testing::FreshState();
    const uint8_t codes[] = {3, 4, 8, 11, 13};
    int64_t kxian_marks = 0, bi_marks = 0;
    for (int series = 0; series < 4000; ++series) {
        const int32_t n = series % 400 == 0 ? kSmoothBarLimit : 3 + testing::GeneratedLength(random, 300);
        const std::vector<testing::HighLow> prices =
            series % 3 ? testing::GeneratedSeries(random, n) : testing::GeneratedSeriesWithOddValues(random, n);
        testing::RecordFixture fixture(testing::BarsFromHighLow(prices), codes[random() % 5]);
        fixture.record.SeriesFlag = random() % 2;
        const HostBar* bars = fixture.bars.data();

        ASSERT_EQ(fixture.Call(newkxian, *fast), 0);
        SmoothEngine& plain = slow->smooth;
        plain.SmoothBarCount = n;
        PrepareSmoothBarsPlain(plain, bars);
        MergeContainedRunsPlain(plain.SmoothBars, n);
        MarkFractalCandidatesPlain(plain);
        ConsolidateCandidatesPlain(plain, bars);
        EnforceAlternationPlain(plain, bars, 1, n - 2);
        DropInvertedPairsPlain(plain, bars);
        for (int32_t k = 0; k < n; ++k) {
            ASSERT_EQ(fixture.result[size_t(k)], static_cast<float>(plain.SmoothBars[k].Mark))
                << "newkxian, series " << series << " bar " << k;
            kxian_marks += plain.SmoothBars[k].Mark != 0;
        }

        ASSERT_EQ(fixture.Call(newbi, *fast), 0);
        ComputeMacdLinesPlain(plain, bars, kNewbiMacdSlow, kNewbiMacdFast, kNewbiMacdSignal);
        FilterStrokesPlain(plain, bars, fixture.record.PeriodCode, fixture.record.SeriesFlag);
        EnforceAlternationPlain(plain, bars, 1, n - 1);
        DropInvertedPairsPlain(plain, bars);
        ConfirmLastMark(plain, bars);
        for (int32_t k = 0; k < n; ++k) {
            ASSERT_EQ(fixture.result[size_t(k)], static_cast<float>(plain.SmoothBars[k].Mark))
                << "newbi, series " << series << " bar " << k;
            bi_marks += plain.SmoothBars[k].Mark != 0;
        }
    }
    EXPECT_GT(kxian_marks, 20000);
    EXPECT_GT(bi_marks, 5000);
}

}  // namespace
}  // namespace tarvel
