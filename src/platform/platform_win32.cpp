#if defined(_WIN32)
#include <windows.h>

#include "platform/platform.h"

namespace tarvel::platform {
namespace {

uint32_t Win32TickCount() { return GetTickCount(); }

WindowHandle Win32ForegroundWindow() { return GetForegroundWindow(); }

void Win32MessageBox(WindowHandle owner, const char* text, const char* caption, uint32_t style) {
    MessageBoxA(static_cast<HWND>(owner), text, caption, style);
}

int32_t Win32TimeZoneBias() {
    TIME_ZONE_INFORMATION zone{};
    GetTimeZoneInformation(&zone);
    return zone.Bias;
}

}  // namespace

const Platform& SystemPlatform() {
    static const Platform system{Win32TickCount, Win32ForegroundWindow, Win32MessageBox,
                                 Win32TimeZoneBias};
    return system;
}

}  // namespace tarvel::platform
#endif
