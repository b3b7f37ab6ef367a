// The end of every command's --help, in one layout: notes, examples, exit
// statuses.
#pragma once

#include <string>
#include <vector>

namespace tarvel::tool {

struct HelpExample {
    const char* command;
    const char* what;  // may be empty
};

// Notes (may be empty), then "Examples:" with one command a line (and what
// it does below it), then "Exit status:" with the statuses the command can
// end with.
std::string HelpFooter(const std::string& notes, const std::vector<HelpExample>& examples,
                       const std::string& exit_statuses);

// Exit statuses of the help footers.
extern const char* const kExitDone;          // 0, 1, 2
extern const char* const kExitChainRefused;  // 0, 1, 2, 4

}  // namespace tarvel::tool
