// The marked entries in bar order, for the passes that look at marks only.
// Marks lie too irregularly among the bars for a branch on them to be
// predicted: each entry is stored and the count moves on past marked ones.
#include "structure2/smooth_engine.h"

namespace tarvel {

void ListMarks(SmoothEngine& engine) {
    const SmoothBar* entries = engine.SmoothBars;
    int32_t* __restrict at = engine.Scratch.MarkAt;
    const int32_t n = engine.SmoothBarCount;
    int32_t count = 0;
    for (int32_t k = 0; k < n; ++k) {
        at[count] = k;
        count += entries[k].Mark != 0;
    }
    engine.Scratch.MarkCount = count;
}

}  // namespace tarvel
