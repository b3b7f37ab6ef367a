// The activity screens: on one-minute bars, the bars at which a stock pulls
// back in an orderly way from a fresh intraday peak while doing better than
// a reference series (one value per bar, in parameter 1).
//
// Notation: see activity_series.h.
#pragma once

#include <algorithm>
#include <cstdint>

#include "activity/activity_series.h"
#include "activity/activity_windows.h"
#include "platform/refusal.h"
#include "tarvel/tarvel.h"

namespace tarvel {

// The level a peak must not have been beaten by: its high plus one cent,
// as a float.
float PeakLevel(const ActivitySeries& s, int32_t m);

// The same, through the last one worked out (on a flat stretch every bar
// is a peak of the same high).
float PeakLevel(ActivityScan& scan, int32_t m);

// No close from the start of the peak's day up to the bar before the peak
// stands more than half a per cent above the peak level.
bool NoSameDayCloseAbovePeak(ActivityScan& scan, int32_t m);

// The four tests of the pull-back from peak m, seen from bar t. A test
// whose ratio would divide by a price or reference value that is not
// positive fails.
bool BeatsReferenceToday(const ActivitySeries& s, int32_t t);
bool ShallowPullback(ActivityScan& scan, int32_t m, int32_t t);
bool PullbackMatchesReference(ActivityScan& scan, int32_t m, int32_t t);
bool AtPullbackLow(ActivityScan& scan, int32_t m, int32_t t);

// A screen's own tests: first those of the peak m alone, then those of bar
// t with its peak. The tests have no effects, and neighbouring bars mostly
// share their peak, so the frame makes the peak's tests once per peak.
struct ActivityScreen {
    bool (*peak)(ActivityScan& scan, int32_t m);
    bool (*bar)(ActivityScan& scan, int32_t m, int32_t t);
};

// The frame both screens share: refuses (-1, nothing written) anything but
// one-minute bars with at least 720 bars, zeroes the result, and marks with
// 1.0 each of the newest 500 bars (and no bar below lowest_t) whose peak is
// old enough and passes the screen. Returns 0 when it has screened.
// A refused call notes why in `refusal`.
// `state` is the room of the call's look-ups.
int32_t RunActivityFrame(RefusalNote& refusal, ActivityState& state, const HostCallRecord* record, int32_t lowest_t,
                         ActivityScreen screen);

// The first bar the frame screens in a series of n bars.
inline int32_t FirstScreenedBar(int32_t n, int32_t lowest_t) { return std::max(n - kActivityScreenedBars, lowest_t); }

// VeryActive's stage; CommonActive's is in common_active.h.
int32_t VeryActiveStage(RefusalNote& refusal, ActivityState& state, const HostCallRecord* record);

}  // namespace tarvel
