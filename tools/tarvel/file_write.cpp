// WriteFileSafely, WriteTarget and RemoveStaleTemporaries (declared in output.h).
#include "errors.h"
#include "output.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace tarvel::tool {
namespace {

constexpr int kMaxLinkHops = 40;  // the kernel's own limit for a path
constexpr size_t kRandomLength = 6;
constexpr const char kRandomAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kMaxNameLength = 255;

[[noreturn]] void Fail(const std::string& path, int error) {
    throw OutputError("cannot write " + path + ": " + std::strerror(error));
}

[[noreturn]] void Fail(const std::string& path, const std::string& reason) {
    throw OutputError("cannot write " + path + ": " + reason);
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Temporaries are "NAME.tmp-" and six letters or digits, beside NAME (a
// very long NAME is cut so that the temporary's name still fits).
std::string TemporaryPrefix(const std::string& target) {
    const std::string suffix = ".tmp-";
    std::string name = NameOf(target);
    if (name.size() + suffix.size() + kRandomLength > kMaxNameLength)
        name.resize(kMaxNameLength - suffix.size() - kRandomLength);
    const std::string folder = FolderOf(target);
    return (folder == "/" ? "/" : folder + "/") + name + suffix;
}

std::string RandomLetters() {
    static std::mt19937_64 generator(std::random_device{}() ^ static_cast<uint64_t>(::getpid()));
    std::string letters;
    for (size_t k = 0; k < kRandomLength; ++k)
        letters.push_back(kRandomAlphabet[generator() % (sizeof kRandomAlphabet - 1)]);
    return letters;
}

// The file path leads to: symbolic links followed one hop at a time (a
// relative link from its own folder); a name where nothing is stays as it is.
std::string FollowLinks(const std::string& path) {
    std::string current = path;
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        std::string target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 256) + 1, '\0');
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length < 0) Fail(path, errno);
        if (static_cast<size_t>(length) >= target.size()) Fail(path, "a symbolic link changed while it was read");
        target.resize(static_cast<size_t>(length));
        if (target.empty()) Fail(path, "an empty symbolic link");
        current = target[0] == '/' ? target : FolderOf(current) + "/" + target;
    }
    Fail(path, ELOOP);
}

int WriteAll(int fd, std::string_view bytes) {
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    return 0;
}

int WriteBlocks(int fd, const OutputBlocks& blocks) {
    for (size_t k = 0;; ++k) {
        std::string_view block;
        const bool more = blocks(k, block);
        if (const int failure = WriteAll(fd, block)) return failure;
        if (!more) return 0;
    }
}

// A device, a FIFO or a socket: opened as it is, nothing created, nothing
// truncated.
void WriteInPlace(const std::string& path, const std::string& target, const OutputBlocks& blocks) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) Fail(path, errno);
    int failure = WriteBlocks(fd, blocks);
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure != 0) Fail(path, failure);
}

// Fills a temporary file and gives it its final permissions; 0 or errno.
int FillTemporary(int fd, const OutputBlocks& blocks, mode_t mode, const struct stat* replaced) {
    if (const int failure = WriteBlocks(fd, blocks)) return failure;
    // The owner first: changing it may clear the permission bits set below.
    if (replaced != nullptr && ::fchown(fd, replaced->st_uid, replaced->st_gid) != 0) {
        // Not allowed (another user's file): the writer owns the new one.
    }
    if (::fchmod(fd, mode) != 0) return errno;
    if (::fsync(fd) != 0) return errno;
    return 0;
}

// An unnamed file in the folder, given a unique name only once it is
// whole: a writer killed before that leaves nothing behind. -1 where the
// system has no such files (then an ordinary temporary is used).
int OpenUnnamed(const std::string& folder) {
#ifdef O_TMPFILE
    return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
#else
    (void)folder;
    return -1;
#endif
}

// Links the unnamed file under a fresh temporary name; "" when linking is
// not possible here.
std::string NameUnnamed(int fd, const std::string& prefix, const std::string& path) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = prefix + RandomLetters();
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return name;
        if (errno != EEXIST) return "";
    }
    Fail(path, "no free temporary name");
}

// Read once, while the process has one thread: reading the umask means
// setting it, which would race with files other threads create.
mode_t ReadUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}
const mode_t kProcessUmask = ReadUmask();
mode_t ProcessUmask() { return kProcessUmask; }

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);  // the rename survives a crash; a folder that cannot be synced still holds it
    ::close(fd);
}

// A regular file or nothing at target: a temporary beside it, renamed over it.
void ReplaceFile(const std::string& path, const std::string& target, const OutputBlocks& blocks, mode_t mode,
                 const struct stat* replaced) {
    const std::string folder = FolderOf(target);
    const std::string prefix = TemporaryPrefix(target);
    std::string temporary;
    int fd = OpenUnnamed(folder);
    if (fd >= 0) {
        int failure = FillTemporary(fd, blocks, mode, replaced);
        if (failure == 0) temporary = NameUnnamed(fd, prefix, path);
        ::close(fd);
        if (failure != 0) Fail(path, failure);
    }
    if (temporary.empty()) {
        std::string pattern = prefix + "XXXXXX";
        fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) Fail(path, errno);
        temporary = pattern;
        int failure = FillTemporary(fd, blocks, mode, replaced);  // the blocks made again from the first
        if (::close(fd) != 0 && failure == 0) failure = errno;
        if (failure != 0) {
            ::unlink(temporary.c_str());
            Fail(path, failure);
        }
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int failure = errno;
        ::unlink(temporary.c_str());
        Fail(path, failure);
    }
    SyncFolder(folder);
}

}  // namespace

void WriteFileSafely(const std::string& path, std::string_view bytes) {
    WriteFileSafely(path, [bytes](size_t, std::string_view& block) {
        block = bytes;
        return false;
    });
}

void WriteOutputBlocks(const std::string& path, const OutputBlocks& blocks) {
    WriteFileSafely(path.empty() ? "-" : path, blocks);
}

void WriteFileSafely(const std::string& path, const OutputBlocks& blocks) {
    if (path == "-") {
        for (size_t k = 0;; ++k) {
            std::string_view block;
            const bool more = blocks(k, block);
            if (std::fwrite(block.data(), 1, block.size(), stdout) != block.size())
                throw OutputError("cannot write to standard output: " + std::string(std::strerror(errno)));
            if (!more) break;
        }
        if (std::fflush(stdout) != 0)
            throw OutputError("cannot write to standard output: " + std::string(std::strerror(errno)));
        return;
    }
    if (path.empty()) Fail("''", "an empty file name");
    const std::string target = FollowLinks(path);
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0) {
        if (errno != ENOENT) Fail(path, errno);
        ReplaceFile(path, target, blocks, 0666 & ~ProcessUmask(), nullptr);
    } else if (S_ISREG(info.st_mode)) {
        ReplaceFile(path, target, blocks, info.st_mode & 0777, &info);
    } else if (S_ISDIR(info.st_mode)) {
        Fail(path, "a folder is there: give a file name");
    } else {
        WriteInPlace(path, target, blocks);
    }
}

std::string WriteTarget(const std::string& path) { return FollowLinks(path); }

void RemoveStaleTemporaries(const std::string& path) {
    const std::string prefix = TemporaryPrefix(FollowLinks(path));
    const std::string folder = FolderOf(prefix);
    const std::string name_prefix = NameOf(prefix);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() != name_prefix.size() + kRandomLength || name.compare(0, name_prefix.size(), name_prefix) != 0)
            continue;
        if (name.find_first_not_of(kRandomAlphabet, name_prefix.size()) != std::string::npos) continue;
        ::unlinkat(::dirfd(dir), name.c_str(), 0);  // a link is removed, never followed
    }
    ::closedir(dir);
}

}  // namespace tarvel::tool
