// The last mark stands only while no later bar has gone beyond it.
#include "structure2/smooth_engine.h"

namespace tarvel {

void ConfirmLastMark(SmoothEngine& engine, const HostBar* bars) {
    SmoothBar* entries = engine.SmoothBars;
    const int32_t n = engine.SmoothBarCount;
    if (n <= 0) return;
    int32_t p = n - 1;
    while (entries[p].Mark == 0 && p > 0) --p;
    for (int32_t s = p + 1; s < n; ++s) {
        if ((entries[p].Mark == 1 && bars[s].High > bars[p].High) ||
            (entries[p].Mark == -1 && bars[s].Low < bars[p].Low)) {
            entries[p].Mark = 0;
            return;
        }
    }
}

}  // namespace tarvel
