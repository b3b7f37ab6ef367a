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

// A window whose last bar moved on by at most this many bars since the
// last look-up takes them into its candidates one by one; one that moved
// further (or back) finds its candidates afresh, from its last bar back.
// Taking in a bar costs a branch on the data for each candidate it
// displaces; finding them afresh costs a step a bar whose branch is mostly
// foreseen (a candidate is a new extreme of the bars after it).
inline constexpr int32_t kFewNewBars = 8;

// The bar of the extreme of from..to (NaN left out; kNoBar when the window
// is empty or all NaN): the first of the window's candidates, the bars that
// no later bar of the window displaces. `displaces(later, earlier)` says
// when a later value makes an earlier bar useless: `later < earlier` for
// the lowest with the earliest of equal values, `later <= earlier` for the
// latest, and so on.
template <typename Value, int32_t kRoom, typename ValueOf, typename Displaces>
int32_t WindowExtreme(WindowCandidates<Value, kRoom>& w, int32_t from, int32_t to, ValueOf value_of,
                      Displaces displaces) {
    if (from > to) return kNoBar;
    constexpr int32_t kMask = kRoom - 1;
    if (to - from >= kRoom) {  // longer than the room: walk it
        int32_t best = kNoBar;
        Value best_value{};
        for (int32_t x = from; x <= to; ++x) {
            const Value v = value_of(x);
            if (v == v && (best == kNoBar || displaces(v, best_value))) best = x, best_value = v;
        }
        return best;
    }
    int32_t head = w.head, tail = w.tail;
    if (w.kept && from >= w.from && to >= w.next - 1 && to - w.next < kFewNewBars) {
        while (head < tail && w.bar[head & kMask] < from) ++head;
        for (int32_t x = w.next; x <= to; ++x) {
            const Value v = value_of(x);
            if (v != v) continue;
            while (tail > head && displaces(v, w.value[(tail - 1) & kMask])) --tail;
            w.bar[tail & kMask] = x;
            w.value[tail & kMask] = v;
            ++tail;
        }
    } else {
        // From the last bar back: a bar is a candidate when no later one
        // displaces it, that is when the best of the later bars does not.
        head = tail = 4 * kRoom;
        Value best{};
        for (int32_t x = to; x >= from; --x) {
            const Value v = value_of(x);
            if (v != v || (tail > head && displaces(best, v))) continue;
            best = v;
            --head;
            w.bar[head & kMask] = x;
            w.value[head & kMask] = v;
        }
    }
    w.head = head;
    w.tail = tail;
    w.next = to + 1;
    w.from = from;
    w.kept = true;
    return head < tail ? w.bar[head & kMask] : kNoBar;
}

// Whether the window from..to moved on by few bars since the last look-up
// or walk, as on series where every bar has a peak of its own. A test that
// can stop at its first failing bar walks other windows instead (its walk
// mostly stops early), and notes the walk for the next look-up.
template <typename Value, int32_t kRoom>
bool MovedByFewBars(const WindowCandidates<Value, kRoom>& w, int32_t from, int32_t to) {
    return from >= w.from && to >= w.next - 1 && to - w.next < kFewNewBars;
}

template <typename Value, int32_t kRoom>
void NoteWalk(WindowCandidates<Value, kRoom>& w, int32_t from, int32_t to) {
    w.from = from;
    w.next = to + 1;
    w.kept = false;
}

template <typename Value, int32_t kRoom>
void StartWindow(WindowCandidates<Value, kRoom>& w) {
    w.head = w.tail = 0;
    w.next = 0;
    w.from = 0;
    w.kept = false;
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
