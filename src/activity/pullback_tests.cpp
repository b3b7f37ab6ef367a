// The rules the pull-back tests memoise, and the tests through the call's
// windows. The tests themselves are in pullback_tests.h, written once for
// both readers; their plain forms are in activity_plain.cpp.
#include "activity/pullback_tests.h"

namespace tarvel {

Rise RiseOf(const RiseReads& r) {
    const float rise = static_cast<float>(static_cast<long double>(r.high) - r.low75);
    const long double relative_rise = static_cast<long double>(rise) / r.low75;
    return Rise{.rise = rise,
                .relative_rise_in_range = kShallowRiseLeast <= relative_rise && relative_rise <= kShallowRiseMost};
}

// How far the stock may fall against the reference: one less a tenth of
// the relative rise, as a float.
float PullbackAllowance(const AllowanceReads& r) {
    return static_cast<float>(1.0L - (static_cast<long double>(r.rise) / r.low75) / kRiseShareDivisor);
}

bool DropWithinRise(const DropReads& r) {
    const float drop = static_cast<float>(static_cast<long double>(r.high) - r.low_close);
    return drop <= kMostDropOfRise * r.rise;
}

bool MatchesReference(const MatchReads& r) {
    return static_cast<long double>(r.low_close) / r.high >=
           static_cast<long double>(r.allowance) * r.ref_low / r.ref_high;
}

float CloseFloor(const PriceReads& r) { return static_cast<float>(kCloseFloorFactor * r.price); }
float ReferenceCeiling(const PriceReads& r) { return static_cast<float>(kReferenceCeilingFactor * r.price); }
float ReferenceBottom(const PriceReads& r) { return static_cast<float>(kReferenceBottomFactor * r.price); }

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
