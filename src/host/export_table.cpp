// Binds each export to its stage: the stage gets its own subsystem's state
// and, where it needs them, the host services; never the whole state.
#include "host/export_table.h"

#include "host/fpu_guard.h"
#include "host/library_state.h"

namespace tarvel {

#define TARVEL_EXPORT(name, call, ...) \
    int32_t name(LibraryState& state, const HostCallRecord* record) { return call; }
#include "host/export_rows.inc"
#undef TARVEL_EXPORT

namespace {
constexpr bool OrdinalsFollowTheRows() {
    for (int32_t k = 0; k < kExportCount; ++k)
        if (kExportTable[k].ordinal != k + 1) return false;
    return true;
}
static_assert(OrdinalsFollowTheRows(), "export rows must be in ordinal order, from 1");

// Every prerequisite names an export, and one that comes before it.
constexpr bool PrerequisitesAreExports() {
    for (int32_t e = 0; e < kExportCount; ++e)
        for (int32_t k = 0; k < kExportTable[e].PrerequisiteCount(); ++k) {
            const int32_t before = ExportIndex(kExportTable[e].after[k]);
            if (before < 0 || before == e) return false;
        }
    return true;
}
static_assert(PrerequisitesAreExports(), "an export's prerequisites must be other exports");
}  // namespace

int32_t CallExport(ExportFunction function, LibraryState& state, const HostCallRecord* record) {
    const FpuPrecisionGuard fpu;
    ClearRefusal(state.host.refusal);
    return function(state, record);
}

std::string_view LastRefusal(const LibraryState& state) { return RefusalText(state.host.refusal); }

}  // namespace tarvel
