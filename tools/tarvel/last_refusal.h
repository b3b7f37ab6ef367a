// The library's reason for the last refused call (one English line, empty
// when it was served), recorded where the export refused.
#pragma once

#include <string_view>

namespace tarvel {

struct LibraryState;

std::string_view LastRefusal(const LibraryState& state);

}  // namespace tarvel
