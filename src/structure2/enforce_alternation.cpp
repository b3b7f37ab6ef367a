// Tops and bottoms must alternate: of two marks of one kind with no mark
// between them the more extreme raw price stays, the earlier one on a tie.
#include "platform/plain_forms.h"
#include "structure2/smooth_engine.h"

namespace tarvel {

void EnforceAlternationPlain(SmoothEngine& engine, const HostBar* bars, int32_t first, int32_t bound) {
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
        if (mark == 1 && entries[q].Mark == 1) {
            if (bars[p].High >= bars[q].High) {
                entries[q].Mark = 0;
                continue;  // p meets the mark after q
            }
            entries[p].Mark = 0;
        } else if (mark == -1 && entries[q].Mark == -1) {
            if (bars[p].Low <= bars[q].Low) {
                entries[q].Mark = 0;
                continue;
            }
            entries[p].Mark = 0;
        }
        ++p;
    }
    ListMarks(engine);
}

// The fast form of EnforceAlternationPlain, the same marks and list: one
// walk over the listed marks. The mark under examination meets the next
// standing mark; when that one goes, it meets the one after; when it goes
// itself, the next mark is examined. Marks before `first` are never
// examined and marks past `bound` are never partners. The standing marks
// are written back to the front of the list as the walk passes them.
void EnforceAlternation(SmoothEngine& engine, const HostBar* bars, int32_t first, int32_t bound) {
    if constexpr (kPlainForms) return EnforceAlternationPlain(engine, bars, first, bound);
    SmoothBar* entries = engine.SmoothBars;
    int32_t* at = engine.Scratch.MarkAt;
    const int32_t count = engine.Scratch.MarkCount;
    int32_t kept = 0;
    int32_t p = -1;  // the mark under examination, -1 for none
    for (int32_t i = 0; i < count; ++i) {
        const int32_t q = at[i];
        const int16_t other = entries[q].Mark;
        if (other == 0) continue;
        if (p >= 0 && q <= bound) {
            const int16_t mark = entries[p].Mark;
            if (mark == other && (mark == 1 || mark == -1)) {
                const bool p_stays = mark == 1 ? bars[p].High >= bars[q].High : bars[p].Low <= bars[q].Low;
                if (p_stays) {
                    entries[q].Mark = 0;
                    continue;
                }
                // p was the last mark kept.
                entries[p].Mark = 0;
                --kept;
            }
        }
        at[kept++] = q;
        p = q >= first && q < bound ? q : -1;
    }
    engine.Scratch.MarkCount = kept;
}

}  // namespace tarvel
