// VeryActive: the activity screen of a fresh peak not beaten by the highs
// of the 90 bars before it.
#pragma once

#include <cstdint>

#include "activity/activity_state.h"
#include "platform/refusal.h"
#include "tarvel/tarvel.h"

namespace tarvel {

int32_t VeryActiveStage(RefusalNote& refusal, ActivityState& state, const HostCallRecord* record);

}  // namespace tarvel
