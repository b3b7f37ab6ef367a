// tongji: ties each run of the formula's signal (-1 weakness, 1 strength)
// to the bottom or top that belongs to it.
#include "platform/plain_forms.h"
#include "structure/stage_bounds.h"

namespace tarvel {
namespace {

// The searches for the turning points of one sign around the runs, bar by
// bar from where they start: the plain form of MarkSearch.
class MarkSearchPlain {
public:
    MarkSearchPlain(const WorkBar* bars, int32_t n, int16_t sign) : bars_(bars), n_(n), sign_(sign) {}

    // The first bar from p on, below n - 1, with the mark; n - 1 when there
    // is none.
    int32_t NextFrom(int32_t p) const {
        while (p < n_ - 1 && bars_[p].Mark != sign_) ++p;
        return p;
    }

    // The last bar from 1 to q with the mark; 0 when there is none.
    int32_t LastUpTo(int32_t q) const {
        while (q > 0 && bars_[q].Mark != sign_) --q;
        return q;
    }

private:
    const WorkBar* bars_;
    int32_t n_;
    int16_t sign_;
};

// The fast form of MarkSearchPlain, with the same answers. The scan meets
// the runs in bar order, so each search resumes where the last one of its
// sign stopped: a series with many runs and few marks costs one pass, not
// one pass per run.
class MarkSearch {
public:
    MarkSearch(const WorkBar* bars, int32_t n, int16_t sign) : bars_(bars), n_(n), sign_(sign) {}

    // The first bar from p on, below n - 1, with the mark; n - 1 when there
    // is none.
    int32_t NextFrom(int32_t p) {
        // No mark between the last search's start and its answer.
        if (next_from_ <= p && p <= next_at_) return next_at_;
        int32_t b = p;
        while (b < n_ - 1 && bars_[b].Mark != sign_) ++b;
        next_from_ = p;
        next_at_ = b;
        return b;
    }

    // The last bar from 1 to q with the mark; 0 when there is none.
    int32_t LastUpTo(int32_t q) {
        if (q < last_upto_) {
            int32_t a = q;
            while (a > 0 && bars_[a].Mark != sign_) --a;
            return a;
        }
        for (int32_t k = last_upto_ + 1; k <= q; ++k)
            if (bars_[k].Mark == sign_) last_at_ = k;
        last_upto_ = q;
        return last_at_;
    }

private:
    const WorkBar* bars_;
    int32_t n_;
    int16_t sign_;
    int32_t next_from_ = 1, next_at_ = 0;  // empty until the first search
    int32_t last_upto_ = 0, last_at_ = 0;  // bars 1..last_upto_ seen
};

// Handles the run of the value `sign` (-1 or 1) that starts at bar k and
// returns the bar that ended it (or n - 1). Bottoms are compared by their
// lows, tops by their highs; the lower bottom (higher top) of the two around
// the run wins, the earlier one on a tie, and the neighbour rule never
// writes bar 0 or the last bar.
template <typename Search>
int32_t MarkRunTurningPoint(const WorkBar* bars, const float* signal, float* result, int32_t n,
                            int32_t k, int16_t sign, Search& search) {
    const float wanted = sign;
    int32_t e = k;
    while (signal[e] == wanted && e < n - 1) ++e;
    // The first mark inside the run, if any.
    const int32_t m = search.NextFrom(k);
    if (m < e) {
        result[m] = wanted;
        return e;
    }
    const int32_t a = search.LastUpTo(k - 1);
    const int32_t b = search.NextFrom(e);
    const bool after_wins = sign == -1 ? bars[a].Low > bars[b].Low : bars[a].High < bars[b].High;
    if (after_wins) {
        if (b < n - 1) result[b] = wanted;
    } else if (a > 0) {
        result[a] = wanted;
    }
    return e;
}

// Every run's turning point into result[0..n-1], with the searches Search.
template <typename Search>
void WriteTurningPointsWith(const WorkBar* bars, const float* signal, float* result, int32_t n) {
    for (int32_t k = 0; k < n; ++k) result[k] = 0.0f;
    Search bottoms(bars, n, -1), tops(bars, n, 1);
    // Bars 0 to 7 never start a run.
    int32_t k = 8;
    while (k < n - 1) {
        while (signal[k] == 0.0f && k < n - 1) ++k;
        if (signal[k] == -1.0f) k = MarkRunTurningPoint(bars, signal, result, n, k, -1, bottoms);
        // Tested after the -1 run, so a run of 1 that starts on the bar that
        // ended a run of -1 is seen from its first bar.
        if (signal[k] == 1.0f) k = MarkRunTurningPoint(bars, signal, result, n, k, 1, tops);
        ++k;  // after a run: skips the bar that ended it
    }
}

}  // namespace

void WriteTurningPointsPlain(const WorkBar* bars, const float* signal, float* result, int32_t n) {
    WriteTurningPointsWith<MarkSearchPlain>(bars, signal, result, n);
}

void WriteTurningPoints(const WorkBar* bars, const float* signal, float* result, int32_t n) {
    WriteTurningPointsWith<MarkSearch>(bars, signal, result, n);
}

int32_t TongjiStage(const StructureEngine& engine, RefusalNote& refusal, const HostCallRecord* record) {
    if (!NoteStageRecord(record, refusal, kStageReadsParam1)) return 0;
    const int32_t n = StageBarCount(engine, record);
    if (n == 0) RefuseEmptyEngine(engine, refusal);
    if (kPlainForms)
        WriteTurningPointsPlain(engine.WorkBars, record->Param1, record->Result, n);
    else
        WriteTurningPoints(engine.WorkBars, record->Param1, record->Result, n);
    return 0;
}

}  // namespace tarvel
