/*
 * Carries out the platform's clock, window, file and shared-memory services with Win32 calls and
 * hands them out as one table, which SystemPlatform builds once. Files are read by path, where one
 * call opens, reads and closes, or by handle, passed from Win32OpenFile to Win32ReadFileAt and
 * finally Win32CloseFile. Both ways open through OpenDiskFile, whose INVALID_HANDLE_VALUE becomes
 * -1 or null before it reaches a caller. The functions keep no state between calls, so an opened
 * handle belongs to the caller until closed.
 */
#if defined(_WIN32)
#include <windows.h>

#include <cstring>

#include "platform/platform.h"

namespace tarvel::platform {
namespace {

// Milliseconds in 32 bits, back to 0 after about 49.7 days; the unsigned difference of two
// readings stays right across one wrap.
uint32_t Win32TickCount() { return GetTickCount(); }

WindowHandle Win32ForegroundWindow() { return GetForegroundWindow(); }

void Win32MessageBox(WindowHandle owner, const char* text, const char* caption, uint32_t style) {
    MessageBoxA(static_cast<HWND>(owner), text, caption, style);
}

// Minutes to add to local standard time to reach UTC, so UTC+8 gives -480; the daylight saving
// shift is a separate field and not included.
int32_t Win32TimeZoneBias() {
    TIME_ZONE_INFORMATION zone{};
    GetTimeZoneInformation(&zone);
    return zone.Bias;
}

uint32_t Win32ExecutablePath(char* buffer, uint32_t capacity) {
    if (buffer == nullptr || capacity < 2) return 0;
    // The module of the process (the host's executable), not this library.
    const DWORD length = GetModuleFileNameA(nullptr, buffer, capacity);
    // A result that fills the buffer has been cut: treat it as unknown.
    if (length == 0 || length >= capacity) {
        buffer[0] = '\0';
        return 0;
    }
    buffer[length] = '\0';
    return length;
}

bool Win32FileExists(const char* path) {
    if (path == nullptr) return false;
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Opens a file on disk for reading, shared with a collector that may be
// writing it; INVALID_HANDLE_VALUE for anything else (devices, pipes).
HANDLE OpenDiskFile(const char* path) {
    if (path == nullptr) return INVALID_HANDLE_VALUE;
    // The share flags let the open succeed while another process holds the file for writing, or
    // renames or deletes it.
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return file;
    // Device names and pipes can open successfully too, so the kind is known only from the handle.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

int64_t Win32FileSize(const char* path) {
    HANDLE file = OpenDiskFile(path);
    if (file == INVALID_HANDLE_VALUE) return -1;
    LARGE_INTEGER size{};
    const BOOL ok = GetFileSizeEx(file, &size);
    CloseHandle(file);
    return ok ? static_cast<int64_t>(size.QuadPart) : -1;
}

// Reads from the start until the buffer is full or the file ends, and returns the bytes read. A
// longer file is cut at capacity without a sign; after -1 the buffer may be partly filled.
int64_t Win32ReadFile(const char* path, void* buffer, uint64_t capacity) {
    HANDLE file = OpenDiskFile(path);
    if (file == INVALID_HANDLE_VALUE) return -1;
    uint64_t total = 0;
    while (total < capacity) {
        uint64_t want = capacity - total;
        // ReadFile counts in 32 bits: uncapped, a request of 4 GiB would be cast to 0. A capacity
        // of 2.5 GiB is read as 1, 1 and 0.5 GiB.
        if (want > (1u << 30)) want = 1u << 30;
        DWORD got = 0;
        if (!::ReadFile(file, static_cast<char*>(buffer) + total, static_cast<DWORD>(want), &got, nullptr)) {
            CloseHandle(file);
            return -1;
        }
        // Success with zero bytes means end of file; without this the loop would never end.
        if (got == 0) break;
        total += got;
    }
    CloseHandle(file);
    return static_cast<int64_t>(total);
}

FileHandle Win32OpenFile(const char* path, int64_t* size) {
    HANDLE file = OpenDiskFile(path);
    // Null is the failure value Win32ReadFileAt and Win32CloseFile test for; INVALID_HANDLE_VALUE
    // is not null and would pass them.
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    LARGE_INTEGER bytes{};
    if (!GetFileSizeEx(file, &bytes)) {
        CloseHandle(file);
        return nullptr;
    }
    if (size != nullptr) *size = static_cast<int64_t>(bytes.QuadPart);
    return file;
}

int64_t Win32ReadFileAt(FileHandle file, uint64_t offset, void* buffer, uint64_t capacity) {
    if (file == nullptr) return -1;
    uint64_t total = 0;
    while (total < capacity) {
        uint64_t want = capacity - total;
        if (want > (1u << 30)) want = 1u << 30;
        // Recomputed each round, so a read continues behind the bytes already fetched. Offset
        // 0x100000010 splits into high part 1 and low part 0x10.
        const uint64_t at = offset + total;
        // On a handle opened for synchronous reads, the offset of the
        // OVERLAPPED record says where to read; the read still waits.
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD got = 0;
        if (!::ReadFile(static_cast<HANDLE>(file), static_cast<char*>(buffer) + total, static_cast<DWORD>(want),
                        &got, &where)) {
            // With an OVERLAPPED record, a read at or past the end fails with this code; the bytes
            // gathered so far are returned, 0 if there are none.
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            return -1;
        }
        if (got == 0) break;
        total += got;
    }
    return static_cast<int64_t>(total);
}

void Win32CloseFile(FileHandle file) {
    if (file != nullptr) CloseHandle(static_cast<HANDLE>(file));
}

bool Win32FileLocalWriteTime(const char* path, CalendarTime* time) {
    // A directory search would take wildcards as patterns; a file's own name
    // never holds one.
    if (path == nullptr || time == nullptr || std::strpbrk(path, "*?") != nullptr) return false;
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    // A search handle needs FindClose, not CloseHandle; the entry is already copied into found.
    FindClose(search);
    FILETIME local{};
    SYSTEMTIME fields{};
    if (!FileTimeToLocalFileTime(&found.ftLastWriteTime, &local) || !FileTimeToSystemTime(&local, &fields))
        return false;
    time->Year = fields.wYear;
    time->Month = fields.wMonth;
    time->Day = fields.wDay;
    time->Hour = fields.wHour;
    time->Minute = fields.wMinute;
    time->Second = fields.wSecond;
    return true;
}

SharedMemoryHandle Win32OpenSharedMemory(const char* name) {
    if (name == nullptr) return nullptr;
    return OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
}

SharedMemoryHandle Win32CreateSharedMemory(const char* name, uint32_t size, bool* existed) {
    if (existed != nullptr) *existed = false;
    if (name == nullptr) return nullptr;
    // Backed by the paging file; a new object reads as zeros.
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name);
    // An existing name still yields a valid handle, and only the last error tells it apart, so no
    // other call may come between. The existing object keeps its own size.
    if (mapping != nullptr && GetLastError() == ERROR_ALREADY_EXISTS && existed != nullptr) *existed = true;
    return mapping;
}

void* Win32MapSharedMemory(SharedMemoryHandle handle, uint32_t) {
    if (handle == nullptr) return nullptr;
    // The whole object; a view is at least one page, so the fixed size is
    // always readable.
    return MapViewOfFile(static_cast<HANDLE>(handle), FILE_MAP_ALL_ACCESS, 0, 0, 0);
}

// Closes the handle only: a view already mapped stays valid until it is unmapped.
void Win32CloseSharedMemory(SharedMemoryHandle handle) {
    if (handle != nullptr) CloseHandle(static_cast<HANDLE>(handle));
}

}  // namespace

const Platform& SystemPlatform() {
    // Filled by position, so the entries must keep the order Platform expects.
    static const Platform system{Win32TickCount,          Win32ForegroundWindow,
                                 Win32MessageBox,         Win32TimeZoneBias,
                                 Win32ExecutablePath,     Win32FileExists,
                                 Win32FileSize,           Win32ReadFile,
                                 Win32OpenFile,           Win32ReadFileAt,
                                 Win32CloseFile,          Win32FileLocalWriteTime,
                                 Win32OpenSharedMemory,
                                 Win32CreateSharedMemory, Win32MapSharedMemory,
                                 Win32CloseSharedMemory};
    return system;
}

}  // namespace tarvel::platform
#endif
