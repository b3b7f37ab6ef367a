#include "host/library_state.h"

namespace tarvel {
namespace {
LibraryState g_process_state;
}

LibraryState& ProcessState() { return g_process_state; }

}  // namespace tarvel
