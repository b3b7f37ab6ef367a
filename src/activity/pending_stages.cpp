// Placeholder until the stage is built: writes nothing.
#include "host/export_table.h"

namespace tarvel {

int32_t CommonActive(LibraryState&, const HostCallRecord*) { return -1; }
int32_t VeryActive(LibraryState&, const HostCallRecord*) { return -1; }

}  // namespace tarvel
