// Placeholder until the stages are built: writes nothing.
#include "host/export_table.h"

namespace tarvel {

int32_t zg(LibraryState&, const HostCallRecord*) { return 0; }
int32_t zd(LibraryState&, const HostCallRecord*) { return 0; }
int32_t tongji(LibraryState&, const HostCallRecord*) { return 0; }
int32_t macds(LibraryState&, const HostCallRecord*) { return 0; }
int32_t macdsnum(LibraryState&, const HostCallRecord*) { return 1; }
int32_t buy2_2(LibraryState&, const HostCallRecord*) { return 0; }

}  // namespace tarvel
