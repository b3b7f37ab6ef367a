/*
 * Sends the library's message boxes to standard error as one-line warnings, led by the context
 * string of the thread that raised them.
 */
#include "alerts.h"

#include <cstdio>

#include "platform/alert_texts.h"
#include "platform/platform.h"

namespace tarvel::tool {
namespace {

thread_local std::string t_context;

void PrintAlert(platform::WindowHandle, const char* text, const char*, uint32_t) {
    if (t_context.empty())
        std::fprintf(stderr, "tarvel: library warning: %s\n", AlertTextAsUtf8(text));
    else
        std::fprintf(stderr, "%s: library warning: %s\n", t_context.c_str(), AlertTextAsUtf8(text));
}

}  // namespace

void InstallAlertPrinter() {
    // Starts from a copy of the active table, so every hook but the message box stays as it was.
    platform::Platform table = platform::ActivePlatform();
    table.message_box = PrintAlert;
    platform::SetActivePlatform(table);
}

void SetAlertContext(const std::string& file) { t_context = file; }

}  // namespace tarvel::tool
