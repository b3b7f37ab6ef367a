// VeryActive: a fresh peak not beaten by the highs of the 90 bars before
// it, a stock beating the reference today, then either a shallow pull-back
// or one that holds at its low and matches the reference.
#include "activity/activity_frame.h"

namespace tarvel {
namespace {

constexpr int32_t kVeryActiveLowestBar = 150;

bool VeryActivePeak(const ActivitySeries& s, int32_t m) {
    if (HighestHigh(s, m - kPeakWindow, m - 1) > PeakLevel(s, m)) return false;
    return NoSameDayCloseAbovePeak(s, m);
}

bool VeryActiveBar(const ActivitySeries& s, int32_t m, int32_t t) {
    if (!BeatsReferenceToday(s, t)) return false;
    if (t - m >= kShallowPathAge && ShallowPullback(s, m, t)) return true;
    return AtPullbackLow(s, m, t) && PullbackMatchesReference(s, m, t);
}

}  // namespace

int32_t VeryActiveStage(RefusalNote& refusal, const HostCallRecord* record) {
    return RunActivityFrame(refusal, record, kVeryActiveLowestBar,
                            ActivityScreen{.peak = VeryActivePeak, .bar = VeryActiveBar});
}

}  // namespace tarvel
