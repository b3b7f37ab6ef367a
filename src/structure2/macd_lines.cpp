// The MACD lines newbi's cross rule reads: exponential averages of the
// closes, each step rounded three times to single precision. Only
// comparisons read the lines (the cross rule), so which NaN a step with two
// NaN operands passes on does not matter.
#include "structure2/smooth_engine.h"

namespace tarvel {
namespace {

// E = (2 x + (span - 1) E_prev) / (span + 1): the product, the sum and the
// quotient each rounded to a float. Each step is one operation on floats
// whose exact result is rounded once, so single precision gives it (the
// span's factors are small whole numbers, exact as floats); only the sum
// goes through a double, where 2 x cannot overflow: a double holds the
// doubled float exactly, and rounding its sum to a double and then to a
// float gives the float nearest the exact sum (53 >= 2 x 24 + 2 bits).
// The chain from one bar to the next is then a few cycles of SSE instead of
// x87 operations with a store and reload for every rounding.
float AverageStep(float previous, float x, int32_t span) {
    const float carried = static_cast<float>(span - 1) * previous;
    const float sum = static_cast<float>(2.0 * static_cast<double>(x) + static_cast<double>(carried));
    return sum / static_cast<float>(span + 1);
}

}  // namespace

void ComputeMacdLines(SmoothEngine& engine, const HostBar* bars, int32_t slow, int32_t fast,
                      int32_t signal) {
    const int32_t n = engine.SmoothBarCount;
    float* dif = engine.MacdDif;
    float* dea = engine.MacdDea;
    if (n <= 0) return;

    // The three averages in one pass: the signal line's step for bar k needs
    // only the difference at k, so its chain runs beside the other two.
    float slow_average = bars[0].Close, fast_average = bars[0].Close;
    // The difference of two floats, rounded once.
    dif[0] = fast_average - slow_average;
    dea[0] = dif[0];
    for (int32_t k = 1; k < n; ++k) {
        const float close = bars[k].Close;
        slow_average = AverageStep(slow_average, close, slow);
        fast_average = AverageStep(fast_average, close, fast);
        dif[k] = fast_average - slow_average;
        dea[k] = AverageStep(dea[k - 1], dif[k], signal);
    }
}

}  // namespace tarvel
