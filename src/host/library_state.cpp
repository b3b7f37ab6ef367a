#include "host/library_state.h"

#include "platform/platform.h"

namespace tarvel {
namespace {
LibraryState g_process_state;
}

LibraryState& ProcessState() { return g_process_state; }

void CaptureLocalTimeZone(HostServices& host) { host.LocalTimeZone.Bias = platform::TimeZoneBias(); }

int32_t ClockZoneBias(const HostServices& host) {
    return host.clock_zone.fixed ? host.clock_zone.bias : platform::TimeZoneBias();
}

}  // namespace tarvel
