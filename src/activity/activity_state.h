// The activity screens' working room for one call. Nothing in it passes from
// one call to the next: a call starts every part afresh. Every window the
// screens read lies among the newest bars (the trough walk reaches furthest,
// about a thousand bars back), so the room is fixed whatever the series'
// length.
#pragma once

#include <cstdint>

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

// The rise of a peak's high over the lowest low before it, and what the
// pull-back tests derive from it, for the last pair of prices seen: on a
// series where every bar has a peak of its own, neighbouring peaks mostly
// have the same two prices.
struct RiseFacts {
    bool known;
    uint32_t high_bits, low_bits;  // the prices, bit for bit
    float rise;
    bool relative_rise_in_range;
    bool k_known;
    float k;
    // The shallow pull-back's drop from the high to the lowest close, for
    // the last lowest close seen.
    bool drop_known;
    uint32_t drop_close_bits;
    bool drop_within_rise;
    // The match with the reference, for the last lowest close and
    // reference extremes seen.
    bool match_known;
    uint32_t match_bits[3];  // lowest close, lowest and highest reference value
    bool matches;
};

// A price scaled by a constant and rounded to a float, for the last price
// seen, bit for bit: on a flat stretch neighbouring bars repeat it.
struct ScaledPrice {
    bool known;
    uint32_t bits;
    float scaled;
};

// The peak level of the last high seen, and the same-day limit above it.
struct PeakLevelFacts {
    bool known;
    uint32_t high_bits;
    float level;
    long double limit;
};

// A stretch of bars whose values of one kind (highs, lows, closes or
// reference values) are all the same, bit for bit: over such a stretch
// every extreme is that value, and on a flat series the stretches are long.
struct EqualRun {
    int32_t first, last;
    int32_t break_at;  // the last bar seen whose value differs from the one before it
};

// The verdict of the last bar screened over equal runs (see the frame),
// and everything else it read.
struct FlatBarFacts {
    bool known;
    int32_t age;          // bars from the peak
    bool previous_day;    // a previous day's last bar to compare with
    uint32_t bits[6];     // the peak's high, t's low, close and reference value, the previous day's close and reference value
    bool passes;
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
    RiseFacts rise_facts;
    FlatBarFacts flat_bar;
    PeakLevelFacts peak_level;
    ScaledPrice close_floor, reference_ceiling, reference_bottom;
    // The lowest low before the last peak asked about, and the lowest close
    // after it up to the last bar asked about.
    int32_t rise_low_peak;
    float rise_low;
    int32_t close_after_peak, close_after_bar;
    float close_after;
    // The highest close of a peak's day up to the bar before it.
    int32_t day_closes_start, day_closes_next;
    float day_closes_high;
};

}  // namespace tarvel
