#include "support/fake_platform.h"

namespace tarvel::testing {
namespace {

FakePlatform* g_current = nullptr;

uint32_t FakeTick() { return g_current->now; }
platform::WindowHandle FakeWindow() { return reinterpret_cast<platform::WindowHandle>(0x1234); }
void FakeBox(platform::WindowHandle, const char* text, const char* caption, uint32_t style) {
    g_current->alerts.push_back({text, caption, style});
    g_current->now += g_current->box_open_ms;
}
int32_t FakeBias() { return g_current->bias_minutes; }

}  // namespace

FakePlatform::FakePlatform() {
    g_current = this;
    platform::Platform fake = platform::ActivePlatform();
    fake.tick_count = FakeTick;
    fake.foreground_window = FakeWindow;
    fake.message_box = FakeBox;
    fake.time_zone_bias = FakeBias;
    previous_ = platform::SetActivePlatform(fake);
}

FakePlatform::~FakePlatform() {
    platform::SetActivePlatform(previous_);
    g_current = nullptr;
}

}  // namespace tarvel::testing
