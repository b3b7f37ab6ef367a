/*
 * Stores a state's zone bias and picks between it and the machine's current one.
 */
#include "platform/host_services.h"

#include "platform/platform.h"

namespace tarvel {

// Leaves Fixed as it is, so running this after SetHostZone would overwrite the embedder's bias.
void CaptureLocalTimeZone(HostServices& host) { host.LocalTimeZone.Bias = platform::TimeZoneBias(); }

void SetHostZone(HostServices& host, int32_t bias_minutes) {
    host.LocalTimeZone = {.Bias = bias_minutes, .Fixed = true};
}

int32_t ClockZoneBias(const HostServices& host) {
    return host.LocalTimeZone.Fixed ? host.LocalTimeZone.Bias : platform::TimeZoneBias();
}

}  // namespace tarvel
