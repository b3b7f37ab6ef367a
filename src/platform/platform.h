// The operating-system seam. Every service the library takes from the
// system goes through the active Platform table, so that tests can put a
// fake clock in place and record warnings instead of opening boxes.
#pragma once

#include <cstdint>

namespace tarvel::platform {

using WindowHandle = void*;

// An open named shared-memory object; null stands for none.
using SharedMemoryHandle = void*;

// A regular file open for reading; null stands for none.
using FileHandle = void*;

// The separator between the folders of a path on this system.
#if defined(_WIN32)
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// A moment as local calendar fields, to the second.
struct CalendarTime {
    uint16_t Year;
    uint16_t Month;   // 1..12
    uint16_t Day;     // 1..31
    uint16_t Hour;    // 0..23
    uint16_t Minute;  // 0..59
    uint16_t Second;  // 0..59
};

struct Platform {
    // Milliseconds since some fixed moment, wrapping at 2^32.
    uint32_t (*tick_count)();
    // The window a warning box is owned by; null where there is none.
    WindowHandle (*foreground_window)();
    // Shows a modal box and returns when it is closed. Caption and text are
    // code page 936 bytes; style is the Windows message-box style word.
    void (*message_box)(WindowHandle owner, const char* text, const char* caption,
                        uint32_t style);
    // The zone's standard-time bias in minutes: UTC = local + bias.
    // Daylight saving is never applied.
    int32_t (*time_zone_bias)();

    // Full path of the running program's executable (the host's, not this
    // library's), zero-terminated in buffer. Returns its length, or 0 when
    // the path is unknown or does not fit in capacity bytes with its zero.
    uint32_t (*executable_path)(char* buffer, uint32_t capacity);
    // Whether a regular file (not a folder or a device) exists at path.
    bool (*file_exists)(const char* path);
    // Size in bytes of the regular file at path; -1 when it cannot be opened.
    int64_t (*file_size)(const char* path);
    // Reads the regular file at path from its start into buffer, until its
    // end or capacity bytes; returns the bytes read, -1 when it cannot be
    // opened or read.
    int64_t (*read_file)(const char* path, void* buffer, uint64_t capacity);
    // Opens the regular file at path for reading, shared with a writer that
    // may be appending to it, and sets *size to its size in bytes; null when
    // it cannot be opened (also for a folder, a pipe or a device).
    FileHandle (*open_file)(const char* path, int64_t* size);
    // Reads up to capacity bytes from offset on; returns the bytes read
    // (fewer only at the file's end), -1 when the read fails.
    int64_t (*read_file_at)(FileHandle file, uint64_t offset, void* buffer, uint64_t capacity);
    // Closes a file opened by open_file.
    void (*close_file)(FileHandle file);
    // Last-write time of the file at path in local calendar fields, under the
    // machine's own time-zone rules (daylight saving included); false when
    // the file cannot be looked up.
    bool (*file_local_write_time)(const char* path, CalendarTime* time);
    // Opens the existing shared-memory object of this name for reading and
    // writing; null when there is none or it cannot be opened.
    SharedMemoryHandle (*open_shared_memory)(const char* name);
    // Creates the object of this name, size bytes, zero-filled, readable and
    // writable by this user only. When another process created it first, the
    // existing object is opened instead and *existed is set. Null on failure.
    SharedMemoryHandle (*create_shared_memory)(const char* name, uint32_t size, bool* existed);
    // Maps the first size bytes of the object for reading and writing; null
    // when it cannot be mapped (also when the object is smaller than size).
    void* (*map_shared_memory)(SharedMemoryHandle handle, uint32_t size);
    // Closes a handle that was never mapped.
    void (*close_shared_memory)(SharedMemoryHandle handle);
};

// The table the operating system provides (Win32 or POSIX).
const Platform& SystemPlatform();

// The table the library calls through; the system one unless replaced.
const Platform& ActivePlatform();

// Replaces the active table (tests, embedding hosts); returns the old one.
Platform SetActivePlatform(const Platform& replacement);

inline uint32_t TickCount() { return ActivePlatform().tick_count(); }
inline WindowHandle ForegroundWindow() { return ActivePlatform().foreground_window(); }
inline void MessageBox(WindowHandle owner, const char* text, const char* caption, uint32_t style) {
    ActivePlatform().message_box(owner, text, caption, style);
}
inline int32_t TimeZoneBias() { return ActivePlatform().time_zone_bias(); }
inline uint32_t ExecutablePath(char* buffer, uint32_t capacity) {
    return ActivePlatform().executable_path(buffer, capacity);
}
inline bool FileExists(const char* path) { return ActivePlatform().file_exists(path); }
inline int64_t FileSize(const char* path) { return ActivePlatform().file_size(path); }
inline int64_t ReadFileBytes(const char* path, void* buffer, uint64_t capacity) {
    return ActivePlatform().read_file(path, buffer, capacity);
}
inline FileHandle OpenFile(const char* path, int64_t* size) { return ActivePlatform().open_file(path, size); }
inline int64_t ReadFileAt(FileHandle file, uint64_t offset, void* buffer, uint64_t capacity) {
    return ActivePlatform().read_file_at(file, offset, buffer, capacity);
}
inline void CloseFile(FileHandle file) { ActivePlatform().close_file(file); }
inline bool FileLocalWriteTime(const char* path, CalendarTime* time) {
    return ActivePlatform().file_local_write_time(path, time);
}
inline SharedMemoryHandle OpenSharedMemory(const char* name) {
    return ActivePlatform().open_shared_memory(name);
}
inline SharedMemoryHandle CreateSharedMemory(const char* name, uint32_t size, bool* existed) {
    return ActivePlatform().create_shared_memory(name, size, existed);
}
inline void* MapSharedMemory(SharedMemoryHandle handle, uint32_t size) {
    return ActivePlatform().map_shared_memory(handle, size);
}
inline void CloseSharedMemory(SharedMemoryHandle handle) { ActivePlatform().close_shared_memory(handle); }

}  // namespace tarvel::platform
