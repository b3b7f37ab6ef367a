// A platform for tests: a clock the test moves by hand and a warning box
// that records what it was asked to show instead of opening.
#pragma once

#include <cstdint>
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

}  // namespace tarvel::testing
