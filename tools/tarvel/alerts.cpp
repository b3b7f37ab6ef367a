#include "alerts.h"

#include <cstdio>
#include <cstring>

#include "platform/alert_texts.h"
#include "platform/platform.h"

namespace tarvel::tool {
namespace {

thread_local std::string t_context;

// What each of the library's warning texts means, in the tool's language;
// the host still gets the texts themselves.
struct AlertMeaning {
    const char* text;
    const char* meaning;
};
constexpr AlertMeaning kAlertMeanings[] = {
    {kTextBadTimeOfDay, "a clock time in a parameter lies outside 931..1130 and 1301..1500; measured from the first bar"},
    {kTextNoMarketData, "no market index series (pass --index FILE)"},
    {kTextOver2000Bars, "more than 2000 bars; pass fewer"},
    {kTextOver5000Bars, "more than 5000 bars; pass fewer"},
    {kTextCannotCreateMapping, "the shared object of the big-order data folder cannot be created"},
    {kTextCannotViewMapping, "the shared object of the big-order data folder cannot be mapped"},
};

}  // namespace

const char* AlertMeaningOf(const char* text) {
    for (const AlertMeaning& m : kAlertMeanings)
        if (std::strcmp(m.text, text) == 0) return m.meaning;
    return AlertTextAsUtf8(text);
}

namespace {

void PrintAlert(platform::WindowHandle, const char* text, const char*, uint32_t) {
    if (t_context.empty())
        std::fprintf(stderr, "tarvel: library warning: %s\n", AlertMeaningOf(text));
    else
        std::fprintf(stderr, "%s: library warning: %s\n", t_context.c_str(), AlertMeaningOf(text));
}

}  // namespace

void InstallAlertPrinter() {
    platform::Platform table = platform::ActivePlatform();
    table.message_box = PrintAlert;
    platform::SetActivePlatform(table);
}

void SetAlertContext(const std::string& file) { t_context = file; }

}  // namespace tarvel::tool
