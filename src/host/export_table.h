// The 24 exports as internal functions over an explicit LibraryState, and
// the table of what is known about each. Both come from the rows of
// export_rows.inc: the exported C functions forward to these functions with
// the process-wide instance; tests and tools call them with instances of
// their own.
#pragma once

#include <cstdint>
#include <iterator>
#include <string_view>

#include "tarvel/tarvel.h"

namespace tarvel {

struct LibraryState;

using ExportFunction = int32_t (*)(LibraryState& state, const HostCallRecord* record);

#define TARVEL_EXPORT(name, call, ...) int32_t name(LibraryState& state, const HostCallRecord* record);
#include "host/export_rows.inc"
#undef TARVEL_EXPORT

struct ExportEntry {
    const char* name;
    ExportFunction function;
    int32_t ordinal;
};

// Indexed by ordinal - 1.
inline constexpr ExportEntry kExportTable[] = {
#define TARVEL_EXPORT(export_name, call, ...) \
    ExportEntry{.name = #export_name, .function = export_name, __VA_ARGS__},
#include "host/export_rows.inc"
#undef TARVEL_EXPORT
};

inline constexpr int32_t kExportCount = static_cast<int32_t>(std::size(kExportTable));

// The entry of the export with this exact (case-sensitive) name, or null.
constexpr const ExportEntry* FindExport(std::string_view name) {
    for (const ExportEntry& entry : kExportTable)
        if (name == entry.name) return &entry;
    return nullptr;
}

// Runs an export on a state of the caller's own, with the same floating-point
// set-up as the exported entry points.
int32_t CallExport(ExportFunction function, LibraryState& state, const HostCallRecord* record);

}  // namespace tarvel
