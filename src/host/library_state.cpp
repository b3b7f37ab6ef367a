#include "host/library_state.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <type_traits>

namespace tarvel {
namespace {
LibraryState g_process_state;

// A fresh engine, made once per thread, to copy fresh bytes from.
template <typename Engine>
const Engine& FreshOf() {
    static_assert(std::is_trivially_copyable_v<Engine>, "an engine is a plain record of values");
    thread_local const std::unique_ptr<const Engine> fresh(new Engine{});
    return *fresh;
}

// A stretch of an engine's bytes [begin, end) that a reset leaves as it is.
struct KeptBytes {
    size_t begin = 0;
    size_t end = 0;
};

template <typename Engine, typename Member>
KeptBytes WholeMember(const Engine& engine, Member Engine::*member) {
    const size_t begin = static_cast<size_t>(reinterpret_cast<const unsigned char*>(&(engine.*member)) -
                                             reinterpret_cast<const unsigned char*>(&engine));
    return {.begin = begin, .end = begin + sizeof(Member)};
}

// The entries of one of the engine's arrays from `first` on (none when
// first is beyond the array, all of it when first is 0 or less).
template <typename Engine, typename Entry, size_t N>
KeptBytes EntriesFrom(const Engine& engine, Entry (Engine::*array)[N], int32_t first) {
    const KeptBytes whole = WholeMember(engine, array);
    const size_t from = std::min(static_cast<size_t>(std::max(first, 0)), N);
    return {.begin = whole.begin + from * sizeof(Entry), .end = whole.end};
}

// Copies a fresh engine's bytes over every byte of the engine but the
// stretches kept (parts of distinct members, so they never overlap; an
// empty one may begin where the next member does, so it is passed over).
template <typename Engine, size_t K>
void CopyFreshBytesBut(Engine& engine, std::array<KeptBytes, K> kept) {
    auto* to = reinterpret_cast<unsigned char*>(&engine);
    const auto* from = reinterpret_cast<const unsigned char*>(&FreshOf<Engine>());
    std::sort(kept.begin(), kept.end(), [](const KeptBytes& a, const KeptBytes& b) { return a.begin < b.begin; });
    size_t at = 0;
    for (const KeptBytes& stretch : kept) {
        if (stretch.begin == stretch.end) continue;
        std::memcpy(to + at, from + at, stretch.begin - at);
        at = stretch.end;
    }
    std::memcpy(to + at, from + at, sizeof(Engine) - at);
}

// Puts an engine back to a fresh one's contents, all but its Scratch. The
// scratch is most of an engine's bytes and nothing in it passes from one
// call to the next, so the next series cannot tell.
template <typename Engine, typename Scratch>
void ResetAllButScratch(Engine& engine, Scratch Engine::*scratch) {
    CopyFreshBytesBut(engine, std::array{WholeMember(engine, scratch)});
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

namespace {

// The structure engine's stages index WorkBars and MarkedBars by bar of the
// series kxian or fenxing loaded (BarCount bars; the later stages work on
// at most that many), list each segment end once, at a bar of its own, and
// open each pivot zone at a turning point of its own: no entry at or after
// the series' BarCount is ever written.
void ResetStructureAfter(StructureEngine& engine, int32_t bars) {
    CopyFreshBytesBut(engine, std::array{WholeMember(engine, &StructureEngine::Scratch),
                                         EntriesFrom(engine, &StructureEngine::WorkBars, bars),
                                         EntriesFrom(engine, &StructureEngine::MarkedBars, bars),
                                         EntriesFrom(engine, &StructureEngine::SegmentTops, bars),
                                         EntriesFrom(engine, &StructureEngine::SegmentBottoms, bars),
                                         EntriesFrom(engine, &StructureEngine::PivotZones, bars)});
}

// newkxian and newbi write entries 0..BarCount-1 of their series, and
// refuse a longer one than the arrays hold before writing any.
void ResetSmoothAfter(SmoothEngine& engine, int32_t bars) {
    CopyFreshBytesBut(engine, std::array{WholeMember(engine, &SmoothEngine::Scratch),
                                         EntriesFrom(engine, &SmoothEngine::SmoothBars, bars),
                                         EntriesFrom(engine, &SmoothEngine::MacdDif, bars),
                                         EntriesFrom(engine, &SmoothEngine::MacdDea, bars)});
}

// The intraday screens copy the closes of bars 0..BarCount-1.
void ResetScreensAfter(ScreenState& screens, int32_t bars) {
    CopyFreshBytesBut(screens, std::array{EntriesFrom(screens, &ScreenState::IntradayCloses, bars)});
}

}  // namespace

void ResetLibraryStateAfter(LibraryState& state, const CallsSinceReset& calls) {
    // One name per part, as in ResetLibraryState.
    auto& [host, structure, smooth, screens, bigorder, activity] = state;
    const int32_t bars = std::max(calls.longest_bar_count, 0);
    ResetFully(host);
    if (calls.structure) ResetStructureAfter(structure, bars);
    if (calls.smooth) ResetSmoothAfter(smooth, bars);
    if (calls.screens) ResetScreensAfter(screens, bars);
    if (calls.bigorder) ResetFully(bigorder);
    (void)activity;  // as in ResetLibraryState
}

}  // namespace tarvel
