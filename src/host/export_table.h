// The 24 exports as internal functions over an explicit LibraryState, and
// the table of what is known about each: ordinal, family, statuses, the
// record fields it reads, its bar limits and period codes, the stages that
// must come before it and what it computes. Both come from the rows of
// export_rows.inc. The exported C functions forward to these functions with
// the process-wide instance; the unit tests call them with instances of
// their own, and every embedder above the library (the tool, the Python
// package, the fuzz target, the benchmarks) through the face, whose
// include/tarvel/embed.hpp also defines the table's entry type.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string_view>

#include "activity/common_active.h"
#include "activity/very_active.h"
#include "bigorder/data_file_time.h"
#include "bigorder/read_big_order_series.h"
#include "platform/refusal.h"
#include "screens/pullback_scores.h"
#include "screens/tickstrong.h"
#include "structure/structure_engine.h"
#include "structure2/smooth_engine.h"
#include "tarvel/embed.hpp"
#include "tarvel/tarvel.h"

namespace tarvel {

#define TARVEL_EXPORT(name, call, ...) int32_t name(LibraryState& state, const HostCallRecord* record);
#include "host/export_rows.inc"
#undef TARVEL_EXPORT

inline constexpr PeriodCodes kAnyPeriod{};
inline constexpr PeriodCodes kOneMinuteBars{.codes = {TARVEL_PERIOD_1MIN}, .count = 1};
inline constexpr PeriodCodes kDailyBars{.codes = {TARVEL_PERIOD_DAILY}, .count = 1};
inline constexpr PeriodCodes kDailyOrWeeklyBars{.codes = {TARVEL_PERIOD_DAILY, TARVEL_PERIOD_WEEKLY}, .count = 2};

// Indexed by ordinal - 1.
inline constexpr ExportEntry kExportTable[] = {
#define TARVEL_EXPORT(export_name, call, ...) \
    ExportEntry{.name = #export_name, .function = export_name, __VA_ARGS__},
#include "host/export_rows.inc"
#undef TARVEL_EXPORT
};

inline constexpr int32_t kExportCount = static_cast<int32_t>(std::size(kExportTable));

// The ordinal - 1 of the export with this exact (case-sensitive) name, or -1.
constexpr int32_t ExportIndex(std::string_view name) {
    for (int32_t k = 0; k < kExportCount; ++k)
        if (name == kExportTable[k].name) return k;
    return -1;
}

// The entry of the export with this exact (case-sensitive) name, or null.
// Usable at compile time: FindExport("kxian")->max_bars.
constexpr const ExportEntry* FindExport(std::string_view name) {
    const int32_t index = ExportIndex(name);
    return index < 0 ? nullptr : &kExportTable[index];
}

// Runs an export on a state of the caller's own, with the same floating-point
// set-up as the exported entry points. Clears the state's refusal reason
// first.
int32_t CallExport(ExportFunction function, LibraryState& state, const HostCallRecord* record);

// Why the last call through CallExport on this state could not be served,
// one line of English that says what to change (the bars or period it
// needs, the missing parameter, index series or data file, the stage that
// must come first); empty when it was served. It covers the exports whose
// status is fixed as well: a bi with no bars loaded returns 1 either way.
std::string_view LastRefusal(const LibraryState& state);

}  // namespace tarvel
