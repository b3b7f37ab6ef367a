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

// What the calls made on a state since it was new or last reset can have
// written: the subsystems their exports work on (each export's stage is
// handed its own subsystem's state and the host services, nothing else)
// and the longest BarCount among their records (negative counts as 0).
struct CallsSinceReset {
    bool structure = false;
    bool smooth = false;
    bool screens = false;
    bool bigorder = false;
    int32_t longest_bar_count = 0;
};

// ResetLibraryState for a state on which only such calls were made, with
// the same result at the cost of what they can have written: the host
// services and the big-order state whole, the other subsystems they used
// all but the entries of their per-bar and per-record arrays at and after
// the longest BarCount (no stage writes an entry at or beyond its series'
// BarCount, nor lists more ends or zones than its series has bars), and
// the subsystems they did not use not at all.
void ResetLibraryStateAfter(LibraryState& state, const CallsSinceReset& calls);

}  // namespace tarvel
