// The exported entry points, one per row of the export table: each sets up
// the floating-point unit and forwards to its export with the process-wide
// state.
#include "host/export_table.h"
#include "host/library_state.h"

#define TARVEL_EXPORT(name, call, ...)                                             \
    extern "C" TARVEL_API int32_t TARVEL_CALL name(const HostCallRecord* record) { \
        return tarvel::CallExport(tarvel::name, tarvel::ProcessState(), record);   \
    }
#include "host/export_rows.inc"
#undef TARVEL_EXPORT
