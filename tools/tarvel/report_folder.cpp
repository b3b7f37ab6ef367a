#include "report_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "errors.h"

namespace tarvel::tool {

const char* const kReportMarkFile = ".tarvel-report";

namespace {

namespace fs = std::filesystem;

constexpr const char* kBuildInfix = ".tarvel-build-";
// Room for the infix and the random part within a file name's 255 bytes.
constexpr size_t kBuildNameKeep = 200;

std::string ErrnoText(int error) { return std::strerror(error); }

[[noreturn]] void Refuse(const std::string& what) { throw OutputError("--report: " + what); }

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

bool IsBuildName(const std::string& name) {
    return name.size() > 1 && name[0] == '.' && name.find(kBuildInfix) != std::string::npos;
}

// The names in a folder opened relative to parent_fd (never through a
// link); false when it cannot be read.
bool ListFolder(int parent_fd, const std::string& name, std::vector<std::string>& names) {
    const int fd = ::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return false;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string entry_name = entry->d_name;
        if (entry_name != "." && entry_name != "..") names.push_back(entry_name);
    }
    ::closedir(dir);
    return true;
}

// Whether the folder is one the tool may replace: it holds the mark, or
// only what reports held before they had one (index.html, charts/ and the
// index's temporary files a killed run left), or nothing. Otherwise
// `foreign` is the first name that keeps it.
bool HoldsOnlyAReport(int parent_fd, const std::string& name, std::string& foreign) {
    std::vector<std::string> names;
    if (!ListFolder(parent_fd, name, names)) {
        foreign = "(it cannot be read)";
        return false;
    }
    for (const std::string& entry : names)
        if (entry == kReportMarkFile) return true;
    for (const std::string& entry : names) {
        if (entry != "index.html" && entry != "charts" && entry.rfind("index.html.tmp.", 0) != 0) {
            foreign = entry;
            return false;
        }
    }
    return true;
}

const char* KindOf(mode_t mode) {
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a folder";
}

// Why the target may not be replaced; empty when it may (or is missing,
// then `missing` is set).
std::string TargetProblem(int parent_fd, const std::string& name, const std::string& shown, bool& missing) {
    missing = false;
    struct stat st {};
    if (::fstatat(parent_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            missing = true;
            return {};
        }
        return "cannot look at " + shown + ": " + ErrnoText(errno);
    }
    if (S_ISLNK(st.st_mode))
        return shown + " is a symbolic link, which a report never replaces or follows: give the folder itself or a "
                       "new name";
    if (!S_ISDIR(st.st_mode)) return shown + " is " + KindOf(st.st_mode) + ", not a report folder: give a new name";
    std::string foreign;
    if (!HoldsOnlyAReport(parent_fd, name, foreign))
        return shown + " holds " + foreign + ", which a screen report does not: give a new or empty folder, or one "
                       "a screen wrote";
    return {};
}

struct TargetPath {
    std::string absolute, parent, name;
};

TargetPath SplitTarget(const std::string& dir) {
    std::error_code ec;
    fs::path path = fs::absolute(fs::path(dir), ec).lexically_normal();
    if (ec) Refuse("cannot resolve " + dir + ": " + ec.message());
    if (!path.has_filename()) path = path.parent_path();
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == ".." || path == path.root_path())
        Refuse("give the report folder by its name, not '" + dir + "'");
    return {path.string(), path.parent_path().string(), name};
}

int OpenParent(const std::string& parent) {
    const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) Refuse("cannot open the folder " + parent + ": " + ErrnoText(errno));
    return fd;
}

// Removes what killed runs left beside the target: build folders whose
// lock nobody holds (a live builder holds its own).
void RemoveAbandonedBuilds(int parent_fd, const std::string& parent) {
    std::vector<std::string> names;
    if (!ListFolder(parent_fd, ".", names)) return;
    for (const std::string& name : names) {
        if (!IsBuildName(name)) continue;
        const int fd = ::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        std::string foreign;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && HoldsOnlyAReport(parent_fd, name, foreign)) {
            std::error_code ec;
            fs::remove_all(fs::path(parent) / name, ec);  // removes links, never what they point to
        }
        ::close(fd);
    }
}

std::string RandomSuffix() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char text[17];
    std::snprintf(text, sizeof text, "%012llx", static_cast<unsigned long long>(random() & 0xffffffffffffULL));
    return text;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

void CheckReportTarget(const std::string& dir) {
    const TargetPath target = SplitTarget(dir);
    const int parent_fd = ::open(target.parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent_fd < 0) return;  // Begin makes it, or says why it cannot
    bool missing = false;
    const std::string problem = TargetProblem(parent_fd, target.name, dir, missing);
    ::close(parent_fd);
    if (!problem.empty()) Refuse(problem);
}

ReportFolder BeginReportFolder(const std::string& dir) {
    ReportFolder folder;
    const TargetPath target = SplitTarget(dir);
    folder.target = target.absolute;
    folder.parent = target.parent;
    folder.name = target.name;
    std::error_code ec;
    fs::create_directories(folder.parent, ec);
    if (ec || !fs::is_directory(folder.parent))
        Refuse("cannot make the folder " + folder.parent + ": " + (ec ? ec.message() : "a file is in the way"));
    folder.parent_fd = OpenParent(folder.parent);
    try {
        bool missing = false;
        const std::string problem = TargetProblem(folder.parent_fd, folder.name, dir, missing);
        if (!problem.empty()) Refuse(problem);
        RemoveAbandonedBuilds(folder.parent_fd, folder.parent);
        std::string stem(1, '.');
        stem.append(folder.name, 0, kBuildNameKeep).append(kBuildInfix);
        for (int attempt = 0; attempt < 100 && folder.build_fd < 0; ++attempt) {
            const std::string name = stem + RandomSuffix();
            if (::mkdirat(folder.parent_fd, name.c_str(), 0777) != 0) {
                if (errno == EEXIST) continue;
                Refuse("cannot make a folder in " + folder.parent + ": " + ErrnoText(errno));
            }
            const int fd = ::openat(folder.parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) continue;
            // Another run's clean-up may have taken the new, still unlocked
            // folder for a killed run's: then it is (being) removed; take another.
            // Where the file system has no such locks, build unlocked (no
            // run then removes another's folder, killed or not).
            const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
            struct stat held {}, named {};
            if (taken || ::fstat(fd, &held) != 0 || held.st_nlink == 0 ||
                ::fstatat(folder.parent_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(held, named)) {
                ::close(fd);
                continue;
            }
            folder.build_fd = fd;
            folder.build_name = name;
        }
        if (folder.build_fd < 0) Refuse("cannot make a folder in " + folder.parent);
        folder.build_path = folder.parent + "/" + folder.build_name;
        WriteNewReportFile(folder.build_path + "/" + kReportMarkFile, "tarvel screen report\n");
    } catch (...) {
        AbandonReportFolder(folder);
        throw;
    }
    return folder;
}

void CommitReportFolder(ReportFolder& folder) {
    try {
        for (int attempt = 0; attempt < 3; ++attempt) {
            bool missing = false;
            const std::string problem = TargetProblem(folder.parent_fd, folder.name, folder.target, missing);
            if (!problem.empty()) Refuse(problem);
            const char* build = folder.build_name.c_str();
            const char* name = folder.name.c_str();
            if (missing) {
                if (::renameat2(folder.parent_fd, build, folder.parent_fd, name, RENAME_NOREPLACE) == 0) break;
                if (errno == EEXIST) continue;  // made meanwhile: look at it again
                if (errno != EINVAL) Refuse("cannot move the new report to " + folder.target + ": " + ErrnoText(errno));
                // A file system without RENAME_NOREPLACE: a plain rename only
                // ever replaces an empty folder.
                if (::renameat(folder.parent_fd, build, folder.parent_fd, name) == 0) break;
                Refuse("cannot move the new report to " + folder.target + ": " + ErrnoText(errno));
            }
            if (::renameat2(folder.parent_fd, build, folder.parent_fd, name, RENAME_EXCHANGE) != 0) {
                if (errno == ENOENT) continue;  // removed meanwhile
                Refuse("cannot swap the new report in for " + folder.target + ": " + ErrnoText(errno) +
                       (errno == EINVAL ? " (this file system cannot exchange two names at once)" : ""));
            }
            // The build name now holds the old report; it must still be one
            // (nothing planted between the check and the swap), else swap back.
            std::string foreign;
            struct stat old {};
            if (::fstatat(folder.parent_fd, build, &old, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(old.st_mode) ||
                !HoldsOnlyAReport(folder.parent_fd, folder.build_name, foreign)) {
                // Whatever the build name holds when this fails is not ours to remove.
                if (::renameat2(folder.parent_fd, build, folder.parent_fd, name, RENAME_EXCHANGE) != 0)
                    folder.build_name.clear();
                Refuse(folder.target + " changed while the report was written; it was left as it was");
            }
            break;
        }
    } catch (...) {
        AbandonReportFolder(folder);
        throw;
    }
    // The old report (or nothing, when there was none) is under the build
    // name; a kill from here on leaves it for the next run to remove.
    std::error_code ec;
    fs::remove_all(fs::path(folder.parent) / folder.build_name, ec);
    CloseFd(folder.build_fd);
    CloseFd(folder.parent_fd);
}

void AbandonReportFolder(ReportFolder& folder) {
    if (folder.build_fd >= 0 && !folder.build_name.empty()) {
        std::error_code ec;
        fs::remove_all(fs::path(folder.parent) / folder.build_name, ec);
    }
    CloseFd(folder.build_fd);
    CloseFd(folder.parent_fd);
}

void WriteReportFolder(const std::string& dir, const std::function<void(const std::string& build_path)>& write) {
    ReportFolder folder = BeginReportFolder(dir);
    try {
        write(folder.build_path);
    } catch (...) {
        AbandonReportFolder(folder);
        throw;
    }
    CommitReportFolder(folder);
}

void WriteNewReportFile(const std::string& path, const std::string& content) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) throw OutputError("--report: cannot write " + path + ": " + ErrnoText(errno));
    const char* data = content.data();
    size_t left = content.size();
    int failure = 0;
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            failure = errno;
            break;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure != 0) throw OutputError("--report: cannot write " + path + ": " + ErrnoText(failure));
}

std::string ChartStem(const std::string& code, std::set<std::string>& used) {
    std::string stem;
    for (char c : code) stem.push_back(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_');
    if (stem.empty()) stem.push_back('_');  // not = "_": GCC 12 gives a false -Wrestrict there
    std::string unique = stem;
    for (int k = 2; !used.insert(unique).second; ++k) unique = stem + "-" + std::to_string(k);
    return unique;
}

std::string ShellWord(const std::string& word) {
    static const std::string kPlain = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_@%+=:,./-";
    if (!word.empty() && word.find_first_not_of(kPlain) == std::string::npos) return word;
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace tarvel::tool
