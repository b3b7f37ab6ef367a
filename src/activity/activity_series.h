// The bars of one call of the activity screens, and the walks over short
// windows of them.
//
// Notation used throughout: t is the bar being screened, m the peak found
// for it (m < t), H, L, C the high, low and close of a bar and R the
// reference value of a bar.
#pragma once

#include <algorithm>
#include <cstdint>

#include "tarvel/tarvel.h"

namespace tarvel {

// One-minute bars: 240 to a trading day, the series starting at a day start.
inline constexpr int32_t kBarsPerDay = 240;
// Fewest bars the screens accept, and how many of the newest they screen.
inline constexpr int32_t kActivityMinBars = 720;
inline constexpr int32_t kActivityScreenedBars = 500;
// The peak is the highest high of the 90 bars up to t, and at least this old.
inline constexpr int32_t kPeakWindow = 90;
inline constexpr int32_t kPeakMinAge = 15;
// From this distance between peak and t on, a shallow pull-back is enough.
inline constexpr int32_t kShallowPathAge = 45;
// The rise into a peak is measured from the lowest low of the peak bar and
// the 75 before it.
inline constexpr int32_t kRiseWindow = 75;

// The thresholds of the rules.
// A peak stands when nothing before it beats its high plus one cent (as a
// float), and no close of its day before it is half a per cent above that.
inline constexpr long double kPeakLevelMargin = 0.01L;
inline constexpr long double kSameDayCloseLimit = 1.005L;
// Beating the reference today: a close less than 6 % above the previous
// day's last and above 0.97 (not too cheap a stock).
inline constexpr long double kMostGainOnPreviousDay = 1.06L;
inline constexpr long double kCheapestClose = 0.97L;
// A shallow pull-back: a relative rise of 1.5 % to 6 % into the peak, and a
// drop from the peak of at most 40 % of the rise.
inline constexpr long double kShallowRiseLeast = 0.015L;
inline constexpr long double kShallowRiseMost = 0.06L;
inline constexpr long double kMostDropOfRise = 0.4L;
// Matching the reference: the stock may fall by the reference's fall, less
// a tenth of its relative rise.
inline constexpr long double kRiseShareDivisor = 10.0L;
// At the pull-back's low: closes above 0.998 of t's low, reference values
// within 0.999 of its low around t and 1.001 of its high around the peak.
inline constexpr long double kCloseFloorFactor = 0.998L;
inline constexpr long double kReferenceBottomFactor = 0.999L;
inline constexpr long double kReferenceCeilingFactor = 1.001L;
// CommonActive's peak: 1.5 % to 6 % above the lowest low before it, out of
// a trough whose smoothed closes before it stayed above 0.9975 of its low,
// and whose rise did not stall for 18 bars once it stood 1 % above it.
inline constexpr long double kPeakRiseLeast = 1.015L;
inline constexpr long double kPeakRiseMost = 1.06L;
inline constexpr int32_t kTroughLookBack = 360;  // smoothed closes the trough must hold over
inline constexpr long double kTroughFloorFactor = 0.9975L;
inline constexpr int32_t kStallBars = 18;  // bars without a new high that count as a stall
inline constexpr long double kStallRiseLeast = 1.01L;
// VeryActive and CommonActive screen no bar below these.
inline constexpr int32_t kVeryActiveLowestBar = 150;
inline constexpr int32_t kCommonActiveLowestBar = 165;

// The bars and the reference series of one call, BarCount elements each.
struct ActivitySeries {
    const HostBar* bars;
    const float* reference;
    int32_t count;

    float H(int32_t x) const { return bars[x].High; }
    float L(int32_t x) const { return bars[x].Low; }
    float C(int32_t x) const { return bars[x].Close; }
    float R(int32_t x) const { return reference[x]; }
};

inline int32_t DayStart(int32_t x) { return x - x % kBarsPerDay; }

// Extremes of one value of the bars from..to, both included (from <= to).
using SeriesValue = float (ActivitySeries::*)(int32_t) const;

template <SeriesValue value>
float Lowest(const ActivitySeries& s, int32_t from, int32_t to) {
    float v = (s.*value)(from);
    for (int32_t x = from + 1; x <= to; ++x) v = std::min(v, (s.*value)(x));
    return v;
}

template <SeriesValue value>
float Highest(const ActivitySeries& s, int32_t from, int32_t to) {
    float v = (s.*value)(from);
    for (int32_t x = from + 1; x <= to; ++x) v = std::max(v, (s.*value)(x));
    return v;
}

inline float LowestReference(const ActivitySeries& s, int32_t from, int32_t to) {
    return Lowest<&ActivitySeries::R>(s, from, to);
}
inline float HighestReference(const ActivitySeries& s, int32_t from, int32_t to) {
    return Highest<&ActivitySeries::R>(s, from, to);
}

}  // namespace tarvel
