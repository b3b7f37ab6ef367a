// The fast form of the activity screens' stages called on every prefix
// 0..t of one series, as a host calls them when bar t is the newest; that
// call is the plain form, and the replay tests hold this to it on every
// prefix.
//
// Why one bar a prefix is enough: the call on bars 0..t writes 1.0 or 0 at
// bar t, as the frame's plain form (PlainScreenBars) does, which the
// frame's equivalence test holds it to: bar t is always screened (a series
// the frame takes has 720 bars or more, so t lies among its newest 500 and
// above both screens' lowest bars), and its verdict reads the bars and
// reference values of bars 0..t alone, the windows past t cut at the newest
// bar. So element t of that call is the plain verdict of bar t over a series
// that ends at t: a few hundred bars a prefix (the trough's look-back is the
// longest), however long the series, where a call screens 500 bars.
#include "activity/activity_newest.h"

#include "activity/activity_frame.h"
#include "activity/activity_plain.h"

namespace tarvel {

static_assert(kActivityMinBars - 1 >= kCommonActiveLowestBar && kActivityMinBars - 1 >= kVeryActiveLowestBar,
              "the newest bar of every series the frame takes is screened");

void ActivityAsNewest(RefusalNote& refusal, const HostCallRecord& whole, PlainActivityVerdict verdict, int32_t first,
                      float* results, int32_t* statuses) {
    const int32_t n = whole.BarCount;
    float unused_result = 0.0f;
    HostCallRecord prefix = whole;
    prefix.Result = &unused_result;  // each prefix has a buffer of its own; only its presence is checked
    for (int32_t t = first; t < n; ++t) {
        prefix.BarCount = t + 1;
        float& result = results[t - first];
        int32_t& status = statuses[t - first];
        result = 0.0f;
        status = kRefusedStatus;
        if (!ActivityRecordServed(refusal, &prefix)) continue;
        status = 0;
        const ActivitySeries s{whole.Bars, whole.Param1, t + 1};
        const int32_t m = PlainPeak(s, t);
        if (m <= t - kPeakMinAge && verdict(s, m, t)) result = 1.0f;
    }
}

}  // namespace tarvel
