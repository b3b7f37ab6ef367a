// A platform for tests: a clock the test moves by hand and a warning box
// that records what it was asked to show instead of opening.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tarvel::testing {

struct RecordedAlert {
    std::string text;     // code page 936 bytes
    std::string caption;  // code page 936 bytes
    uint32_t style;
};

// Installs itself for its lifetime and restores the previous platform after.
// Only one may be alive at a time.
class FakePlatform {
public:
    FakePlatform();
    ~FakePlatform();
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    uint32_t now = 100000;         // the tick counter
    uint32_t box_open_ms = 0;      // how long each box stays open
    int32_t bias_minutes = -480;   // UTC+8
    std::vector<RecordedAlert> alerts;

private:
    platform::Platform previous_;
};

struct FakeFile {
    std::string bytes;
    platform::CalendarTime written{2024, 3, 15, 9, 30, 5};  // local last-write time
    bool readable = true;  // false: exists, but opening it fails
    bool fails_reads = false;  // opens, but every windowed read fails
};

// Files, the executable's path and shared-memory objects held in memory:
// installs itself over the active platform (on top of a FakePlatform, or
// alone) for its lifetime. Only one may be alive at a time; destroy it
// before a FakePlatform made before it.
class FakeStorage {
public:
    FakeStorage();
    ~FakeStorage();
    FakeStorage(const FakeStorage&) = delete;
    FakeStorage& operator=(const FakeStorage&) = delete;

    std::string executable = "/opt/host/bin/host";  // empty: the path is unknown
    std::map<std::string, FakeFile> files;          // by full path
    std::map<std::string, std::array<uint8_t, 255>> objects;  // existing objects by name

    bool open_fails = false;    // existing objects cannot be opened
    bool create_fails = false;  // no object can be created
    bool map_fails = false;     // no object can be mapped

    int opens = 0;    // open attempts
    int creates = 0;  // create attempts
    int closes = 0;
    std::vector<std::string> paths_used;  // every path the library looked at
    int open_files = 0;          // files opened for windowed reads and not closed yet
    uint64_t bytes_read_at = 0;  // bytes the windowed reads returned

private:
    platform::Platform previous_;
};

// One record of a big-order file.
struct FileRecord {
    int32_t time;  // local clock seconds
    float ddx, ddy, ddz;
};

// The bytes of a big-order file: 16 little-endian bytes per record.
std::string BigOrderFileBytes(const std::vector<FileRecord>& records);

}  // namespace tarvel::testing
