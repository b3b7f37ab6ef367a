// A top whose following bottom bar lies nowhere below it, and a bottom whose
// following top bar lies nowhere above it, go together with that partner.
#include "platform/plain_forms.h"
#include "structure2/smooth_engine.h"

namespace tarvel {

void DropInvertedPairsPlain(SmoothEngine& engine, const HostBar* bars) {
    SmoothBar* entries = engine.SmoothBars;
    const int32_t n = engine.SmoothBarCount;
    for (int32_t p = 1; p <= n - 2; ++p) {
        const int16_t mark = entries[p].Mark;
        if (mark != 1 && mark != -1) continue;
        // The partner is the next mark of the other kind; the search stops at
        // the last bar and takes whatever mark stands there.
        const int16_t wanted = static_cast<int16_t>(-mark);
        int32_t q = p + 1;
        while (entries[q].Mark != wanted && q < n - 1) ++q;
        if (entries[q].Mark == 0) return;
        const bool inverted = mark == 1 ? bars[p].High <= bars[q].High && bars[p].Low <= bars[q].Low
                                        : bars[q].Low <= bars[p].Low && bars[q].High <= bars[p].High;
        if (inverted) {
            entries[p].Mark = 0;
            entries[q].Mark = 0;
        }
    }
}

// The fast form of DropInvertedPairsPlain, the same marks: the partners are
// searched among the listed marks, each search going on where the last one
// of its kind stopped.
void DropInvertedPairs(SmoothEngine& engine, const HostBar* bars) {
    if constexpr (kPlainForms) return DropInvertedPairsPlain(engine, bars);
    SmoothBar* entries = engine.SmoothBars;
    const int32_t* at = engine.Scratch.MarkAt;
    const int32_t count = engine.Scratch.MarkCount;
    const int32_t n = engine.SmoothBarCount;
    const int32_t last = n - 1;
    // Where the search for a partner of each kind goes on (a list index):
    // the listed marks before it, from the mark that last searched, hold no
    // standing mark of that kind, and the pass only ever clears marks.
    int32_t resume_top = 0, resume_bottom = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t p = at[i];
        if (p < 1) continue;
        if (p > n - 2) break;
        const int16_t mark = entries[p].Mark;
        if (mark != 1 && mark != -1) continue;
        // The partner is the next mark of the other kind; the search stops at
        // the last bar and takes whatever mark stands there.
        const int16_t wanted = static_cast<int16_t>(-mark);
        int32_t& resume = wanted == 1 ? resume_top : resume_bottom;
        int32_t j = resume > i + 1 ? resume : i + 1;
        while (j < count && at[j] < last && entries[at[j]].Mark != wanted) ++j;
        resume = j;
        const int32_t q = j < count && at[j] < last ? at[j] : last;
        if (entries[q].Mark == 0) return;
        const bool inverted = mark == 1 ? bars[p].High <= bars[q].High && bars[p].Low <= bars[q].Low
                                        : bars[q].Low <= bars[p].Low && bars[q].High <= bars[p].High;
        if (inverted) {
            entries[p].Mark = 0;
            entries[q].Mark = 0;
        }
    }
}

}  // namespace tarvel
