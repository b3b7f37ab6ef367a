// Tops and bottoms must alternate: of two marks of one kind with no mark
// between them the more extreme raw price stays, the earlier one on a tie.
#include "structure2/smooth_engine.h"

namespace tarvel {

void EnforceAlternation(SmoothEngine& engine, const HostBar* bars, int32_t first, int32_t bound) {
    SmoothBar* entries = engine.SmoothBars;
    int32_t p = first;
    while (p < bound) {
        const int16_t mark = entries[p].Mark;
        if (mark == 0) {
            ++p;
            continue;
        }
        int32_t q = p + 1;
        while (entries[q].Mark == 0 && q < bound) ++q;
        for (;;) {
            const int16_t other = entries[q].Mark;
            if (mark == 1 && other == 1) {
                if (bars[p].High >= bars[q].High) {
                    // p stays and meets the next mark. Nothing between p and
                    // q is marked any more, so the search for it goes on
                    // after q rather than from p again.
                    entries[q].Mark = 0;
                    if (q < bound) {
                        ++q;
                        while (entries[q].Mark == 0 && q < bound) ++q;
                    }
                    continue;
                }
                entries[p].Mark = 0;
            } else if (mark == -1 && other == -1) {
                if (bars[p].Low <= bars[q].Low) {
                    entries[q].Mark = 0;
                    if (q < bound) {
                        ++q;
                        while (entries[q].Mark == 0 && q < bound) ++q;
                    }
                    continue;
                }
                entries[p].Mark = 0;
            }
            break;
        }
        // Nothing between p and q is marked (the searches stepped over
        // unmarked entries only, and the pass never sets a mark), so the
        // next mark to look at is q or one after it.
        p = q > p ? q : p + 1;
    }
}

}  // namespace tarvel
