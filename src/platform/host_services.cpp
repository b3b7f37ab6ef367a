#include "platform/host_services.h"

#include "platform/platform.h"

namespace tarvel {

void CaptureLocalTimeZone(HostServices& host) { host.LocalTimeZone.Bias = platform::TimeZoneBias(); }

int32_t ClockZoneBias(const HostServices& host) {
    return host.clock_zone.fixed ? host.clock_zone.bias : platform::TimeZoneBias();
}

}  // namespace tarvel
