// The look-ups of the activity screens' windows (their plain forms: see
// activity_windows.h).
#include "activity/activity_windows.h"

#include <algorithm>
#include <limits>

namespace tarvel {
namespace {

// Answers the screens' window questions by reusing work from earlier bars, held in the call's
// ActivityState. StartActivityScan has to come first in each call, as it empties that room; the
// look-ups then fill blocks, candidates and links as windows reach them. Each look-up gives what a
// plain walk would, including where the window's first value is NaN, and BlockLowest and
// NextHigherHigh fall back to such a walk when a window lies outside their room.
void StartBlocks(BlockExtremes& blocks, int32_t base) {
    blocks.base = base;
    for (bool& filled : blocks.filled) filled = false;
}

// The lowest of the kRiseWindow + 1 values from..from + kRiseWindow, NaN
// left out (+infinity when all are NaN), the earliest of equal values.
template <typename ValueOf>
float BlockLowest(BlockExtremes& blocks, int32_t count, int32_t from, ValueOf value_of) {
    constexpr int32_t kLength = kRiseWindow + 1;
    // The `filled` array is sized for blocks of 64 bars or more; shorter ones could index past its
    // end.
    static_assert(kLength >= 64, "blocks of at least 64 bars");
    constexpr float kNone = std::numeric_limits<float>::infinity();
    const int32_t to = from + kLength - 1;
    const int32_t first = from - blocks.base, last = to - blocks.base;
    if (first < 0 || last >= BlockExtremes::kRoom) {  // beyond the room: walk it
        float best = kNone;
        for (int32_t x = from; x <= to; ++x) best = std::min(best, value_of(x));
        return best;
    }
    // With offsets 100..175, backward[100] covers 100..151 and forward[175] covers 152..175. A
    // window that starts on a block boundary has both ends in one block, which is filled once.
    for (const int32_t block : {first / kLength, last / kLength}) {
        if (blocks.filled[block]) continue;
        blocks.filled[block] = true;
        const int32_t start = block * kLength;
        // The last block may be cut short by the room or the newest bar, so `to` has to be a bar
        // of the series.
        const int32_t end = std::min({start + kLength, BlockExtremes::kRoom, count - blocks.base});
        float best = kNone;
        // std::min keeps `best` when the value is NaN or equal; equal values can differ only in a
        // zero's sign.
        for (int32_t k = start; k < end; ++k) blocks.forward[k] = best = std::min(best, value_of(blocks.base + k));
        best = kNone;
        for (int32_t k = end - 1; k >= start; --k) {
            const float v = value_of(blocks.base + k);
            blocks.backward[k] = best = v <= best ? v : best;  // the earlier of equal values
        }
    }
    // The block's end first: of equal values it holds the earlier.
    return std::min(blocks.backward[first], blocks.forward[last]);
}

void StartLinks(HigherHighLinks& links, int32_t base) {
    links.base = base;
    links.next = base;
    links.waiting_count = 0;
}

}  // namespace

ActivityScan StartActivityScan(ActivityState& state, const ActivitySeries& s, int32_t first_t) {
    StartWindow(state.prior_highs);
    StartWindow(state.prior_closes);
    // The earliest low a look-up can need: the peak may lie 89 bars before first_t, and its rise
    // starts 75 bars earlier. For first_t = 220 that is bar 56.
    StartBlocks(state.rise_lows, std::max(first_t - (kPeakWindow - 1) - kRiseWindow, 0));
    StartWindow(state.trough_lows);
    StartWindow(state.pullback_closes);
    StartWindow(state.pullback_reference_lows);
    StartWindow(state.pullback_reference_highs);
    StartWindow(state.smoothed_sums);
    StartLinks(state.higher_highs, std::max(first_t - (kPeakWindow - 1) - kRiseWindow, 0));
    for (EqualRun* run : {&state.high_run, &state.low_run, &state.close_run, &state.reference_run})
        StartRun(*run, first_t);
    // Some memos are keyed by bar numbers alone, so an answer left from another call's series
    // would match here and be wrong.
    ActivityMemos& memos = state.memos;
    Forget(memos.peak_level);
    Forget(memos.rise);
    Forget(memos.drop_within_rise);
    Forget(memos.matches_reference);
    Forget(memos.close_floor);
    Forget(memos.reference_ceiling);
    Forget(memos.reference_bottom);
    Forget(memos.rise_low);
    Forget(memos.close_after_peak);
    Forget(memos.flat_bar_verdict);
    // No day starts at -1, so this start matches no peak's day.
    state.day_closes_start = -1;
    state.day_closes_next = 0;
    state.day_closes_high = -std::numeric_limits<float>::infinity();
    return ActivityScan{.s = s, .state = state};
}

float RiseLowOf(ActivityScan& scan, int32_t m) {
    const ActivitySeries& s = scan.s;
    BlockExtremes& blocks = scan.state.rise_lows;
    return Recall(scan.state.memos.rise_low, PeakBarReads{.m = m}, [&s, &blocks](const PeakBarReads& r) {
        const float first = s.L(r.m - kRiseWindow);
        const float lowest = BlockLowest(blocks, s.count, r.m - kRiseWindow, [&s](int32_t x) { return s.L(x); });
        // The plain walk keeps a NaN it starts from, while BlockLowest leaves NaN out, so the
        // first low is looked at separately.
        return first != first ? first : lowest;
    });
}

int32_t TroughOf(ActivityScan& scan, int32_t m) {
    const ActivitySeries& s = scan.s;
    const int32_t first = m - kRiseWindow;
    // Nothing compares as lower than or equal to NaN, so the plain walk would stay on this bar.
    if (s.L(first) != s.L(first)) return first;
    return WindowExtreme(
        scan.state.trough_lows, first, m, [&s](int32_t x) { return s.L(x); },
        [](float later, float earlier) { return later <= earlier; });
}

float LowestCloseAfterPeak(ActivityScan& scan, int32_t m, int32_t t) {
    const ActivitySeries& s = scan.s;
    // The window of closes before t would be empty here. Callers need t > m.
    if (t == m + 1) return s.C(t);
    auto& closes = scan.state.pullback_closes;
    const auto lowest = [&s, &closes](const BarPairReads& r) {
        // The closes before t, then t's own as the walk's last step.
        return std::min(LowestOver<&ActivitySeries::C>(closes, s, r.m + 1, r.t - 1), s.C(r.t));
    };
    return Recall(scan.state.memos.close_after_peak, BarPairReads{.m = m, .t = t}, lowest);
}

int32_t NextHigherHigh(ActivityScan& scan, int32_t x, int32_t upto) {
    const ActivitySeries& s = scan.s;
    HigherHighLinks& links = scan.state.higher_highs;
    if (upto - x >= HigherHighLinks::kRoom) {  // beyond the room: walk it
        for (int32_t y = x + 1; y <= upto; ++y)
            if (s.H(y) > s.H(x)) return y;
        return kNoBar;
    }
    // Starts again from x when x was never taken in, when bars past upto were (a link could then
    // point beyond upto), or when upto no longer fits the room. Needs x <= upto.
    if (x < links.base || upto < links.next - 1 || upto - links.base >= HigherHighLinks::kRoom) StartLinks(links, x);
    // Each bar taken in is the next higher high of the waiting bars below
    // it, and waits itself (a NaN high is never above one, nor below).
    for (; links.next <= upto; ++links.next) {
        const int32_t y = links.next;
        const float h = s.H(y);
        links.next_higher[y - links.base] = kNoBar;
        if (h != h) continue;
        // Highs of 5, 4, 3 and 6 at bars 10..13 leave 10, 11 and 12 waiting until bar 13 links all
        // three to itself. An equal high links nothing, as the walk wants a strictly higher one.
        // Each bar enters and leaves the list at most once, so the work stays in line with the
        // bars taken in.
        while (links.waiting_count > 0 && s.H(links.waiting[links.waiting_count - 1]) < h)
            links.next_higher[links.waiting[--links.waiting_count] - links.base] = y;
        links.waiting[links.waiting_count++] = y;
    }
    return links.next_higher[x - links.base];
}

}  // namespace tarvel
