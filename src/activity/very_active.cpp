// VeryActive: a fresh peak not beaten by the highs of the 90 bars before
// it, a stock beating the reference today, then either a shallow pull-back
// or one that holds at its low and matches the reference.
#include "activity/activity_frame.h"

namespace tarvel {
namespace {

constexpr int32_t kVeryActiveLowestBar = 150;

bool VeryActivePeak(ActivityScan& scan, int32_t m) {
    // (The ends of the window first: a window whose ends differ is no run.)
    const float prior_high =
        BitsOf(scan.s.H(m - kPeakWindow)) == BitsOf(scan.s.H(m - 1)) &&
                SameOver<&ActivitySeries::H>(scan.state.high_run, scan.s, m - kPeakWindow, m - 1)
            ? scan.s.H(m - kPeakWindow)
            : HighestOver<&ActivitySeries::H>(scan.state.prior_highs, scan.s, m - kPeakWindow, m - 1);
    if (prior_high > PeakLevel(scan, m)) return false;
    return NoSameDayCloseAbovePeak(scan, m);
}

bool VeryActiveBar(ActivityScan& scan, int32_t m, int32_t t) {
    if (!BeatsReferenceToday(scan.s, t)) return false;
    if (t - m >= kShallowPathAge && ShallowPullback(scan, m, t)) return true;
    return AtPullbackLow(scan, m, t) && PullbackMatchesReference(scan, m, t);
}

}  // namespace

int32_t VeryActiveStage(RefusalNote& refusal, ActivityState& state, const HostCallRecord* record) {
    return RunActivityFrame(refusal, state, record, kVeryActiveLowestBar,
                            ActivityScreen{.peak = VeryActivePeak, .bar = VeryActiveBar});
}

}  // namespace tarvel
