/*
 * Routes the library's platform calls to state held in memory that a test can set and inspect. The
 * platform table takes plain functions with no context argument, so each callback reaches its live
 * object through one of two file-level pointers, which the constructors set and the destructors
 * clear. Each constructor copies the active table, overrides only its own entries and keeps the
 * table it replaced. Stacked fakes therefore combine, and must be destroyed in reverse order for
 * the right table to come back.
 */
#include "support/fake_platform.h"

#include <cstring>

namespace tarvel::testing {
namespace {

FakePlatform* g_current = nullptr;

uint32_t FakeTick() { return g_current->now; }
platform::WindowHandle FakeWindow() { return reinterpret_cast<platform::WindowHandle>(0x1234); }
// Moving the clock after recording the alert imitates a box that blocks its caller: with now at
// 100000 and box_open_ms at 500, the caller next reads 100500.
void FakeBox(platform::WindowHandle, const char* text, const char* caption, uint32_t style) {
    g_current->alerts.push_back({text, caption, style});
    g_current->now += g_current->box_open_ms;
}
int32_t FakeBias() { return g_current->bias_minutes; }

FakeStorage* g_storage = nullptr;

// The path must fit together with its terminating zero, or the result is 0 and the buffer stays
// untouched. The default path has 18 characters, so a capacity of 19 returns 18 and a capacity of
// 18 returns 0.
uint32_t FakeExecutablePath(char* buffer, uint32_t capacity) {
    const std::string& path = g_storage->executable;
    if (path.empty() || path.size() + 1 > capacity) return 0;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<uint32_t>(path.size());
}

// Lookups that find nothing are recorded too, so a test can check which paths were tried and in
// what order.
const FakeFile* FindFile(const char* path) {
    g_storage->paths_used.push_back(path);
    auto found = g_storage->files.find(path);
    return found == g_storage->files.end() ? nullptr : &found->second;
}

bool FakeFileExists(const char* path) { return FindFile(path) != nullptr; }

int64_t FakeFileSize(const char* path) {
    const FakeFile* file = FindFile(path);
    if (file == nullptr || !file->readable) return -1;
    return static_cast<int64_t>(file->bytes.size());
}

// A file longer than the buffer is cut to capacity, and the result is the number of bytes copied,
// not the file's size.
int64_t FakeReadFile(const char* path, void* buffer, uint64_t capacity) {
    const FakeFile* file = FindFile(path);
    if (file == nullptr || !file->readable) return -1;
    const uint64_t size = file->bytes.size() < capacity ? file->bytes.size() : capacity;
    if (size > 0) std::memcpy(buffer, file->bytes.data(), static_cast<size_t>(size));
    return static_cast<int64_t>(size);
}

// The handle points straight at the map's entry, so a test must not erase that file while it is
// open. On failure *size is not written.
platform::FileHandle FakeOpenFile(const char* path, int64_t* size) {
    const FakeFile* file = FindFile(path);
    if (file == nullptr || !file->readable) return nullptr;
    *size = static_cast<int64_t>(file->bytes.size());
    ++g_storage->open_files;
    return const_cast<FakeFile*>(file);
}

int64_t FakeReadFileAt(platform::FileHandle handle, uint64_t offset, void* buffer, uint64_t capacity) {
    const FakeFile* file = static_cast<const FakeFile*>(handle);
    if (file->fails_reads) return -1;
    const uint64_t size = file->bytes.size();
    // Testing offset against size first keeps the unsigned subtraction from wrapping. For a
    // 40-byte file and a capacity of 16, offset 32 gives 8 bytes and offset 40 gives 0.
    const uint64_t n = offset >= size ? 0 : size - offset < capacity ? size - offset : capacity;
    if (n > 0) std::memcpy(buffer, file->bytes.data() + offset, static_cast<size_t>(n));
    g_storage->bytes_read_at += n;
    return static_cast<int64_t>(n);
}

void FakeCloseFile(platform::FileHandle) { --g_storage->open_files; }

bool FakeFileTime(const char* path, platform::CalendarTime* time) {
    const FakeFile* file = FindFile(path);
    if (file == nullptr) return false;
    *time = file->written;
    return true;
}

platform::SharedMemoryHandle FakeOpen(const char* name) {
    ++g_storage->opens;
    auto found = g_storage->objects.find(name);
    if (g_storage->open_fails || found == g_storage->objects.end()) return nullptr;
    return &found->second;
}

platform::SharedMemoryHandle FakeCreate(const char* name, uint32_t size, bool* existed) {
    ++g_storage->creates;
    *existed = false;
    if (g_storage->create_fails || size != 255) return nullptr;
    // An object that already exists keeps its bytes and is reported through *existed; only a new
    // one is zeroed.
    auto [entry, inserted] = g_storage->objects.try_emplace(name);
    if (inserted) entry->second.fill(0);
    *existed = !inserted;
    return &entry->second;
}

void* FakeMap(platform::SharedMemoryHandle handle, uint32_t size) {
    if (g_storage->map_fails || size != 255) return nullptr;
    // The mapping is the stored array itself, so writes through it show up in objects at once.
    return static_cast<std::array<uint8_t, 255>*>(handle)->data();
}

void FakeClose(platform::SharedMemoryHandle) { ++g_storage->closes; }

}  // namespace

FakeStorage::FakeStorage() {
    g_storage = this;
    platform::Platform fake = platform::ActivePlatform();
    fake.executable_path = FakeExecutablePath;
    fake.file_exists = FakeFileExists;
    fake.file_size = FakeFileSize;
    fake.read_file = FakeReadFile;
    fake.open_file = FakeOpenFile;
    fake.read_file_at = FakeReadFileAt;
    fake.close_file = FakeCloseFile;
    fake.file_local_write_time = FakeFileTime;
    fake.open_shared_memory = FakeOpen;
    fake.create_shared_memory = FakeCreate;
    fake.map_shared_memory = FakeMap;
    fake.close_shared_memory = FakeClose;
    previous_ = platform::SetActivePlatform(fake);
}

FakeStorage::~FakeStorage() {
    platform::SetActivePlatform(previous_);
    g_storage = nullptr;
}

// Records are packed without gaps: record 2 starts at byte 32 and its ddy at byte 40.
std::string BigOrderFileBytes(const std::vector<FileRecord>& records) {
    std::string bytes(records.size() * 16, '\0');
    for (size_t k = 0; k < records.size(); ++k) {
        std::memcpy(&bytes[k * 16 + 0], &records[k].time, 4);
        std::memcpy(&bytes[k * 16 + 4], &records[k].ddx, 4);
        std::memcpy(&bytes[k * 16 + 8], &records[k].ddy, 4);
        std::memcpy(&bytes[k * 16 + 12], &records[k].ddz, 4);
    }
    return bytes;
}

FakePlatform::FakePlatform() {
    g_current = this;
    platform::Platform fake = platform::ActivePlatform();
    fake.tick_count = FakeTick;
    fake.foreground_window = FakeWindow;
    fake.message_box = FakeBox;
    fake.time_zone_bias = FakeBias;
    previous_ = platform::SetActivePlatform(fake);
}

FakePlatform::~FakePlatform() {
    platform::SetActivePlatform(previous_);
    g_current = nullptr;
}

}  // namespace tarvel::testing
