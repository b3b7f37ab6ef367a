// Placeholder until the stages are built: writes nothing.
#include "host/export_table.h"

namespace tarvel {

int32_t bi(LibraryState&, const HostCallRecord*) { return 1; }
int32_t duan(LibraryState&, const HostCallRecord*) { return 1; }
int32_t duan2(LibraryState&, const HostCallRecord*) { return 1; }
int32_t fenxing(LibraryState&, const HostCallRecord*) { return 0; }

}  // namespace tarvel
