#include "bigorder/data_folder.h"

#include <cstring>

#include "platform/alert.h"
#include "platform/alert_texts.h"
#include "platform/platform.h"

namespace tarvel {
namespace {

// Long enough for any executable path the systems hand out in practice; a
// longer one counts as unknown.
constexpr uint32_t kExecutablePathCapacity = 4096;

}  // namespace

uint32_t DefaultDataFolder(char (&folder)[kMaxDataFolderLength + 1]) {
    char executable[kExecutablePathCapacity];
    uint32_t length = platform::ExecutablePath(executable, kExecutablePathCapacity);
    if (length >= kExecutablePathCapacity) length = 0;

    // Keep the executable's folder with its closing separator.
    uint32_t folder_length = 0;
    for (uint32_t k = length; k > 0; --k) {
        if (executable[k - 1] == platform::kPathSeparator) {
            folder_length = k;
            break;
        }
    }

    uint32_t written = 0;
    for (uint32_t k = 0; k < folder_length && written < kMaxDataFolderLength; ++k)
        folder[written++] = executable[k];
    for (uint32_t k = 0; kDefaultDataSubfolder[k] != '\0' && written < kMaxDataFolderLength; ++k)
        folder[written++] = kDefaultDataSubfolder[k];
    folder[written] = '\0';
    return written;
}

bool OpenDataFolderMapping(BigOrderState& bigorder, AlertState& alerts) {
    bool created = false;
    platform::SharedMemoryHandle handle = platform::OpenSharedMemory(bigorder.DataFolderMappingName);
    if (handle == nullptr) {
        // Counts as created whether or not the creation works; an object that
        // another process made in the meantime is only opened.
        bool existed = false;
        handle = platform::CreateSharedMemory(bigorder.DataFolderMappingName, kDataFolderMappingSize,
                                              &existed);
        created = !existed;
    }
    if (handle == nullptr) {
        ShowThrottledAlert(alerts, kTextCannotCreateMapping, kStylePlain);
        return created;
    }
    void* view = platform::MapSharedMemory(handle, kDataFolderMappingSize);
    if (view == nullptr) {
        platform::CloseSharedMemory(handle);
        ShowThrottledAlert(alerts, kTextCannotViewMapping, kStylePlain);
        return created;
    }
    bigorder.DataFolderHandle = handle;
    bigorder.DataFolderView = static_cast<uint8_t*>(view);
    return created;
}

void EnsureDataFolder(BigOrderState& bigorder, AlertState& alerts) {
    if (bigorder.DataFolderView != nullptr) return;

    char folder[kMaxDataFolderLength + 1];
    const uint32_t length = DefaultDataFolder(folder);
    const bool created = OpenDataFolderMapping(bigorder, alerts);
    if (created && bigorder.DataFolderView != nullptr) {
        bigorder.DataFolderView[0] = static_cast<uint8_t>(length);
        std::memcpy(bigorder.DataFolderView + 1, folder, length);
    }
    // BigOrderBuffer exists from construction on and grows on first use.
}

uint32_t CurrentDataFolder(const BigOrderState& bigorder, char (&folder)[kMaxDataFolderLength + 1]) {
    folder[0] = '\0';
    if (bigorder.DataFolderView == nullptr) return 0;
    // Read the length once: another process may rewrite the object at any
    // time. A length byte of 255 would run past the 255 bytes of the object.
    uint32_t length = bigorder.DataFolderView[0];
    if (length > kMaxDataFolderLength) length = kMaxDataFolderLength;
    std::memcpy(folder, bigorder.DataFolderView + 1, length);
    folder[length] = '\0';
    // A zero inside the text ends it, as it ends the path the system sees.
    return static_cast<uint32_t>(std::strlen(folder));
}

bool UseOwnDataFolder(BigOrderState& bigorder, std::string_view folder) {
    const bool needs_separator = !folder.empty() && folder.back() != '/' && folder.back() != '\\';
    const size_t length = folder.size() + (needs_separator ? 1 : 0);
    if (length > kMaxDataFolderLength) return false;
    uint8_t* view = bigorder.OwnFolderView;
    std::memset(view, 0, kDataFolderMappingSize);
    view[0] = static_cast<uint8_t>(length);
    std::memcpy(view + 1, folder.data(), folder.size());
    if (needs_separator) view[1 + folder.size()] = static_cast<uint8_t>(platform::kPathSeparator);
    bigorder.DataFolderView = view;
    return true;
}

}  // namespace tarvel
