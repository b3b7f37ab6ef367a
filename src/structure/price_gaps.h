// The price gaps both bi and the segment passes add up: between two
// neighbouring bars, upwards after a bottom and downwards after a top.
#pragma once

namespace tarvel {

// Adds the gap from bar 0 to bar 1 to `sum` and rounds the sum to single
// precision: after a bottom an up gap (low1 above high0) as low1 / high0 - 1,
// after a top a down gap (low0 above high1) as |high1 / low0 - 1|. Without
// such a gap the sum stays exactly as it is.
inline void AddGap(float& sum, bool after_bottom, float high0, float low0, float high1, float low1) {
    long double term;
    if (after_bottom) {
        if (!(low1 > high0)) return;
        term = static_cast<long double>(low1) / high0 - 1.0L;
    } else {
        if (!(low0 > high1)) return;
        term = static_cast<long double>(high1) / low0 - 1.0L;
        if (term < 0.0L) term = -term;
    }
    sum = static_cast<float>(static_cast<long double>(sum) + term);
}

}  // namespace tarvel
