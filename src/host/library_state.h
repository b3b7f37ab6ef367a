// All of the library's working state in one record. The exports use one
// process-wide instance; tests, the command-line host and other embedders
// can make instances of their own, which share nothing.
#pragma once

#include "activity/activity_state.h"
#include "bigorder/bigorder_state.h"
#include "platform/host_services.h"
#include "screens/screen_state.h"
#include "structure/structure_engine.h"
#include "structure2/smooth_engine.h"

namespace tarvel {

struct LibraryState {
    HostServices host;
    StructureEngine structure;
    SmoothEngine smooth;
    ScreenState screens;
    BigOrderState bigorder;
    ActivityState activity;
};

// The instance behind the exported functions, set up at load.
LibraryState& ProcessState();

}  // namespace tarvel
