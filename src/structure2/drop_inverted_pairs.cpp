// A top whose following bottom bar lies nowhere below it, and a bottom whose
// following top bar lies nowhere above it, go together with that partner.
#include "structure2/smooth_engine.h"

namespace tarvel {

void DropInvertedPairs(SmoothEngine& engine, const HostBar* bars) {
    SmoothBar* entries = engine.SmoothBars;
    const int32_t n = engine.SmoothBarCount;
    int32_t p = 1;
    while (p <= n - 2) {
        const int16_t mark = entries[p].Mark;
        if (mark != 1 && mark != -1) {
            ++p;
            continue;
        }
        // The partner is the next mark of the other kind; the search stops at
        // the last bar and takes whatever mark stands there. The first marked
        // bar it passes is the next one to look at: the bars before it are
        // unmarked, and the pass only ever clears marks.
        const int16_t wanted = static_cast<int16_t>(-mark);
        int32_t q = p + 1;
        int32_t next = 0;  // the first marked bar after p, 0 until one is seen
        while (entries[q].Mark != wanted && q < n - 1) {
            if (next == 0 && entries[q].Mark != 0) next = q;
            ++q;
        }
        if (next == 0) next = q;
        if (entries[q].Mark == 0) return;
        const bool inverted = mark == 1
                                  ? bars[p].High <= bars[q].High && bars[p].Low <= bars[q].Low
                                  : bars[q].Low <= bars[p].Low && bars[q].High <= bars[p].High;
        if (inverted) {
            entries[p].Mark = 0;
            entries[q].Mark = 0;
        }
        p = next;
    }
}

}  // namespace tarvel
