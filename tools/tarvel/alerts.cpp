/*
 * Passes each warning the embedded library raises to standard error as one line, put into the
 * tool's words and prefixed with the file the calling thread last named, or with the tool's own
 * name while none is set.
 */
#include "alerts.h"

#include <cstdio>
#include <cstring>

#include "tarvel/embed.hpp"

namespace tarvel::tool {
namespace {

// One copy per thread, so workers busy with different files cannot overwrite each other's prefix.
thread_local std::string t_context;

// What each of the library's warning texts (here in UTF-8) means, in the
// tool's language; the host still gets the texts themselves.
struct AlertMeaning {
    const char* text;
    const char* meaning;
};
constexpr AlertMeaning kAlertMeanings[] = {
    {"时间设置错误", "a clock time in a parameter lies outside 931..1130 and 1301..1500; measured from the first bar"},
    {"获取大盘数据失败", "no market index series (pass --index FILE)"},
    {"数据大于2000组,请适量减小", "more than 2000 bars; pass fewer"},
    {"选股数据量不能大于5000", "more than 5000 bars; pass fewer"},
    {"不能创建内存映射文件", "the shared object of the big-order data folder cannot be created"},
    {"Can not View Memory Map", "the shared object of the big-order data folder cannot be mapped"},
};

}  // namespace

// Matches whole strings byte for byte; a text not in the table comes back as the caller's own
// pointer, which lives no longer than the argument did.
const char* AlertMeaningOf(const char* text) {
    for (const AlertMeaning& m : kAlertMeanings)
        if (std::strcmp(m.text, text) == 0) return m.meaning;
    return text;
}

namespace {

void PrintAlert(const char* text) {
    if (t_context.empty())
        std::fprintf(stderr, "tarvel: library warning: %s\n", AlertMeaningOf(text));
    else
        std::fprintf(stderr, "%s: library warning: %s\n", t_context.c_str(), AlertMeaningOf(text));
}

}  // namespace

void InstallAlertPrinter() {
    embed::SendAlertsTo(PrintAlert);
}

void SetAlertContext(const std::string& file) { t_context = file; }

}  // namespace tarvel::tool
