// The smoothed series: each high and low averaged with the two bars before
// it. Bars 0, 1 and 2 keep their raw prices (bar 2 too, although it has two
// bars before it).
#include "structure2/smooth_engine.h"

namespace tarvel {
namespace {

// The sum of three prices rounded once, then divided by 3 and rounded again.
float ThreeBarAverage(float newest, float middle, float oldest) {
    const float sum = static_cast<float>(static_cast<long double>(newest) + middle + oldest);
    return static_cast<float>(static_cast<long double>(sum) / 3.0L);
}

}  // namespace

void PrepareSmoothBars(SmoothEngine& engine, const HostBar* bars) {
    const int32_t n = engine.SmoothBarCount;
    SmoothBar* entries = engine.SmoothBars;
    for (int32_t k = 0; k < n; ++k) {
        SmoothBar& entry = entries[k];
        if (k < 3) {
            entry.High = bars[k].High;
            entry.Low = bars[k].Low;
        } else {
            entry.High = ThreeBarAverage(bars[k].High, bars[k - 1].High, bars[k - 2].High);
            entry.Low = ThreeBarAverage(bars[k].Low, bars[k - 1].Low, bars[k - 2].Low);
        }
        entry.TopCandidate = 0;
        entry.BottomCandidate = 0;
        entry.Mark = 0;
    }
}

}  // namespace tarvel
