/*
 * Rewords a refusal reason in two steps: fixed phrases from a table are swapped for the chosen
 * host's wording, then advice on trimming the series is put in that host's option syntax. Advice
 * already in the reason takes precedence over advice worked out from the bar count.
 */
#include "host_reason.h"

#include <cctype>

namespace tarvel::tool {
namespace {

struct FieldPhrase {
    std::string_view library, tool, python;
};

// What the library says about a record field, and what the host's user
// changes instead.
constexpr FieldPhrase kFieldPhrases[] = {
    {"pass the index closes in Param1 with Param1Start 0", "pass the index bars with --index FILE",
     "pass the index bars with index= (a DataFrame or a bars file)"},
    {"mark where each section of zones begins",
     "mark where each section of zones begins (--param1 zg=section:1: one section from the first bar)",
     "mark where each section of zones begins (param1={'zg': 'section:1'}: one section from the first bar)"},
    {"Param4 is null: pass ", "no --param4: pass ", "no param4=: pass "},
    {"Param2's ", "--param2's ", "param2's "},
    {"Param3's ", "--param3's ", "param3's "},
    {"Param4's ", "--param4's ", "param4's "},
};

std::string Trim(Host host, std::string_view count) {
    const std::string n(count);
    return (host == Host::kTool ? "--newest " : "newest=") + n + " keeps the newest " + n + " bars";
}

// The search resumes after the inserted text, because a replacement may contain the phrase it
// replaces (the zones entry does) and would otherwise match forever.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

std::string HostReason(std::string_view reason, Host host, int32_t max_bars, size_t bars) {
    std::string text(reason);
    // An empty reason stays empty, even when bars exceeds max_bars.
    if (text.empty()) return text;
    for (const FieldPhrase& phrase : kFieldPhrases)
        ReplaceAll(text, phrase.library, host == Host::kTool ? phrase.tool : phrase.python);
    // "(keep the newest N)": the structure records' own advice, made an option.
    constexpr std::string_view kKeep = "(keep the newest ";
    if (const size_t at = text.find(kKeep); at != std::string::npos) {
        size_t end = at + kKeep.size();
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        // Needs at least one digit and a closing parenthesis; otherwise the text stays and the
        // max_bars check below still runs. For kTool "(keep the newest 500)" becomes "(--newest
        // 500 keeps the newest 500 bars)".
        if (end < text.size() && text[end] == ')' && end > at + kKeep.size()) {
            const std::string count = text.substr(at + kKeep.size(), end - at - kKeep.size());
            std::string trim = "(";
            trim += Trim(host, count);
            trim += ')';
            text.replace(at, end + 1 - at, trim);
            // Returning here keeps a second trim from being appended.
            return text;
        }
    }
    // A negative max_bars adds no advice, nor does a series of exactly max_bars bars.
    if (max_bars >= 0 && bars > static_cast<size_t>(max_bars))
        text += " (" + Trim(host, std::to_string(max_bars)) + ")";
    return text;
}

}  // namespace tarvel::tool
