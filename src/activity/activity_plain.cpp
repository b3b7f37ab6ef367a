// The plain forms of the activity screens: each rule as it is written, over
// windows walked bar by bar (Lowest and Highest take the first bar's value,
// then each later one that is strictly lower or higher).
#include "activity/activity_plain.h"

#include <algorithm>

namespace tarvel {
namespace {

// Marks the bars whose pull-back from a recent peak passes a screen. PlainScreenBars finds each
// bar's peak with PlainPeak, skips peaks under 15 bars old and asks the verdict it is given;
// PlainVeryActive and PlainCommonActive run the small tests until one settles the answer. No state
// is kept, so each test walks its window afresh. Nothing checks look-backs against bar 0: with 720
// bars the first t is 220, its peak is at 131 or later, and the 120 closes before that start at
// bar 11.
int32_t PlainAheadOf(const ActivitySeries& s, int32_t t, int32_t ahead) {
    return s.count - 1 - t > ahead ? t + ahead : s.count - 1;
}

float PlainRiseLow(const ActivitySeries& s, int32_t m) { return Lowest<&ActivitySeries::L>(s, m - kRiseWindow, m); }

}  // namespace

int32_t PlainPeak(const ActivitySeries& s, int32_t t) {
    int32_t m = t - (kPeakWindow - 1);
    // A NaN high is never taken, and one in the window's first bar is never beaten, so that bar
    // then stays the peak.
    for (int32_t x = m + 1; x <= t; ++x)
        if (s.H(x) > s.H(m)) m = x;
    return m;
}

float PlainPeakLevel(const ActivitySeries& s, int32_t m) {
    return static_cast<float>(static_cast<long double>(s.H(m)) + kPeakLevelMargin);
}

bool PlainPriorHighsBelowPeak(const ActivitySeries& s, int32_t m) {
    // Negated so that a high equal to the level passes, and so does a comparison with NaN.
    return !(Highest<&ActivitySeries::H>(s, m - kPeakWindow, m - 1) > PlainPeakLevel(s, m));
}

bool PlainPriorClosesBelowPeak(const ActivitySeries& s, int32_t m) {
    return !(Highest<&ActivitySeries::C>(s, m - 120, m - 1) > PlainPeakLevel(s, m));
}

bool PlainNoSameDayCloseAbovePeak(const ActivitySeries& s, int32_t m) {
    // Kept in long double, not rounded: a peak high of 10.00 gives a level of 10.01 and a limit
    // near 10.06005, so a close of 10.06 passes and 10.07 fails. A peak on its day's first bar has
    // no closes to test and passes.
    const long double limit = kSameDayCloseLimit * PlainPeakLevel(s, m);
    for (int32_t x = DayStart(m); x < m; ++x)
        if (s.C(x) > limit) return false;
    return true;
}

bool PlainPeakRiseInRange(const ActivitySeries& s, int32_t m) {
    const float low75 = PlainRiseLow(s, m);
    // Turns away zero, negative and NaN lows before the division.
    if (!(low75 > 0.0f)) return false;
    const long double ratio = static_cast<long double>(s.H(m)) / low75;
    return kPeakRiseLeast <= ratio && ratio <= kPeakRiseMost;
}

bool PlainTroughHolds(const ActivitySeries& s, int32_t m) {
    // The trough: the lowest low of the peak bar and the 75 before it, the
    // latest of equal lows.
    int32_t q = m - kRiseWindow;
    // Unlike Lowest, an equal low moves q on, which decides where both walks below start.
    for (int32_t x = q + 1; x <= m; ++x)
        if (s.L(x) <= s.L(q)) q = x;
    const float trough = s.L(q);
    if (!(trough > 0.0f)) return false;
    // Smoothed closes (of three bars) of the 360 bars before it stay above
    // the floor; on a short series the walk stops at bar 2.
    const float floor = static_cast<float>(kTroughFloorFactor * trough);
    // Bar 2 is the earliest whose three-bar sum does not reach below bar 0.
    const int32_t last = std::max(q - kTroughLookBack, 2);
    for (int32_t x = q - 1; x >= last; --x) {
        const long double sum = static_cast<long double>(s.C(x)) + s.C(x - 1) + s.C(x - 2);
        if (static_cast<float>(sum / 3.0L) < floor) return false;
    }
    // The running high from the trough's high: 18 bars without a new one
    // once it stands 1 % above the trough disqualify it.
    float high = s.H(q);
    int32_t stalled = 0;
    for (int32_t x = q + 1; x < m; ++x) {
        if (s.H(x) > high) {
            high = s.H(x);
            stalled = 0;
        } else if (++stalled == kStallBars) {
            // An equal high counts towards the stall. With a trough of 10.00, 18 bars under a high
            // of 10.05 (ratio 1.005) are let by and the count starts again; under 10.20 (1.02)
            // they reject the peak.
            stalled = 0;
            if (static_cast<long double>(high) / trough >= kStallRiseLeast) return false;
        }
    }
    return true;
}

bool PlainBeatsReferenceToday(const ActivitySeries& s, int32_t t) {
    // For t = 500 the day starts at 480 and p is 479. On the series' first day p is -1, so the
    // test fails before any read.
    const int32_t p = DayStart(t) - 1;  // last bar of the previous trading day
    if (p <= 1) return false;
    const float close_p = s.C(p), ref_p = s.R(p);
    if (!(close_p > 0.0f) || !(ref_p > 0.0f)) return false;
    if (static_cast<long double>(s.C(t)) / close_p >= kMostGainOnPreviousDay) return false;
    if (s.C(t) <= kCheapestClose) return false;
    // The weakest of the last three closes has to keep up with the reference: from 10.00 with the
    // reference up 1 %, closes of 10.30, 10.20 and 10.25 give 1.02 against 1.01 and pass.
    const float c3 = std::min({s.C(t - 2), s.C(t - 1), s.C(t)});
    return static_cast<long double>(s.R(t)) / ref_p <= static_cast<long double>(c3) / close_p;
}

bool PlainShallowPullback(const ActivitySeries& s, int32_t m, int32_t t) {
    const float low75 = PlainRiseLow(s, m);
    if (!(low75 > 0.0f)) return false;
    const long double high = s.H(m);
    const float rise = static_cast<float>(high - low75);
    const float drop = static_cast<float>(high - Lowest<&ActivitySeries::C>(s, m + 1, t));
    // With a low of 10.00 and a high of 10.40 the rise is 0.40, so the lowest close may lie about
    // 0.16 under the high; 10.25 passes. Negated so that NaN fails.
    if (!(drop <= kMostDropOfRise * rise)) return false;
    const long double relative_rise = static_cast<long double>(rise) / low75;
    return kShallowRiseLeast <= relative_rise && relative_rise <= kShallowRiseMost;
}

bool PlainPullbackMatchesReference(const ActivitySeries& s, int32_t m, int32_t t) {
    // The high's window stops before t and the low's starts after m, so neither reaches the
    // other's bar: for m = 400 and t = 420 they are 397..403 and 417..423, the latter cut at the
    // newest bar.
    const float ref_high = Highest<&ActivitySeries::R>(s, std::max(m - 3, 0), t > m + 3 ? m + 3 : t - 1);
    const float ref_low = Lowest<&ActivitySeries::R>(s, m < t - 3 ? t - 3 : m + 1, PlainAheadOf(s, t, 3));
    const float low_close = Lowest<&ActivitySeries::C>(s, m + 1, t);
    const float low75 = PlainRiseLow(s, m);
    const float high = s.H(m);
    if (!(low75 > 0.0f) || !(high > 0.0f) || !(ref_high > 0.0f)) return false;
    const float rise = static_cast<float>(static_cast<long double>(high) - low75);
    // A 4 % rise gives k = 0.996. If the reference then falls from 100 to 99, the close may fall
    // to about 0.986 of the high: from 10.40, a low close of 10.26 passes and 10.25 fails.
    const float k = static_cast<float>(1.0L - (static_cast<long double>(rise) / low75) / kRiseShareDivisor);
    return static_cast<long double>(low_close) / high >= static_cast<long double>(k) * ref_low / ref_high;
}

bool PlainAtPullbackLow(const ActivitySeries& s, int32_t m, int32_t t) {
    const float floor = static_cast<float>(kCloseFloorFactor * s.L(t));
    for (int32_t x = m + 1; x < t; ++x)
        if (s.C(x) < floor) return false;
    const float ceiling = static_cast<float>(kReferenceCeilingFactor * Highest<&ActivitySeries::R>(s, m - 5, m + 5));
    const float bottom =
        static_cast<float>(kReferenceBottomFactor * Lowest<&ActivitySeries::R>(s, t - 5, PlainAheadOf(s, t, 5)));
    // Walks just the bars between the two reference windows: for m = 400 and t = 415 those are
    // 395..405 and 410..420, which leaves 406..409.
    for (int32_t x = m + 6; x <= t - 6; ++x)
        if (s.R(x) < bottom || s.R(x) > ceiling) return false;
    return true;
}

bool PlainVeryActive(const ActivitySeries& s, int32_t m, int32_t t) {
    if (!PlainPriorHighsBelowPeak(s, m)) return false;
    if (!PlainNoSameDayCloseAbovePeak(s, m)) return false;
    if (!PlainBeatsReferenceToday(s, t)) return false;
    // Failing the shallow path does not reject the bar; it goes on to the two tests below.
    if (t - m >= kShallowPathAge && PlainShallowPullback(s, m, t)) return true;
    return PlainAtPullbackLow(s, m, t) && PlainPullbackMatchesReference(s, m, t);
}

bool PlainCommonActive(const ActivitySeries& s, int32_t m, int32_t t) {
    if (!PlainPeakRiseInRange(s, m)) return false;
    if (!PlainPriorClosesBelowPeak(s, m)) return false;
    if (!PlainNoSameDayCloseAbovePeak(s, m)) return false;
    if (!PlainTroughHolds(s, m)) return false;
    // This path returns before PlainBeatsReferenceToday, which here binds the other path alone; in
    // PlainVeryActive it binds both.
    if (t - m >= kShallowPathAge && PlainShallowPullback(s, m, t)) return true;
    return PlainAtPullbackLow(s, m, t) && PlainPullbackMatchesReference(s, m, t) && PlainBeatsReferenceToday(s, t);
}

void PlainScreenBars(const ActivitySeries& s, int32_t lowest_t,
                     bool (*passes)(const ActivitySeries& s, int32_t m, int32_t t), float* result) {
    const int32_t n = s.count;
    for (int32_t k = 0; k < n; ++k) result[k] = 0.0f;
    for (int32_t t = std::max(n - kActivityScreenedBars, lowest_t); t < n; ++t) {
        const int32_t m = PlainPeak(s, t);
        // Also gives the bar tests at least 15 bars after the peak, so the windows of five bars
        // around m and t never overlap.
        if (m > t - kPeakMinAge) continue;
        if (passes(s, m, t)) result[t] = 1.0f;
    }
}

}  // namespace tarvel
