/*
 * Gives tests real operating-system resources and reports failures through gtest checks. Object
 * names are kept without a leading slash, which is added at each shared-memory call. A name is
 * reserved first, an object is then created under it, and its bytes, mode and size are read back
 * through fresh descriptors.
 */
#include "support/posix_scratch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace tarvel::testing {

TempFolder::TempFolder() {
    char pattern[] = "/tmp/tarvel_test_XXXXXX";
    const char* made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    path_ = std::string(made != nullptr ? made : "/tmp") + "/";
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

ScratchObjectName::ScratchObjectName() {
    static std::atomic<int> counter{0};
    // The process id separates programs running at once, the counter separates names within one
    // process.
    name_ = "tarvel_test_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    // A leftover from an earlier process with the same id would make the O_EXCL open in
    // CreateObject fail.
    shm_unlink(("/" + name_).c_str());
}

ScratchObjectName::~ScratchObjectName() { shm_unlink(("/" + name_).c_str()); }

void CreateObject(const std::string& name, const std::array<uint8_t, 255>& bytes, uint32_t size) {
    const int fd = shm_open(("/" + name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(ftruncate(fd, size), 0);
    // At most the array is written: size 300 stores 255 bytes and leaves the 45 zeros from
    // ftruncate, size 10 stores the first 10.
    const size_t count = size < bytes.size() ? size : bytes.size();
    ASSERT_EQ(pwrite(fd, bytes.data(), count, 0), static_cast<ssize_t>(count));
    close(fd);
}

std::array<uint8_t, 255> ReadObject(const std::string& name) {
    std::array<uint8_t, 255> bytes{};
    const int fd = shm_open(("/" + name).c_str(), O_RDONLY, 0);
    EXPECT_GE(fd, 0) << name << ": " << std::strerror(errno);
    if (fd < 0) return bytes;
    EXPECT_EQ(pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    close(fd);
    return bytes;
}

bool ObjectModeAndSize(const std::string& name, uint32_t& mode, int64_t& size) {
    const int fd = shm_open(("/" + name).c_str(), O_RDONLY, 0);
    if (fd < 0) return false;
    struct stat info {};
    const bool ok = fstat(fd, &info) == 0;
    close(fd);
    // If fstat fails, both outputs become zero; if the open failed, they keep the caller's values.
    mode = static_cast<uint32_t>(info.st_mode & 07777);
    size = static_cast<int64_t>(info.st_size);
    return ok;
}

std::array<uint8_t, 255> FolderBytes(const std::string& folder) {
    std::array<uint8_t, 255> bytes{};
    bytes[0] = static_cast<uint8_t>(folder.size());
    std::memcpy(bytes.data() + 1, folder.data(), folder.size() < 254 ? folder.size() : 254);
    return bytes;
}

std::string FolderOf(const std::array<uint8_t, 255>& bytes) {
    // Only 254 bytes follow the length byte, so a length of 255 is cut to 254.
    return std::string(reinterpret_cast<const char*>(bytes.data() + 1), bytes[0] < 254 ? bytes[0] : 254);
}

std::string ExecutableFolder() {
    char path[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    EXPECT_GT(length, 0);
    std::string text(path, length > 0 ? static_cast<size_t>(length) : 0);
    // "/a/b/test" gives "/a/b/"; without a slash, npos + 1 wraps to 0 and the result is empty.
    return text.substr(0, text.rfind('/') + 1);
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

int RunInChildProcess(const std::function<int()>& body) {
    // Output still buffered at the fork would be printed by both processes.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        // Stays the exit status when body throws.
        int status = 99;
        try {
            status = body();
        } catch (...) {
        }
        std::fflush(nullptr);
        // Skips the exit handlers and static destructors inherited from the parent.
        _exit(status);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace tarvel::testing
