// Warnings the library raises while the tool runs: one line on standard
// error naming the file being worked on, instead of the bare box text.
#pragma once

#include <cstdint>
#include <string>

namespace tarvel::tool {

// Routes the library's warning box to PrintAlert. Call once, before any
// worker thread starts.
void InstallAlertPrinter();

// The English meaning of one of the library's warning texts (as UTF-8);
// any other text as it is.
const char* AlertMeaningOf(const char* text);

// The file the calling thread is working on, named in its warnings.
void SetAlertContext(const std::string& file);

}  // namespace tarvel::tool
