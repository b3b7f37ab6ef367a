// Stands in for the library's refusal reasons until they are recorded at
// the refusal sites: no reason, so the tool falls back to the status.
#include "last_refusal.h"

namespace tarvel {

std::string_view LastRefusal(const LibraryState&) { return {}; }

}  // namespace tarvel
