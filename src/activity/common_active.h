// CommonActive: the activity screen whose peak comes out of a rise of
// 1.5 % to 6 % from a trough that held.
#pragma once

#include <cstdint>

#include "activity/activity_state.h"
#include "activity/activity_windows.h"
#include "platform/refusal.h"
#include "tarvel/tarvel.h"

namespace tarvel {

// The rise into the peak m: its size, and the trough it started from.
// Their plain forms are PlainPeakRiseInRange and PlainTroughHolds.
bool PeakRiseInRange(ActivityScan& scan, int32_t m);
bool TroughHolds(ActivityScan& scan, int32_t m);

int32_t CommonActiveStage(RefusalNote& refusal, ActivityState& state, const HostCallRecord* record);

}  // namespace tarvel
