// bi: keeps the fractals that bound valid strokes. A stroke needs its ends
// at least four bars apart with four distinct highs between them, or price
// gaps along it that add up to the period's threshold.
#include <algorithm>

#include "platform/plain_forms.h"
#include "platform/record_checks.h"
#include "structure/mark_search.h"
#include "structure/pass_log.h"
#include "structure/price_gaps.h"
#include "structure/structure_engine.h"

namespace tarvel {
namespace {

constexpr int32_t kMinStrokeBars = 4;       // ends at least this far apart
constexpr int32_t kMinDistinctHighs = 4;
constexpr int32_t kCode4LongStroke = 6;     // code 4: this far apart needs no amplitude
constexpr long double kCode4MinAmplitude = 0.008L;

// Whether the stroke from marked bar i to the next marked bar j is valid,
// everything counted afresh from i.
bool StrokeIsValidPlain(const StructureEngine& engine, const HostBar* host, int32_t host_count, int32_t i,
                        int32_t j) {
    const WorkBar* bars = engine.WorkBars;
    float highs[kMinDistinctHighs];
    int32_t distinct = 0;
    for (int32_t k = i; k <= j && distinct < kMinDistinctHighs; ++k) {
        bool seen = false;
        for (int32_t s = 0; s < distinct; ++s) seen = seen || highs[s] == bars[k].High;
        if (!seen) highs[distinct++] = bars[k].High;
    }
    float sum = 0.0f;
    for (int32_t k = i; k < j; ++k) {
        if (k + 1 >= host_count) continue;  // a pair not wholly among the record's bars has no gap
        AddGap(sum, bars[i].Mark == -1, host[k].High, host[k].Low, host[k + 1].High, host[k + 1].Low);
    }
    if (sum >= engine.StrokeGapThreshold) return true;
    if (distinct < kMinDistinctHighs || j - i < kMinStrokeBars) return false;
    if (engine.EnginePeriodCode != kShortStrokeAmplitudePeriod || j - i >= kCode4LongStroke) return true;
    const long double amplitude = bars[j].Mark == 1
                                      ? (static_cast<long double>(bars[j].High) - bars[i].Low) / bars[i].Low
                                      : (static_cast<long double>(bars[i].High) - bars[j].Low) / bars[i].High;
    return static_cast<float>(amplitude) >= kCode4MinAmplitude;
}

// What the stroke from bar `start` has gathered so far, for the fast form of
// the stroke pass (StrokePassFrom, whose plain form is StrokePassesPlain's first
// loop). When a removal sends
// the pass back to the same start, the next end lies further right, and the
// distinct highs and the gap sum simply go on from where they stopped: the
// gap sum is rounded after each addition in the same order either way.
struct StrokeScan {
    int32_t start = -1;
    int16_t mark = 0;
    int32_t highs_seen_to = 0;   // last bar whose high has been counted
    int32_t distinct = 0;        // at most kMinDistinctHighs
    float highs[kMinDistinctHighs] = {};
    int32_t gaps_summed_to = 0;  // pairs (k, k + 1) with k below this are in the sum
    float gap_sum = 0.0f;

    void Begin(const WorkBar* bars, int32_t i) {
        start = i;
        mark = bars[i].Mark;
        highs_seen_to = i - 1;
        distinct = 0;
        gaps_summed_to = i;
        gap_sum = 0.0f;
    }

    // Distinct values among High[start..end], counted no further than 4.
    int32_t DistinctHighs(const WorkBar* bars, int32_t end) {
        while (distinct < kMinDistinctHighs && highs_seen_to < end) {
            const float high = bars[++highs_seen_to].High;
            bool seen = false;
            for (int32_t s = 0; s < distinct; ++s) seen = seen || highs[s] == high;
            if (!seen) highs[distinct++] = high;
        }
        return distinct;
    }

    // Gaps between the host's own neighbouring bars from start to end: up
    // gaps for a rising stroke, down gaps for a falling one. A pair that is
    // not wholly among the record's bars has no gap.
    float GapSum(const HostBar* host, int32_t host_count, int32_t end) {
        for (; gaps_summed_to < end; ++gaps_summed_to) {
            const int32_t k = gaps_summed_to;
            if (k + 1 >= host_count) continue;
            AddGap(gap_sum, mark == -1, host[k].High, host[k].Low, host[k + 1].High, host[k + 1].Low);
        }
        return gap_sum;
    }
};

// Valid by its length and distinct highs, or else by its gaps: the first
// rule is cheaper, and most strokes pass it, so the gaps are only summed for
// the others (whichever rule is tried first, the verdict is the same).
bool StrokeIsValid(const StructureEngine& engine, StrokeScan& scan, const HostBar* host,
                   int32_t host_count, int32_t i, int32_t j) {
    const WorkBar* bars = engine.WorkBars;
    if (j - i >= kMinStrokeBars && scan.DistinctHighs(bars, j) >= kMinDistinctHighs) {
        if (engine.EnginePeriodCode != kShortStrokeAmplitudePeriod || j - i >= kCode4LongStroke) return true;
        const long double amplitude =
            bars[j].Mark == 1
                ? (static_cast<long double>(bars[j].High) - bars[i].Low) / bars[i].Low
                : (static_cast<long double>(bars[i].High) - bars[j].Low) / bars[i].High;
        if (static_cast<float>(amplitude) >= kCode4MinAmplitude) return true;
    }
    return scan.GapSum(host, host_count, j) >= engine.StrokeGapThreshold;
}

// The next marked bar after x whose mark is m, below the last bar; the last
// bar when there is none, whatever its mark.
int32_t NextListedWithMark(const WorkBar* bars, const ListedMarks& marks, int32_t n, int32_t x, int16_t m) {
    int32_t k = marks.Next(x);
    while (k >= 0 && k < n - 1 && bars[k].Mark != m) k = marks.Next(k);
    return k < 0 ? n - 1 : k;
}

// The nearest marked bar before x whose mark is m, x marked or cleared just
// now; bar 0 when the search reaches it, whatever its mark.
int32_t PreviousListedWithMark(const WorkBar* bars, const ListedMarks& marks, int32_t x, int16_t m) {
    int32_t k = marks.Before(x);
    while (k > 0 && bars[k].Mark != m) k = marks.Before(k);
    return k < 0 ? 0 : k;
}

// Clears x's mark, noting it in the log when there was one.
template <typename Log>
void ClearNoted(ListedMarks& marks, const WorkBar* bars, Log& log, int32_t x) {
    if (bars[x].Mark != 0) log.Clear(x);
    marks.Clear(x);
}

// An invalid stroke from i to j, the next marked bar after i, loses marks
// until the ends left around it alternate again. Returns the furthest bar
// it read: the next end of i's kind (the last bar when there is none).
template <typename Log>
int32_t RemoveInvalidStroke(StructureEngine& engine, ListedMarks& marks, int32_t i, int32_t j, Log& log) {
    WorkBar* bars = engine.WorkBars;
    const int32_t n = engine.WorkBarCount;
    const int16_t mark = bars[i].Mark;
    const int32_t p = bars[j].Mark == mark ? j : NextListedWithMark(bars, marks, n, j, mark);
    const bool keep_i = mark == 1 ? bars[i].High >= bars[p].High : bars[i].Low <= bars[p].Low;
    if (keep_i) {
        // The earlier, more extreme end stays; the stroke's end and the next
        // end of i's kind go.
        ClearNoted(marks, bars, log, j);
        ClearNoted(marks, bars, log, p);
        return p;
    }
    ClearNoted(marks, bars, log, i);
    // Of j and the end of j's kind before it, the more extreme one stays,
    // the later one when they are equal.
    const int32_t q = PreviousListedWithMark(bars, marks, i, bars[j].Mark);
    const bool q_beats_j = mark == 1 ? bars[q].Low < bars[j].Low : bars[q].High > bars[j].High;
    ClearNoted(marks, bars, log, q_beats_j ? j : q);
    return p;
}

}  // namespace

// Each step reads the marks and bars from the nearest end before i of the
// other kind up to the next end of i's kind, and the marks up to the bar
// where the pass goes on; a step that meets no later mark reads to the end.
template <typename Log>
void StrokePassFrom(StructureEngine& engine, ListedMarks& marks, const HostBar* host, int32_t host_count,
                    int32_t first, Log& log) {
    WorkBar* bars = engine.WorkBars;
    const int32_t n = engine.WorkBarCount;
    StrokeScan scan;
    int32_t i = first;
    while (i >= 0 && i < n - 1) {
        // i is marked; the list links it to the next marked bar.
        log.Begin(i);
        const int32_t j = marks.Next(i);
        if (j < 0) {
            log.End(n - 1);
            return;
        }
        if (scan.start != i || scan.mark != bars[i].Mark) scan.Begin(bars, i);
        if (StrokeIsValid(engine, scan, host, host_count, i, j)) {
            log.End(j);
            i = j;
            continue;
        }
        const int32_t p = RemoveInvalidStroke(engine, marks, i, j, log);
        // i is examined again while it keeps its mark.
        if (bars[i].Mark == 0) i = marks.NextMarkedAfter(i);
        log.End(i < 0 ? n - 1 : std::max(p, i));
    }
}

template void StrokePassFrom<PassLog>(StructureEngine&, ListedMarks&, const HostBar*, int32_t, int32_t, PassLog&);

int32_t ConfirmLastMark(StructureEngine& engine, ListedMarks& marks) {
    WorkBar* bars = engine.WorkBars;
    const int32_t n = engine.WorkBarCount;
    const int32_t last = marks.Tail();
    if (last < 0) return -1;  // bar 0 stands in, and it is unmarked
    const int16_t mark = bars[last].Mark;
    for (int32_t k = last + 1; k < n; ++k) {
        if ((mark == 1 && bars[k].High > bars[last].High) ||
            (mark == -1 && bars[k].Low < bars[last].Low)) {
            marks.Clear(last);
            return last;
        }
    }
    return -1;
}

void StrokePassesPlain(StructureEngine& engine, const HostBar* host, int32_t host_count) {
    WorkBar* bars = engine.WorkBars;
    const int32_t n = engine.WorkBarCount;
    int32_t i = 1;
    while (i < n - 1) {
        if (bars[i].Mark == 0) {
            ++i;
            continue;
        }
        int32_t j = i + 1;
        while (j <= n - 1 && bars[j].Mark == 0) ++j;
        if (j > n - 1) break;
        if (StrokeIsValidPlain(engine, host, host_count, i, j)) {
            ++i;
            continue;
        }
        // The invalid stroke loses marks until the ends around it alternate
        // again; i is examined again while it keeps its mark.
        const int16_t mark = bars[i].Mark;
        int32_t p = i + 1;
        while (p < n - 1 && bars[p].Mark != mark) ++p;
        if (mark == 1 ? bars[i].High >= bars[p].High : bars[i].Low <= bars[p].Low) {
            bars[j].Mark = 0;
            bars[p].Mark = 0;
        } else {
            bars[i].Mark = 0;
            int32_t q = j - 1;
            while (q > 0 && bars[q].Mark != bars[j].Mark) --q;
            if (mark == 1 ? bars[q].Low < bars[j].Low : bars[q].High > bars[j].High)
                bars[j].Mark = 0;
            else
                bars[q].Mark = 0;
        }
    }
    CheckFractalSeparationPlain(engine);
    // The newest mark goes when a later bar has already gone beyond it.
    int32_t last = n - 1;
    while (last > 0 && bars[last].Mark == 0) --last;
    for (int32_t k = last + 1; k < n; ++k) {
        if ((bars[last].Mark == 1 && bars[k].High > bars[last].High) ||
            (bars[last].Mark == -1 && bars[k].Low < bars[last].Low)) {
            bars[last].Mark = 0;
            break;
        }
    }
}

int32_t BiStage(StructureEngine& engine, RefusalNote& refusal, const HostCallRecord* record) {
    // A record whose arrays cannot be trusted is not served at all; the
    // engine keeps the marks it had.
    if (!NoteBarsAndResult(record, refusal)) return 1;
    const int32_t n = engine.WorkBarCount;
    if (n <= 0) {
        RefuseEmptyEngine(engine, refusal);
        return 1;
    }
    static constexpr const StageTransition* kRow = FindStageTransition("bi");
    if (kPlainForms) {
        StrokePassesPlain(engine, record->Bars, ReadableBarCount(*record));
        const int32_t written = WritableCount(record, n);
        for (int32_t k = 0; k < written; ++k) record->Result[k] = engine.WorkBars[k].Mark;
        AdvanceStage(engine, *kRow);
        // The marked bars listed for the stages after bi, as the fast form
        // lists them.
        int32_t count = 0;
        for (int32_t k = 0; k < n; ++k)
            if (engine.WorkBars[k].Mark != 0) engine.MarkedBars[count++] = k;
        NoteMarkedBars(engine, count);
        return 1;
    }
    // The fast form of StrokePassesPlain: one list of the marks serves the
    // stroke pass, the separation check and the last mark, which all only
    // clear marks; the result is then zeros and the listed marks.
    ListedMarks marks(engine, n);
    NoPassLog no_log;
    StrokePassFrom(engine, marks, record->Bars, ReadableBarCount(*record), FirstListedAfterBarZero(marks), no_log);
    if (n >= 3) CheckSeparationOfListedMarks(engine, marks);
    ConfirmLastMark(engine, marks);
    const int32_t written = WritableCount(record, n);
    std::fill(record->Result, record->Result + written, 0.0f);
    for (int32_t k = marks.Head(); k >= 0 && k < written; k = marks.Next(k))
        record->Result[k] = engine.WorkBars[k].Mark;
    AdvanceStage(engine, *kRow);
    NoteMarkedBars(engine, marks);
    return 1;
}

}  // namespace tarvel
