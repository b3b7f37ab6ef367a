#if !defined(_WIN32)
#include <time.h>

#include <cstdio>
#include <cstring>

#include "host/alert_texts.h"
#include "platform/platform.h"
#include "tarvel/tarvel.h"

namespace tarvel::platform {
namespace {

TarvelAlertHandler g_alert_handler = nullptr;
void* g_alert_user = nullptr;

uint32_t PosixTickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u +
                        static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

WindowHandle PosixForegroundWindow() { return nullptr; }

void PosixMessageBox(WindowHandle, const char* text, const char* caption, uint32_t style) {
    if (g_alert_handler != nullptr) {
        g_alert_handler(caption, text, style, g_alert_user);
        return;
    }
    std::fprintf(stderr, "%s %s\n", AlertTextAsUtf8(caption), AlertTextAsUtf8(text));
    std::fflush(stderr);
}

int32_t PosixTimeZoneBias() {
    tzset();
    // timezone is seconds west of UTC for standard time, the same sign as Bias.
    return static_cast<int32_t>(timezone / 60);
}

}  // namespace

const Platform& SystemPlatform() {
    static const Platform system{PosixTickCount, PosixForegroundWindow, PosixMessageBox,
                                 PosixTimeZoneBias};
    return system;
}

}  // namespace tarvel::platform

extern "C" TARVEL_API void tarvel_set_alert_handler(TarvelAlertHandler handler, void* user) {
    tarvel::platform::g_alert_handler = handler;
    tarvel::platform::g_alert_user = user;
}
#endif
