// Placeholder until the stage is built: writes nothing.
#include "host/export_table.h"

namespace tarvel {

int32_t newbi(LibraryState&, const HostCallRecord*) { return 0; }
int32_t newkxian(LibraryState&, const HostCallRecord*) { return 0; }

}  // namespace tarvel
