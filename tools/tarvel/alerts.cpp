#include "alerts.h"

#include <cstdio>

#include "tarvel/embed.hpp"

namespace tarvel::tool {
namespace {

thread_local std::string t_context;

void PrintAlert(const char* text) {
    if (t_context.empty())
        std::fprintf(stderr, "tarvel: library warning: %s\n", text);
    else
        std::fprintf(stderr, "%s: library warning: %s\n", t_context.c_str(), text);
}

}  // namespace

void InstallAlertPrinter() {
    embed::SendAlertsTo(PrintAlert);
}

void SetAlertContext(const std::string& file) { t_context = file; }

}  // namespace tarvel::tool
