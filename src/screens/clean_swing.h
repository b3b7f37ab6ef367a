// Whether the stock moved cleanly between two bars of an intraday screen.
#pragma once

#include <cstdint>

#include "screens/screen_state.h"
#include "tarvel/tarvel.h"

namespace tarvel {

// Whether the stock made one clean move from bar s to bar e, downwards when
// the index (Param1) fell or stayed level, upwards when it rose. Needs
// 0 <= s < e <= BarCount - 1 and IntradayCloses filled for the record.
bool IsCleanSwing(const ScreenState& screens, const HostCallRecord& record, int32_t s, int32_t e);

}  // namespace tarvel
