// The MACD lines newbi's cross rule reads: exponential averages of the
// closes, each step rounded three times to single precision.
#include "structure2/smooth_engine.h"

namespace tarvel {
namespace {

// E = (2 x + (span - 1) E_prev) / (span + 1): the product, the sum and the
// quotient each rounded to a float.
float AverageStep(float previous, float x, int32_t span) {
    const float carried = static_cast<float>(static_cast<long double>(span - 1) * previous);
    const float sum = static_cast<float>(2.0L * x + carried);
    return static_cast<float>(static_cast<long double>(sum) / (span + 1));
}

}  // namespace

void ComputeMacdLines(SmoothEngine& engine, const HostBar* bars, int32_t slow, int32_t fast,
                      int32_t signal) {
    const int32_t n = engine.SmoothBarCount;
    float* dif = engine.MacdDif;
    float* dea = engine.MacdDea;
    if (n <= 0) return;

    // dif holds the slow average and dea the fast one until they are combined.
    dif[0] = bars[0].Close;
    dea[0] = bars[0].Close;
    for (int32_t k = 1; k < n; ++k) {
        dif[k] = AverageStep(dif[k - 1], bars[k].Close, slow);
        dea[k] = AverageStep(dea[k - 1], bars[k].Close, fast);
    }
    for (int32_t k = 0; k < n; ++k)
        dif[k] = static_cast<float>(static_cast<long double>(dea[k]) - dif[k]);

    dea[0] = dif[0];
    for (int32_t k = 1; k < n; ++k) dea[k] = AverageStep(dea[k - 1], dif[k], signal);
}

}  // namespace tarvel
