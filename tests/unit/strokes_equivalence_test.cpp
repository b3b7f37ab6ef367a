// bi keeps what it has learnt about a stroke when a removal sends it back to
// the same start (the distinct highs, the gap sum, how far the next end has
// been searched for), and the separation check (of kxian and bi) finds its
// neighbouring marks through links. This test checks them against their
// plain forms in the library (StrokePassesPlain, CheckFractalSeparationPlain
// and kxian's plain passes), every search walking bar by bar from the start
// of the stroke: both leave the same marks on thousands of series, after a
// real kxian and on mark patterns no kxian makes (long runs of one kind,
// marks on the first and last bars).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "host/export_table.h"
#include "host/library_state.h"
#include "structure/structure_engine.h"
#include "support/bars.h"
#include "support/generated_series.h"

namespace tarvel {
namespace {

// kxian's passes after the fractal scan in their plain forms: the
// extreme-bar pass, the pair resolution walking bar by bar to each next
// mark, then the bar-by-bar separation check.
void PlainPassesAfterScan(StructureEngine& engine, const HostBar* host) {
    KeepMarksOnExtremeBarsPlain(engine, host);
    ResolveRepeatedMarksPlain(engine.WorkBars, 1, engine.WorkBarCount - 2);
    CheckFractalSeparationPlain(engine);
}

// Copies what the plain passes read: the bars in use with their marks, the period code and the gap
// threshold. The target needs room for that many bars.
void CopyEngine(const StructureEngine& from, StructureEngine& to) {
    to.WorkBarCount = from.WorkBarCount;
    std::memcpy(to.WorkBars, from.WorkBars, sizeof(WorkBar) * static_cast<size_t>(from.WorkBarCount));
    to.EnginePeriodCode = from.EnginePeriodCode;
    to.StrokeGapThreshold = from.StrokeGapThreshold;
}

// Codes on both sides of the split at 6 in the separation check, with 4 for the amplitude rule.
const uint8_t kCodes[] = {3, 4, 6, 8, 11};

void ExpectSameAsPlainBi(LibraryState& fast, LibraryState& slow, testing::RecordFixture& fixture, int series,
                           int64_t* kept) {
    const int32_t n = fast.structure.WorkBarCount;
    CopyEngine(fast.structure, slow.structure);
    std::vector<float> expected(static_cast<size_t>(n));
    ASSERT_EQ(fixture.Call(bi, fast), 1);
    StrokePassesPlain(slow.structure, fixture.bars.data(), fixture.record.BarCount);
    for (int32_t k = 0; k < n; ++k) expected[size_t(k)] = slow.structure.WorkBars[k].Mark;
    for (int32_t k = 0; k < n; ++k) {
        ASSERT_EQ(fast.structure.WorkBars[k].Mark, slow.structure.WorkBars[k].Mark) << "series " << series << " bar " << k;
        ASSERT_EQ(fixture.result[size_t(k)], expected[size_t(k)]) << "series " << series << " bar " << k;
        *kept += expected[size_t(k)] != 0.0f;
    }
}

TEST(StrokesEquivalence, BiAfterKxianLeavesTheMarksOfTheBarByBarPasses) {
    std::mt19937 random(7711);
    auto fast = testing::FreshState();
    auto slow = testing::FreshState();
    int64_t kept = 0;
    for (int series = 0; series < 5000; ++series) {
        const int32_t n = testing::GeneratedLength(random, 300);
        testing::RecordFixture fixture(
            testing::BarsFromHighLow(series % 4 ? testing::GeneratedSeries(random, n)
                                                : testing::GeneratedSeriesWithOddValues(random, n)),
            kCodes[random() % 5]);
        ASSERT_EQ(fixture.Call(kxian, *fast), 1);
        ExpectSameAsPlainBi(*fast, *slow, fixture, series, &kept);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(kept, 10000);
}

TEST(StrokesEquivalence, BiOnAnyMarkPatternLeavesTheMarksOfTheBarByBarPasses) {
    std::mt19937 random(7712);
    auto fast = testing::FreshState();
    auto slow = testing::FreshState();
    int64_t kept = 0;
    for (int series = 0; series < 5000; ++series) {
        const int32_t n = testing::GeneratedLength(random, 300);
        testing::GeneratedEngine(fast->structure, random, n);
        fast->structure.EnginePeriodCode = kCodes[random() % 5];
        fast->structure.StrokeGapThreshold = random() % 2 ? 0.005f : 0.15f;
        std::vector<testing::HighLow> prices;
        for (int32_t k = 0; k < n; ++k) prices.push_back({fast->structure.WorkBars[k].High, fast->structure.WorkBars[k].Low});
        testing::RecordFixture fixture(testing::BarsFromHighLow(prices));
        ExpectSameAsPlainBi(*fast, *slow, fixture, series, &kept);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(kept, 10000);
}

// The separation check alone, on any mark pattern and period code: links
// instead of walks for the partner, the marks around a removal and the
// re-resolved stretch.
TEST(StrokesEquivalence, SeparationCheckLeavesTheMarksOfTheBarByBarCheck) {
    std::mt19937 random(7713);
    auto fast = testing::FreshState();
    auto slow = testing::FreshState();
    int64_t kept = 0;
    for (int series = 0; series < 8000; ++series) {
        const int32_t n = testing::GeneratedLength(random, 300);
        testing::GeneratedEngine(fast->structure, random, n);
        fast->structure.EnginePeriodCode = kCodes[random() % 5];
        fast->structure.StrokeGapThreshold = random() % 2 ? 0.005f : 0.15f;
        CopyEngine(fast->structure, slow->structure);
        CheckFractalSeparation(fast->structure);
        CheckFractalSeparationPlain(slow->structure);
        for (int32_t k = 0; k < n; ++k) {
            ASSERT_EQ(fast->structure.WorkBars[k].Mark, slow->structure.WorkBars[k].Mark)
                << "series " << series << " bar " << k;
            kept += slow->structure.WorkBars[k].Mark != 0;
        }
    }
    EXPECT_GT(kept, 20000);
}


// kxian keeps one list of the marks for the pair resolution and the
// separation check after it; the plain passes walk bar by bar.
TEST(StrokesEquivalence, KxianLeavesTheMarksOfTheBarByBarPasses) {
    std::mt19937 random(7714);
    auto fast = testing::FreshState();
    auto slow = testing::FreshState();
    int64_t kept = 0;
    for (int series = 0; series < 5000; ++series) {
        const int32_t n = testing::GeneratedLength(random, 300);
        testing::RecordFixture fixture(
            testing::BarsFromHighLow(series % 4 ? testing::GeneratedSeries(random, n)
                                                : testing::GeneratedSeriesWithOddValues(random, n)),
            kCodes[random() % 5]);
        ASSERT_EQ(fixture.Call(kxian, *fast), 1);
        StructureEngine& plain = slow->structure;
        LoadWorkBars(plain, fixture.record);
        plain.EnginePeriodCode = fast->structure.EnginePeriodCode;
        plain.StrokeGapThreshold = fast->structure.StrokeGapThreshold;
        if (n >= 1) plain.WorkBars[0].Mark = plain.WorkBars[n - 1].Mark = 0;
        ScanFractals(plain);
        PlainPassesAfterScan(plain, fixture.bars.data());
        for (int32_t k = 0; k < n; ++k) {
            ASSERT_EQ(fast->structure.WorkBars[k].Mark, plain.WorkBars[k].Mark) << "series " << series << " bar " << k;
            ASSERT_EQ(fixture.result[size_t(k)], static_cast<float>(plain.WorkBars[k].Mark))
                << "series " << series << " bar " << k;
            kept += plain.WorkBars[k].Mark != 0;
        }
    }
    EXPECT_GT(kept, 10000);
}

// A series as long as the engine holds, once for each kind of bars.
TEST(StrokesEquivalence, BiAtTheEnginesCapacityLeavesTheMarksOfTheBarByBarPasses) {
    std::mt19937 random(7715);
    auto fast = testing::FreshState();
    auto slow = testing::FreshState();
    int64_t kept = 0;
    for (int series = 0; series < 2; ++series) {
        testing::RecordFixture fixture(
            testing::BarsFromHighLow(series == 0 ? testing::GeneratedSeries(random, kWorkBarCapacity)
                                                 : testing::GeneratedSeriesWithOddValues(random, kWorkBarCapacity)),
            kCodes[series * 3]);
        ASSERT_EQ(fixture.Call(kxian, *fast), 1);
        ExpectSameAsPlainBi(*fast, *slow, fixture, series, &kept);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(kept, 1000);
}

}  // namespace
}  // namespace tarvel
