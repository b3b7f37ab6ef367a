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
