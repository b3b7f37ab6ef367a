// The stages of the intraday screens tickstrong1, tickstrong2 and
// tickstrongnew. They warn through the host's throttle and read clock times
// in its zone.
#pragma once

#include <cstdint>

#include "platform/host_services.h"
#include "screens/screen_state.h"
#include "tarvel/tarvel.h"

namespace tarvel {

int32_t Tickstrong1Stage(ScreenState& screens, HostServices& host, const HostCallRecord* record);
int32_t Tickstrong2Stage(ScreenState& screens, HostServices& host, const HostCallRecord* record);
int32_t TickstrongNewStage(ScreenState& screens, HostServices& host, const HostCallRecord* record);

}  // namespace tarvel
