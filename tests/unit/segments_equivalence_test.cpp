// The segment passes walk to each pair's second mark once, finding the
// extremes between on the way, and search the turning points of the segment
// pass through a list of the marks. This test keeps both passes as first
// written, every search walking bar by bar, and checks that duan and duan2
// leave the same marks, lists and results on thousands of series: after a
// real kxian and bi, after a segment pass (the gap rule disarmed), and on
// mark patterns no bi makes (runs of one kind, marks on the first and last
// bars, no marks at all).
#include <gtest/gtest.h>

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

void LiteralSnap(StructureEngine& engine) {
    WorkBar* bars = engine.WorkBars;
    const int32_t n = engine.WorkBarCount;
    // The last loop reads bars[cur] even when no mark was found, so an empty engine has to leave
    // here.
    if (n <= 0) return;
    int32_t p = 0;
    while (p < n - 1) {
        int32_t i = p;
        while (i <= n - 1 && bars[i].Mark == 0) ++i;
        if (i > n - 1) break;
        int32_t j = i + 1;
        while (j <= n - 1 && bars[j].Mark == 0) ++j;
        if (j > n - 1) break;
        // The second mark alone sets the direction. For two tops in a row the pair counts as
        // rising, and the first top is taken as the bottom.
        const bool rising = bars[j].Mark == 1;
        int32_t top = rising ? j : i, bottom = rising ? i : j;
        float top_value = bars[top].High, bottom_value = bars[bottom].Low;
        // Strict comparisons let the pair's own marks, and then the earliest inner bar, win a tie.
        for (int32_t k = i + 1; k < j; ++k) {
            if (bars[k].High > top_value) {
                top = k;
                top_value = bars[k].High;
            }
            if (bars[k].Low < bottom_value) {
                bottom = k;
                bottom_value = bars[k].Low;
            }
        }
        // The extremes must lie in the pair's order. With a bottom at 2 and a top at 6, a highest
        // bar 3 before a lowest bar 4 gives top < bottom, and both marks stay as they are. Old
        // marks are cleared before new ones are set, because an extreme may be the bar i or j
        // itself.
        if (rising ? top > bottom : top < bottom) {
            bars[i].Mark = 0;
            bars[j].Mark = 0;
            bars[top].Mark = 1;
            bars[bottom].Mark = -1;
        }
        // Goes on from just after i, not from j, so the pair's later mark, wherever it now lies,
        // becomes the first mark of the next pair. As i is never below p, each round advances.
        p = i + 1;
    }
    // Stops at the last bar whether or not that is marked. If it is not, bars[cur].Mark is 0 and
    // the loop below changes nothing.
    int32_t first = 0;
    while (first < n - 1 && bars[first].Mark == 0) ++first;
    int32_t cur = first;
    // Moves the first mark back onto a more extreme bar before it. For a top at bar 5 with high
    // 14, and highs of 15 at bars 1 and 3, it moves to bar 1 and stays there, since the tie at bar
    // 3 is not higher.
    for (int32_t k = 0; k <= first; ++k) {
        if (bars[cur].Mark == 1 && bars[k].High > bars[cur].High) {
            bars[k].Mark = 1;
            bars[cur].Mark = 0;
            cur = k;
        }
        if (bars[cur].Mark == -1 && bars[k].Low < bars[cur].Low) {
            bars[k].Mark = -1;
            bars[cur].Mark = 0;
            cur = k;
        }
    }
}

int32_t LiteralUtcDay(int32_t time) {
    // Rounds down, not toward zero: -360 seconds gives day -1, where integer division would give 0
    // and join it to the first day of 1970.
    return static_cast<int32_t>(std::floor(static_cast<double>(time) / 86400.0));
}

// The segment pass with every search walking bar by bar from the bar it
// starts at; `sign` 1 is the top case, -1 the bottom case (prices mirrored
// by comparing sign * price).
struct LiteralSegmentPass {
    // Only engine and host are passed in. bars and n are read from the engine when the struct is
    // made, so engine must stay declared before them, and the bar count must not change during the
    // pass.
    StructureEngine& engine;
    const std::vector<HostBar>& host;
    WorkBar* bars = engine.WorkBars;
    int32_t n = engine.WorkBarCount;
    // Both kinds are sought until the first end is confirmed; from then on they alternate.
    // gap_confirmed outlives the candidate that set it and can confirm the next one.
    bool seek_top = true, seek_bottom = true, gap_confirmed = false;

    // Without such a mark the result is the last bar, whatever its mark, so a caller that needs a
    // real mark has to check it.
    int32_t Next(int32_t x, int16_t m) const {
        int32_t k = x + 1 < n - 1 ? x + 1 : n - 1;
        while (k < n - 1 && bars[k].Mark != m) ++k;
        return k;
    }
    // Without an earlier mark of that kind, bar 0 stands in, and its price is compared as if it
    // were one.
    int32_t Previous(int32_t c, int16_t m) const {
        int32_t k = c - 1 > 0 ? c - 1 : 0;
        while (k > 0 && bars[k].Mark != m) --k;
        return k;
    }
    float Price(int32_t k, int16_t side) const { return side == 1 ? bars[k].High : bars[k].Low; }
    // a beyond b in the direction of `side`: higher for tops, lower for bottoms.
    bool Beyond(float a, float b, int16_t side) const { return side == 1 ? a > b : a < b; }
    // Not the plain negation of Beyond: with a NaN price both are false, and Judge then takes
    // neither branch.
    bool NotBeyond(float a, float b, int16_t side) const { return side == 1 ? a <= b : a >= b; }

    bool GapRule(int32_t c, int32_t e) const {
        if (!engine.GapRuleArmed || engine.EnginePeriodCode != 3) return false;
        // The record may hold fewer bars than the engine, and the times come from the record.
        if (c >= static_cast<int32_t>(host.size()) || e >= static_cast<int32_t>(host.size())) return false;
        if (LiteralUtcDay(host[size_t(c)].Time) == LiteralUtcDay(host[size_t(e)].Time)) return false;
        // The sum is cut back to float after every gap while each term is worked out in long
        // double. That rounding can decide a close comparison with the threshold, so it must match
        // the pass under test.
        float sum = 0.0f;
        // After a bottom, the rise must first pass the previous top's high; then only upward gaps
        // count, where a bar's low lies above the high of the bar before. A bar with high 100
        // followed by one with low 101 adds 0.01.
        if (bars[c].Mark == -1) {
            if (bars[Previous(c, 1)].High >= bars[e].High) return false;
            for (int32_t k = c; k < e; ++k)
                if (bars[k + 1].Low > bars[k].High)
                    sum = static_cast<float>(sum + (static_cast<long double>(bars[k + 1].Low) / bars[k].High - 1.0L));
        } else {
            if (bars[Previous(c, -1)].Low <= bars[e].Low) return false;
            for (int32_t k = c; k < e; ++k)
                if (bars[k].Low > bars[k + 1].High)
                    sum = static_cast<float>(
                        sum + std::fabs(static_cast<long double>(bars[k + 1].High) / bars[k].Low - 1.0L));
        }
        // Reaching the limit exactly is enough: a threshold of 0.005 asks for gaps of about 0.015
        // in all.
        return sum >= 3.0L * static_cast<long double>(engine.StrokeGapThreshold);
    }

    // Appends c and turns the search to the other kind. When the list is full it changes nothing
    // and returns false, which ends the pass with the ends found so far kept.
    bool Confirm(int32_t c, int16_t side) {
        int32_t* list = side == 1 ? engine.SegmentTops : engine.SegmentBottoms;
        int32_t& count = side == 1 ? engine.SegmentTopCount : engine.SegmentBottomCount;
        if (count >= kSegmentEndCapacity) return false;
        list[count++] = c;
        seek_top = side != 1;
        seek_bottom = side == 1;
        return true;
    }

    // kNext moves to the next bar, kAgain judges the same bar once more after marks were cleared,
    // and kEnd stops the whole pass.
    enum Step { kNext, kAgain, kEnd };

    Step Judge(int32_t c, int16_t side) {
        const int16_t other = static_cast<int16_t>(-side);
        const int32_t previous = Previous(c, side);
        // A candidate must go strictly beyond the previous mark of its kind; an equal price is not
        // enough.
        if (NotBeyond(Price(c, side), Price(previous, side), side)) return kNext;
        const int32_t opposite1 = Next(c, other);
        // After this confirmation the search for this side is off, so the check of the seek flags
        // below returns before c could be confirmed twice, and gap_confirmed stays set for the
        // next candidate.
        if (GapRule(c, opposite1)) {
            if (!Confirm(c, side)) return kEnd;
            gap_confirmed = true;
        }
        const int32_t same1 = Next(c, side);
        // With no later mark of the same kind there is nothing to judge c against, nor any
        // candidate after it, so the pass ends here.
        if (bars[same1].Mark != side) return kEnd;
        if (!(side == 1 ? seek_top : seek_bottom)) return kNext;
        // Only a strictly more extreme later mark rejects c; one at the same price lets it stand.
        if (Beyond(Price(same1, side), Price(c, side), side)) {
            gap_confirmed = false;
            return kNext;
        }
        const int32_t opposite2 = Next(same1, other);
        // For a top: if the second bottom is no lower than the first, the first bottom and the top
        // between them are dropped, and c is judged again against what follows. same1 is known to
        // be marked, so each repeat has at least one mark fewer and the repeats come to an end.
        if (NotBeyond(Price(opposite2, other), Price(opposite1, other), other)) {
            bars[opposite1].Mark = 0;
            bars[same1].Mark = 0;
            return kAgain;
        }
        // For a top, asks whether any bar from c to the next bottom comes down to the previous
        // top's high; touching it counts.
        bool overlaps = false;
        for (int32_t k = c; k <= opposite1; ++k)
            overlaps = overlaps || (side == 1 ? bars[k].Low <= bars[previous].High : bars[k].High >= bars[previous].Low);
        // A gap_confirmed seen here comes from an earlier candidate, as one set in this call has
        // already returned.
        if (overlaps || gap_confirmed) {
            if (!Confirm(c, side)) return kEnd;
        } else {
            // Without overlap a further mark has to agree. For tops with same1 at 12, a marked
            // same2 at 12 confirms c, while one at 13 clears opposite2 and same1 and judges c
            // again. An unmarked last bar can do the latter but never confirm; if it is not beyond
            // same1 either, c is passed over.
            const int32_t same2 = Next(opposite2, side);
            if (bars[same2].Mark == side && NotBeyond(Price(same2, side), Price(same1, side), side)) {
                if (!Confirm(c, side)) return kEnd;
            } else if (Beyond(Price(same2, side), Price(same1, side), side)) {
                bars[opposite2].Mark = 0;
                bars[same1].Mark = 0;
                return kAgain;
            }
        }
        gap_confirmed = false;
        return kNext;
    }

    void Run() {
        engine.SegmentTopCount = engine.SegmentBottomCount = 0;
        // The first and last bars are never candidates, though the searches may fall back on them.
        int32_t c = 1;
        while (c < n - 1) {
            const int16_t mark = bars[c].Mark;
            Step step = kNext;
            if ((mark == 1 && seek_top) || (mark == -1 && seek_bottom)) step = Judge(c, mark);
            if (step == kEnd) return;
            if (step == kNext) ++c;
        }
    }
};

std::vector<float> LiteralSegmentStage(StructureEngine& engine, const std::vector<HostBar>& host, bool duan2) {
    const int32_t n = engine.WorkBarCount;
    LiteralSnap(engine);
    LiteralSegmentPass{.engine = engine, .host = host}.Run();
    // Disarmed only after the pass has used it, so a second pass over the same marks runs without
    // the gap rule.
    engine.GapRuleArmed = false;
    WorkBar* bars = engine.WorkBars;
    // The stroke marks give way to the segment ends alone. The second snap for duan2 then moves
    // marks only; the lists keep the bars the pass found.
    for (int32_t k = 0; k < n; ++k) bars[k].Mark = 0;
    for (int32_t s = 0; s < engine.SegmentTopCount; ++s) bars[engine.SegmentTops[s]].Mark = 1;
    for (int32_t s = 0; s < engine.SegmentBottomCount; ++s) bars[engine.SegmentBottoms[s]].Mark = -1;
    if (duan2) LiteralSnap(engine);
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
void ExpectSameAsLiteralSegments(LibraryState& fast, LibraryState& slow, testing::RecordFixture& fixture, bool duan2,
                                 int series, int64_t* ends) {
    const int32_t n = fast.structure.WorkBarCount;
    // Must come before the call, which overwrites the marks that the plain form has to start from.
    CopyEngine(fast.structure, slow.structure);
    // The parameter duan2 hides the export of that name, hence the qualified tarvel::duan2.
    ASSERT_EQ(fixture.Call(duan2 ? tarvel::duan2 : duan, fast), 1);
    const std::vector<float> expected = LiteralSegmentStage(slow.structure, fixture.bars, duan2);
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
    // Both states serve every series, so whatever a longer series left behind must not show in a
    // shorter one after it.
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
        ExpectSameAsLiteralSegments(*fast, *slow, fixture, duan2, series, &ends);
        // A failed ASSERT in the helper returns only from the helper, so the loop has to stop
        // itself.
        if (HasFatalFailure()) return;
        // A second pass groups the segments, without the gap rule.
        if (series % 2 == 0) ExpectSameAsLiteralSegments(*fast, *slow, fixture, !duan2, series, &ends);
        if (HasFatalFailure()) return;
    }
    // Guards against agreement on nothing: the passes must have found a fair number of ends in
    // all.
    EXPECT_GT(ends, 5000);
}

TEST(SegmentsEquivalence, DuanOnAnyMarkPatternLeavesTheMarksOfTheBarByBarPasses) {
    std::mt19937 random(9302);
    auto fast = testing::FreshState();
    auto slow = testing::FreshState();
    int64_t ends = 0;
    for (int series = 0; series < 6000; ++series) {
        const int32_t n = testing::GeneratedLength(random, 300);
        // Bars and marks go straight into the engine, with no kxian or bi. The code, threshold and
        // arming set after it reach the slow state through CopyEngine.
        testing::GeneratedEngine(fast->structure, random, n);
        fast->structure.EnginePeriodCode = kCodes[random() % 5];
        fast->structure.StrokeGapThreshold = random() % 2 ? 0.005f : 0.0005f;
        fast->structure.GapRuleArmed = random() % 4 != 0;
        std::vector<testing::HighLow> prices;
        // The record needs as many bars as the engine, or the gap rule would be refused for bars
        // past its end.
        for (int32_t k = 0; k < n; ++k) prices.push_back({fast->structure.WorkBars[k].High, fast->structure.WorkBars[k].Low});
        testing::RecordFixture fixture(testing::BarsFromHighLow(prices, 1262332800, kSteps[random() % 3]));
        ExpectSameAsLiteralSegments(*fast, *slow, fixture, series % 3 == 0, series, &ends);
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
        ExpectSameAsLiteralSegments(*fast, *slow, fixture, false, series, &ends);
        if (HasFatalFailure()) return;
        ExpectSameAsLiteralSegments(*fast, *slow, fixture, true, series, &ends);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(ends, 100);
}

}  // namespace
}  // namespace tarvel
