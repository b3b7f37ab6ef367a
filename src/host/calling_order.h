// Checks a chain of exports (called in this order on one series with one
// library state) against the calling order of the two structure engines,
// before any of it runs.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvel {

// "" when every call of the chain finds what it needs; otherwise one line on
// the first that does not, such as "bi needs kxian earlier in the chain
// (kxian loads the bars)", or on a name that is no export.
std::string CheckChain(std::span<const std::string_view> chain);

// One line for every call that does not find what it needs, in chain order.
std::vector<std::string> CallingOrderProblems(std::span<const std::string_view> chain);

}  // namespace tarvel
