// The segment passes walk to each pair's second mark once, finding the
// extremes between on the way, and search the turning points of the segment
// pass through a list of the marks. This test checks them against their
// plain forms in the library (SnapMarksToExtremesPlain, FindSegmentEndsPlain),
// every search walking bar by bar: duan and duan2 leave the same marks,
// lists and results on thousands of series: after a
// real kxian and bi, after a segment pass (the gap rule disarmed), and on
// mark patterns no bi makes (runs of one kind, marks on the first and last
// bars, no marks at all).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "host/export_table.h"
#include "host/library_state.h"
#include "structure/segments.h"
#include "structure/structure_engine.h"
#include "support/bars.h"
#include "support/generated_series.h"

namespace tarvel {
namespace {

// duan and duan2 in their plain forms, on the engine and the record.
std::vector<float> PlainSegmentStage(StructureEngine& engine, const HostCallRecord& record, bool duan2) {
    const int32_t n = engine.WorkBarCount;
    SnapMarksToExtremesPlain(engine);
    FindSegmentEndsPlain(engine, record);
    engine.GapRuleArmed = false;
    WorkBar* bars = engine.WorkBars;
    for (int32_t k = 0; k < n; ++k) bars[k].Mark = 0;
    for (int32_t s = 0; s < engine.SegmentTopCount; ++s) bars[engine.SegmentTops[s]].Mark = 1;
    for (int32_t s = 0; s < engine.SegmentBottomCount; ++s) bars[engine.SegmentBottoms[s]].Mark = -1;
    if (duan2) SnapMarksToExtremesPlain(engine);
    std::vector<float> result(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) result[size_t(k)] = bars[k].Mark;
    return result;
}

// Copies what the passes read. The segment lists are left out because Run resets their counts
// before it uses them.
void CopyEngine(const StructureEngine& from, StructureEngine& to) {
    to.WorkBarCount = from.WorkBarCount;
    std::memcpy(to.WorkBars, from.WorkBars, sizeof(WorkBar) * static_cast<size_t>(from.WorkBarCount));
    to.EnginePeriodCode = from.EnginePeriodCode;
    to.StrokeGapThreshold = from.StrokeGapThreshold;
    to.GapRuleArmed = from.GapRuleArmed;
}

// Stricter than ==, which takes 0.0 and -0.0 as equal and a NaN as unequal to itself.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Runs duan or duan2 on `fast` and the plain form on a copy in `slow`.
void ExpectSameAsPlainSegments(LibraryState& fast, LibraryState& slow, testing::RecordFixture& fixture, bool duan2,
                                 int series, int64_t* ends) {
    const int32_t n = fast.structure.WorkBarCount;
    CopyEngine(fast.structure, slow.structure);
    ASSERT_EQ(fixture.Call(duan2 ? tarvel::duan2 : duan, fast), 1);
    const std::vector<float> expected = PlainSegmentStage(slow.structure, fixture.record, duan2);
    const StructureEngine& a = fast.structure;
    const StructureEngine& b = slow.structure;
    ASSERT_EQ(a.SegmentTopCount, b.SegmentTopCount) << "series " << series;
    ASSERT_EQ(a.SegmentBottomCount, b.SegmentBottomCount) << "series " << series;
    for (int32_t s = 0; s < a.SegmentTopCount; ++s) ASSERT_EQ(a.SegmentTops[s], b.SegmentTops[s]) << "series " << series;
    for (int32_t s = 0; s < a.SegmentBottomCount; ++s)
        ASSERT_EQ(a.SegmentBottoms[s], b.SegmentBottoms[s]) << "series " << series;
    for (int32_t k = 0; k < n; ++k) {
        ASSERT_EQ(a.WorkBars[k].Mark, b.WorkBars[k].Mark) << "series " << series << " bar " << k;
        ASSERT_TRUE(SameBits(fixture.result[size_t(k)], expected[size_t(k)])) << "series " << series << " bar " << k;
    }
    ASSERT_EQ(a.GapRuleArmed, b.GapRuleArmed);
    *ends += a.SegmentTopCount + a.SegmentBottomCount;
}

// Code 3 appears twice because the gap rule works under no other code; two draws in five reach it.
const uint8_t kCodes[] = {3, 3, 4, 8, 11};
// Series start at 1262332800, 08:00 UTC, so at 60 seconds the first 960 bars share one UTC day and
// the gap rule cannot hold among them. The longer steps cross days soon.
const int32_t kSteps[] = {86400, 3600, 60};

TEST(SegmentsEquivalence, DuanAfterKxianAndBiLeavesTheMarksOfTheBarByBarPasses) {
    std::mt19937 random(9301);
    auto fast = testing::FreshState();
    auto slow = testing::FreshState();
    int64_t ends = 0;
    for (int series = 0; series < 6000; ++series) {
        const int32_t n = testing::GeneratedLength(random, 400);
        testing::RecordFixture fixture(
            testing::BarsFromHighLow(series % 4 ? testing::GeneratedSeries(random, n)
                                                : testing::GeneratedSeriesWithOddValues(random, n),
                                     1262332800, kSteps[random() % 3]),
            kCodes[random() % 5]);
        ASSERT_EQ(fixture.Call(kxian, *fast), 1);
        ASSERT_EQ(fixture.Call(bi, *fast), 1);
        const bool duan2 = series % 3 == 0;
        ExpectSameAsPlainSegments(*fast, *slow, fixture, duan2, series, &ends);
        if (HasFatalFailure()) return;
        // A second pass groups the segments, without the gap rule.
        if (series % 2 == 0) ExpectSameAsPlainSegments(*fast, *slow, fixture, !duan2, series, &ends);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(ends, 5000);
}

TEST(SegmentsEquivalence, DuanOnAnyMarkPatternLeavesTheMarksOfTheBarByBarPasses) {
    std::mt19937 random(9302);
    auto fast = testing::FreshState();
    auto slow = testing::FreshState();
    int64_t ends = 0;
    for (int series = 0; series < 6000; ++series) {
        const int32_t n = testing::GeneratedLength(random, 300);
        testing::GeneratedEngine(fast->structure, random, n);
        fast->structure.EnginePeriodCode = kCodes[random() % 5];
        fast->structure.StrokeGapThreshold = random() % 2 ? 0.005f : 0.0005f;
        fast->structure.GapRuleArmed = random() % 4 != 0;
        std::vector<testing::HighLow> prices;
        for (int32_t k = 0; k < n; ++k) prices.push_back({fast->structure.WorkBars[k].High, fast->structure.WorkBars[k].Low});
        testing::RecordFixture fixture(testing::BarsFromHighLow(prices, 1262332800, kSteps[random() % 3]));
        ExpectSameAsPlainSegments(*fast, *slow, fixture, series % 3 == 0, series, &ends);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(ends, 5000);
}

// A series as long as the engine holds, through duan and then duan2.
TEST(SegmentsEquivalence, DuanAtTheEnginesCapacityLeavesTheMarksOfTheBarByBarPasses) {
    std::mt19937 random(9303);
    auto fast = testing::FreshState();
    auto slow = testing::FreshState();
    int64_t ends = 0;
    for (int series = 0; series < 2; ++series) {
        testing::RecordFixture fixture(
            testing::BarsFromHighLow(series == 0 ? testing::GeneratedSeries(random, kWorkBarCapacity)
                                                 : testing::GeneratedSeriesWithOddValues(random, kWorkBarCapacity),
                                     1262332800, kSteps[series]),
            kCodes[series]);
        ASSERT_EQ(fixture.Call(kxian, *fast), 1);
        ASSERT_EQ(fixture.Call(bi, *fast), 1);
        ExpectSameAsPlainSegments(*fast, *slow, fixture, false, series, &ends);
        if (HasFatalFailure()) return;
        ExpectSameAsPlainSegments(*fast, *slow, fixture, true, series, &ends);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(ends, 100);
}

}  // namespace
}  // namespace tarvel
