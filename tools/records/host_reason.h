// Refusal reasons as the user of a host reads them. The library names the
// record fields a call lacked (Param1Start, Param4 ...); the tool and the
// Python package fill those fields from their own options and keywords, so
// their users are told the option or the keyword instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvel::tool {

enum class Host { kTool, kPython };

// The reason with each phrase about a record field the host fills put in
// the host's words; when the series (bars) is longer than the export takes
// (max_bars), the trim that makes it fit is named too.
std::string HostReason(std::string_view reason, Host host, int32_t max_bars, size_t bars);

}  // namespace tarvel::tool
