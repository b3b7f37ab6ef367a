#include "platform/platform.h"

namespace tarvel::platform {
namespace {
// Constant-initialised, so it is valid before any load-time code runs.
Platform g_override{};
bool g_has_override = false;
}  // namespace

const Platform& ActivePlatform() { return g_has_override ? g_override : SystemPlatform(); }

Platform SetActivePlatform(const Platform& replacement) {
    Platform previous = ActivePlatform();
    g_override = replacement;
    g_has_override = true;
    return previous;
}

}  // namespace tarvel::platform
