// Warnings the library raises while the tool runs: one line on standard
// error naming the file being worked on, instead of the bare box text.
#pragma once

#include <cstdint>
#include <string>

namespace tarvel::tool {

// Makes the library see the tool as its host: warnings go to PrintAlert, and
// the zone the screens look clock times up in is the one given by --tz
// (bias in minutes, UTC = local + bias) instead of the machine's. Call once,
// before any worker thread starts.
void InstallToolPlatform(int32_t bias_minutes);

// The file the calling thread is working on, named in its warnings.
void SetAlertContext(const std::string& file);

}  // namespace tarvel::tool
