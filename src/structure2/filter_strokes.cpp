// The stroke filter: each pair of neighbouring marks is a stroke, which
// survives when its price move reaches the period's threshold or, for
// strokes of five bars or more, when the MACD lines cross inside it in the
// stroke's direction. A weak stroke loses two marks.
#include <cmath>
#include <limits>

#include "structure2/smooth_engine.h"

namespace tarvel {
namespace {

struct ThresholdPair {
    long double constant;  // C: spread over the stroke's bars
    long double floor;     // F
};

ThresholdPair StrokeThreshold(uint8_t period_code) {
    switch (period_code) {
        case 3: return {0.012L, 0.001L};
        case 4: return {0.054L, 0.005L};
        case 5: return {0.0675L, 0.006L};
        case 6: return {0.12L, 0.008L};
        case 7: return {0.21L, 0.015L};
        case 8: return {0.45L, 0.03L};
        case 9: return {0.54L, 0.036L};
        case 10: return {2.1L, 0.15L};
        case 11: return {15.0L, 1.0L};
        case 12: return {7.5L, 0.5L};
        default: return {0.33L, 0.02L};
    }
}

// The relative move a stroke of `length` bars (both ends counted) needs.
long double Threshold(uint8_t period_code, uint32_t series_flag, int32_t length) {
    const ThresholdPair pair = StrokeThreshold(period_code);
    long double t = static_cast<float>(pair.constant / (length + 1));
    if (t < pair.floor) t = pair.floor;
    if (series_flag == 0) t *= 1.25L;
    return t;
}

// num / den in extended precision. A zero den gives what the division gives
// with its exception masked (an infinity of the quotient's sign, NaN for a
// zero or NaN num) without dividing, so that a host running with the
// zero-divide exception unmasked never has it raised on a zero price.
long double Ratio(float num, float den) {
    if (den != 0.0f) return static_cast<long double>(num) / den;
    if (num == 0.0f || std::isnan(num)) return std::numeric_limits<long double>::quiet_NaN();
    const long double infinity = std::numeric_limits<long double>::infinity();
    return std::signbit(num) != std::signbit(den) ? -infinity : infinity;
}

// The stroke's move from the raw prices: a fall from the top's high to the
// bottom's low, or a rise from the bottom's low to the top's high.
float Amplitude(const HostBar* bars, int32_t start, int32_t end, bool falling) {
    return falling ? static_cast<float>(1.0L - Ratio(bars[end].Low, bars[start].High))
                   : static_cast<float>(Ratio(bars[end].High, bars[start].Low) - 1.0L);
}

// The lines cross in the stroke's direction at some j from start to end + 1
// and stay crossed one more bar. Every position the test reads must lie in
// the series: what stands past the last bar never satisfies it.
bool MacdCrossesInside(const SmoothEngine& engine, int32_t start, int32_t end, bool falling) {
    const float* dif = engine.MacdDif;
    const float* dea = engine.MacdDea;
    const int32_t last = end + 1 < engine.SmoothBarCount - 2 ? end + 1 : engine.SmoothBarCount - 2;
    for (int32_t j = start; j <= last; ++j) {
        const bool crossed =
            falling ? dif[j - 1] > dea[j - 1] && dif[j] <= dea[j] && dif[j + 1] <= dea[j + 1]
                    : dif[j - 1] < dea[j - 1] && dif[j] >= dea[j] && dif[j + 1] >= dea[j + 1];
        if (crossed) return true;
    }
    return false;
}

}  // namespace

void FilterStrokes(SmoothEngine& engine, const HostBar* bars, uint8_t period_code,
                   uint32_t series_flag) {
    SmoothBar* entries = engine.SmoothBars;
    const int32_t n = engine.SmoothBarCount;
    int32_t i = 1;
    while (i < n - 1) {
        const int16_t mark = entries[i].Mark;
        if (mark == 0) {
            ++i;
            continue;
        }
        int32_t k = i + 1;
        while (entries[k].Mark == 0 && k < n - 1) ++k;
        if (entries[k].Mark == 0) return;

        const bool top = mark == 1;  // a top starts a falling stroke
        const int32_t length = k - i + 1;
        const bool survives =
            Amplitude(bars, i, k, top) >= Threshold(period_code, series_flag, length) ||
            (length >= 5 && MacdCrossesInside(engine, i, k, top));
        if (survives) {
            ++i;
            continue;
        }

        // The next mark of i's kind, or the last bar.
        int32_t j = i + 1;
        while (entries[j].Mark != mark && j < n - 1) ++j;
        const bool i_absorbs = top ? bars[i].High >= bars[j].High : bars[i].Low <= bars[j].Low;
        if (i_absorbs) {
            entries[k].Mark = 0;
            entries[j].Mark = 0;
        } else {
            // i goes; of the mark before it of k's kind (bar 0 standing in for
            // a missing one) and k, the more extreme stays, k on a tie.
            entries[i].Mark = 0;
            int32_t p = k - 1;
            while (p > 0 && entries[p].Mark != entries[k].Mark) --p;
            const bool p_goes = top ? bars[p].Low >= bars[k].Low : bars[p].High <= bars[k].High;
            entries[p_goes ? p : k].Mark = 0;
        }
        // i is examined again: a next stroke from it, or on to i + 1.
    }
}

}  // namespace tarvel
