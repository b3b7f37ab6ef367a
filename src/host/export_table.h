// The 24 exports as internal functions over an explicit LibraryState, and
// the table of what is known about each: ordinal, family, statuses, the
// record fields it reads, its bar limits and period codes, the stages that
// must come before it and what it computes. Both come from the rows of
// export_rows.inc. The exported C functions forward to these functions with
// the process-wide instance; tests, tools, the Python package, the fuzz
// target and the benchmarks call them with instances of their own and take
// their lists of exports from the table.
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
#include "screens/screen_state.h"
#include "structure/structure_engine.h"
#include "structure2/smooth_engine.h"
#include "tarvel/tarvel.h"

namespace tarvel {

struct LibraryState;

using ExportFunction = int32_t (*)(LibraryState& state, const HostCallRecord* record);

#define TARVEL_EXPORT(name, call, ...) int32_t name(LibraryState& state, const HostCallRecord* record);
#include "host/export_rows.inc"
#undef TARVEL_EXPORT

enum class ExportFamily : uint8_t { Structure, Smooth, IntradayScreen, DailyScreen, BigOrder, Activity };

// The family's name as the tool and the Python package show it.
constexpr std::string_view FamilyName(ExportFamily family) {
    switch (family) {
        case ExportFamily::Structure: return "structure";
        case ExportFamily::Smooth: return "structure2";
        case ExportFamily::IntradayScreen: return "intraday_screen";
        case ExportFamily::DailyScreen: return "daily_screen";
        case ExportFamily::BigOrder: return "bigorder";
        case ExportFamily::Activity: return "activity";
    }
    return "";
}

// Record fields an export reads (bit flags).
enum RecordReads : uint32_t {
    kReadsBars = 1u << 0,          // Bars (some field of every bar it looks at)
    kReadsBarCount = 1u << 1,      // BarCount itself (not the engine's count)
    kReadsParam1Series = 1u << 2,  // Param1, one element per bar
    kReadsParam1 = 1u << 3,        // Param1, element 0 only
    kReadsParam2 = 1u << 4,        // element 0 only
    kReadsParam3 = 1u << 5,        // element 0 only
    kReadsParam4 = 1u << 6,        // element 0 only
    kParam4MayBeNull = 1u << 7,    // a null Param4 is documented input
    kReadsStockCode = 1u << 8,
    kReadsPeriodCode = 1u << 9,
    kReadsSeriesFlag = 1u << 10,
    kReadsParam1Start = 1u << 11,
    kUsesEngineCount = 1u << 12,   // works on the count the last kxian/fenxing left
};

// The record's field names, in record order, with the bits that read them.
struct RecordFieldName {
    std::string_view name;
    uint32_t bits;
};
inline constexpr RecordFieldName kRecordFieldNames[] = {
    {.name = "StockCode", .bits = kReadsStockCode},
    {.name = "SeriesFlag", .bits = kReadsSeriesFlag},
    {.name = "BarCount", .bits = kReadsBarCount},
    {.name = "Bars", .bits = kReadsBars},
    {.name = "Param1Start", .bits = kReadsParam1Start},
    {.name = "Param1", .bits = kReadsParam1Series | kReadsParam1},
    {.name = "Param2", .bits = kReadsParam2},
    {.name = "Param3", .bits = kReadsParam3},
    {.name = "Param4", .bits = kReadsParam4},
    {.name = "PeriodCode", .bits = kReadsPeriodCode},
};

// The period codes an export serves; none listed means every code 0..255.
struct PeriodCodes {
    std::array<uint8_t, 2> codes{};
    int32_t count = 0;

    constexpr bool Any() const { return count == 0; }
    constexpr bool Accepts(uint32_t code) const {
        if (Any()) return true;
        for (int32_t k = 0; k < count; ++k)
            if (codes[k] == code) return true;
        return false;
    }
};
inline constexpr PeriodCodes kAnyPeriod{};
inline constexpr PeriodCodes kOneMinuteBars{.codes = {TARVEL_PERIOD_1MIN}, .count = 1};
inline constexpr PeriodCodes kDailyBars{.codes = {TARVEL_PERIOD_DAILY}, .count = 1};
inline constexpr PeriodCodes kDailyOrWeeklyBars{.codes = {TARVEL_PERIOD_DAILY, TARVEL_PERIOD_WEEKLY}, .count = 2};

// max_bars of an export that takes series of any length.
inline constexpr int32_t kAnyBarCount = std::numeric_limits<int32_t>::max();

// The longest prerequisite chain an export has (macdsnum: kxian, bi, duan, macds).
inline constexpr int32_t kMaxPrerequisites = 4;

struct ExportEntry {
    const char* name;
    ExportFunction function;
    int32_t ordinal;
    ExportFamily family;
    int32_t served_status;  // what a served call returns: 0 or 1, fixed per export
    bool refuses;           // whether it returns -1 for a call it cannot serve
    uint32_t reads;         // RecordReads bits
    // Series it computes something for: fewer bars give nothing (or a
    // refusal), more than max_bars a refusal or nothing.
    int32_t min_bars = 0;
    int32_t max_bars = kAnyBarCount;
    PeriodCodes periods = kAnyPeriod;
    // The shortest chain of stages that must run before it on the same
    // series, in calling order (null after the last); empty when it works
    // from its own record. duan2 may stand for duan.
    std::array<const char*, kMaxPrerequisites> after{};
    const char* parameters = "";  // what the parameters carry
    const char* description = "";  // what it writes, one line

    constexpr int32_t PrerequisiteCount() const {
        int32_t count = 0;
        while (count < kMaxPrerequisites && after[count] != nullptr) ++count;
        return count;
    }
    constexpr bool MayReturn(int32_t status) const {
        return status == served_status || (refuses && status == -1);
    }
};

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
