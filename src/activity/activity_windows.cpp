// The look-ups of the activity screens' windows.
#include "activity/activity_windows.h"

#include <algorithm>
#include <limits>

namespace tarvel {
namespace {

// The lowest bar the trough of any screened bar's peak can lie at: the
// peak's window and the 75 bars before a peak.
constexpr int32_t kRiseWindow = 75;

void StartLinks(HigherHighLinks& links, int32_t base) {
    links.base = base;
    links.next = base;
    links.waiting_count = 0;
}

}  // namespace

ActivityScan StartActivityScan(ActivityState& state, const ActivitySeries& s, int32_t first_t) {
    StartWindow(state.prior_highs);
    StartWindow(state.prior_closes);
    StartWindow(state.rise_lows);
    StartWindow(state.trough_lows);
    StartWindow(state.pullback_closes);
    StartWindow(state.pullback_reference_lows);
    StartWindow(state.pullback_reference_highs);
    StartWindow(state.smoothed_sums);
    StartLinks(state.higher_highs, std::max(first_t - (kPeakWindow - 1) - kRiseWindow, 0));
    state.day_closes_start = -1;
    state.day_closes_next = 0;
    state.day_closes_high = -std::numeric_limits<float>::infinity();
    return ActivityScan{.s = s, .state = state};
}

float RiseLowOf(ActivityScan& scan, int32_t m) {
    return LowestOver<&ActivitySeries::L>(scan.state.rise_lows, scan.s, m - kRiseWindow, m);
}

int32_t TroughOf(ActivityScan& scan, int32_t m) {
    const ActivitySeries& s = scan.s;
    const int32_t first = m - kRiseWindow;
    if (s.L(first) != s.L(first)) return first;
    return WindowExtreme(
        scan.state.trough_lows, first, m, [&s](int32_t x) { return s.L(x); },
        [](float later, float earlier) { return later <= earlier; });
}

float LowestCloseAfterPeak(ActivityScan& scan, int32_t m, int32_t t) {
    const ActivitySeries& s = scan.s;
    if (t == m + 1) return s.C(t);
    // The closes before t, then t's own as the walk's last step.
    return std::min(LowestOver<&ActivitySeries::C>(scan.state.pullback_closes, s, m + 1, t - 1), s.C(t));
}

int32_t NextHigherHigh(ActivityScan& scan, int32_t x, int32_t upto) {
    const ActivitySeries& s = scan.s;
    HigherHighLinks& links = scan.state.higher_highs;
    if (upto - x >= HigherHighLinks::kRoom) {  // beyond the room: walk it
        for (int32_t y = x + 1; y <= upto; ++y)
            if (s.H(y) > s.H(x)) return y;
        return kNoBar;
    }
    if (x < links.base || upto < links.next - 1 || upto - links.base >= HigherHighLinks::kRoom) StartLinks(links, x);
    // Each bar taken in is the next higher high of the waiting bars below
    // it, and waits itself (a NaN high is never above one, nor below).
    for (; links.next <= upto; ++links.next) {
        const int32_t y = links.next;
        const float h = s.H(y);
        links.next_higher[y - links.base] = kNoBar;
        if (h != h) continue;
        while (links.waiting_count > 0 && s.H(links.waiting[links.waiting_count - 1]) < h)
            links.next_higher[links.waiting[--links.waiting_count] - links.base] = y;
        links.waiting[links.waiting_count++] = y;
    }
    return links.next_higher[x - links.base];
}

}  // namespace tarvel
