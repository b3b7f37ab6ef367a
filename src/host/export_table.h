// The 24 exports as internal functions over an explicit LibraryState. The
// exported C functions forward to these with the process-wide instance;
// tests and tools call them with instances of their own.
#pragma once

#include <cstdint>
#include <string_view>

#include "tarvel/tarvel.h"

namespace tarvel {

struct LibraryState;

using ExportFunction = int32_t (*)(LibraryState& state, const HostCallRecord* record);

int32_t CommonActive(LibraryState& state, const HostCallRecord* record);
int32_t VeryActive(LibraryState& state, const HostCallRecord* record);
int32_t ddetime(LibraryState& state, const HostCallRecord* record);
int32_t ddz(LibraryState& state, const HostCallRecord* record);
int32_t ddy(LibraryState& state, const HostCallRecord* record);
int32_t ddx(LibraryState& state, const HostCallRecord* record);
int32_t newbi(LibraryState& state, const HostCallRecord* record);
int32_t newkxian(LibraryState& state, const HostCallRecord* record);
int32_t buy2_2(LibraryState& state, const HostCallRecord* record);
int32_t tickstrongnew(LibraryState& state, const HostCallRecord* record);
int32_t strongbuy3(LibraryState& state, const HostCallRecord* record);
int32_t tickstrong2(LibraryState& state, const HostCallRecord* record);
int32_t tickstrong1(LibraryState& state, const HostCallRecord* record);
int32_t activenum(LibraryState& state, const HostCallRecord* record);
int32_t zd(LibraryState& state, const HostCallRecord* record);
int32_t zg(LibraryState& state, const HostCallRecord* record);
int32_t tongji(LibraryState& state, const HostCallRecord* record);
int32_t macdsnum(LibraryState& state, const HostCallRecord* record);
int32_t macds(LibraryState& state, const HostCallRecord* record);
int32_t fenxing(LibraryState& state, const HostCallRecord* record);
int32_t duan2(LibraryState& state, const HostCallRecord* record);
int32_t duan(LibraryState& state, const HostCallRecord* record);
int32_t bi(LibraryState& state, const HostCallRecord* record);
int32_t kxian(LibraryState& state, const HostCallRecord* record);

struct ExportEntry {
    const char* name;
    int32_t ordinal;
    ExportFunction function;
};

inline constexpr int32_t kExportCount = 24;

// Indexed by ordinal - 1.
extern const ExportEntry kExportTable[kExportCount];

// The entry of the export with this exact (case-sensitive) name, or null.
const ExportEntry* FindExport(std::string_view name);

// Runs an export on a state of the caller's own, with the same floating-point
// set-up as the exported entry points.
int32_t CallExport(ExportFunction function, LibraryState& state, const HostCallRecord* record);

}  // namespace tarvel
