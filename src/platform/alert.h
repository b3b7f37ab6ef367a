// The one warning box: shown at most once per 10000 ms, counted from the
// moment the previous box was closed, whatever the text and the caller.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace tarvel {

struct AlertState {
    uint32_t LastAlertTick = 0;  // tick at which the last box was closed
};

inline constexpr uint32_t kAlertQuietMs = 10000;

void ShowThrottledAlert(AlertState& state, platform::WindowHandle owner, const char* text,
                        uint32_t style);

// The usual call: owned by the foreground window.
void ShowThrottledAlert(AlertState& state, const char* text, uint32_t style);

}  // namespace tarvel
