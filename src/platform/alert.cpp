#include "platform/alert.h"

#include "platform/alert_texts.h"

namespace tarvel {

void ShowThrottledAlert(AlertState& state, platform::WindowHandle owner, const char* text,
                        uint32_t style) {
    const uint32_t now = platform::TickCount();
    // Unsigned difference: still the true interval after the counter wraps.
    if (now - state.LastAlertTick < kAlertQuietMs) return;
    platform::MessageBox(owner, text, kAlertCaption, style);
    // The quiet interval starts when the user closes the box.
    state.LastAlertTick = platform::TickCount();
}

void ShowThrottledAlert(AlertState& state, const char* text, uint32_t style) {
    ShowThrottledAlert(state, platform::ForegroundWindow(), text, style);
}

}  // namespace tarvel
