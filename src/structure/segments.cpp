// duan and duan2: stroke ends become segment ends. A stroke top is a segment
// top when it beat the previous stroke top and the strokes after it turned
// the market down; bottoms are the mirror.
#include <algorithm>
#include <limits>

#include "platform/numbers.h"
#include "platform/plain_forms.h"
#include "platform/record_checks.h"
#include "structure/mark_search.h"
#include "structure/price_gaps.h"
#include "structure/segments.h"
#include "structure/structure_engine.h"

namespace tarvel {
namespace {

constexpr long double kSegmentGapFactor = 3.0L;

// Day number in UTC, rounded down also before 1970.
int32_t UtcDay(int32_t time) {
    int32_t day = static_cast<int32_t>(time / kSecondsPerDay);
    if (time % kSecondsPerDay < 0) --day;
    return day;
}

}  // namespace

namespace {

// The first mark moved onto the extreme of the bars before it.
void SnapFirstMark(WorkBar* bars, int32_t n) {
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

}  // namespace

void SnapMarksToExtremesPlain(StructureEngine& engine) {
    WorkBar* bars = engine.WorkBars;
    const int32_t n = engine.WorkBarCount;
    if (n <= 0) return;
    // Each pair of neighbouring marks, from the first mark at or after p;
    // the later mark decides the direction of the pair, and a bar between
    // strictly beyond the pair's own top (bottom), the first of equals,
    // takes its place.
    int32_t p = 0;
    while (p < n - 1) {
        int32_t i = p;
        while (i <= n - 1 && bars[i].Mark == 0) ++i;
        if (i > n - 1) break;
        int32_t j = i + 1;
        while (j <= n - 1 && bars[j].Mark == 0) ++j;
        if (j > n - 1) break;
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
    SnapFirstMark(bars, n);
}

// The fast form of SnapMarksToExtremesPlain, the same marks.
void SnapMarksToExtremes(StructureEngine& engine) {
    if constexpr (kPlainForms) return SnapMarksToExtremesPlain(engine);
    WorkBar* bars = engine.WorkBars;
    const int32_t n = engine.WorkBarCount;
    if (n <= 0) return;

    // Pairs of neighbouring marks. The walk to the second mark of a pair
    // also finds the highest high and the lowest low between the two (the
    // first bar of each on ties); the pair's own ends then only decide
    // whether those beat them.
    int32_t i = 0;
    while (i <= n - 1 && bars[i].Mark == 0) ++i;
    while (n >= 2 && i <= n - 1) {
        float inner_high = -std::numeric_limits<float>::infinity();
        float inner_low = std::numeric_limits<float>::infinity();
        int32_t inner_high_at = -1, inner_low_at = -1;
        int32_t j = i + 1;
        for (; j <= n - 1 && bars[j].Mark == 0; ++j) {
            if (bars[j].High > inner_high) {
                inner_high = bars[j].High;
                inner_high_at = j;
            }
            if (bars[j].Low < inner_low) {
                inner_low = bars[j].Low;
                inner_low_at = j;
            }
        }
        if (j > n - 1) break;
        // The later mark decides the direction of the pair. A bar between
        // becomes the top when it is strictly above the pair's own top, the
        // bottom likewise; no bar between passes the test when none passed
        // against the start values (infinities, NaN never pass).
        const bool rising = bars[j].Mark == 1;
        int32_t top = rising ? j : i, bottom = rising ? i : j;
        if (inner_high_at >= 0 && inner_high > bars[top].High) top = inner_high_at;
        if (inner_low_at >= 0 && inner_low < bars[bottom].Low) bottom = inner_low_at;
        int32_t next = j;
        if (rising ? top > bottom : top < bottom) {
            bars[i].Mark = 0;
            bars[j].Mark = 0;
            bars[top].Mark = 1;
            bars[bottom].Mark = -1;
            // The first mark after i is now the nearer of the two.
            next = top > i && (bottom <= i || top < bottom) ? top : bottom;
        }
        if (i + 1 >= n - 1) break;
        i = next;
    }
    SnapFirstMark(bars, n);
}

namespace {

enum class Step { kNextCandidate, kSameCandidate, kEndPass };

// The two kinds of segment end, each with the price it is judged by and the
// comparisons that go beyond a price (higher for a top, lower for a bottom)
// or stay at or inside it, written as the exact comparisons the rules make.
struct BottomSide;
struct TopSide {
    using Opposite = BottomSide;
    static constexpr int16_t kMark = 1;
    static constexpr bool kTop = true;
    static float Price(const WorkBar& bar) { return bar.High; }
    static bool Beyond(float a, float b) { return a > b; }
    static bool NotBeyond(float a, float b) { return a <= b; }
};
struct BottomSide {
    using Opposite = TopSide;
    static constexpr int16_t kMark = -1;
    static constexpr bool kTop = false;
    static float Price(const WorkBar& bar) { return bar.Low; }
    static bool Beyond(float a, float b) { return a < b; }
    static bool NotBeyond(float a, float b) { return a >= b; }
};

// The segment pass as defined, every search walking bar by bar from the bar
// it starts at: the plain form of SegmentPass.
struct SegmentPassPlain {
    StructureEngine& engine;
    const HostCallRecord& record;
    WorkBar* bars;
    int32_t n;
    int32_t host_count;
    bool seek_top = true;
    bool seek_bottom = true;
    bool gap_confirmed = false;

    // The next bar with mark m after x, bar n - 1 when none comes before it.
    int32_t Next(int32_t x, int16_t m) const {
        int32_t k = x + 1 < n - 1 ? x + 1 : n - 1;
        while (k < n - 1 && bars[k].Mark != m) ++k;
        return k;
    }
    // The nearest bar with mark m before c, bar 0 standing in for none.
    int32_t Previous(int32_t c, int16_t m) const {
        int32_t k = c - 1 > 0 ? c - 1 : 0;
        while (k > 0 && bars[k].Mark != m) --k;
        return k;
    }

    bool GapRuleConfirms(int32_t c, int32_t e) const {
        if (!engine.GapRuleArmed || engine.EnginePeriodCode != TARVEL_PERIOD_1MIN) return false;
        if (c >= host_count || e >= host_count) return false;
        if (UtcDay(record.Bars[c].Time) == UtcDay(record.Bars[e].Time)) return false;
        const bool bottom = bars[c].Mark == -1;
        if (bottom) {
            if (bars[Previous(c, 1)].High >= bars[e].High) return false;
        } else {
            if (bars[Previous(c, -1)].Low <= bars[e].Low) return false;
        }
        float sum = 0.0f;
        for (int32_t k = c; k < e; ++k) AddGap(sum, bottom, bars[k].High, bars[k].Low, bars[k + 1].High, bars[k + 1].Low);
        return sum >= kSegmentGapFactor * static_cast<long double>(engine.StrokeGapThreshold);
    }

    bool Confirm(int32_t c, bool top) {
        int32_t* list = top ? engine.SegmentTops : engine.SegmentBottoms;
        int32_t& count = top ? engine.SegmentTopCount : engine.SegmentBottomCount;
        if (count >= kSegmentEndCapacity) return false;
        list[count++] = c;
        seek_top = !top;
        seek_bottom = top;
        return true;
    }

    template <typename Side>
    Step JudgeCandidate(int32_t c) {
        using Opposite = typename Side::Opposite;
        const int32_t previous = Previous(c, Side::kMark);
        if (Side::NotBeyond(Side::Price(bars[c]), Side::Price(bars[previous]))) return Step::kNextCandidate;
        const int32_t opposite1 = Next(c, Opposite::kMark);
        if (GapRuleConfirms(c, opposite1)) {
            if (!Confirm(c, Side::kTop)) return Step::kEndPass;
            gap_confirmed = true;
        }
        const int32_t same1 = Next(c, Side::kMark);
        if (bars[same1].Mark != Side::kMark) return Step::kEndPass;
        if (!(Side::kTop ? seek_top : seek_bottom)) return Step::kNextCandidate;
        if (Side::Beyond(Side::Price(bars[same1]), Side::Price(bars[c]))) {
            gap_confirmed = false;
            return Step::kNextCandidate;
        }
        const int32_t opposite2 = Next(same1, Opposite::kMark);
        if (Opposite::NotBeyond(Opposite::Price(bars[opposite2]), Opposite::Price(bars[opposite1]))) {
            bars[opposite1].Mark = 0;
            bars[same1].Mark = 0;
            return Step::kSameCandidate;
        }
        // Some bar from the candidate to opposite1 reaches back to the
        // previous turning point of the candidate's kind.
        bool overlaps = false;
        for (int32_t k = c; k <= opposite1; ++k)
            overlaps = overlaps || (Side::kTop ? bars[k].Low <= bars[previous].High : bars[k].High >= bars[previous].Low);
        if (overlaps || gap_confirmed) {
            if (!Confirm(c, Side::kTop)) return Step::kEndPass;
        } else {
            const int32_t same2 = Next(opposite2, Side::kMark);
            if (bars[same2].Mark == Side::kMark &&
                Side::NotBeyond(Side::Price(bars[same2]), Side::Price(bars[same1]))) {
                if (!Confirm(c, Side::kTop)) return Step::kEndPass;
            } else if (Side::Beyond(Side::Price(bars[same2]), Side::Price(bars[same1]))) {
                bars[opposite2].Mark = 0;
                bars[same1].Mark = 0;
                return Step::kSameCandidate;
            }
        }
        gap_confirmed = false;
        return Step::kNextCandidate;
    }

    void Run() {
        engine.SegmentTopCount = 0;
        engine.SegmentBottomCount = 0;
        int32_t c = 1;  // bar 0 and the last bar are never candidates
        while (c < n - 1) {
            const int16_t mark = bars[c].Mark;
            Step step = Step::kNextCandidate;
            if (mark == 1 && seek_top) step = JudgeCandidate<TopSide>(c);
            if (mark == -1 && seek_bottom) step = JudgeCandidate<BottomSide>(c);
            if (step == Step::kEndPass) return;
            if (step == Step::kNextCandidate) ++c;
        }
    }
};

// One pass of FindSegmentEnds over the listed marks, the fast form of
// SegmentPassPlain with the same ends and marks. While a candidate is
// examined again and again, the pass only clears marks after it, so
// everything it has learnt about the candidate stays true and is kept
// rather than searched anew: how far the next top and the next bottom after
// it have been searched, the gap sum and the overlap scan so far (both only
// ever grow to the right). The marks before the candidate never change
// again, so the nearest top and bottom before it are noted as the pass
// moves on.
struct SegmentPass {
    StructureEngine& engine;
    const HostCallRecord& record;
    ListedMarks& marks;
    WorkBar* bars;
    int32_t n;
    int32_t host_count;
    bool seek_top = true;
    bool seek_bottom = true;
    bool gap_confirmed = false;
    // The nearest marked top and bottom among bars 1 .. candidate - 1, bar
    // 0 standing in for none.
    int32_t passed[2] = {0, 0};

    struct Candidate {
        int32_t bar = -1;
        int32_t next[2] = {-1, -1};      // next top, bottom after the candidate; -1 until searched
        int32_t gaps_summed_to = 0;      // pairs (k, k + 1) with k below this are in gap_sum
        float gap_sum = 0.0f;
        int32_t overlap_scanned_to = 0;
        bool overlaps = false;
    };
    Candidate cand{};

    static int Slot(int16_t m) { return m == 1 ? 0 : 1; }

    void Begin(int32_t c) {
        cand.bar = c;
        cand.next[0] = cand.next[1] = -1;
        cand.gaps_summed_to = c;
        cand.gap_sum = 0.0f;
        cand.overlap_scanned_to = c - 1;
        cand.overlaps = false;
    }

    // The pass moves past the marked bar c.
    void Pass(int32_t c) {
        if (c >= 1) passed[Slot(bars[c].Mark)] = c;
    }

    // The next bar with mark m after x, bar n - 1 when none comes before it.
    // x is a listed bar (marked, or cleared since: its link then leads past
    // unmarked bars only) or the last bar.
    int32_t Next(int32_t x, int16_t m) const {
        if (x >= n - 1) return n - 1;
        int32_t k = marks.Next(x);
        while (k >= 0 && k < n - 1 && bars[k].Mark != m) k = marks.Next(k);
        return k < 0 ? n - 1 : k;
    }

    // The next bar with mark m after the candidate.
    int32_t NextAfterCandidate(int16_t m) {
        int32_t& k = cand.next[Slot(m)];
        if (k < 0)
            k = Next(cand.bar, m);
        else if (k < n - 1 && bars[k].Mark != m)
            k = Next(k, m);  // nothing before k has gained the mark
        return k;
    }

    int32_t PreviousOfCandidate(int16_t m) const { return passed[Slot(m)]; }

    // The gap rule: a candidate and its opposite turn e on different UTC
    // days are confirmed when the merged bars between them gap far enough
    // in the candidate's direction. Armed only on the first segment pass
    // after kxian, and only for one-minute bars. Bars the record does not
    // hold have no time, so they never confirm.
    bool GapRuleConfirms(int32_t e) {
        const int32_t c = cand.bar;
        if (!engine.GapRuleArmed || engine.EnginePeriodCode != TARVEL_PERIOD_1MIN) return false;
        if (c >= host_count || e >= host_count) return false;
        if (UtcDay(record.Bars[c].Time) == UtcDay(record.Bars[e].Time)) return false;
        const bool bottom = bars[c].Mark == -1;
        if (bottom) {
            if (bars[PreviousOfCandidate(1)].High >= bars[e].High) return false;
        } else {
            if (bars[PreviousOfCandidate(-1)].Low <= bars[e].Low) return false;
        }
        // Upward gaps after a bottom, downward gaps after a top; the sum is
        // rounded to single precision after each addition.
        for (; cand.gaps_summed_to < e; ++cand.gaps_summed_to) {
            const int32_t k = cand.gaps_summed_to;
            AddGap(cand.gap_sum, bottom, bars[k].High, bars[k].Low, bars[k + 1].High, bars[k + 1].Low);
        }
        return cand.gap_sum >= kSegmentGapFactor * static_cast<long double>(engine.StrokeGapThreshold);
    }

    // Whether some bar from the candidate to `end` reaches back to the
    // previous turning point of the candidate's kind.
    bool Overlaps(int32_t end, float level, bool top) {
        while (!cand.overlaps && cand.overlap_scanned_to < end) {
            const int32_t k = ++cand.overlap_scanned_to;
            cand.overlaps = top ? bars[k].Low <= level : bars[k].High >= level;
        }
        return cand.overlaps;
    }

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

    bool Seeking(bool top) const { return top ? seek_top : seek_bottom; }

    // A candidate segment end of Side's kind at c; the bottom's rules are
    // the top's mirrored.
    template <typename Side>
    Step JudgeCandidate(int32_t c) {
        using Opposite = typename Side::Opposite;
        const int32_t previous = PreviousOfCandidate(Side::kMark);
        if (Side::NotBeyond(Side::Price(bars[c]), Side::Price(bars[previous]))) return Step::kNextCandidate;
        const int32_t opposite1 = NextAfterCandidate(Opposite::kMark);
        if (GapRuleConfirms(opposite1)) {
            if (!Confirm(c, Side::kTop)) return Step::kEndPass;
            gap_confirmed = true;
        }
        const int32_t same1 = NextAfterCandidate(Side::kMark);
        if (bars[same1].Mark != Side::kMark) return Step::kEndPass;
        if (!Seeking(Side::kTop)) return Step::kNextCandidate;
        if (Side::Beyond(Side::Price(bars[same1]), Side::Price(bars[c]))) {
            gap_confirmed = false;
            return Step::kNextCandidate;
        }
        const int32_t opposite2 = Next(same1, Opposite::kMark);
        if (Opposite::NotBeyond(Opposite::Price(bars[opposite2]), Opposite::Price(bars[opposite1]))) {
            // opposite1 and same1 lie inside the move away from c.
            marks.Clear(opposite1);
            marks.Clear(same1);
            return Step::kSameCandidate;
        }
        if (Overlaps(opposite1, Side::Price(bars[previous]), Side::kTop) || gap_confirmed) {
            if (!Confirm(c, Side::kTop)) return Step::kEndPass;
        } else {
            const int32_t same2 = Next(opposite2, Side::kMark);
            if (bars[same2].Mark == Side::kMark &&
                Side::NotBeyond(Side::Price(bars[same2]), Side::Price(bars[same1]))) {
                if (!Confirm(c, Side::kTop)) return Step::kEndPass;
            } else if (Side::Beyond(Side::Price(bars[same2]), Side::Price(bars[same1]))) {
                marks.Clear(opposite2);
                marks.Clear(same1);
                return Step::kSameCandidate;
            }
        }
        gap_confirmed = false;
        return Step::kNextCandidate;
    }
};

}  // namespace

namespace {

void FindSegmentEndsOfListed(StructureEngine& engine, const HostCallRecord& record, ListedMarks& marks) {
    engine.SegmentTopCount = 0;
    engine.SegmentBottomCount = 0;
    SegmentPass pass{.engine = engine,
                     .record = record,
                     .marks = marks,
                     .bars = engine.WorkBars,
                     .n = engine.WorkBarCount,
                     .host_count = ReadableBarCount(record),
                     .seek_top = true,
                     .seek_bottom = true,
                     .gap_confirmed = false,
                     .passed = {0, 0},
                     .cand = {}};
    // Bar 0 and the last bar are never candidates.
    int32_t c = marks.Head() == 0 ? marks.Next(0) : marks.Head();
    while (c >= 0 && c < pass.n - 1) {
        const int16_t mark = pass.bars[c].Mark;
        Step step = Step::kNextCandidate;
        if ((mark == 1 && pass.seek_top) || (mark == -1 && pass.seek_bottom)) {
            if (pass.cand.bar != c) pass.Begin(c);
            step = mark == 1 ? pass.JudgeCandidate<TopSide>(c) : pass.JudgeCandidate<BottomSide>(c);
        }
        if (step == Step::kEndPass) return;
        if (step == Step::kNextCandidate) {
            pass.Pass(c);
            c = marks.Next(c);  // c keeps its mark: only marks after it are cleared
        }
    }
}

}  // namespace

void FindSegmentEndsPlain(StructureEngine& engine, const HostCallRecord& record) {
    SegmentPassPlain{.engine = engine,
                     .record = record,
                     .bars = engine.WorkBars,
                     .n = engine.WorkBarCount,
                     .host_count = ReadableBarCount(record)}
        .Run();
}

void FindSegmentEnds(StructureEngine& engine, const HostCallRecord& record) {
    if constexpr (kPlainForms) return FindSegmentEndsPlain(engine, record);
    ListedMarks marks(engine, engine.WorkBarCount > 0 ? engine.WorkBarCount : 0);
    FindSegmentEndsOfListed(engine, record, marks);
}

namespace {

// The segment ends of both lists in bar order, into MarkedBars; their count.
// Each list is in ascending order and a bar is in one of them at most (a
// candidate is confirmed once); a bar in both would be listed once.
int32_t MergeSegmentEnds(StructureEngine& engine) {
    const int32_t* tops = engine.SegmentTops;
    const int32_t* bottoms = engine.SegmentBottoms;
    const int32_t top_count = engine.SegmentTopCount, bottom_count = engine.SegmentBottomCount;
    int32_t t = 0, b = 0, count = 0;
    while (t < top_count || b < bottom_count) {
        const int32_t next_top = t < top_count ? tops[t] : kWorkBarCapacity;
        const int32_t next_bottom = b < bottom_count ? bottoms[b] : kWorkBarCapacity;
        const int32_t bar = next_top < next_bottom ? next_top : next_bottom;
        t += next_top == bar;
        b += next_bottom == bar;
        engine.MarkedBars[count++] = bar;
    }
    return count;
}

int32_t SegmentStage(StructureEngine& engine, RefusalNote& refusal, const HostCallRecord* record,
                     bool snap_segment_ends) {
    // A record whose arrays cannot be trusted is not served at all; the
    // engine keeps its marks and lists.
    if (!NoteBarsAndResult(record, refusal)) return 1;
    const int32_t n = engine.WorkBarCount;
    // An empty engine still clears its segment lists below.
    if (n <= 0) RefuseEmptyEngine(engine, refusal);
    SnapMarksToExtremes(engine);
    WorkBar* bars = engine.WorkBars;
    if (kPlainForms) {
        FindSegmentEndsPlain(engine, *record);
        for (int32_t k = 0; k < n; ++k) bars[k].Mark = 0;
    } else {
        // Every marked bar is listed, and the pass clears marks through the
        // list, so the marks left are the listed ones.
        ListedMarks marks(engine, n > 0 ? n : 0);
        FindSegmentEndsOfListed(engine, *record, marks);
        for (int32_t k = marks.Head(); k >= 0; k = marks.Next(k)) bars[k].Mark = 0;
    }
    engine.GapRuleArmed = false;
    for (int32_t s = 0; s < engine.SegmentTopCount; ++s) bars[engine.SegmentTops[s]].Mark = 1;
    for (int32_t s = 0; s < engine.SegmentBottomCount; ++s) bars[engine.SegmentBottoms[s]].Mark = -1;
    const int32_t written = WritableCount(record, n);
    int32_t listed = 0;
    if (snap_segment_ends) {
        SnapMarksToExtremes(engine);
        for (int32_t k = 0; k < n; ++k) {
            if (k < written) record->Result[k] = bars[k].Mark;
            engine.MarkedBars[listed] = k;
            listed += bars[k].Mark != 0;
        }
    } else {
        // The marks are now the segment ends alone.
        std::fill(record->Result, record->Result + written, 0.0f);
        for (int32_t s = 0; s < engine.SegmentTopCount; ++s)
            if (engine.SegmentTops[s] < written) record->Result[engine.SegmentTops[s]] = 1.0f;
        for (int32_t s = 0; s < engine.SegmentBottomCount; ++s)
            if (engine.SegmentBottoms[s] < written) record->Result[engine.SegmentBottoms[s]] = -1.0f;
        listed = MergeSegmentEnds(engine);
    }
    static constexpr const StageTransition* kRow = FindStageTransition("duan");  // duan2 leaves the same
    AdvanceStage(engine, *kRow);
    NoteMarkedBars(engine, listed);
    return 1;
}

}  // namespace

int32_t DuanStage(StructureEngine& engine, RefusalNote& refusal, const HostCallRecord* record) {
    return SegmentStage(engine, refusal, record, false);
}

int32_t Duan2Stage(StructureEngine& engine, RefusalNote& refusal, const HostCallRecord* record) {
    return SegmentStage(engine, refusal, record, true);
}

}  // namespace tarvel
