// ddetime: when the security's big-order file was last written.
#pragma once

#include <cstdint>

#include "bigorder/bigorder_state.h"
#include "platform/host_services.h"
#include "tarvel/tarvel.h"

namespace tarvel {

// ddetime writes year, month, day, hour, minute and second.
inline constexpr int32_t kDdetimeElements = 6;

int32_t DdetimeStage(BigOrderState& bigorder, HostServices& host, const HostCallRecord* record);

}  // namespace tarvel
