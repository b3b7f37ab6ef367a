#if !defined(_WIN32)
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/alert_texts.h"
#include "platform/platform.h"
#include "tarvel/tarvel.h"

namespace tarvel::platform {
namespace {

TarvelAlertHandler g_alert_handler = nullptr;
void* g_alert_user = nullptr;

uint32_t PosixTickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u +
                        static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

WindowHandle PosixForegroundWindow() { return nullptr; }

void PosixMessageBox(WindowHandle, const char* text, const char* caption, uint32_t style) {
    if (g_alert_handler != nullptr) {
        g_alert_handler(caption, text, style, g_alert_user);
        return;
    }
    std::fprintf(stderr, "%s %s\n", AlertTextAsUtf8(caption), AlertTextAsUtf8(text));
    std::fflush(stderr);
}

// tzset() with TZ unset re-reads the zone file's state on every call (about
// 2 us a call on a virtual machine), and the intraday screens ask for the
// zone at every clock look-up. The answer is kept while TZ holds the same
// text, for up to a second: a change of TZ is seen at once, a change of the
// machine's zone file within a second.
struct ZoneAnswer {
    std::mutex lock;
    bool known = false;
    char tz[256] = {};  // TZ when asked ("" when unset); a longer one is never kept
    bool tz_set = false;
    int64_t asked_ms = 0;
    int32_t bias = 0;
};

int64_t CoarseMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int32_t PosixTimeZoneBias() {
    static ZoneAnswer answer;
    constexpr int64_t kKeepMs = 1000;
    const std::lock_guard<std::mutex> guard(answer.lock);
    const char* tz = std::getenv("TZ");
    const int64_t now = CoarseMilliseconds();
    const bool same_tz = tz == nullptr ? !answer.tz_set : answer.tz_set && std::strcmp(tz, answer.tz) == 0;
    if (answer.known && same_tz && now - answer.asked_ms < kKeepMs) return answer.bias;
    tzset();
    // timezone is seconds west of UTC for standard time, the same sign as Bias.
    answer.bias = static_cast<int32_t>(timezone / 60);
    answer.tz_set = tz != nullptr;
    const size_t length = tz != nullptr ? std::strlen(tz) : 0;
    answer.known = length < sizeof answer.tz;
    if (answer.known && tz != nullptr) std::memcpy(answer.tz, tz, length + 1);
    answer.asked_ms = now;
    return answer.bias;
}

uint32_t PosixExecutablePath(char* buffer, uint32_t capacity) {
    if (buffer == nullptr || capacity < 2) return 0;
    const ssize_t length = readlink("/proc/self/exe", buffer, capacity - 1);
    // A result that fills the buffer may have been cut: treat it as unknown.
    if (length <= 0 || static_cast<uint32_t>(length) >= capacity - 1) {
        buffer[0] = '\0';
        return 0;
    }
    buffer[length] = '\0';
    return static_cast<uint32_t>(length);
}

bool PosixFileExists(const char* path) {
    struct stat info {};
    return path != nullptr && stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

// Opens a regular file for reading without blocking on a pipe or device
// that may have taken its place; -1 for anything else.
int OpenRegularFile(const char* path, struct stat& info) {
    if (path == nullptr) return -1;
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

int64_t PosixFileSize(const char* path) {
    struct stat info {};
    const int fd = OpenRegularFile(path, info);
    if (fd < 0) return -1;
    close(fd);
    return static_cast<int64_t>(info.st_size);
}

int64_t PosixReadFile(const char* path, void* buffer, uint64_t capacity) {
    struct stat info {};
    const int fd = OpenRegularFile(path, info);
    if (fd < 0) return -1;
    uint64_t total = 0;
    while (total < capacity) {
        uint64_t want = capacity - total;
        if (want > (1u << 30)) want = 1u << 30;
        const ssize_t got = read(fd, static_cast<char*>(buffer) + total, static_cast<size_t>(want));
        if (got < 0) {
            if (errno == EINTR) continue;
            close(fd);
            return -1;
        }
        if (got == 0) break;
        total += static_cast<uint64_t>(got);
    }
    close(fd);
    return static_cast<int64_t>(total);
}

// Descriptors as handles: fd + 1, so that descriptor 0 is not null.
FileHandle FileHandleOf(int fd) { return reinterpret_cast<FileHandle>(static_cast<intptr_t>(fd) + 1); }
int FileDescriptorOf(FileHandle handle) { return static_cast<int>(reinterpret_cast<intptr_t>(handle) - 1); }

FileHandle PosixOpenFile(const char* path, int64_t* size) {
    struct stat info {};
    const int fd = OpenRegularFile(path, info);
    if (fd < 0) return nullptr;
    if (size != nullptr) *size = static_cast<int64_t>(info.st_size);
    return FileHandleOf(fd);
}

int64_t PosixReadFileAt(FileHandle file, uint64_t offset, void* buffer, uint64_t capacity) {
    if (file == nullptr) return -1;
    const int fd = FileDescriptorOf(file);
    uint64_t total = 0;
    while (total < capacity) {
        uint64_t want = capacity - total;
        if (want > (1u << 30)) want = 1u << 30;
        const uint64_t at = offset + total;
        if (at > static_cast<uint64_t>(INT64_MAX)) return -1;
        const ssize_t got = pread(fd, static_cast<char*>(buffer) + total, static_cast<size_t>(want),
                                  static_cast<off_t>(at));
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        total += static_cast<uint64_t>(got);
    }
    return static_cast<int64_t>(total);
}

void PosixCloseFile(FileHandle file) {
    if (file != nullptr) close(FileDescriptorOf(file));
}

bool PosixFileLocalWriteTime(const char* path, CalendarTime* time) {
    struct stat info {};
    if (path == nullptr || time == nullptr || stat(path, &info) != 0) return false;
    const time_t written = info.st_mtime;
    struct tm local {};
    if (localtime_r(&written, &local) == nullptr) return false;
    const long year = static_cast<long>(local.tm_year) + 1900;
    if (year < 0 || year > 65535) return false;
    time->Year = static_cast<uint16_t>(year);
    time->Month = static_cast<uint16_t>(local.tm_mon + 1);
    time->Day = static_cast<uint16_t>(local.tm_mday);
    time->Hour = static_cast<uint16_t>(local.tm_hour);
    time->Minute = static_cast<uint16_t>(local.tm_min);
    // A leap second shows as 60; the calendar fields stop at 59.
    time->Second = static_cast<uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    return true;
}

// POSIX names of shared-memory objects begin with a slash.
bool SharedMemoryName(const char* name, char (&out)[256]) {
    if (name == nullptr) return false;
    const size_t length = std::strlen(name);
    if (length == 0 || length + 2 > sizeof out || std::strchr(name, '/') != nullptr) return false;
    out[0] = '/';
    std::memcpy(out + 1, name, length + 1);
    return true;
}

// File descriptors as handles: fd + 1, so that descriptor 0 is not null.
SharedMemoryHandle HandleOf(int fd) { return reinterpret_cast<SharedMemoryHandle>(static_cast<intptr_t>(fd) + 1); }
int DescriptorOf(SharedMemoryHandle handle) {
    return static_cast<int>(reinterpret_cast<intptr_t>(handle) - 1);
}

SharedMemoryHandle PosixOpenSharedMemory(const char* name) {
    char posix_name[256];
    if (!SharedMemoryName(name, posix_name)) return nullptr;
    const int fd = shm_open(posix_name, O_RDWR, 0);
    return fd < 0 ? nullptr : HandleOf(fd);
}

SharedMemoryHandle PosixCreateSharedMemory(const char* name, uint32_t size, bool* existed) {
    if (existed != nullptr) *existed = false;
    char posix_name[256];
    if (!SharedMemoryName(name, posix_name)) return nullptr;
    const int fd = shm_open(posix_name, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        if (errno != EEXIST) return nullptr;
        // Another process was quicker: use its object as it is.
        const int other = shm_open(posix_name, O_RDWR, 0);
        if (other < 0) return nullptr;
        if (existed != nullptr) *existed = true;
        return HandleOf(other);
    }
    // Exactly owner read-write, whatever the umask; a new object reads as zeros.
    if (fchmod(fd, 0600) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
        close(fd);
        shm_unlink(posix_name);
        return nullptr;
    }
    return HandleOf(fd);
}

void* PosixMapSharedMemory(SharedMemoryHandle handle, uint32_t size) {
    if (handle == nullptr || size == 0) return nullptr;
    const int fd = DescriptorOf(handle);
    struct stat info {};
    // Touching pages past the object's end would raise SIGBUS.
    if (fstat(fd, &info) != 0 || info.st_size < static_cast<off_t>(size)) return nullptr;
    void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return view == MAP_FAILED ? nullptr : view;
}

void PosixCloseSharedMemory(SharedMemoryHandle handle) {
    if (handle != nullptr) close(DescriptorOf(handle));
}

}  // namespace

const Platform& SystemPlatform() {
    static const Platform system{PosixTickCount,          PosixForegroundWindow,
                                 PosixMessageBox,         PosixTimeZoneBias,
                                 PosixExecutablePath,     PosixFileExists,
                                 PosixFileSize,           PosixReadFile,
                                 PosixOpenFile,           PosixReadFileAt,
                                 PosixCloseFile,          PosixFileLocalWriteTime,
                                 PosixOpenSharedMemory,
                                 PosixCreateSharedMemory, PosixMapSharedMemory,
                                 PosixCloseSharedMemory};
    return system;
}

}  // namespace tarvel::platform

extern "C" TARVEL_API void tarvel_set_alert_handler(TarvelAlertHandler handler, void* user) {
    tarvel::platform::g_alert_handler = handler;
    tarvel::platform::g_alert_user = user;
}
#endif
