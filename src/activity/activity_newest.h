// The activity screens on every bar as the newest, in one pass.
#pragma once

#include <cstdint>

#include "activity/activity_series.h"
#include "platform/refusal.h"
#include "tarvel/tarvel.h"

namespace tarvel {

// A screen's verdict of bar t with its peak m, in its plain form
// (PlainVeryActive, PlainCommonActive).
using PlainActivityVerdict = bool (*)(const ActivitySeries& s, int32_t m, int32_t t);

// For every t in [first, BarCount): statuses[t - first] and results[t - first]
// are what the screen's stage returns and leaves in element t when it is
// called on bars 0..t alone (the record's other fields as given, Param1 cut
// to t + 1 elements, a zeroed result buffer). `refusal` is left with some
// reason or none; whole.Result is not read.
void ActivityAsNewest(RefusalNote& refusal, const HostCallRecord& whole, PlainActivityVerdict verdict, int32_t first,
                      float* results, int32_t* statuses);

}  // namespace tarvel
