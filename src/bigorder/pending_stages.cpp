// Placeholder until the stage is built: writes nothing.
#include "host/export_table.h"

namespace tarvel {

int32_t ddetime(LibraryState&, const HostCallRecord*) { return -1; }
int32_t ddz(LibraryState&, const HostCallRecord*) { return -1; }
int32_t ddy(LibraryState&, const HostCallRecord*) { return -1; }
int32_t ddx(LibraryState&, const HostCallRecord*) { return -1; }

}  // namespace tarvel
