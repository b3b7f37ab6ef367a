// tongji: ties each run of the formula's signal (-1 weakness, 1 strength)
// to the bottom or top that belongs to it.
#include "host/export_table.h"
#include "host/library_state.h"
#include "structure/stage_bounds.h"

namespace tarvel {
namespace {

// The turning points of one kind around the runs. The runs come in
// ascending order, so both look-ups only ever move forward: the nearest
// earlier mark is kept up to date as the runs go by, and the next mark after
// a run is remembered until a later run starts past it. Every bar is looked
// at a bounded number of times, however few the marks.
class MarkCursor {
public:
    MarkCursor(const WorkBar* bars, int32_t n, int16_t sign) : bars_(bars), n_(n), sign_(sign) {}

    // The nearest bar before k with the mark, searching down to bar 1; bar 0
    // when there is none. k never decreases from one call to the next.
    int32_t Before(int32_t k) {
        for (; scanned_ < k; ++scanned_)
            if (bars_[scanned_].Mark == sign_) latest_ = scanned_;
        return latest_;
    }

    // The first bar from e on with the mark, up to bar n - 2; bar n - 1 when
    // there is none. A search from inside the stretch the last one walked
    // over ends where it ended.
    int32_t From(int32_t e) {
        if (e < searched_from_ || e > found_) {
            int32_t b = e;
            while (b < n_ - 1 && bars_[b].Mark != sign_) ++b;
            searched_from_ = e;
            found_ = b;
        }
        // No mark lies in searched_from_..found_ - 1, so from any bar in that
        // stretch the search ends at found_.
        return found_;
    }

private:
    const WorkBar* bars_;
    int32_t n_;
    int16_t sign_;
    int32_t scanned_ = 1;  // bars 1..scanned_-1 have been looked at for Before
    int32_t latest_ = 0;
    int32_t searched_from_ = 0, found_ = -1;  // no From search yet
};

// Handles the run of the value `sign` (-1 or 1) that starts at bar k and
// returns the bar that ended it (or n - 1). Bottoms are compared by their
// lows, tops by their highs; the lower bottom (higher top) of the two around
// the run wins, the earlier one on a tie, and the neighbour rule never
// writes bar 0 or the last bar.
int32_t MarkRunTurningPoint(const WorkBar* bars, const float* signal, float* result, int32_t n,
                            int32_t k, int16_t sign, MarkCursor& marks) {
    const float wanted = sign;
    int32_t e = k;
    while (signal[e] == wanted && e < n - 1) ++e;
    for (int32_t m = k; m < e; ++m) {
        if (bars[m].Mark == sign) {
            result[m] = wanted;
            return e;
        }
    }
    const int32_t a = marks.Before(k);
    const int32_t b = marks.From(e);
    const bool after_wins = sign == -1 ? bars[a].Low > bars[b].Low : bars[a].High < bars[b].High;
    if (after_wins) {
        if (b < n - 1) result[b] = wanted;
    } else if (a > 0) {
        result[a] = wanted;
    }
    return e;
}

}  // namespace

int32_t tongji(LibraryState& state, const HostCallRecord* record) {
    if (record == nullptr || record->Param1 == nullptr || record->Result == nullptr) return 0;
    const int32_t n = StageBarCount(state.structure, record);
    const WorkBar* bars = state.structure.WorkBars;
    const float* signal = record->Param1;
    float* result = record->Result;
    for (int32_t k = 0; k < n; ++k) result[k] = 0.0f;

    MarkCursor bottoms(bars, n, -1), tops(bars, n, 1);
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
    return 0;
}

}  // namespace tarvel
