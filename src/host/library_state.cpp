#include "host/library_state.h"

#include <cstring>
#include <memory>
#include <type_traits>

namespace tarvel {
namespace {
LibraryState g_process_state;

// Puts an engine back to a fresh one's contents, all but its Scratch: the
// bytes before and after it are copied from a fresh engine made once per
// thread. The scratch is most of an engine's bytes and nothing in it passes
// from one call to the next, so the next series cannot tell.
template <typename Engine, typename Scratch>
void ResetAllButScratch(Engine& engine, Scratch Engine::*scratch) {
    static_assert(std::is_trivially_copyable_v<Engine>, "an engine is a plain record of values");
    thread_local const std::unique_ptr<const Engine> fresh(new Engine{});
    auto* to = reinterpret_cast<unsigned char*>(&engine);
    const auto* from = reinterpret_cast<const unsigned char*>(fresh.get());
    const size_t begin = static_cast<size_t>(reinterpret_cast<unsigned char*>(&(engine.*scratch)) - to);
    const size_t end = begin + sizeof(Scratch);
    std::memcpy(to, from, begin);
    std::memcpy(to + end, from + end, sizeof(Engine) - end);
}

template <typename T>
void ResetFully(T& part) {
    std::destroy_at(&part);
    std::construct_at(&part);
}

}  // namespace

LibraryState& ProcessState() { return g_process_state; }

void ResetLibraryState(LibraryState& state) {
    // One name per part: a part added to LibraryState stops this compiling
    // until it is reset here too.
    auto& [host, structure, smooth, screens, bigorder, activity] = state;
    ResetFully(host);
    ResetAllButScratch(structure, &StructureEngine::Scratch);
    ResetAllButScratch(smooth, &SmoothEngine::Scratch);
    ResetFully(screens);
    ResetFully(bigorder);
    (void)activity;  // the activity screens' room only: every call starts it afresh
}

}  // namespace tarvel
