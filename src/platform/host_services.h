// What the stages get of the host and the machine beyond the call record:
// the warning throttle, the time zone captured when the library was loaded
// and the zone the clock-time screens use. The stages take this handle, not
// the library's whole state.
#pragma once

#include <cstdint>

#include "platform/alert.h"

namespace tarvel {

// The machine's time zone as it was at load. Only Bias is used: a bar time
// in UTC seconds becomes local seconds by subtracting Bias * 60.
struct LocalTimeZoneSnapshot {
    int32_t Bias = 0;  // minutes, UTC = local + Bias
};

// The zone the intraday screens look clock times up in. A library loaded
// by a host asks the machine at every call; an embedder that runs several
// states for different markets (the command-line host, the Python package)
// can fix it per state instead.
struct ClockZone {
    bool fixed = false;
    int32_t bias = 0;  // minutes, UTC = local + bias, when fixed
};

struct HostServices {
    AlertState alert;
    LocalTimeZoneSnapshot LocalTimeZone;
    ClockZone clock_zone;
};

// The bias the intraday screens use now: the fixed one, or the machine's.
int32_t ClockZoneBias(const HostServices& host);

// Fills LocalTimeZone from the platform; run once at load.
void CaptureLocalTimeZone(HostServices& host);

}  // namespace tarvel
