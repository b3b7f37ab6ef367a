// The MACD lines newbi's cross rule reads: exponential averages of the
// closes, each step rounded three times to single precision. Only
// comparisons read the lines (the cross rule), so which NaN a step with two
// NaN operands passes on does not matter.
#include <cmath>

#include "structure2/smooth_engine.h"

namespace tarvel {
namespace {

// One step of AverageStepPlain in single precision, the same float (any NaN
// for any NaN): E = (2 x + (span - 1) E_prev) / (span + 1), the product,
// the sum and the quotient each rounded to a float. Each step is one operation on floats
// whose exact result is rounded once, so single precision gives it (the
// span's factors are small whole numbers, exact as floats). 2 x is exact in
// a float unless it overflows, and it is worked out off the chain from one
// bar to the next (`twice`). Where it overflows (|x| of 2^127 or more) the
// sum goes through a double instead, where doubling a float cannot
// overflow: rounding the double sum, then the float, gives the float
// nearest the exact sum (53 >= 2 x 24 + 2 bits). The chain is then a
// product, a sum and a quotient of SSE a bar.
inline float AverageStep(float previous, float x, float twice, float factor, float divisor) {
    const float carried = factor * previous;
    float sum = twice + carried;
    if (__builtin_expect(std::isinf(twice) && !std::isinf(x), 0))
        sum = static_cast<float>(2.0 * static_cast<double>(x) + static_cast<double>(carried));
    return sum / divisor;
}

// One step in extended precision, rounded to a float after each operation.
float AverageStepPlain(float previous, float x, int32_t span) {
    const float carried = static_cast<float>(static_cast<long double>(span - 1) * previous);
    const float sum = static_cast<float>(2.0L * x + carried);
    return static_cast<float>(static_cast<long double>(sum) / (span + 1));
}

}  // namespace

void ComputeMacdLinesPlain(SmoothEngine& engine, const HostBar* bars, int32_t slow, int32_t fast, int32_t signal) {
    const int32_t n = engine.SmoothBarCount;
    float* dif = engine.MacdDif;
    float* dea = engine.MacdDea;
    if (n <= 0) return;
    // The slow average in dif and the fast one in dea, then their
    // difference in dif and its signal-span average in dea.
    dif[0] = dea[0] = bars[0].Close;
    for (int32_t k = 1; k < n; ++k) {
        dif[k] = AverageStepPlain(dif[k - 1], bars[k].Close, slow);
        dea[k] = AverageStepPlain(dea[k - 1], bars[k].Close, fast);
    }
    for (int32_t k = 0; k < n; ++k) dif[k] = static_cast<float>(static_cast<long double>(dea[k]) - dif[k]);
    dea[0] = dif[0];
    for (int32_t k = 1; k < n; ++k) dea[k] = AverageStepPlain(dea[k - 1], dif[k], signal);
}

// The fast form of ComputeMacdLinesPlain, in single precision (see
// AverageStep).
void ComputeMacdLines(SmoothEngine& engine, const HostBar* bars, int32_t slow, int32_t fast,
                      int32_t signal) {
    const int32_t n = engine.SmoothBarCount;
    float* dif = engine.MacdDif;
    float* dea = engine.MacdDea;
    if (n <= 0) return;

    // The three averages in one pass: the signal line's step for bar k needs
    // only the difference at k, so its chain runs beside the other two.
    const float slow_factor = static_cast<float>(slow - 1), slow_divisor = static_cast<float>(slow + 1);
    const float fast_factor = static_cast<float>(fast - 1), fast_divisor = static_cast<float>(fast + 1);
    const float signal_factor = static_cast<float>(signal - 1), signal_divisor = static_cast<float>(signal + 1);
    float slow_average = bars[0].Close, fast_average = bars[0].Close;
    // The difference of two floats, rounded once.
    float difference = fast_average - slow_average;
    float signal_average = difference;
    dif[0] = difference;
    dea[0] = signal_average;
    for (int32_t k = 1; k < n; ++k) {
        const float close = bars[k].Close;
        const float twice_close = close + close;
        slow_average = AverageStep(slow_average, close, twice_close, slow_factor, slow_divisor);
        fast_average = AverageStep(fast_average, close, twice_close, fast_factor, fast_divisor);
        difference = fast_average - slow_average;
        signal_average = AverageStep(signal_average, difference, difference + difference, signal_factor, signal_divisor);
        dif[k] = difference;
        dea[k] = signal_average;
    }
}

}  // namespace tarvel
