// Scratch resources for tests that use the real POSIX platform: temporary
// folders, shared-memory objects of their own name, and child processes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace tarvel::testing {

// A fresh folder under /tmp, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }  // ends with '/'

private:
    std::string path_;
};

// A shared-memory object name no other test uses; the object is unlinked
// at the end, whoever created it.
class ScratchObjectName {
public:
    ScratchObjectName();
    ~ScratchObjectName();
    ScratchObjectName(const ScratchObjectName&) = delete;
    ScratchObjectName& operator=(const ScratchObjectName&) = delete;
    const char* c_str() const { return name_.c_str(); }
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

// Creates the object with these bytes (size 255), as a collector would.
void CreateObject(const std::string& name, const std::array<uint8_t, 255>& bytes, uint32_t size = 255);

// The object's 255 bytes; fails the test when it cannot be read.
std::array<uint8_t, 255> ReadObject(const std::string& name);

// The object's permission bits and size; false when it does not exist.
bool ObjectModeAndSize(const std::string& name, uint32_t& mode, int64_t& size);

// A 255-byte layout: length byte, folder, zeros.
std::array<uint8_t, 255> FolderBytes(const std::string& folder);

// The folder text an object holds.
std::string FolderOf(const std::array<uint8_t, 255>& bytes);

// The folder of this test program's executable, with its closing '/'.
std::string ExecutableFolder();

void WriteWholeFile(const std::string& path, const std::string& bytes);

// Runs body in a forked child process and returns its exit status (what
// body returned), or -1 when the child did not exit normally.
int RunInChildProcess(const std::function<int()>& body);

}  // namespace tarvel::testing
