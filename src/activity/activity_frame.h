// The activity screens: on one-minute bars, the bars at which a stock pulls
// back in an orderly way from a fresh intraday peak while doing better than
// a reference series (one value per bar, in parameter 1).
//
// The frame's plain form, every test made for every bar and every window
// walked, is PlainScreenBars in activity_plain.cpp: under TARVEL_PLAIN the
// frame runs it in place of the fast form.
//
// Notation: see activity_series.h.
#pragma once

#include <algorithm>
#include <cstdint>

#include "activity/activity_series.h"
#include "activity/activity_state.h"
#include "activity/activity_windows.h"
#include "activity/pullback_tests.h"
#include "platform/refusal.h"
#include "tarvel/tarvel.h"

namespace tarvel {

// The level a peak must not have been beaten by (its high plus one cent,
// as a float), and the limit of its day's closes.
PeakLevels PeakLevelsOf(const PeakHighReads& r);

// The same, through the last one worked out (on a flat stretch every bar
// is a peak of the same high).
float PeakLevel(ActivityScan& scan, int32_t m);

// No close from the start of the peak's day up to the bar before the peak
// stands more than half a per cent above the peak level, through a running
// high of the day's closes (plain form: PlainNoSameDayCloseAbovePeak).
bool NoSameDayCloseAbovePeak(ActivityScan& scan, int32_t m);

// Whether every window the bar tests of t with its peak m read holds one
// value, bit for bit: its lows from 75 bars before the peak up to t, its
// closes from the bar after the peak up to t, and its reference values from
// five bars before the peak to five after t (cut at the newest bar). Such a
// bar's tests read nothing but its FlatBarReadsOf, through FlatReads.
bool EveryWindowOneValue(ActivityScan& scan, int32_t m, int32_t t);
FlatBarReads FlatBarReadsOf(const ActivitySeries& s, int32_t m, int32_t t);

// A screen: first its tests of the peak m alone, then those of bar t with
// its peak, written once over what they read (see pullback_tests.h) and
// taken for each reader; and its plain form. The tests have no effects, and
// neighbouring bars mostly share their peak, so the frame makes the peak's
// tests once per peak.
struct ActivityScreen {
    int32_t lowest_t;  // no bar below it is screened
    bool (*peak)(ActivityScan& scan, int32_t m);
    bool (*bar)(const LookUpReads& reads);
    bool (*flat_bar)(const FlatReads& reads);
    bool (*plain)(const ActivitySeries& s, int32_t m, int32_t t);
};

// The frame's checks of the record: false, with the reason in `refusal`,
// for a call it refuses.
bool ActivityRecordServed(RefusalNote& refusal, const HostCallRecord* record);

// The frame both screens share: refuses (-1, nothing written) anything but
// one-minute bars with at least 720 bars, zeroes the result, and marks with
// 1.0 each of the newest 500 bars (and no bar below the screen's lowest_t)
// whose peak is old enough and passes the screen. Returns 0 when it has
// screened. A refused call notes why in `refusal`.
// `state` is the room of the call's look-ups.
int32_t RunActivityFrame(RefusalNote& refusal, ActivityState& state, const HostCallRecord* record,
                         const ActivityScreen& screen);

// The first bar the frame screens in a series of n bars.
inline int32_t FirstScreenedBar(int32_t n, int32_t lowest_t) { return std::max(n - kActivityScreenedBars, lowest_t); }

}  // namespace tarvel
