// The activity screens' working room for one call. Nothing in it passes from
// one call to the next: a call starts every part afresh. Every window the
// screens read lies among the newest bars (the trough walk reaches furthest,
// about a thousand bars back), so the room is fixed whatever the series'
// length.
#pragma once

#include <cstdint>

#include "activity/activity_memo.h"

namespace tarvel {

// The candidates of a window that slides over the bars: the bars in it that
// no later bar of the window beats, earliest first, so that the first is the
// window's extreme. Room for the longest window a screen reads.
template <typename Value, int32_t kRoom>
struct WindowCandidates {
    static_assert((kRoom & (kRoom - 1)) == 0, "a ring of a power of two");
    int32_t bar[kRoom];
    Value value[kRoom];
    int32_t head, tail;  // counters: candidates are head..tail-1 modulo kRoom
    int32_t next;        // the next bar to enter
    int32_t from;        // the first bar of the window at the last look-up
    bool kept;           // the candidates are those of that window (up to next - 1)
    bool best_kept;      // `best` is the extreme of that window
    Value best;
};

// The bars seen so far that no later bar seen has beaten (strictly higher
// high): how the running high of a walk moves from bar to bar.
struct HigherHighLinks {
    static constexpr int32_t kRoom = 1024;
    int32_t base;  // bar of element 0
    int32_t next;  // the next bar to take in
    int32_t waiting_count;
    int32_t waiting[kRoom];       // bars whose next higher high is not yet seen, highs falling
    int32_t next_higher[kRoom];   // the first later bar with a higher high, or kNoBar
};

// The extremes of windows of one length, kept by blocks of that length:
// from each block's first bar up to each bar, and from each bar up to its
// block's last bar. A window of the length covers the end of one block and
// the start of the next, so its extreme is the better of two, with no branch
// on the data (blocks are filled when a window first reaches them).
struct BlockExtremes {
    static constexpr int32_t kRoom = 1280;
    static constexpr int32_t kMostBlocks = kRoom / 64 + 2;
    int32_t base;  // the first bar of block 0
    bool filled[kMostBlocks];
    float forward[kRoom];
    float backward[kRoom];
};

// What the memoised rules read, one struct a rule (see activity_memo.h),
// and what they give. Flags are int32_t so that every field is a 32-bit
// word.
struct PeakHighReads {
    float high;  // the peak's high
};
struct PeakLevels {
    float level;       // the high plus one cent, as a float
    long double limit; // half a per cent above that, for the same day's closes
};
struct RiseReads {
    float high, low75;  // the peak's high and the lowest low before it (positive)
};
struct Rise {
    float rise;                   // high - low75, as a float
    bool relative_rise_in_range;  // rise / low75 in the shallow pull-back's range
    float allowance;              // how far the stock may fall against the reference
};
struct DropReads {
    float high, low_close, rise;  // the peak's high, the lowest close after it, the rise into it
};
struct MatchReads {
    float low_close, high, allowance, ref_low, ref_high;
};
struct PriceReads {
    float price;
};
// A look-up's bars: its answer is read from the call's series, which does
// not change within the call.
struct PeakBarReads {
    int32_t m;
};
struct BarPairReads {
    int32_t m, t;
};
// Everything the bar tests read for a bar t whose lows, closes and
// reference values are each one value, bit for bit, over every window the
// tests read: the verdict of such a bar depends on these alone.
struct FlatBarReads {
    int32_t age;               // t - m
    int32_t has_previous_day;  // a previous day's last bar p to compare with (p > 1)
    float peak_high;
    float low, close, reference;  // t's own, the value of every bar of its windows
    float previous_close, previous_reference;  // p's, or 0 without a previous day
};

struct ActivityMemos {
    Memo<PeakHighReads, PeakLevels> peak_level;
    Memo<RiseReads, Rise> rise;
    Memo<DropReads, bool> drop_within_rise;
    Memo<MatchReads, bool> matches_reference;
    Memo<PriceReads, float> close_floor, reference_ceiling, reference_bottom;
    Memo<PeakBarReads, float> rise_low;           // both pull-back tests ask
    Memo<BarPairReads, float> close_after_peak;   // both pull-back tests ask
    Memo<FlatBarReads, bool> flat_bar_verdict;
};

// A stretch of bars whose values of one kind (highs, lows, closes or
// reference values) are all the same, bit for bit: over such a stretch
// every extreme is that value, and on a flat series the stretches are long.
struct EqualRun {
    int32_t first, last;
    int32_t break_at;  // the last bar seen whose value differs from the one before it
};

struct ActivityState {
    static constexpr int32_t kShortRoom = 128;  // windows of up to 121 bars
    static constexpr int32_t kLongRoom = 512;   // the 360 smoothed closes before a trough

    WindowCandidates<float, kShortRoom> prior_highs;    // highs before a peak
    WindowCandidates<float, kShortRoom> prior_closes;   // closes before a peak
    BlockExtremes rise_lows;                            // lows of a peak bar and the 75 before it
    WindowCandidates<float, kShortRoom> trough_lows;    // the same, for the latest of equal lows
    WindowCandidates<float, kShortRoom> pullback_closes;
    WindowCandidates<float, kShortRoom> pullback_reference_lows;
    WindowCandidates<float, kShortRoom> pullback_reference_highs;
    WindowCandidates<long double, kLongRoom> smoothed_sums;  // three closes summed
    HigherHighLinks higher_highs;
    EqualRun high_run, low_run, close_run, reference_run;
    ActivityMemos memos;
    // The highest close of a peak's day up to the bar before it.
    int32_t day_closes_start, day_closes_next;
    float day_closes_high;
};

}  // namespace tarvel
