// duan and duan2: stroke ends become segment ends. A stroke top is a segment
// top when it beat the previous stroke top and the strokes after it turned
// the market down; bottoms are the mirror.
#include "host/library_state.h"
#include "host/record_checks.h"
#include "structure/mark_search.h"
#include "structure/segments.h"
#include "structure/structure_engine.h"

namespace tarvel {
namespace {

constexpr int32_t kSecondsPerDay = 86400;
constexpr long double kSegmentGapFactor = 3.0L;

// Day number in UTC, rounded down also before 1970.
int32_t UtcDay(int32_t time) {
    int32_t day = time / kSecondsPerDay;
    if (time % kSecondsPerDay < 0) --day;
    return day;
}

}  // namespace

void SnapMarksToExtremes(StructureEngine& engine) {
    WorkBar* bars = engine.WorkBars;
    const int32_t n = engine.WorkBarCount;
    if (n <= 0) return;

    int32_t p = 0;
    while (p < n - 1) {
        int32_t i = p;
        while (i <= n - 1 && bars[i].Mark == 0) ++i;
        if (i > n - 1) break;
        int32_t j = i + 1;
        while (j <= n - 1 && bars[j].Mark == 0) ++j;
        if (j > n - 1) break;
        // The later mark decides the direction of the pair.
        const bool rising = bars[j].Mark == 1;
        int32_t top = rising ? j : i, bottom = rising ? i : j;
        float top_value = bars[top].High, bottom_value = bars[bottom].Low;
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
        if (rising ? top > bottom : top < bottom) {
            bars[i].Mark = 0;
            bars[j].Mark = 0;
            bars[top].Mark = 1;
            bars[bottom].Mark = -1;
        }
        p = i + 1;
    }

    int32_t first = 0;
    while (first < n - 1 && bars[first].Mark == 0) ++first;
    int32_t cur = first;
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

// Confirms a candidate and its opposite turn that lie on different UTC days
// when the merged bars between them gap far enough in the candidate's
// direction. Armed only on the first segment pass after kxian, and only for
// one-minute bars. Bars the record does not hold have no time, so they never
// confirm.
bool SegmentGapRule(const StructureEngine& engine, const HostCallRecord& record, int32_t c, int32_t e) {
    if (!engine.GapRuleArmed || engine.EnginePeriodCode != 3) return false;
    const int32_t host_count = ReadableBarCount(record);
    if (c < 0 || e < 0 || c >= host_count || e >= host_count) return false;
    if (UtcDay(record.Bars[c].Time) == UtcDay(record.Bars[e].Time)) return false;

    const WorkBar* bars = engine.WorkBars;
    float sum = 0.0f;
    if (bars[c].Mark == -1) {
        const int32_t top = PreviousBarWithMark(bars, c, 1);
        if (bars[top].High >= bars[e].High) return false;
        for (int32_t k = c; k < e; ++k)
            if (bars[k + 1].Low > bars[k].High)
                sum = static_cast<float>(static_cast<long double>(sum) +
                                         (static_cast<long double>(bars[k + 1].Low) / bars[k].High - 1.0L));
    } else {
        const int32_t bottom = PreviousBarWithMark(bars, c, -1);
        if (bars[bottom].Low <= bars[e].Low) return false;
        for (int32_t k = c; k < e; ++k) {
            if (!(bars[k].Low > bars[k + 1].High)) continue;
            long double term = static_cast<long double>(bars[k + 1].High) / bars[k].Low - 1.0L;
            if (term < 0.0L) term = -term;
            sum = static_cast<float>(static_cast<long double>(sum) + term);
        }
    }
    return sum >= kSegmentGapFactor * static_cast<long double>(engine.StrokeGapThreshold);
}

namespace {

enum class Step { NextCandidate, SameCandidate, EndPass };

struct SegmentPass {
    StructureEngine& engine;
    const HostCallRecord& record;
    WorkBar* bars;
    int32_t n;
    bool seek_top = true;
    bool seek_bottom = true;
    bool gap_confirmed = false;

    int32_t Next(int32_t x, int16_t m) const { return NextBarWithMark(bars, n, x, m); }
    int32_t Previous(int32_t c, int16_t m) const { return PreviousBarWithMark(bars, c, m); }

    // Lists c as a segment end and turns the search to the other kind.
    // False when the list is full: the pass then ends with the ends so far.
    bool Confirm(int32_t c, bool top) {
        int32_t* list = top ? engine.SegmentTops : engine.SegmentBottoms;
        int32_t& count = top ? engine.SegmentTopCount : engine.SegmentBottomCount;
        if (count >= kSegmentEndCapacity) return false;
        list[count++] = c;
        seek_top = !top;
        seek_bottom = top;
        return true;
    }

    Step TopCandidate(int32_t c) {
        const int32_t pt = Previous(c, 1);
        if (bars[c].High <= bars[pt].High) return Step::NextCandidate;
        const int32_t b1 = Next(c, -1);
        if (SegmentGapRule(engine, record, c, b1)) {
            if (!Confirm(c, true)) return Step::EndPass;
            gap_confirmed = true;
        }
        const int32_t t1 = Next(c, 1);
        if (bars[t1].Mark != 1) return Step::EndPass;
        if (!seek_top) return Step::NextCandidate;
        if (bars[t1].High > bars[c].High) {
            gap_confirmed = false;
            return Step::NextCandidate;
        }
        const int32_t b2 = Next(t1, -1);
        if (bars[b1].Low <= bars[b2].Low) {
            // b1 and t1 lie inside the fall.
            bars[b1].Mark = 0;
            bars[t1].Mark = 0;
            return Step::SameCandidate;
        }
        bool overlaps = false;
        for (int32_t k = c; k <= b1 && !overlaps; ++k) overlaps = bars[k].Low <= bars[pt].High;
        if (overlaps || gap_confirmed) {
            if (!Confirm(c, true)) return Step::EndPass;
        } else {
            const int32_t t2 = Next(b2, 1);
            if (bars[t2].Mark == 1 && bars[t2].High <= bars[t1].High) {
                if (!Confirm(c, true)) return Step::EndPass;
            } else if (bars[t2].High > bars[t1].High) {
                bars[b2].Mark = 0;
                bars[t1].Mark = 0;
                return Step::SameCandidate;
            }
        }
        gap_confirmed = false;
        return Step::NextCandidate;
    }

    Step BottomCandidate(int32_t c) {
        const int32_t pb = Previous(c, -1);
        if (bars[c].Low >= bars[pb].Low) return Step::NextCandidate;
        const int32_t t1 = Next(c, 1);
        if (SegmentGapRule(engine, record, c, t1)) {
            if (!Confirm(c, false)) return Step::EndPass;
            gap_confirmed = true;
        }
        const int32_t b1 = Next(c, -1);
        if (bars[b1].Mark != -1) return Step::EndPass;
        if (!seek_bottom) return Step::NextCandidate;
        if (bars[b1].Low < bars[c].Low) {
            gap_confirmed = false;
            return Step::NextCandidate;
        }
        const int32_t t2 = Next(b1, 1);
        if (bars[t1].High >= bars[t2].High) {
            // t1 and b1 lie inside the rise.
            bars[t1].Mark = 0;
            bars[b1].Mark = 0;
            return Step::SameCandidate;
        }
        bool overlaps = false;
        for (int32_t k = c; k <= t1 && !overlaps; ++k) overlaps = bars[k].High >= bars[pb].Low;
        if (overlaps || gap_confirmed) {
            if (!Confirm(c, false)) return Step::EndPass;
        } else {
            const int32_t b3 = Next(t2, -1);
            if (bars[b3].Mark == -1 && bars[b3].Low >= bars[b1].Low) {
                if (!Confirm(c, false)) return Step::EndPass;
            } else if (bars[b3].Low < bars[b1].Low) {
                bars[t2].Mark = 0;
                bars[b1].Mark = 0;
                return Step::SameCandidate;
            }
        }
        gap_confirmed = false;
        return Step::NextCandidate;
    }
};

}  // namespace

void FindSegmentEnds(StructureEngine& engine, const HostCallRecord& record) {
    engine.SegmentTopCount = 0;
    engine.SegmentBottomCount = 0;
    SegmentPass pass{engine, record, engine.WorkBars, engine.WorkBarCount};
    int32_t c = 1;
    while (c < pass.n - 1) {
        const int16_t mark = pass.bars[c].Mark;
        Step step = Step::NextCandidate;
        if (mark == 1 && pass.seek_top)
            step = pass.TopCandidate(c);
        else if (mark == -1 && pass.seek_bottom)
            step = pass.BottomCandidate(c);
        if (step == Step::EndPass) return;
        if (step == Step::NextCandidate) ++c;
    }
}

namespace {

int32_t SegmentStage(StructureEngine& engine, const HostCallRecord* record, bool snap_segment_ends) {
    // A record whose arrays cannot be trusted is not served at all; the
    // engine keeps its marks and lists.
    if (!HasBarsAndResult(record)) return 1;
    const int32_t n = engine.WorkBarCount;
    SnapMarksToExtremes(engine);
    FindSegmentEnds(engine, *record);
    engine.GapRuleArmed = false;
    WorkBar* bars = engine.WorkBars;
    for (int32_t k = 0; k < n; ++k) bars[k].Mark = 0;
    for (int32_t s = 0; s < engine.SegmentTopCount; ++s) bars[engine.SegmentTops[s]].Mark = 1;
    for (int32_t s = 0; s < engine.SegmentBottomCount; ++s) bars[engine.SegmentBottoms[s]].Mark = -1;
    if (snap_segment_ends) SnapMarksToExtremes(engine);
    const int32_t written = WritableCount(record, n);
    for (int32_t k = 0; k < written; ++k) record->Result[k] = bars[k].Mark;
    return 1;
}

}  // namespace

int32_t duan(LibraryState& state, const HostCallRecord* record) {
    return SegmentStage(state.structure, record, false);
}

int32_t duan2(LibraryState& state, const HostCallRecord* record) {
    return SegmentStage(state.structure, record, true);
}

}  // namespace tarvel
