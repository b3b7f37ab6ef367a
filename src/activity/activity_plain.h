// The plain forms of the activity screens: every test made for every bar
// and every window walked bar by bar from its first bar, as the rules are
// written. The fast forms (the frame, the windows' look-ups, the memos and
// the runs of equal values) give exactly their results; the equivalence
// test holds them to it, and under TARVEL_PLAIN the screens run these.
//
// Notation: see activity_series.h.
#pragma once

#include <cstdint>

#include "activity/activity_series.h"

namespace tarvel {

// The peak of t: the highest high of the 90 bars up to t, the earliest of
// equal highs (a walk that takes each strictly higher bar).
int32_t PlainPeak(const ActivitySeries& s, int32_t t);

// The level a peak must not have been beaten by: its high plus one cent,
// as a float.
float PlainPeakLevel(const ActivitySeries& s, int32_t m);

// The tests of the peak m alone.
bool PlainPriorHighsBelowPeak(const ActivitySeries& s, int32_t m);   // the 90 bars before it
bool PlainPriorClosesBelowPeak(const ActivitySeries& s, int32_t m);  // the 120 bars before it
bool PlainNoSameDayCloseAbovePeak(const ActivitySeries& s, int32_t m);
bool PlainPeakRiseInRange(const ActivitySeries& s, int32_t m);
bool PlainTroughHolds(const ActivitySeries& s, int32_t m);

// The tests of bar t with its peak m.
bool PlainBeatsReferenceToday(const ActivitySeries& s, int32_t t);
bool PlainShallowPullback(const ActivitySeries& s, int32_t m, int32_t t);
bool PlainPullbackMatchesReference(const ActivitySeries& s, int32_t m, int32_t t);
bool PlainAtPullbackLow(const ActivitySeries& s, int32_t m, int32_t t);

// Each screen's verdict of bar t with its peak m.
bool PlainVeryActive(const ActivitySeries& s, int32_t m, int32_t t);
bool PlainCommonActive(const ActivitySeries& s, int32_t m, int32_t t);

// Writes every element of `result` (s.count floats): 1.0 at each of the
// newest 500 bars, none below lowest_t, whose peak is at least 15 bars old
// and passes the screen's verdict, 0 elsewhere.
void PlainScreenBars(const ActivitySeries& s, int32_t lowest_t,
                     bool (*passes)(const ActivitySeries& s, int32_t m, int32_t t), float* result);

}  // namespace tarvel
