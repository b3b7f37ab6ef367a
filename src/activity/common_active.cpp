// CommonActive: a peak 1.5 % to 6 % above the recent low, not beaten by the
// closes of the 120 bars before it, risen from a trough that holds without
// stalling; then a shallow pull-back, or one that holds at its low,
// matches the reference and beats it today.
#include <algorithm>

#include "activity/common_active.h"

namespace tarvel {
namespace {

constexpr int32_t kCommonActiveLowestBar = 165;
constexpr int32_t kTroughLookBack = 360;  // smoothed closes the trough must hold over
constexpr int32_t kStallBars = 18;        // bars without a new high that count as a stall

bool CommonActivePeak(const ActivitySeries& s, int32_t m) {
    if (!PeakRiseInRange(s, m)) return false;
    if (HighestClose(s, m - 120, m - 1) > PeakLevel(s, m)) return false;
    if (!NoSameDayCloseAbovePeak(s, m)) return false;
    return TroughHolds(s, m);
}

bool CommonActiveBar(const ActivitySeries& s, int32_t m, int32_t t) {
    if (t - m >= kShallowPathAge && ShallowPullback(s, m, t)) return true;
    return AtPullbackLow(s, m, t) && PullbackMatchesReference(s, m, t) &&
           BeatsReferenceToday(s, t);
}

}  // namespace

bool PeakRiseInRange(const ActivitySeries& s, int32_t m) {
    const float low75 = LowestLow(s, m - 75, m);
    if (!(low75 > 0.0f)) return false;
    const long double ratio = static_cast<long double>(s.H(m)) / low75;
    return 1.015L <= ratio && ratio <= 1.06L;
}

bool TroughHolds(const ActivitySeries& s, int32_t m) {
    // The trough: the lowest low of the peak bar and the 75 before it, the
    // latest of equal lows.
    int32_t q = m - 75;
    for (int32_t x = q + 1; x <= m; ++x)
        if (s.L(x) <= s.L(q)) q = x;
    const float trough = s.L(q);
    if (!(trough > 0.0f)) return false;

    // Smoothed closes before the trough stay above it, less a quarter of a
    // per cent. On a short series the walk ends at the first bar that has
    // two bars before it.
    const float floor = static_cast<float>(0.9975L * trough);
    const int32_t last = std::max(q - kTroughLookBack, 2);
    for (int32_t x = q - 1; x >= last; --x) {
        const long double sum = static_cast<long double>(s.C(x)) + s.C(x - 1) + s.C(x - 2);
        if (static_cast<float>(sum / 3.0L) < floor) return false;
    }

    // Once the rise is 1 % or more, 18 bars in a row without a new high
    // disqualify it; a stall below 1 % only restarts the count.
    float high = s.H(q);
    int32_t stalled = 0;
    for (int32_t x = q + 1; x < m; ++x) {
        if (s.H(x) > high) {
            high = s.H(x);
            stalled = 0;
        } else if (++stalled == kStallBars) {
            stalled = 0;
            if (static_cast<long double>(high) / trough >= 1.01L) return false;
        }
    }
    return true;
}

int32_t CommonActiveStage(RefusalNote& refusal, const HostCallRecord* record) {
    return RunActivityFrame(refusal, record, kCommonActiveLowestBar,
                            ActivityScreen{.peak = CommonActivePeak, .bar = CommonActiveBar});
}

}  // namespace tarvel
