// bi: keeps the fractals that bound valid strokes. A stroke needs its ends
// at least four bars apart with four distinct highs between them, or price
// gaps along it that add up to the period's threshold.
#include "platform/record_checks.h"
#include "structure/mark_search.h"
#include "structure/price_gaps.h"
#include "structure/structure_engine.h"

namespace tarvel {
namespace {

constexpr int32_t kMinStrokeBars = 4;       // ends at least this far apart
constexpr int32_t kMinDistinctHighs = 4;
constexpr int32_t kCode4LongStroke = 6;     // code 4: this far apart needs no amplitude
constexpr long double kCode4MinAmplitude = 0.008L;

// What the stroke from bar `start` has gathered so far. When a removal sends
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

bool StrokeIsValid(const StructureEngine& engine, StrokeScan& scan, const HostBar* host,
                   int32_t host_count, int32_t i, int32_t j) {
    const WorkBar* bars = engine.WorkBars;
    if (scan.GapSum(host, host_count, j) >= engine.StrokeGapThreshold) return true;
    if (j - i < kMinStrokeBars || scan.DistinctHighs(bars, j) < kMinDistinctHighs) return false;
    if (engine.EnginePeriodCode != kShortStrokeAmplitudePeriod || j - i >= kCode4LongStroke) return true;
    const long double amplitude =
        bars[j].Mark == 1
            ? (static_cast<long double>(bars[j].High) - bars[i].Low) / bars[i].Low
            : (static_cast<long double>(bars[i].High) - bars[j].Low) / bars[i].High;
    return static_cast<float>(amplitude) >= kCode4MinAmplitude;
}

// An invalid stroke from i to j loses marks until the ends left around it
// alternate again.
void RemoveInvalidStroke(StructureEngine& engine, EarlierMarks& earlier, int32_t i, int32_t j) {
    WorkBar* bars = engine.WorkBars;
    const int32_t n = engine.WorkBarCount;
    const int16_t mark = bars[i].Mark;
    // Nothing between i and j is marked, so the searches for the next end
    // of i's kind and for the end of j's kind before j can skip that stretch.
    const int32_t p = bars[j].Mark == mark ? j : NextBarWithMark(bars, n, j, mark);
    const bool keep_i = mark == 1 ? bars[i].High >= bars[p].High : bars[i].Low <= bars[p].Low;
    if (keep_i) {
        // The earlier, more extreme end stays; the stroke's end and the next
        // end of i's kind go.
        bars[j].Mark = 0;
        bars[p].Mark = 0;
        return;
    }
    bars[i].Mark = 0;
    // Of j and the end of j's kind before it, the more extreme one stays,
    // the later one when they are equal.
    const int32_t q = earlier.Before(bars, i, bars[j].Mark);
    const bool q_beats_j = mark == 1 ? bars[q].Low < bars[j].Low : bars[q].High > bars[j].High;
    if (q_beats_j)
        bars[j].Mark = 0;
    else
        bars[q].Mark = 0;
}

void StrokePass(StructureEngine& engine, const HostBar* host, int32_t host_count) {
    WorkBar* bars = engine.WorkBars;
    const int32_t n = engine.WorkBarCount;
    StrokeScan scan;
    EarlierMarks earlier;
    int32_t i = 1;
    int32_t unmarked_to = 0;  // bars i + 1 .. unmarked_to are known to be unmarked
    while (i < n - 1) {
        if (bars[i].Mark == 0) {
            ++i;
            continue;
        }
        if (unmarked_to < i) unmarked_to = i;
        int32_t j = unmarked_to + 1;
        while (j <= n - 1 && bars[j].Mark == 0) ++j;
        if (j > n - 1) return;
        if (scan.start != i || scan.mark != bars[i].Mark) scan.Begin(bars, i);
        if (StrokeIsValid(engine, scan, host, host_count, i, j)) {
            ++i;
            continue;
        }
        RemoveInvalidStroke(engine, earlier, i, j);  // then i is examined again
        // When i stays, its stroke's end has gone: the next end is searched
        // for after it, not from i again.
        if (bars[i].Mark != 0) unmarked_to = j;
    }
}

// The newest mark goes when a later bar has already gone beyond it.
void ConfirmLastMark(StructureEngine& engine) {
    WorkBar* bars = engine.WorkBars;
    const int32_t n = engine.WorkBarCount;
    int32_t last = n - 1;
    while (last > 0 && bars[last].Mark == 0) --last;
    const int16_t mark = bars[last].Mark;
    for (int32_t k = last + 1; k < n; ++k) {
        if ((mark == 1 && bars[k].High > bars[last].High) ||
            (mark == -1 && bars[k].Low < bars[last].Low)) {
            bars[last].Mark = 0;
            return;
        }
    }
}

}  // namespace

int32_t BiStage(StructureEngine& engine, RefusalNote& refusal, const HostCallRecord* record) {
    // A record whose arrays cannot be trusted is not served at all; the
    // engine keeps the marks it had.
    if (!NoteBarsAndResult(record, refusal)) return 1;
    const int32_t n = engine.WorkBarCount;
    if (n <= 0) {
        RefuseEmptyEngine(engine, refusal);
        return 1;
    }
    StrokePass(engine, record->Bars, ReadableBarCount(*record));
    CheckFractalSeparation(engine);
    ConfirmLastMark(engine);
    const int32_t written = WritableCount(record, n);
    for (int32_t k = 0; k < written; ++k) record->Result[k] = engine.WorkBars[k].Mark;
    static constexpr const StageTransition* kRow = FindStageTransition("bi");
    AdvanceStage(engine, *kRow);
    return 1;
}

}  // namespace tarvel
