// The verdict rules of the three intraday screens.
#pragma once

#include <cstdint>

#include "screens/screen_state.h"
#include "tarvel/tarvel.h"

namespace tarvel {

// Same preconditions as IsCleanSwing (screens/clean_swing.h), and for
// Tickstrong2Rule a < b < c.
bool Tickstrong1Rule(const ScreenState& screens, const HostCallRecord& record, int32_t s,
                     int32_t e);
bool Tickstrong2Rule(const ScreenState& screens, const HostCallRecord& record, int32_t a,
                     int32_t b, int32_t c);
bool TickstrongNewRule(const ScreenState& screens, const HostCallRecord& record, int32_t s,
                       int32_t e, int32_t mode);

}  // namespace tarvel
