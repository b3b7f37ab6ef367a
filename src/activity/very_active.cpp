// VeryActive: a fresh peak not beaten by the highs of the 90 bars before
// it, a stock beating the reference today, then either a shallow pull-back
// or one that holds at its low and matches the reference. Its plain form is
// PlainVeryActive in activity_plain.cpp.
#include "activity/very_active.h"

#include "activity/activity_frame.h"
#include "activity/activity_plain.h"
#include "activity/pullback_tests.h"

namespace tarvel {
namespace {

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

template <typename Reads>
bool VeryActiveBar(const Reads& r) {
    if (!BeatsReferenceToday(r)) return false;
    if (r.age() >= kShallowPathAge && ShallowPullback(r)) return true;
    return AtPullbackLow(r) && PullbackMatchesReference(r);
}

}  // namespace

int32_t VeryActiveStage(RefusalNote& refusal, ActivityState& state, const HostCallRecord* record) {
    return RunActivityFrame(refusal, state, record,
                            ActivityScreen{.lowest_t = kVeryActiveLowestBar,
                                           .peak = VeryActivePeak,
                                           .bar = VeryActiveBar<LookUpReads>,
                                           .flat_bar = VeryActiveBar<FlatReads>,
                                           .plain = PlainVeryActive});
}

}  // namespace tarvel
