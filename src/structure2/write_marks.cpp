// The exports' result: one float a bar, the mark of its entry. Every mark
// that stands is listed, so the bars between them are zeros.
#include <algorithm>

#include "structure2/smooth_engine.h"

namespace tarvel {

void WriteMarks(const SmoothEngine& engine, float* result) {
    const int32_t n = engine.SmoothBarCount;
    std::fill(result, result + n, 0.0f);
    const int32_t* at = engine.Scratch.MarkAt;
    for (int32_t i = 0; i < engine.Scratch.MarkCount; ++i) result[at[i]] = engine.SmoothBars[at[i]].Mark;
}

}  // namespace tarvel
