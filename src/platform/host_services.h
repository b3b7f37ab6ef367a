// What the stages get of the host and the machine beyond the call record:
// the warning throttle, the host's time zone and the refusal note. The
// stages take this handle, not the library's whole state.
#pragma once

#include <cstdint>

#include "platform/alert.h"
#include "platform/refusal.h"

namespace tarvel {

// The host's time zone, one record. A bar time in UTC seconds becomes
// local seconds by subtracting Bias * 60. A library loaded by a host
// captures Bias at load, and the big-order readers convert with it, while
// the intraday screens ask the machine again at every call. An embedder
// that runs states for different markets (the command-line host, the
// Python package) fixes the zone of a state with SetHostZone: then every
// subsystem of that state uses its Bias.
struct LocalTimeZoneSnapshot {
    int32_t Bias = 0;    // minutes, UTC = local + Bias
    bool Fixed = false;  // set by SetHostZone: the intraday screens use Bias too
};

struct HostServices {
    AlertState alert;
    LocalTimeZoneSnapshot LocalTimeZone;
    // Why the last call through CallExport could not be served; empty when
    // it was.
    RefusalNote refusal;
};

// The one setter of an embedder's zone: Bias for every subsystem.
void SetHostZone(HostServices& host, int32_t bias_minutes);

// The bias the intraday screens use now: the fixed one, or the machine's.
int32_t ClockZoneBias(const HostServices& host);

// Fills LocalTimeZone from the platform; run once at load.
void CaptureLocalTimeZone(HostServices& host);

}  // namespace tarvel
