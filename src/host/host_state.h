// Services every subsystem shares: the warning throttle and the time zone
// captured when the library was loaded.
#pragma once

#include <cstdint>

#include "host/alert.h"

namespace tarvel {

// The machine's time zone as it was at load. Only Bias is used: a bar time
// in UTC seconds becomes local seconds by subtracting Bias * 60.
struct LocalTimeZoneSnapshot {
    int32_t Bias = 0;  // minutes, UTC = local + Bias
};

struct HostServices {
    AlertState alert;
    LocalTimeZoneSnapshot LocalTimeZone;
};

// Fills LocalTimeZone from the platform; run once at load.
void CaptureLocalTimeZone(HostServices& host);

}  // namespace tarvel
