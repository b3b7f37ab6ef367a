// The pull-back tests through the call's windows. The tests themselves and
// the rules they memoise are in pullback_tests.h, written once for both
// readers (inline, so that the screens' own tests inline them); their plain
// forms are in activity_plain.cpp.
#include "activity/pullback_tests.h"

namespace tarvel {

bool BeatsReferenceToday(ActivityScan& scan, int32_t m, int32_t t) {
    return BeatsReferenceToday(LookUpReads{.scan = scan, .m = m, .t = t});
}
bool ShallowPullback(ActivityScan& scan, int32_t m, int32_t t) {
    return ShallowPullback(LookUpReads{.scan = scan, .m = m, .t = t});
}
bool PullbackMatchesReference(ActivityScan& scan, int32_t m, int32_t t) {
    return PullbackMatchesReference(LookUpReads{.scan = scan, .m = m, .t = t});
}
bool AtPullbackLow(ActivityScan& scan, int32_t m, int32_t t) {
    return AtPullbackLow(LookUpReads{.scan = scan, .m = m, .t = t});
}

}  // namespace tarvel
