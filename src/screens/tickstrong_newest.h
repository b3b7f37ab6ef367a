// The intraday screens on every bar as the newest, in one pass.
#pragma once

#include <cstdint>

#include "platform/host_services.h"
#include "screens/screen_state.h"
#include "screens/tickstrong.h"
#include "tarvel/tarvel.h"

namespace tarvel {

// For every t in [first, BarCount): statuses[t - first] and results[t - first]
// are what the screen's stage returns and leaves in element t when it is
// called on bars 0..t alone (the record's other fields as given, its arrays
// cut to t + 1 elements, a zeroed result buffer). Shows no warning box;
// `refusal` is left with some reason or none. whole.Result is not read.
void IntradayScreenAsNewest(ScreenState& screens, HostServices& host, const HostCallRecord& whole,
                            IntradayScreen screen, int32_t first, float* results, int32_t* statuses);

}  // namespace tarvel
