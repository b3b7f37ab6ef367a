#include "help_footer.h"

namespace tarvel::tool {

const char* const kExitDone = "0 done, 1 output could not be written, 2 bad input or usage.";
const char* const kExitChainRefused =
    "0 done, 1 output could not be written, 2 bad input or usage,\n"
    "4 an export refused the series (the reason is on standard error).";

std::string HelpFooter(const std::string& notes, const std::vector<HelpExample>& examples,
                       const std::string& exit_statuses) {
    std::string text = notes.empty() ? std::string() : notes + "\n\n";
    text += "Examples:\n";
    for (const HelpExample& example : examples) {
        text += std::string("  ") + example.command + "\n";
        if (*example.what) text += std::string("      ") + example.what + "\n";
    }
    // The statuses' own lines are indented under the heading.
    text += "\nExit status:\n  ";
    for (char c : exit_statuses) {
        text += c;
        if (c == '\n') text += "  ";
    }
    return text;
}

}  // namespace tarvel::tool
