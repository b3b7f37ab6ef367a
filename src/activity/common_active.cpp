// CommonActive: a peak 1.5 % to 6 % above the recent low, not beaten by the
// closes of the 120 bars before it, risen from a trough that holds without
// stalling; then a shallow pull-back, or one that holds at its low,
// matches the reference and beats it today. Its plain form is
// PlainCommonActive in activity_plain.cpp.
#include "activity/common_active.h"

#include <algorithm>

#include "activity/activity_frame.h"
#include "activity/activity_plain.h"
#include "activity/pullback_tests.h"

namespace tarvel {
namespace {

bool CommonActivePeak(ActivityScan& scan, int32_t m) {
    if (!PeakRiseInRange(scan, m)) return false;
    const float prior_close = HighestOver<&ActivitySeries::C>(scan.state.prior_closes, scan.s, m - 120, m - 1);
    if (prior_close > PeakLevel(scan, m)) return false;
    if (!NoSameDayCloseAbovePeak(scan, m)) return false;
    return TroughHolds(scan, m);
}

template <typename Reads>
bool CommonActiveBar(const Reads& r) {
    if (r.age() >= kShallowPathAge && ShallowPullback(r)) return true;
    return AtPullbackLow(r) && PullbackMatchesReference(r) && BeatsReferenceToday(r);
}

// Once the running high from the trough q stands 1 % above the trough, a
// stall of 18 bars without a new high before the peak m disqualifies it.
// The running high moves only from one higher high to the next, and a
// stall restarts its count at each; a high that stands for 18 bars stalls
// there, whatever came before. So only the higher highs need looking at,
// and only once the rise from the trough has reached 1 % (the running high
// only grows).
bool StallsOncePastOnePercent(ActivityScan& scan, int32_t q, int32_t m, float trough) {
    const ActivitySeries& s = scan.s;
    if (s.H(q) != s.H(q)) return false;  // a NaN running high never moves, nor reaches 1 %
    const int32_t last_stand = m - 1 - kStallBars;  // the last bar whose stall is seen before m
    for (int32_t r = q; r <= last_stand;) {
        const int32_t up = NextHigherHigh(scan, r, m - 1);
        if ((up == kNoBar || up - r > kStallBars) && static_cast<long double>(s.H(r)) / trough >= kStallRiseLeast)
            return true;
        if (up == kNoBar) break;
        r = up;
    }
    return false;
}

}  // namespace

bool PeakRiseInRange(ActivityScan& scan, int32_t m) {
    const float low75 = RiseLowOf(scan, m);
    if (!(low75 > 0.0f)) return false;
    const long double ratio = static_cast<long double>(scan.s.H(m)) / low75;
    return kPeakRiseLeast <= ratio && ratio <= kPeakRiseMost;
}

bool TroughHolds(ActivityScan& scan, int32_t m) {
    const ActivitySeries& s = scan.s;
    // The trough: the lowest low of the peak bar and the 75 before it, the
    // latest of equal lows.
    const int32_t q = TroughOf(scan, m);
    const float trough = s.L(q);
    if (!(trough > 0.0f)) return false;

    // Smoothed closes before the trough stay above it, less a quarter of a
    // per cent. On a short series the walk ends at the first bar that has
    // two bars before it. Through the candidates: rounding the average is
    // monotone, so the lowest sum of three closes gives the lowest average.
    const float floor = static_cast<float>(kTroughFloorFactor * trough);
    const int32_t last = std::max(q - kTroughLookBack, 2);
    const auto sum_of = [&s](int32_t x) { return static_cast<long double>(s.C(x)) + s.C(x - 1) + s.C(x - 2); };
    if (last <= q - 1 && MovedByFewBars(scan.state.smoothed_sums, last, q - 1)) {
        const int32_t lowest = CandidateExtreme(scan.state.smoothed_sums, last, q - 1, sum_of,
                                                [](long double later, long double earlier) { return later < earlier; });
        if (lowest != kNoBar && static_cast<float>(sum_of(lowest) / 3.0L) < floor) return false;
    } else {
        NoteWalk(scan.state.smoothed_sums, last, q - 1);
        for (int32_t x = q - 1; x >= last; --x)
            if (static_cast<float>(sum_of(x) / 3.0L) < floor) return false;
    }

    // Once the rise is 1 % or more, 18 bars in a row without a new high
    // disqualify it; a stall below 1 % only restarts the count.
    return !StallsOncePastOnePercent(scan, q, m, trough);
}

int32_t CommonActiveStage(RefusalNote& refusal, ActivityState& state, const HostCallRecord* record) {
    return RunActivityFrame(refusal, state, record,
                            ActivityScreen{.lowest_t = kCommonActiveLowestBar,
                                           .peak = CommonActivePeak,
                                           .bar = CommonActiveBar<LookUpReads>,
                                           .flat_bar = CommonActiveBar<FlatReads>,
                                           .plain = PlainCommonActive});
}

}  // namespace tarvel
