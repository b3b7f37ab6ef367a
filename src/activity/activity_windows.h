// The windows the activity screens read, as look-ups instead of walks. A
// screen's windows move forward with the peak and the screened bar, so the
// candidates of each window are kept from one look-up to the next and a
// look-up costs a few steps. Each look-up gives exactly what the walk from
// the window's first bar gives: the earliest of equal values (so a zero's
// sign too), a NaN never taken, and a NaN on the first bar the answer.
// Their plain forms are those walks: Lowest and Highest (activity_series.h),
// and for the trough, its smoothed closes and the running high from it,
// PlainTroughHolds (activity_plain.cpp).
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>

#include "activity/activity_series.h"
#include "activity/activity_state.h"

namespace tarvel {

inline constexpr int32_t kNoBar = -1;

// A price bit for bit: equal bits give equal results (a zero's sign and a
// NaN's payload included), where equal values need not.
inline uint32_t BitsOf(float v) { return std::bit_cast<uint32_t>(v); }

// A window whose last bar moved on by at most a sixteenth of its length
// since the last look-up follows it closely, as on series where every bar
// has a peak of its own: it takes the new bars into its candidates one by
// one (finding them afresh when it has none). One that moved further (or
// back) is walked, as on most series, where peaks are far apart: taking in
// a bar costs a branch on the data for each candidate it displaces, about
// what a walk costs for a dozen bars.
inline int32_t FewNewBars(int32_t from, int32_t to) { return std::max((to - from + 1) / 16, 1); }

// (The same window as the last walk is walked again.)
template <typename Value, int32_t kRoom>
bool MovedByFewBars(const WindowCandidates<Value, kRoom>& w, int32_t from, int32_t to) {
    return from >= w.from && to >= w.next - 1 && to - (w.next - 1) <= FewNewBars(from, to) && to - from < kRoom &&
           (w.kept || to >= w.next);
}

// Notes a look-up that walked its window, for the next one.
template <typename Value, int32_t kRoom>
void NoteWalk(WindowCandidates<Value, kRoom>& w, int32_t from, int32_t to) {
    w.from = from;
    w.next = to + 1;
    w.kept = false;
    w.best_kept = false;
}

// The bar of the extreme of from..to through the window's candidates, the
// bars that no later bar of the window displaces (the first of them is the
// extreme), after MovedByFewBars said so. NaN is left out: kNoBar when
// every value is NaN.
template <typename Value, int32_t kRoom, typename ValueOf, typename Displaces>
int32_t CandidateExtreme(WindowCandidates<Value, kRoom>& w, int32_t from, int32_t to, ValueOf value_of,
                         Displaces displaces) {
    constexpr int32_t kMask = kRoom - 1;
    int32_t head = w.head, tail = w.tail;
    if (w.kept) {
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
    w.best_kept = false;
    return head < tail ? w.bar[head & kMask] : kNoBar;
}

// The bar of the extreme of from..to (NaN left out; kNoBar when the window
// is empty or all NaN). `displaces(later, earlier)` says when a later value
// makes an earlier bar useless: `later < earlier` for the lowest with the
// earliest of equal values, `later <= earlier` for the latest, and so on.
template <typename Value, int32_t kRoom, typename ValueOf, typename Displaces>
int32_t WindowExtreme(WindowCandidates<Value, kRoom>& w, int32_t from, int32_t to, ValueOf value_of,
                      Displaces displaces) {
    if (from > to) return kNoBar;
    if (MovedByFewBars(w, from, to)) return CandidateExtreme(w, from, to, value_of, displaces);
    NoteWalk(w, from, to);
    int32_t best = kNoBar;
    Value best_value{};
    for (int32_t x = from; x <= to; ++x) {
        const Value v = value_of(x);
        if (v == v && (best == kNoBar || displaces(v, best_value))) best = x, best_value = v;
    }
    return best;
}

template <typename Value, int32_t kRoom>
void StartWindow(WindowCandidates<Value, kRoom>& w) {
    w.head = w.tail = 0;
    w.next = 0;
    w.from = 0;
    w.kept = false;
    w.best_kept = false;
}

// Whether one value of the bars from..to (from <= to) is the same for all,
// bit for bit, through a run that grows toward the bars asked about: it
// grows while the bars it meets hold its value, and starts afresh at from
// when it cannot reach there. On a flat stretch each bar is met once; on a
// moving series the last pair of unequal neighbours found answers most
// look-ups at once.
template <SeriesValue value>
[[gnu::always_inline]] inline bool SameOver(EqualRun& run, const ActivitySeries& s, int32_t from, int32_t to) {
    if (from >= run.first && to <= run.last) return true;
    if (from < run.break_at && run.break_at <= to) return false;
    const auto bits_at = [&s](int32_t x) { return BitsOf((s.*value)(x)); };
    if (from < run.first || from > run.last) {
        const uint32_t bits = bits_at(run.first);
        if (from < run.first) {
            while (run.first > from && bits_at(run.first - 1) == bits) --run.first;
            if (from < run.first) run.break_at = run.first;
        } else {
            while (run.last < from && bits_at(run.last + 1) == bits) ++run.last;
            if (from > run.last) run.break_at = run.last + 1;
        }
        if (from < run.first || from > run.last) run.first = run.last = from;
    }
    const uint32_t bits = bits_at(run.first);
    while (run.last < to && bits_at(run.last + 1) == bits) ++run.last;
    if (run.last >= to) return true;
    run.break_at = run.last + 1;
    return false;
}

inline void StartRun(EqualRun& run, int32_t first) { run.first = run.last = first, run.break_at = kNoBar; }

// One call's series and the room its look-ups keep their candidates in.
struct ActivityScan {
    ActivitySeries s;
    ActivityState& state;
};

// Starts every window of the call afresh; first_t is the first bar the
// frame screens (the look-ups are fastest from there on).
ActivityScan StartActivityScan(ActivityState& state, const ActivitySeries& s, int32_t first_t);

// The lowest (kHighest: the highest) value of the bars from..to, NaN left
// out: +infinity (-infinity) when every value is NaN, else the earliest of
// equal values. A window that only grew since the last look-up goes on
// from that one's answer; one whose first bar moved on by a little goes
// through its candidates; any other is walked (a chain of selects without
// a branch). Always inlined: each caller's window and values are then one
// loop of its own (the walks are most of the cost of the pull-back tests).
template <bool kHighest, typename Value, int32_t kRoom, typename ValueOf>
[[gnu::always_inline]] inline Value WindowBest(WindowCandidates<Value, kRoom>& w, int32_t from, int32_t to,
                                              ValueOf value_of) {
    const auto better = [](Value later, Value earlier) { return kHighest ? later > earlier : later < earlier; };
    constexpr Value kNone = kHighest ? -std::numeric_limits<Value>::infinity() : std::numeric_limits<Value>::infinity();
    if (from > to) return kNone;
    Value best;
    if (w.best_kept && from == w.from && to >= w.next - 1) {
        if (to == w.next - 1) return w.best;  // the same window again
        best = w.best;
        for (int32_t x = w.next; x <= to; ++x) {
            const Value v = value_of(x);
            best = better(v, best) ? v : best;
        }
        w.kept = false;
    } else if (MovedByFewBars(w, from, to)) {
        const int32_t bar = CandidateExtreme(w, from, to, value_of, better);
        best = bar == kNoBar ? kNone : value_of(bar);
    } else {
        best = kNone;
        for (int32_t x = from; x <= to; ++x) {
            const Value v = value_of(x);
            best = better(v, best) ? v : best;
        }
        w.kept = false;
    }
    w.from = from;
    w.next = to + 1;
    w.best = best;
    w.best_kept = true;
    return best;
}

// The walk's lowest and highest of one value of the bars from..to (from <=
// to): the first bar's value when it is NaN, else the extreme of the rest.
template <SeriesValue value, typename Window>
float LowestOver(Window& w, const ActivitySeries& s, int32_t from, int32_t to) {
    const float first = (s.*value)(from);
    const float best = WindowBest<false>(w, from, to, [&s](int32_t x) { return (s.*value)(x); });
    return first != first ? first : best;
}

template <SeriesValue value, typename Window>
float HighestOver(Window& w, const ActivitySeries& s, int32_t from, int32_t to) {
    const float first = (s.*value)(from);
    const float best = WindowBest<true>(w, from, to, [&s](int32_t x) { return (s.*value)(x); });
    return first != first ? first : best;
}

// The lowest low of the peak bar and the 75 before it.
float RiseLowOf(ActivityScan& scan, int32_t m);

// The trough before the peak m: the bar of the lowest low of the peak bar
// and the 75 before it, the latest of equal lows (the first bar when its
// low is NaN).
int32_t TroughOf(ActivityScan& scan, int32_t m);

// The lowest close from the bar after the peak up to t, as the walk gives it.
float LowestCloseAfterPeak(ActivityScan& scan, int32_t m, int32_t t);

// The first bar after x, up to `upto`, whose high is above x's, or kNoBar;
// x's high is no NaN. This is where a running high that stands at x's high
// moves next (a NaN high never moves it).
int32_t NextHigherHigh(ActivityScan& scan, int32_t x, int32_t upto);

}  // namespace tarvel
