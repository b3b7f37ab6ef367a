// The activity screens: on one-minute bars, the bars at which a stock pulls
// back in an orderly way from a fresh intraday peak while doing better than
// a reference series (one value per bar, in parameter 1).
//
// Notation used throughout: t is the bar being screened, m the peak found
// for it (m < t), H, L, C the high, low and close of a bar and R the
// reference value of a bar.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/refusal.h"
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

inline float LowestLow(const ActivitySeries& s, int32_t from, int32_t to) {
    return Lowest<&ActivitySeries::L>(s, from, to);
}
inline float LowestClose(const ActivitySeries& s, int32_t from, int32_t to) {
    return Lowest<&ActivitySeries::C>(s, from, to);
}
inline float HighestHigh(const ActivitySeries& s, int32_t from, int32_t to) {
    return Highest<&ActivitySeries::H>(s, from, to);
}
inline float HighestClose(const ActivitySeries& s, int32_t from, int32_t to) {
    return Highest<&ActivitySeries::C>(s, from, to);
}
inline float LowestReference(const ActivitySeries& s, int32_t from, int32_t to) {
    return Lowest<&ActivitySeries::R>(s, from, to);
}
inline float HighestReference(const ActivitySeries& s, int32_t from, int32_t to) {
    return Highest<&ActivitySeries::R>(s, from, to);
}

// The level a peak must not have been beaten by: its high plus one cent,
// as a float.
float PeakLevel(const ActivitySeries& s, int32_t m);

// No close from the start of the peak's day up to the bar before the peak
// stands more than half a per cent above the peak level.
bool NoSameDayCloseAbovePeak(const ActivitySeries& s, int32_t m);

// The four tests of the pull-back from peak m, seen from bar t. A test
// whose ratio would divide by a price or reference value that is not
// positive fails.
bool BeatsReferenceToday(const ActivitySeries& s, int32_t t);
bool ShallowPullback(const ActivitySeries& s, int32_t m, int32_t t);
bool PullbackMatchesReference(const ActivitySeries& s, int32_t m, int32_t t);
bool AtPullbackLow(const ActivitySeries& s, int32_t m, int32_t t);

// A screen's own tests: first those of the peak m alone, then those of bar
// t with its peak. The tests have no effects, and neighbouring bars mostly
// share their peak, so the frame makes the peak's tests once per peak.
struct ActivityScreen {
    bool (*peak)(const ActivitySeries& s, int32_t m);
    bool (*bar)(const ActivitySeries& s, int32_t m, int32_t t);
};

// The frame both screens share: refuses (-1, nothing written) anything but
// one-minute bars with at least 720 bars, zeroes the result, and marks with
// 1.0 each of the newest 500 bars (and no bar below lowest_t) whose peak is
// old enough and passes the screen. Returns 0 when it has screened.
// A refused call notes why in `refusal`.
int32_t RunActivityFrame(RefusalNote& refusal, const HostCallRecord* record, int32_t lowest_t, ActivityScreen screen);

// VeryActive's stage; CommonActive's is in common_active.h.
int32_t VeryActiveStage(RefusalNote& refusal, const HostCallRecord* record);

}  // namespace tarvel
