// All of the library's working state in one record: the host services and
// each subsystem's own state (the daily scoring screens keep none). The
// exports use one process-wide instance; tests, the command-line host and
// other embedders can make instances of their own, which share nothing.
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

// Puts a state back to what a new instance holds, as far as any export can
// tell: everything but the structure engines' scratch, which no call reads
// before writing it (a quarter of a new instance's bytes to write). For
// hosts that run one series after another on one state, such as a screen.
void ResetLibraryState(LibraryState& state);

}  // namespace tarvel
