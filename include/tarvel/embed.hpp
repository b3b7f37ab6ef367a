// The face of the library for C++ embedders: the tarvel tool, the Python
// package, the fuzz target and the benchmarks use this header and
// tarvel/tarvel.h, nothing else of the library. It gives library states of
// the embedder's own (opaque here), the export table, calling an export on a
// state, the reason of its last refusal, the calling-order check, the host's
// time zone, each bar of a screen as the newest, the big-order data
// folder, the warning box's sink and the operating-system services. Link the static library (tarvel_core) to use
// it: the shared library exports the C functions alone, and this header is
// not installed.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarvel/tarvel.h"

namespace tarvel {

// All of the library's working state for one embedder: every subsystem's
// own. Embedders hold it only through embed::State and references.
struct LibraryState;

using ExportFunction = int32_t (*)(LibraryState& state, const HostCallRecord* record);

enum class ExportFamily : uint8_t { kStructure, kSmooth, kIntradayScreen, kDailyScreen, kBigOrder, kActivity };

// The family's name as the tool and the Python package show it.
constexpr std::string_view FamilyName(ExportFamily family) {
    switch (family) {
        case ExportFamily::kStructure: return "structure";
        case ExportFamily::kSmooth: return "structure2";
        case ExportFamily::kIntradayScreen: return "intraday_screen";
        case ExportFamily::kDailyScreen: return "daily_screen";
        case ExportFamily::kBigOrder: return "bigorder";
        case ExportFamily::kActivity: return "activity";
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
    kReadsVolume = 1u << 13,       // HostBar::Volume of the bars (with kReadsBars)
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
    bool refuses;           // whether it returns TARVEL_REFUSED for a call it cannot serve
    uint32_t reads;         // RecordReads bits
    // Series it computes something for: fewer bars give nothing (or a
    // refusal), more than max_bars a refusal or nothing.
    int32_t min_bars = 0;
    int32_t max_bars = kAnyBarCount;
    PeriodCodes periods{};  // none listed: any code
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
        return status == served_status || (refuses && status == TARVEL_REFUSED);
    }
};

namespace embed {

// --- library states -----------------------------------------------------

struct StateDeleter {
    void operator()(LibraryState* state) const;
};
// A library state of the caller's own, as a new one is: it shares nothing
// with any other state, and its zone is not captured yet (CaptureZone).
using State = std::unique_ptr<LibraryState, StateDeleter>;
State NewState();

// Puts a state back to what a new one holds, in the same storage (a screen
// reuses one state from security to security); the zone is not kept.
void ResetState(LibraryState& state);

// ResetState, the plain form, at the cost of what was written: for a state
// on which only calls of these exports (Call, or CallResumed of their
// resumed forms) were made since it was new or last reset, each with a
// BarCount of at most longest_bar_count, the same state ResetState leaves,
// rewriting only the parts those calls can have changed (a few bytes a bar
// of the subsystems they work on, against a whole state's 860 KB). For a
// replay, which calls one chain on longer and longer prefixes. An entry
// that is not the table's own resets the state whole.
void ResetStateAfterCalls(LibraryState& state, std::span<const ExportEntry* const> calls,
                          int32_t longest_bar_count);

// The host's clock zone, as the big-order readers and the intraday screens
// see it: read from the machine now, as at load, or fixed by the host
// (UTC = local + bias).
void CaptureZone(LibraryState& state);
void SetZone(LibraryState& state, int32_t bias_minutes);

// --- the exports ----------------------------------------------------------

// Every export in ordinal order (Exports()[k].ordinal == k + 1).
std::span<const ExportEntry> Exports();

// The entry of the export with this exact (case-sensitive) name, or null.
const ExportEntry* FindExport(std::string_view name);

// Runs an export on the caller's state, with the same floating-point set-up
// as the exported C functions; clears the state's refusal reason first.
int32_t Call(const ExportEntry& entry, LibraryState& state, const HostCallRecord* record);

// Why the last Call on this state could not be served: one line that says
// what to change; empty when it was served. It covers the exports whose
// status is fixed as well.
std::string_view LastRefusal(const LibraryState& state);

// "" when every call of a chain (called in this order on one state) finds
// what it needs; otherwise one line on the first that does not, or on a
// name that is no export.
std::string CheckChain(std::span<const std::string_view> chain);

// One line for every call of the chain that does not find what it needs.
std::vector<std::string> CallingOrderProblems(std::span<const std::string_view> chain);

// --- each bar as the newest ----------------------------------------------

// What a screen showed on each bar as the newest, without a call on every
// prefix: for every t in [first, whole.BarCount), statuses[t - first] is
// the status and results[t - first] element t of the export called on this
// state (as it is set up: zone, data folder) with bars 0..t alone: the
// record's other fields as given, each parameter array cut to its first
// t + 1 elements (so parameters that come from the whole series, such as a
// column, the index or a constant, not ones computed on each prefix), and a
// result buffer of t + 1 zeros. The same bits as those calls, in one pass
// over the bars at the cost of one bar's tests a bar (the scoring screens:
// of the newest 60 bars' tests a bar, as one call makes them).
// whole.Result is neither read nor written. No warning box is shown, and
// the state's refusal reason is left empty: the reason a prefix was refused
// is that of the export called on it. False, writing nothing, for an
// export without this form (all but the seven screens); true, writing
// nothing, when first >= BarCount. results and statuses hold
// BarCount - first elements.
bool HasResultsAsNewest(const ExportEntry& entry);
bool ResultsAsNewest(LibraryState& state, const ExportEntry& entry, const HostCallRecord& whole, size_t first,
                     float* results, int32_t* statuses);

// --- resumed calls, for a replay on every prefix ---------------------------

// One call of a chain made on every prefix of one series in turn (bars
// 0..m-1 for m = 1, 2, ...), carrying over what it worked out on the prefix
// before instead of starting from fresh state. Each call gives what Call
// gives for the same record on a fresh state, bit for bit.
struct ResumedCall;
struct ResumedCallDeleter {
    void operator()(ResumedCall* call) const;
};
using Resumed = std::unique_ptr<ResumedCall, ResumedCallDeleter>;

// The resumed form of call k of a chain (export names in calling order),
// or null when the library has none for that export there: kxian, bi, and
// fenxing with no call of the structure engine after it (a resumed fenxing
// leaves the engine as it is).
Resumed NewResumedCall(std::span<const std::string_view> chain, size_t k);

// Makes the call on the next prefix: the record's bars are those of the
// last call with one more, its Result the last call's result with a zero
// after it. Leaves Result as Call leaves a buffer of zeros, the bars before
// *first_changed as they were; returns Call's status. The calls after it
// made on `state` (reset before it, as for the prefix) find what they find
// after Call. A record that is not the next prefix is served afresh
// (first_changed 0).
int32_t CallResumed(ResumedCall& call, LibraryState& state, const HostCallRecord* record, int32_t* first_changed);

// Why the last CallResumed could not be served, as LastRefusal says it.
std::string_view LastRefusal(const ResumedCall& call);

// --- big-order data files -------------------------------------------------

// The shared object through which the data collector publishes the data
// folder: a length byte, then the folder (ending with a separator).
extern const char* const kDataFolderObjectName;
inline constexpr uint32_t kDataFolderObjectSize = 255;
inline constexpr uint32_t kMaxDataFolderLength = kDataFolderObjectSize - 1;
// Data files are CODE.dat with at most this many characters of the code,
// headerless records of kDataRecordSize bytes: the record time (local
// clock seconds), then the ddx, ddy and ddz figures at these offsets.
inline constexpr uint32_t kMaxStockCodeLength = 255;
inline constexpr uint32_t kDataRecordSize = 16;
inline constexpr uint32_t kDdxOffset = 4, kDdyOffset = 8, kDdzOffset = 12;

// Makes this state read its data files from folder (a separator is added
// when missing) instead of the published one. False, changing nothing,
// when the folder is longer than kMaxDataFolderLength characters.
bool UseDataFolder(LibraryState& state, std::string_view folder);

// The folder published in the shared object (another object's name for
// tests), read without creating the object; nullopt when nobody has
// published one or the object cannot be mapped.
std::optional<std::string> PublishedDataFolder(const char* object_name = kDataFolderObjectName);

// Whether the code, appended to a folder, names a file inside it (no
// separator, drive colon, "..", or device name).
bool CodeStaysInFolder(const char* code);

// --- the warning box ------------------------------------------------------

// Warnings go to sink as UTF-8 text instead of a box, for every state of
// the process (throttled as the box is).
using AlertSink = void (*)(const char* text);
void SendAlertsTo(AlertSink sink);

// --- the operating system -------------------------------------------------

// What the library takes from the operating system, one function each, for
// a host that must not touch the machine (the fuzz target puts a fake in
// place of every one). Texts of message_box are code page 936 bytes.
struct CalendarTime {
    uint16_t Year, Month, Day, Hour, Minute, Second;  // local calendar fields
};
struct SystemServices {
    uint32_t (*tick_count)();  // milliseconds, wrapping at 2^32
    void* (*foreground_window)();
    void (*message_box)(void* owner, const char* text, const char* caption, uint32_t style);
    int32_t (*time_zone_bias)();  // standard-time bias: UTC = local + bias
    uint32_t (*executable_path)(char* buffer, uint32_t capacity);
    bool (*file_exists)(const char* path);
    int64_t (*file_size)(const char* path);
    int64_t (*read_file)(const char* path, void* buffer, uint64_t capacity);
    // A regular file opened for reads at offsets (null when it cannot be), its size in *size.
    void* (*open_file)(const char* path, int64_t* size);
    int64_t (*read_file_at)(void* file, uint64_t offset, void* buffer, uint64_t capacity);
    void (*close_file)(void* file);
    bool (*file_local_write_time)(const char* path, CalendarTime* time);
    void* (*open_shared_memory)(const char* name);
    void* (*create_shared_memory)(const char* name, uint32_t size, bool* existed);
    void* (*map_shared_memory)(void* handle, uint32_t size);
    void (*close_shared_memory)(void* handle);
};

// The services the library calls now (the machine's unless replaced), and
// their replacement for every state of the process.
SystemServices CurrentSystemServices();
void ReplaceSystemServices(const SystemServices& services);

}  // namespace embed
}  // namespace tarvel
