// The face for C++ embedders (tarvel/embed.hpp) over the library's own
// parts: the export table, CallExport, the calling-order check, the host
// services and the big-order data folder.
#include "tarvel/embed.hpp"

#include "activity/activity_newest.h"
#include "activity/activity_plain.h"
#include "bigorder/big_order_file.h"
#include "bigorder/bigorder_state.h"
#include "bigorder/data_folder.h"
#include "host/calling_order.h"
#include "host/export_table.h"
#include "host/fpu_guard.h"
#include "host/library_state.h"
#include "platform/alert_texts.h"
#include "platform/platform.h"
#include "screens/pullback_scores.h"
#include "screens/tickstrong_newest.h"
#include "structure/resumed_stages.h"

namespace tarvel::embed {

// The public header states these numbers again for embedders. The build stops here when one of
// them no longer matches the library's own value.
static_assert(kDataFolderObjectSize == tarvel::kDataFolderMappingSize);
static_assert(kMaxDataFolderLength == tarvel::kMaxDataFolderLength);
static_assert(kMaxStockCodeLength == tarvel::kMaxStockCodeLength);
static_assert(kDataRecordSize == tarvel::kBigOrderRecordSize);
static_assert(kDdxOffset == static_cast<uint32_t>(BigOrderField::kDdx) &&
              kDdyOffset == static_cast<uint32_t>(BigOrderField::kDdy) &&
              kDdzOffset == static_cast<uint32_t>(BigOrderField::kDdz));

const char* const kDataFolderObjectName = tarvel::kDataFolderMappingName;

// delete needs the complete LibraryState to run its destructor, so the deleter's body stands here,
// where the type's header is included.
void StateDeleter::operator()(LibraryState* state) const { delete state; }

State NewState() { return State(new LibraryState()); }

void ResetState(LibraryState& state) { ResetLibraryState(state); }

// Notes which engine families the calls touched and hands that to ResetLibraryStateAfter, which
// can then leave the rest alone. The list has to hold every call made since the last reset,
// because a family that is not noted is not reported as used. Order and repeats do not matter, as
// each flag is only ever set.
void ResetStateAfterCalls(LibraryState& state, std::span<const ExportEntry* const> calls,
                          int32_t longest_bar_count) {
    CallsSinceReset since{.longest_bar_count = longest_bar_count};
    for (const ExportEntry* entry : calls) {
        // Another entry of the same name may call another function, which may write anything.
        const ExportEntry* own =
            entry == nullptr || entry->name == nullptr ? nullptr : tarvel::FindExport(entry->name);
        // A null entry, one without a name, an unknown name or a foreign function gives no family
        // to go by. One such call is enough to give up the selective reset and clear the whole
        // state.
        if (own == nullptr || own->function != entry->function) {
            ResetLibraryState(state);
            return;
        }
        switch (own->family) {
            case ExportFamily::kStructure: since.structure = true; break;
            case ExportFamily::kSmooth: since.smooth = true; break;
            case ExportFamily::kIntradayScreen: since.screens = true; break;
            case ExportFamily::kBigOrder: since.bigorder = true; break;
            case ExportFamily::kDailyScreen:  // the scoring screens keep no state
            case ExportFamily::kActivity: break;  // left as ResetState leaves it
        }
    }
    ResetLibraryStateAfter(state, since);
}

void CaptureZone(LibraryState& state) { CaptureLocalTimeZone(state.host); }

void SetZone(LibraryState& state, int32_t bias_minutes) { SetHostZone(state.host, bias_minutes); }

std::span<const ExportEntry> Exports() { return kExportTable; }

const ExportEntry* FindExport(std::string_view name) { return tarvel::FindExport(name); }

int32_t Call(const ExportEntry& entry, LibraryState& state, const HostCallRecord* record) {
    return CallExport(entry.function, state, record);
}

std::string_view LastRefusal(const LibraryState& state) { return tarvel::LastRefusal(state); }

std::string CheckChain(std::span<const std::string_view> chain) { return tarvel::CheckChain(chain); }

std::vector<std::string> CallingOrderProblems(std::span<const std::string_view> chain) {
    return tarvel::CallingOrderProblems(chain);
}

namespace {

// Chooses the routine that ResultsAsNewest runs. kNone means the export has no such form.
enum class NewestForm { kNone, kIntraday, kScores, kActivity };

// Only the member that goes with form has meaning: intraday for kIntraday, variant for kScores,
// verdict for kActivity. The others keep their defaults, so form has to be read first.
struct NewestFormOf {
    NewestForm form = NewestForm::kNone;
    IntradayScreen intraday{};
    const ScreenVariant* variant = nullptr;
    PlainActivityVerdict verdict = nullptr;
};

// Matches by name first and then confirms the function. entry.name must not be null, since a
// string_view is built from it.
NewestFormOf NewestFormFor(const ExportEntry& entry) {
    const std::string_view name = entry.name;
    NewestFormOf of;
    if (name == "tickstrong1") of = {.form = NewestForm::kIntraday, .intraday = IntradayScreen::kTickstrong1};
    if (name == "tickstrong2") of = {.form = NewestForm::kIntraday, .intraday = IntradayScreen::kTickstrong2};
    if (name == "tickstrongnew") of = {.form = NewestForm::kIntraday, .intraday = IntradayScreen::kTickstrongNew};
    if (name == "activenum") of = {.form = NewestForm::kScores, .variant = &kActivenumVariant};
    if (name == "strongbuy3") of = {.form = NewestForm::kScores, .variant = &kStrongbuy3Variant};
    if (name == "VeryActive") of = {.form = NewestForm::kActivity, .verdict = PlainVeryActive};
    if (name == "CommonActive") of = {.form = NewestForm::kActivity, .verdict = PlainCommonActive};
    // Only the table's own entry: another entry of the same name may call another function.
    const ExportEntry* own = tarvel::FindExport(name);
    // Only form is taken back here. The variant or verdict set above may remain, which does no
    // harm because callers test form before using them.
    if (own == nullptr || own->function != entry.function) of.form = NewestForm::kNone;
    return of;
}

}  // namespace

bool HasResultsAsNewest(const ExportEntry& entry) { return NewestFormFor(entry).form != NewestForm::kNone; }

// False means only that the export has no such form, and nothing is written then. An empty range,
// such as first 10 with a BarCount of 10, returns true and leaves results and statuses untouched.
bool ResultsAsNewest(LibraryState& state, const ExportEntry& entry, const HostCallRecord& whole, size_t first,
                     float* results, int32_t* statuses) {
    const NewestFormOf of = NewestFormFor(entry);
    if (of.form == NewestForm::kNone) return false;
    // The sign is tested before the cast: a BarCount of -1 turned into size_t would be huge and
    // let any first through. Past this line first is below BarCount, so it fits the int32_t it is
    // narrowed to.
    if (whole.BarCount <= 0 || first >= static_cast<size_t>(whole.BarCount)) return true;
    const FpuPrecisionGuard fpu;  // the arithmetic of the exports' calls
    const int32_t from = static_cast<int32_t>(first);
    switch (of.form) {
        case NewestForm::kIntraday:
            IntradayScreenAsNewest(state.screens, state.host, whole, of.intraday, from, results, statuses);
            break;
        case NewestForm::kScores: ScoresAsNewest(state.host.refusal, whole, *of.variant, from, results, statuses); break;
        case NewestForm::kActivity: ActivityAsNewest(state.host.refusal, whole, of.verdict, from, results, statuses); break;
        case NewestForm::kNone: break;
    }
    // The routines share the state's refusal note while they work through many bars. Clearing it
    // keeps a note on one bar from standing as the outcome of the whole call; the outcome of each
    // bar is in statuses.
    ClearRefusal(state.host.refusal);
    return true;
}

// A resumed call: its stage's resumed state and its own refusal note.
struct ResumedCall {
    RefusalNote refusal;
    // NewResumedCall relies on this default: for fenxing it returns a new ResumedCall without
    // setting the stage.
    enum class Stage : uint8_t { kKxian, kFenxing, kBi } stage = Stage::kFenxing;
    // Of the resumed states, only the one that stage names is used in a given call.
    ResumedKxian kxian_stage;
    ResumedFenxing fenxing;
    std::unique_ptr<ResumedBi> bi;  // only a bi carries its passes' steps
};

void ResumedCallDeleter::operator()(ResumedCall* call) const { delete call; }

// Returns null when call k cannot be resumed: k past the end, another export's name, or a fenxing
// with a structure call or an unknown name after it. In the chain kxian, fenxing, bi, position 0
// and position 2 get a resumed call, but position 1 does not, because bi comes later and reads the
// engine.
Resumed NewResumedCall(std::span<const std::string_view> chain, size_t k) {
    if (k < chain.size() && (chain[k] == "kxian" || chain[k] == "bi")) {
        Resumed call(new ResumedCall());
        call->stage = chain[k] == "kxian" ? ResumedCall::Stage::kKxian : ResumedCall::Stage::kBi;
        // bi finds what it needs in the engine, whatever came before it.
        if (chain[k] == "bi") call->bi = std::make_unique<ResumedBi>();
        return call;
    }
    if (k >= chain.size() || chain[k] != "fenxing") return nullptr;
    // fenxing loads the structure engine: a later call of that engine reads
    // what it leaves there, which a resumed fenxing does not leave.
    for (size_t later = k + 1; later < chain.size(); ++later) {
        const ExportEntry* entry = tarvel::FindExport(chain[later]);
        // An unknown name counts as a reader too, since nothing tells what it would need from the
        // engine.
        if (entry == nullptr || entry->family == ExportFamily::kStructure) return nullptr;
    }
    return Resumed(new ResumedCall());
}

// kxian and bi work on the caller's state.structure, so the same state has to be passed from one
// prefix to the next. fenxing gets no library state at all. Refusals go to the call's own note,
// cleared first so that it speaks of this call only, and are read with the LastRefusal that takes
// a ResumedCall.
int32_t CallResumed(ResumedCall& call, LibraryState& state, const HostCallRecord* record, int32_t* first_changed) {
    const FpuPrecisionGuard fpu;
    ClearRefusal(call.refusal);
    switch (call.stage) {
        case ResumedCall::Stage::kKxian:
            return KxianNextPrefix(call.kxian_stage, state.structure, call.refusal, record, first_changed);
        // bi is set whenever stage is kBi, because NewResumedCall sets both together.
        case ResumedCall::Stage::kBi: return BiNextPrefix(*call.bi, state.structure, call.refusal, record, first_changed);
        case ResumedCall::Stage::kFenxing: break;
    }
    return FenxingNextPrefix(call.fenxing, call.refusal, record, first_changed);
}

std::string_view LastRefusal(const ResumedCall& call) { return RefusalText(call.refusal); }

bool UseDataFolder(LibraryState& state, std::string_view folder) { return UseOwnDataFolder(state.bigorder, folder); }

// nullopt means the object could not be opened or mapped. An object that is there but yields a
// length of 0 gives an empty string instead, so callers can tell the two apart.
std::optional<std::string> PublishedDataFolder(const char* object_name) {
    platform::SharedMemoryHandle handle = platform::OpenSharedMemory(object_name);
    if (handle == nullptr) return std::nullopt;
    // Read through a state of its own that only sees the view, with the
    // library's own reading of the published bytes; nothing is created.
    BigOrderState reader;
    reader.DataFolderView = static_cast<uint8_t*>(platform::MapSharedMemory(handle, tarvel::kDataFolderMappingSize));
    if (reader.DataFolderView == nullptr) {
        platform::CloseSharedMemory(handle);
        return std::nullopt;
    }
    char folder[tarvel::kMaxDataFolderLength + 1];
    const uint32_t length = CurrentDataFolder(reader, folder);
    // Built from the returned length, not by looking for a terminator.
    return std::string(folder, length);
}

bool CodeStaysInFolder(const char* code) { return StockCodeStaysInFolder(code); }

namespace {

// One sink for the whole process, not one per LibraryState. While it is null, BoxToSink drops the
// text.
AlertSink g_alert_sink = nullptr;

// Has the signature of the platform's message_box, so it can take its place in the table. The
// window, the third argument and the flags are ignored; only the text goes on, as UTF-8.
void BoxToSink(platform::WindowHandle, const char* text, const char*, uint32_t) {
    if (g_alert_sink != nullptr) g_alert_sink(AlertTextAsUtf8(text));
}

}  // namespace

// Changes only message_box in a copy of the active table, so services replaced earlier stay in
// force. The sink is stored before the table goes live, so the first alert finds it. Passing null
// silences alerts; it does not bring the former message_box back. A later ReplaceSystemServices
// installs its own message_box over this one.
void SendAlertsTo(AlertSink sink) {
    g_alert_sink = sink;
    platform::Platform table = platform::ActivePlatform();
    table.message_box = BoxToSink;
    platform::SetActivePlatform(table);
}

namespace {

// Both tables and both time records are copied by hand, member by member. A member added on one
// side changes its size and stops the build here, as a reminder to extend the copies below.
static_assert(sizeof(CalendarTime) == sizeof(platform::CalendarTime));
static_assert(sizeof(SystemServices) == sizeof(platform::Platform),
              "every member of the platform table has its place in SystemServices");

// The two tables differ only in the calendar record of the write time; a
// call goes through one of these, never through a cast function type.
bool (*g_replaced_write_time)(const char*, CalendarTime*) = nullptr;
// Set by CurrentSystemServices before it hands out SystemWriteTime, so whoever holds that function
// finds a target here.
bool (*g_system_write_time)(const char*, platform::CalendarTime*) = nullptr;

// Stands in the platform table for the embedder's function and converts its record. The fields
// start at zero and are copied whether or not the file was found, so after a false result time
// holds zeros unless the function wrote something.
bool ReplacedWriteTime(const char* path, platform::CalendarTime* time) {
    CalendarTime fields{};
    const bool found = g_replaced_write_time(path, &fields);
    *time = {fields.Year, fields.Month, fields.Day, fields.Hour, fields.Minute, fields.Second};
    return found;
}

// The same conversion the other way: the platform's function offered with the embedder's record
// type.
bool SystemWriteTime(const char* path, CalendarTime* time) {
    platform::CalendarTime fields{};
    const bool found = g_system_write_time(path, &fields);
    *time = {fields.Year, fields.Month, fields.Day, fields.Hour, fields.Minute, fields.Second};
    return found;
}

}  // namespace

SystemServices CurrentSystemServices() {
    const platform::Platform& active = platform::ActivePlatform();
    SystemServices services{};
    services.tick_count = active.tick_count;
    services.foreground_window = active.foreground_window;
    services.message_box = active.message_box;
    services.time_zone_bias = active.time_zone_bias;
    services.executable_path = active.executable_path;
    services.file_exists = active.file_exists;
    services.file_size = active.file_size;
    services.read_file = active.read_file;
    services.open_file = active.open_file;
    services.read_file_at = active.read_file_at;
    services.close_file = active.close_file;
    // Hands back the embedder's own function, not a wrapper around a wrapper, and leaves
    // g_system_write_time alone. Say an embedder saves the services, installs its own write time,
    // asks for the current services again and then restores the saved ones. The saved
    // SystemWriteTime must still lead to the platform's function, which would be lost if
    // ReplacedWriteTime were stored over it here.
    if (active.file_local_write_time == ReplacedWriteTime) {
        services.file_local_write_time = g_replaced_write_time;
    } else {
        g_system_write_time = active.file_local_write_time;
        services.file_local_write_time = SystemWriteTime;
    }
    services.open_shared_memory = active.open_shared_memory;
    services.create_shared_memory = active.create_shared_memory;
    services.map_shared_memory = active.map_shared_memory;
    services.close_shared_memory = active.close_shared_memory;
    return services;
}

// Installs every member as given; none is filled in from the active table. A caller that wants to
// change one service therefore starts from CurrentSystemServices and edits that copy.
void ReplaceSystemServices(const SystemServices& services) {
    platform::Platform table = platform::ActivePlatform();
    table.tick_count = services.tick_count;
    table.foreground_window = services.foreground_window;
    table.message_box = services.message_box;
    table.time_zone_bias = services.time_zone_bias;
    table.executable_path = services.executable_path;
    table.file_exists = services.file_exists;
    table.file_size = services.file_size;
    table.read_file = services.read_file;
    table.open_file = services.open_file;
    table.read_file_at = services.read_file_at;
    table.close_file = services.close_file;
    // SystemWriteTime here means the caller passed on what CurrentSystemServices gave it. The
    // platform's function goes back directly, without converting the record twice on each call.
    if (services.file_local_write_time == SystemWriteTime) {
        table.file_local_write_time = g_system_write_time;
    } else {
        g_replaced_write_time = services.file_local_write_time;
        table.file_local_write_time = ReplacedWriteTime;
    }
    table.open_shared_memory = services.open_shared_memory;
    table.create_shared_memory = services.create_shared_memory;
    table.map_shared_memory = services.map_shared_memory;
    table.close_shared_memory = services.close_shared_memory;
    // The new table takes effect only here, after every member and the write-time pointer behind
    // it are in place.
    platform::SetActivePlatform(table);
}

}  // namespace tarvel::embed
