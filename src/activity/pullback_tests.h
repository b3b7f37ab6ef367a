// The four tests of an orderly pull-back from a fresh peak m, seen from bar
// t, shared by both activity screens. A test whose ratio would divide by a
// price or reference value that is not positive fails.
//
// Each test is written once, over what it reads, and reads it through one
// of two readers: LookUpReads, from the call's windows, and FlatReads, from
// a FlatBarReads alone (for a bar whose lows, closes and reference values
// are each one value over every window the tests read: EveryWindowOneValue
// in activity_frame.h). A test that starts reading one more value has to
// ask the reader for it, and FlatReads can only give what its FlatBarReads
// holds, so the flat verdict memo's key grows with it; a window that
// reaches further must grow the check's too (the equivalence test compares
// every read of both readers on bars whose neighbours just outside the
// windows differ). The rounded products and the verdicts of the tests' last
// reads are memoised in ActivityMemos.
//
// Their plain forms, every window walked bar by bar, are PlainShallowPullback,
// PlainPullbackMatchesReference, PlainAtPullbackLow and PlainBeatsReferenceToday
// in activity_plain.cpp.
//
// Notation: see activity_series.h.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "activity/activity_memo.h"
#include "activity/activity_series.h"
#include "activity/activity_state.h"
#include "activity/activity_windows.h"

namespace tarvel {

// The rules the tests memoise, each over its own reads.
// The rise, whether it is in the shallow pull-back's range, and how far the
// stock may fall against the reference: one less a tenth of the relative
// rise, as a float.
inline Rise RiseOf(const RiseReads& r) {
    const float rise = static_cast<float>(static_cast<long double>(r.high) - r.low75);
    const long double relative_rise = static_cast<long double>(rise) / r.low75;
    return Rise{.rise = rise,
                .relative_rise_in_range = kShallowRiseLeast <= relative_rise && relative_rise <= kShallowRiseMost,
                .allowance = static_cast<float>(1.0L - relative_rise / kRiseShareDivisor)};
}

inline bool DropWithinRise(const DropReads& r) {
    const float drop = static_cast<float>(static_cast<long double>(r.high) - r.low_close);
    return drop <= kMostDropOfRise * r.rise;
}

inline bool MatchesReference(const MatchReads& r) {
    return static_cast<long double>(r.low_close) / r.high >=
           static_cast<long double>(r.allowance) * r.ref_low / r.ref_high;
}

inline float CloseFloor(const PriceReads& r) { return static_cast<float>(kCloseFloorFactor * r.price); }
inline float ReferenceCeiling(const PriceReads& r) { return static_cast<float>(kReferenceCeilingFactor * r.price); }
inline float ReferenceBottom(const PriceReads& r) { return static_cast<float>(kReferenceBottomFactor * r.price); }

// The last bar of a window that reaches `ahead` bars past t, cut at the
// newest bar.
inline int32_t AheadOf(const ActivitySeries& s, int32_t t, int32_t ahead) {
    return s.count - 1 - t > ahead ? t + ahead : s.count - 1;
}

// What the tests read of bar t and its peak m, through the call's windows.
// (The scan by value: a read is one step from the bars, not two.)
struct LookUpReads {
    mutable ActivityScan scan;  // its state is the call's room, by reference
    int32_t m, t;

    ActivityMemos& memos() const { return scan.state.memos; }
    int32_t age() const { return t - m; }
    float peak_high() const { return scan.s.H(m); }
    // The previous day's last bar p, 0 without one (p <= 1: nothing of it,
    // or of the bars before the series, is read).
    bool has_previous_day() const { return PreviousDayEnd() > 1; }
    float previous_close() const { return has_previous_day() ? scan.s.C(PreviousDayEnd()) : 0.0f; }
    float previous_reference() const { return has_previous_day() ? scan.s.R(PreviousDayEnd()) : 0.0f; }
    float low() const { return scan.s.L(t); }
    float close() const { return scan.s.C(t); }
    float reference() const { return scan.s.R(t); }
    float lowest_of_last_three_closes() const { return std::min({scan.s.C(t - 2), scan.s.C(t - 1), scan.s.C(t)}); }
    // The lowest low of the peak bar and the 75 before it, as the walk gives it.
    float rise_low() const { return RiseLowOf(scan, m); }
    // The lowest close from the bar after the peak up to t, as the walk gives it.
    float lowest_close_after_peak() const { return LowestCloseAfterPeak(scan, m, t); }
    // The lowest close between the peak and t, NaN left out (+infinity if none).
    float lowest_close_between() const {
        const ActivitySeries& s = scan.s;
        return WindowBest<false>(scan.state.pullback_closes, m + 1, t - 1, [&s](int32_t x) { return s.C(x); });
    }
    // The walk's highest reference value of the three bars around the peak
    // (none before bar 0, none from t on), and lowest of the three around t
    // (none up to the peak, none past the newest bar).
    float highest_reference_near_peak() const {
        return HighestReference(scan.s, std::max(m - 3, 0), t > m + 3 ? m + 3 : t - 1);
    }
    float lowest_reference_near_bar() const {
        return LowestReference(scan.s, m < t - 3 ? t - 3 : m + 1, AheadOf(scan.s, t, 3));
    }
    // The same over five bars around the peak and around t.
    float highest_reference_around_peak() const { return HighestReference(scan.s, m - 5, m + 5); }
    float lowest_reference_around_bar() const { return LowestReference(scan.s, t - 5, AheadOf(scan.s, t, 5)); }
    // The lowest and highest reference value from six bars after the peak to
    // six before t, NaN left out (+infinity, -infinity if none).
    float lowest_reference_between() const {
        const ActivitySeries& s = scan.s;
        return WindowBest<false>(scan.state.pullback_reference_lows, m + 6, t - 6, [&s](int32_t x) { return s.R(x); });
    }
    float highest_reference_between() const {
        const ActivitySeries& s = scan.s;
        return WindowBest<true>(scan.state.pullback_reference_highs, m + 6, t - 6, [&s](int32_t x) { return s.R(x); });
    }

private:
    int32_t PreviousDayEnd() const { return DayStart(t) - 1; }
};

// The same reads for a bar whose every window holds one value: each extreme
// is that value (its walk's answer), and NaN left out of a window of NaNs
// leaves it empty.
struct FlatReads {
    const FlatBarReads& key;
    ActivityMemos& memo_room;

    ActivityMemos& memos() const { return memo_room; }
    int32_t age() const { return key.age; }
    float peak_high() const { return key.peak_high; }
    bool has_previous_day() const { return key.has_previous_day != 0; }
    float previous_close() const { return key.previous_close; }
    float previous_reference() const { return key.previous_reference; }
    float low() const { return key.low; }
    float close() const { return key.close; }
    float reference() const { return key.reference; }
    float lowest_of_last_three_closes() const { return key.close; }
    float rise_low() const { return key.low; }
    float lowest_close_after_peak() const { return key.close; }
    float lowest_close_between() const { return NotNaN(key.close, std::numeric_limits<float>::infinity()); }
    float highest_reference_near_peak() const { return key.reference; }
    float lowest_reference_near_bar() const { return key.reference; }
    float highest_reference_around_peak() const { return key.reference; }
    float lowest_reference_around_bar() const { return key.reference; }
    float lowest_reference_between() const { return NotNaN(key.reference, std::numeric_limits<float>::infinity()); }
    float highest_reference_between() const { return NotNaN(key.reference, -std::numeric_limits<float>::infinity()); }

private:
    static float NotNaN(float v, float none) { return v != v ? none : v; }
};

// The stock beats the reference today: against the previous day's last
// bar, its lowest of the last three closes has risen more (or fallen less)
// than the reference, with a close less than 6 % up and above 0.97.
template <typename Reads>
bool BeatsReferenceToday(const Reads& r) {
    if (!r.has_previous_day()) return false;
    const float close_p = r.previous_close(), ref_p = r.previous_reference();
    if (!(close_p > 0.0f) || !(ref_p > 0.0f)) return false;
    const float close = r.close();
    if (static_cast<long double>(close) / close_p >= kMostGainOnPreviousDay) return false;
    if (close <= kCheapestClose) return false;  // the price itself: too cheap a stock
    return static_cast<long double>(r.reference()) / ref_p <=
           static_cast<long double>(r.lowest_of_last_three_closes()) / close_p;
}

// A rise of 1.5 % to 6 % into the peak, and a drop from it of at most 40 %
// of the rise.
template <typename Reads>
bool ShallowPullback(const Reads& r) {
    const float low75 = r.rise_low();
    if (!(low75 > 0.0f)) return false;
    const float high = r.peak_high();
    ActivityMemos& memos = r.memos();
    const Rise rise = Recall(memos.rise, RiseReads{.high = high, .low75 = low75}, RiseOf);
    if (!rise.relative_rise_in_range) return false;
    return Recall(memos.drop_within_rise,
                  DropReads{.high = high, .low_close = r.lowest_close_after_peak(), .rise = rise.rise}, DropWithinRise);
}

// The stock's pull-back against the reference's: the lowest close after the
// peak over the peak's high at least the reference's low around t over its
// high around the peak, times the allowance of the rise.
template <typename Reads>
bool PullbackMatchesReference(const Reads& r) {
    const float ref_high = r.highest_reference_near_peak();
    const float low75 = r.rise_low();
    const float high = r.peak_high();
    if (!(low75 > 0.0f) || !(high > 0.0f) || !(ref_high > 0.0f)) return false;
    ActivityMemos& memos = r.memos();
    const Rise rise = Recall(memos.rise, RiseReads{.high = high, .low75 = low75}, RiseOf);
    const MatchReads reads{.low_close = r.lowest_close_after_peak(),
                           .high = high,
                           .allowance = rise.allowance,
                           .ref_low = r.lowest_reference_near_bar(),
                           .ref_high = ref_high};
    return Recall(memos.matches_reference, reads, MatchesReference);
}

// No close between the peak and t below the floor under t's low, and no
// reference value from six bars after the peak to six before t outside the
// band: neither the lowest nor the highest is (a NaN is never outside).
template <typename Reads>
bool AtPullbackLow(const Reads& r) {
    ActivityMemos& memos = r.memos();
    const float floor = Recall(memos.close_floor, PriceReads{.price = r.low()}, CloseFloor);
    if (r.lowest_close_between() < floor) return false;
    const float ceiling =
        Recall(memos.reference_ceiling, PriceReads{.price = r.highest_reference_around_peak()}, ReferenceCeiling);
    const float bottom =
        Recall(memos.reference_bottom, PriceReads{.price = r.lowest_reference_around_bar()}, ReferenceBottom);
    if (r.lowest_reference_between() < bottom) return false;
    return !(r.highest_reference_between() > ceiling);
}

// The tests through the call's windows, for bar t and its peak m.
bool BeatsReferenceToday(ActivityScan& scan, int32_t m, int32_t t);
bool ShallowPullback(ActivityScan& scan, int32_t m, int32_t t);
bool PullbackMatchesReference(ActivityScan& scan, int32_t m, int32_t t);
bool AtPullbackLow(ActivityScan& scan, int32_t m, int32_t t);

}  // namespace tarvel
