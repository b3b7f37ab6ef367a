// The face for C++ embedders (tarvel/embed.hpp) over the library's own
// parts: the export table, CallExport, the calling-order check, the host
// services and the big-order data folder.
#include "tarvel/embed.hpp"

#include <algorithm>

#include "bigorder/big_order_file.h"
#include "bigorder/bigorder_state.h"
#include "bigorder/data_folder.h"
#include "host/calling_order.h"
#include "host/export_table.h"
#include "host/library_state.h"
#include "platform/alert_texts.h"
#include "platform/platform.h"

namespace tarvel::embed {

static_assert(kDataFolderObjectSize == tarvel::kDataFolderMappingSize);
static_assert(kMaxDataFolderLength == tarvel::kMaxDataFolderLength);
static_assert(kMaxStockCodeLength == tarvel::kMaxStockCodeLength);
static_assert(kDataRecordSize == tarvel::kBigOrderRecordSize);
static_assert(kDdxOffset == static_cast<uint32_t>(BigOrderField::Ddx) &&
              kDdyOffset == static_cast<uint32_t>(BigOrderField::Ddy) &&
              kDdzOffset == static_cast<uint32_t>(BigOrderField::Ddz));

const char* const kDataFolderObjectName = tarvel::kDataFolderMappingName;

void StateDeleter::operator()(LibraryState* state) const { delete state; }

State NewState() { return State(new LibraryState()); }

void ResetState(LibraryState& state) { ResetLibraryState(state); }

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

bool UseDataFolder(LibraryState& state, std::string_view folder) { return UseOwnDataFolder(state.bigorder, folder); }

std::optional<std::string> PublishedDataFolder() {
    platform::SharedMemoryHandle handle = platform::OpenSharedMemory(tarvel::kDataFolderMappingName);
    if (handle == nullptr) return std::nullopt;
    const auto* view =
        static_cast<const unsigned char*>(platform::MapSharedMemory(handle, tarvel::kDataFolderMappingSize));
    if (view == nullptr) {
        platform::CloseSharedMemory(handle);
        return std::nullopt;
    }
    const size_t length = std::min<size_t>(view[0], tarvel::kMaxDataFolderLength);
    std::string folder(reinterpret_cast<const char*>(view + 1), length);
    return folder.substr(0, folder.find('\0'));
}

bool CodeStaysInFolder(const char* code) { return StockCodeStaysInFolder(code); }

namespace {

AlertSink g_alert_sink = nullptr;

void BoxToSink(platform::WindowHandle, const char* text, const char*, uint32_t) {
    if (g_alert_sink != nullptr) g_alert_sink(AlertTextAsUtf8(text));
}

}  // namespace

void SendAlertsTo(AlertSink sink) {
    g_alert_sink = sink;
    platform::Platform table = platform::ActivePlatform();
    table.message_box = BoxToSink;
    platform::SetActivePlatform(table);
}

}  // namespace tarvel::embed
