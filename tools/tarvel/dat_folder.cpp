#include "dat.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace tarvel::tool {
namespace {

std::string PosixName(const std::string& name) {
    if (name.empty() || name.size() > 250 || name.find('/') != std::string::npos)
        throw DatError("--shm-name: expected a name of 1..250 characters without '/'", kExitBadInput);
    return "/" + name;
}

// Creates the object with this folder; false when it exists already (it
// is then left as it is).
bool PublishFolder(const std::string& name, const std::string& folder) {
    const std::string posix_name = PosixName(name);
    const int fd = shm_open(posix_name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        if (errno == EEXIST) return false;
        throw DatError("cannot create the shared object '" + name + "': " + std::strerror(errno), kExitFailure);
    }
    void* view = MAP_FAILED;
    if (fchmod(fd, 0600) == 0 && ftruncate(fd, static_cast<off_t>(kDatMappingSize)) == 0)
        view = mmap(nullptr, kDatMappingSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (view == MAP_FAILED) {
        shm_unlink(posix_name.c_str());
        throw DatError("cannot set up the shared object '" + name + "'", kExitFailure);
    }
    auto* bytes = static_cast<unsigned char*>(view);
    bytes[0] = static_cast<unsigned char>(folder.size());
    std::memcpy(bytes + 1, folder.data(), folder.size());
    munmap(view, kDatMappingSize);
    return true;
}

// The library's own rule: the code names a file inside the folder.
void CheckCode(const std::string& code) {
    if (code.empty() || code.size() > kDatMaxCodeLength)
        throw DatError("CODE: expected 1.." + std::to_string(kDatMaxCodeLength) + " characters", kExitBadInput);
    if (!tarvel::embed::CodeStaysInFolder(code.c_str()))
        throw DatError("CODE: '" + code +
                           "' would leave the data folder or name a device (no '/', '\\', ':', '..', CON, NUL, "
                           "COM1 ...)",
                       kExitBadInput);
}

// --data-folder, else the published folder; never created here.
std::string DataFolder(const std::string& dir, const std::string& shm_name) {
    std::string folder;
    if (!dir.empty()) {
        folder = dir.back() == '/' ? dir : dir + "/";
    } else {
        std::optional<std::string> published = PublishedFolder(shm_name);
        if (!published)
            throw DatError("no data folder is published: pass --data-folder DIR, or publish one with "
                           "'tarvel dat folder DIR'",
                           kExitBadInput);
        folder = *published;
    }
    std::error_code ec;
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec))
        throw DatError("the data folder " + folder + " does not exist: create it first (tarvel creates no folder "
                       "on its own)",
                       kExitBadInput);
    return folder;
}

}  // namespace

// The object is only ever read here, with the library's own reading of it.
std::optional<std::string> PublishedFolder(const std::string& name) {
    PosixName(name);  // the same check of the name as for publishing
    return tarvel::embed::PublishedDataFolder(name.c_str());
}

std::string DataFilePath(const std::string& dir, const std::string& shm_name, const std::string& code) {
    CheckCode(code);
    return DataFolder(dir, shm_name) + code + ".dat";
}

int RunFolder(const std::string& folder_argument, bool unpublish, const std::string& shm_name) {
    if (unpublish) {
        if (shm_unlink(PosixName(shm_name).c_str()) != 0)
            throw DatError(errno == ENOENT ? "no data folder is published" : std::string(std::strerror(errno)),
                           errno == ENOENT ? kExitBadInput : kExitFailure);
        std::printf("unpublished\n");
        return 0;
    }
    std::optional<std::string> published = PublishedFolder(shm_name);
    if (folder_argument.empty()) {
        if (!published)
            throw DatError("no data folder is published: 'tarvel dat folder DIR' publishes one", kExitBadInput);
        std::printf("%s\n", published->c_str());
        return 0;
    }
    std::string folder = std::filesystem::absolute(folder_argument).lexically_normal().string();
    if (folder.empty() || folder.back() != '/') folder += '/';
    if (folder.size() > kDatMaxFolderLength)
        throw DatError("PATH: " + std::to_string(folder.size()) + " characters, at most " +
                           std::to_string(kDatMaxFolderLength) + " fit",
                       kExitBadInput);
    if (!published) {
        std::error_code error;
        if (!std::filesystem::is_directory(folder, error)) {
            std::filesystem::create_directories(folder, error);
            if (error) throw DatError(folder + ": cannot create folder: " + error.message(), kExitFailure);
        }
        if (PublishFolder(shm_name, folder)) {
            std::printf("%s\n", folder.c_str());
            return 0;
        }
        published = PublishedFolder(shm_name);  // another process was quicker
        if (!published) throw DatError("the shared object vanished while it was being created", kExitFailure);
    }
    // Whoever created the object decided the folder: it is never rewritten.
    std::printf("%s\n", published->c_str());
    if (*published == folder) return 0;
    throw DatError("a data folder is already published (" + *published +
                       ") and was left unchanged: 'tarvel dat folder --unpublish' removes it first",
                   kExitBadInput);
}

}  // namespace tarvel::tool
