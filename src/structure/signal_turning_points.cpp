// tongji: ties each run of the formula's signal (-1 weakness, 1 strength)
// to the bottom or top that belongs to it.
#include "host/export_table.h"
#include "host/library_state.h"
#include "structure/stage_bounds.h"

namespace tarvel {
namespace {

// Handles the run of the value `sign` (-1 or 1) that starts at bar k and
// returns the bar that ended it (or n - 1). Bottoms are compared by their
// lows, tops by their highs; the lower bottom (higher top) of the two around
// the run wins, the earlier one on a tie, and the neighbour rule never
// writes bar 0 or the last bar.
int32_t MarkRunTurningPoint(const WorkBar* bars, const float* signal, float* result, int32_t n,
                            int32_t k, int16_t sign) {
    const float wanted = sign;
    int32_t e = k;
    while (signal[e] == wanted && e < n - 1) ++e;
    for (int32_t m = k; m < e; ++m) {
        if (bars[m].Mark == sign) {
            result[m] = wanted;
            return e;
        }
    }
    int32_t a = k - 1;
    while (a > 0 && bars[a].Mark != sign) --a;
    int32_t b = e;
    while (b < n - 1 && bars[b].Mark != sign) ++b;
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

    // Bars 0 to 7 never start a run.
    int32_t k = 8;
    while (k < n - 1) {
        while (signal[k] == 0.0f && k < n - 1) ++k;
        if (signal[k] == -1.0f) k = MarkRunTurningPoint(bars, signal, result, n, k, -1);
        // Tested after the -1 run, so a run of 1 that starts on the bar that
        // ended a run of -1 is seen from its first bar.
        if (signal[k] == 1.0f) k = MarkRunTurningPoint(bars, signal, result, n, k, 1);
        ++k;  // after a run: skips the bar that ended it
    }
    return 0;
}

}  // namespace tarvel
