// The operating-system seam. Every service the library takes from the
// system goes through the active Platform table, so that tests can put a
// fake clock in place and record warnings instead of opening boxes.
#pragma once

#include <cstdint>

namespace tarvel::platform {

using WindowHandle = void*;

struct Platform {
    // Milliseconds since some fixed moment, wrapping at 2^32.
    uint32_t (*tick_count)();
    // The window a warning box is owned by; null where there is none.
    WindowHandle (*foreground_window)();
    // Shows a modal box and returns when it is closed. Caption and text are
    // code page 936 bytes; style is the Windows message-box style word.
    void (*message_box)(WindowHandle owner, const char* text, const char* caption,
                        uint32_t style);
    // The zone's standard-time bias in minutes: UTC = local + bias.
    // Daylight saving is never applied.
    int32_t (*time_zone_bias)();
};

// The table the operating system provides (Win32 or POSIX).
const Platform& SystemPlatform();

// The table the library calls through; the system one unless replaced.
const Platform& ActivePlatform();

// Replaces the active table (tests, embedding hosts); returns the old one.
Platform SetActivePlatform(const Platform& replacement);

inline uint32_t TickCount() { return ActivePlatform().tick_count(); }
inline WindowHandle ForegroundWindow() { return ActivePlatform().foreground_window(); }
inline void MessageBox(WindowHandle owner, const char* text, const char* caption, uint32_t style) {
    ActivePlatform().message_box(owner, text, caption, style);
}
inline int32_t TimeZoneBias() { return ActivePlatform().time_zone_bias(); }

}  // namespace tarvel::platform
