// Placeholder until the stage is built: writes nothing.
#include "host/export_table.h"

namespace tarvel {

int32_t tickstrongnew(LibraryState&, const HostCallRecord*) { return -1; }
int32_t strongbuy3(LibraryState&, const HostCallRecord*) { return -1; }
int32_t tickstrong2(LibraryState&, const HostCallRecord*) { return -1; }
int32_t tickstrong1(LibraryState&, const HostCallRecord*) { return -1; }
int32_t activenum(LibraryState&, const HostCallRecord*) { return -1; }

}  // namespace tarvel
