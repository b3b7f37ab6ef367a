// The four tests of an orderly pull-back from a fresh peak, shared by both
// activity screens. On a flat stretch every bar has a peak of its own and
// neighbouring bars read the same prices, so each test keeps the rounded
// products and the verdict of the last prices it read, bit for bit.
#include <algorithm>

#include "activity/activity_frame.h"

namespace tarvel {
namespace {

// The last bar of a window that reaches `ahead` bars past t, cut at the
// newest bar.
int32_t AheadOf(const ActivitySeries& s, int32_t t, int32_t ahead) {
    return s.count - 1 - t > ahead ? t + ahead : s.count - 1;
}

// The rise of high over low75 (a positive low) and its relative size in
// the shallow pull-back's range, worked out once for each pair of prices.
RiseFacts& RiseOf(ActivityState& state, float high, float low75) {
    RiseFacts& facts = state.rise_facts;
    const uint32_t high_bits = BitsOf(high), low_bits = BitsOf(low75);
    if (facts.known && facts.high_bits == high_bits && facts.low_bits == low_bits) return facts;
    facts.known = true;
    facts.high_bits = high_bits;
    facts.low_bits = low_bits;
    facts.rise = static_cast<float>(static_cast<long double>(high) - low75);
    const long double relative_rise = static_cast<long double>(facts.rise) / low75;
    facts.relative_rise_in_range = 0.015L <= relative_rise && relative_rise <= 0.06L;
    facts.k_known = false;
    facts.drop_known = false;
    facts.match_known = false;
    return facts;
}

// factor × price rounded to a float, through the last one worked out.
float Scaled(ScaledPrice& last, long double factor, float price) {
    const uint32_t bits = BitsOf(price);
    if (!last.known || last.bits != bits) {
        last.known = true;
        last.bits = bits;
        last.scaled = static_cast<float>(factor * price);
    }
    return last.scaled;
}

}  // namespace

bool BeatsReferenceToday(const ActivitySeries& s, int32_t t) {
    const int32_t p = DayStart(t) - 1;  // last bar of the previous trading day
    if (p <= 1) return false;
    const float close_p = s.C(p), ref_p = s.R(p);
    if (!(close_p > 0.0f) || !(ref_p > 0.0f)) return false;
    if (static_cast<long double>(s.C(t)) / close_p >= 1.06L) return false;
    if (s.C(t) <= 0.97L) return false;  // the price itself: too cheap a stock
    const float c3 = std::min({s.C(t - 2), s.C(t - 1), s.C(t)});
    return static_cast<long double>(s.R(t)) / ref_p <= static_cast<long double>(c3) / close_p;
}

bool ShallowPullback(ActivityScan& scan, int32_t m, int32_t t) {
    const ActivitySeries& s = scan.s;
    const float low75 = RiseLowOf(scan, m);
    if (!(low75 > 0.0f)) return false;
    RiseFacts& rise = RiseOf(scan.state, s.H(m), low75);
    if (!rise.relative_rise_in_range) return false;
    const float low_close = LowestCloseAfterPeak(scan, m, t);
    if (!rise.drop_known || rise.drop_close_bits != BitsOf(low_close)) {
        const float drop = static_cast<float>(static_cast<long double>(s.H(m)) - low_close);
        rise.drop_known = true;
        rise.drop_close_bits = BitsOf(low_close);
        rise.drop_within_rise = drop <= 0.4L * rise.rise;
    }
    return rise.drop_within_rise;
}

bool PullbackMatchesReference(ActivityScan& scan, int32_t m, int32_t t) {
    const ActivitySeries& s = scan.s;
    const float ref_high = HighestReference(s, std::max(m - 3, 0), t > m + 3 ? m + 3 : t - 1);
    const float low75 = RiseLowOf(scan, m);
    const float high = s.H(m);
    if (!(low75 > 0.0f) || !(high > 0.0f) || !(ref_high > 0.0f)) return false;
    const float ref_low = LowestReference(s, m < t - 3 ? t - 3 : m + 1, AheadOf(s, t, 3));
    const float low_close = LowestCloseAfterPeak(scan, m, t);
    RiseFacts& rise = RiseOf(scan.state, high, low75);
    const uint32_t bits[3] = {BitsOf(low_close), BitsOf(ref_low), BitsOf(ref_high)};
    if (rise.match_known && std::equal(bits, bits + 3, rise.match_bits)) return rise.matches;
    if (!rise.k_known) {
        rise.k = static_cast<float>(1.0L - (static_cast<long double>(rise.rise) / low75) / 10.0L);
        rise.k_known = true;
    }
    rise.match_known = true;
    std::copy(bits, bits + 3, rise.match_bits);
    rise.matches = static_cast<long double>(low_close) / high >= static_cast<long double>(rise.k) * ref_low / ref_high;
    return rise.matches;
}

bool AtPullbackLow(ActivityScan& scan, int32_t m, int32_t t) {
    const ActivitySeries& s = scan.s;
    ActivityState& state = scan.state;
    // No close between the peak and t below the floor, and no reference
    // value from six bars after the peak to six before t outside the band:
    // neither the lowest nor the highest is (a NaN is never outside).
    const float floor = Scaled(state.close_floor, 0.998L, s.L(t));
    const auto close = [&s](int32_t x) { return s.C(x); };
    if (WindowBest<false>(state.pullback_closes, m + 1, t - 1, close) < floor) return false;
    const float ceiling = Scaled(state.reference_ceiling, 1.001L, HighestReference(s, m - 5, m + 5));
    const float bottom = Scaled(state.reference_bottom, 0.999L, LowestReference(s, t - 5, AheadOf(s, t, 5)));
    const auto reference = [&s](int32_t x) { return s.R(x); };
    if (WindowBest<false>(state.pullback_reference_lows, m + 6, t - 6, reference) < bottom) return false;
    return !(WindowBest<true>(state.pullback_reference_highs, m + 6, t - 6, reference) > ceiling);
}

}  // namespace tarvel
