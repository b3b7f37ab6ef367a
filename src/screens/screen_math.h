// Small arithmetic helpers of the strength screens.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/numbers.h"

namespace tarvel::screens {

// A formula constant as a count, clock value or mode: truncated toward zero
// (1030.9 -> 1030, -0.5 -> 0). Values beyond the 32-bit range saturate and
// NaN gives 0, so no parameter makes the conversion undefined.
inline int32_t TruncateParameter(float value) {
    if (value != value) return 0;
    if (value >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

using tarvel::Quotient;

// A window of bar indexes, both ends inclusive.
struct BarWindow {
    int32_t first;
    int32_t last;
};

inline int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
inline int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }

// The bars within reach of center on each side, cut to lowest..highest.
inline BarWindow WindowAround(int32_t center, int32_t reach, int32_t lowest, int32_t highest) {
    return {Max(lowest, center - reach), Min(center + reach, highest)};
}

// Index of the highest value; on ties the earliest (scan forward, replace
// only when strictly higher) or the latest (scan backward).
inline int32_t HighestEarliest(const float* v, BarWindow w) {
    int32_t best = w.first;
    for (int32_t k = w.first + 1; k <= w.last; ++k)
        if (v[k] > v[best]) best = k;
    return best;
}
inline int32_t HighestLatest(const float* v, BarWindow w) {
    int32_t best = w.last;
    for (int32_t k = w.last - 1; k >= w.first; --k)
        if (v[k] > v[best]) best = k;
    return best;
}
inline int32_t LowestEarliest(const float* v, BarWindow w) {
    int32_t best = w.first;
    for (int32_t k = w.first + 1; k <= w.last; ++k)
        if (v[k] < v[best]) best = k;
    return best;
}
inline int32_t LowestLatest(const float* v, BarWindow w) {
    int32_t best = w.last;
    for (int32_t k = w.last - 1; k >= w.first; --k)
        if (v[k] < v[best]) best = k;
    return best;
}

inline float HighestValue(const float* v, BarWindow w) { return v[HighestEarliest(v, w)]; }
inline float LowestValue(const float* v, BarWindow w) { return v[LowestEarliest(v, w)]; }

}  // namespace tarvel::screens
