// The windows the activity screens read, as look-ups instead of walks. A
// screen's windows move forward with the peak and the screened bar, so the
// candidates of each window are kept from one look-up to the next and a
// look-up costs a few steps. Each look-up gives exactly what the walk from
// the window's first bar gives: the earliest of equal values (so a zero's
// sign too), a NaN never taken, and a NaN on the first bar the answer.
#pragma once

#include <cstdint>

#include "activity/activity_series.h"
#include "activity/activity_state.h"

namespace tarvel {

inline constexpr int32_t kNoBar = -1;

// The bars of a window that can still become its extreme enter in order;
// `displaces(later, earlier)` says when a later value makes an earlier
// candidate useless. The window's extreme is then the first candidate.
// Returns the bar of the extreme of from..to (NaN left out), or kNoBar when
// the window is empty or all NaN. A window that moves back starts afresh, so
// any order of look-ups is answered exactly; only the cost differs.
template <typename Value, int32_t kRoom, typename ValueOf, typename Displaces>
int32_t WindowExtreme(WindowCandidates<Value, kRoom>& w, int32_t from, int32_t to, ValueOf value_of,
                      Displaces displaces) {
    if (from > to) return kNoBar;
    if (to - from >= kRoom) {  // longer than the room: walk it
        int32_t best = kNoBar;
        Value best_value{};
        for (int32_t x = from; x <= to; ++x) {
            const Value v = value_of(x);
            if (v == v && (best == kNoBar || displaces(v, best_value))) best = x, best_value = v;
        }
        return best;
    }
    constexpr int32_t kMask = kRoom - 1;
    if (from < w.from || to < w.next - 1 || w.next < from) {
        w.head = w.tail = 0;
        w.next = from;
    }
    w.from = from;
    while (w.head < w.tail && w.bar[w.head & kMask] < from) ++w.head;
    for (; w.next <= to; ++w.next) {
        const Value v = value_of(w.next);
        if (v != v) continue;
        while (w.tail > w.head && displaces(v, w.value[(w.tail - 1) & kMask])) --w.tail;
        w.bar[w.tail & kMask] = w.next;
        w.value[w.tail & kMask] = v;
        ++w.tail;
    }
    return w.head < w.tail ? w.bar[w.head & kMask] : kNoBar;
}

template <typename Value, int32_t kRoom>
void StartWindow(WindowCandidates<Value, kRoom>& w) {
    w.head = w.tail = 0;
    w.next = 0;
    w.from = 0;
}

// One call's series and the room its look-ups keep their candidates in.
struct ActivityScan {
    ActivitySeries s;
    ActivityState& state;
};

// Starts every window of the call afresh; first_t is the first bar the
// frame screens (the look-ups are fastest from there on).
ActivityScan StartActivityScan(ActivityState& state, const ActivitySeries& s, int32_t first_t);

// The walk's lowest and highest of one value of the bars from..to (from <=
// to), through the window's candidates.
template <SeriesValue value, typename Window>
float LowestOver(Window& w, const ActivitySeries& s, int32_t from, int32_t to) {
    const float first = (s.*value)(from);
    if (first != first) return first;
    return (s.*value)(WindowExtreme(
        w, from, to, [&s](int32_t x) { return (s.*value)(x); }, [](float later, float earlier) { return later < earlier; }));
}

template <SeriesValue value, typename Window>
float HighestOver(Window& w, const ActivitySeries& s, int32_t from, int32_t to) {
    const float first = (s.*value)(from);
    if (first != first) return first;
    return (s.*value)(WindowExtreme(
        w, from, to, [&s](int32_t x) { return (s.*value)(x); }, [](float later, float earlier) { return later > earlier; }));
}

// The lowest low of the peak bar and the 75 before it, and the bar that
// holds it: the latest of equal lows, the first bar when its low is NaN (as
// the trough's walk takes it). The walk of the lowest low takes the earliest
// of equal lows; the two differ at most in a zero's sign, and every test
// that reads the low fails unless it is positive.
struct RiseLow {
    int32_t bar;
    float low;
};
RiseLow RiseLowOf(ActivityScan& scan, int32_t m);

// The lowest close from the bar after the peak up to t, as the walk gives it.
float LowestCloseAfterPeak(ActivityScan& scan, int32_t m, int32_t t);

// The first bar after x, up to `upto`, whose high is above x's, or kNoBar;
// x's high is no NaN. This is where a running high that stands at x's high
// moves next (a NaN high never moves it).
int32_t NextHigherHigh(ActivityScan& scan, int32_t x, int32_t upto);

}  // namespace tarvel
