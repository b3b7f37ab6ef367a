// The daily scoring screens activenum and strongbuy3: one shared scoring
// pass, set apart by a variant.
#pragma once

#include <cstdint>

#include "platform/refusal.h"
#include "tarvel/tarvel.h"

namespace tarvel {

// What sets strongbuy3 apart from activenum in the shared scoring pass.
struct ScreenVariant {
    int32_t least_bars;         // shorter series are refused
    bool first_bar_from_span;   // first bar max(n - 60, K + N), else max(n - 60, 35)
    int32_t overtake_lookback;  // bars before the high that must not hold a higher high
    bool body_test;             // the high bar's upper shadow no longer than its body
    bool support_test;          // later lows stay above the high bar's lower third
    bool volume_always;         // volume tests for every N, else only for N = 3
    bool volume_step_up;        // the volume bar beats each of the 5 bars before by 10 %
};

inline constexpr ScreenVariant kActivenumVariant{.least_bars = 35,
                                                 .first_bar_from_span = true,
                                                 .overtake_lookback = 12,
                                                 .body_test = false,
                                                 .support_test = false,
                                                 .volume_always = false,
                                                 .volume_step_up = false};
inline constexpr ScreenVariant kStrongbuy3Variant{.least_bars = 60,
                                                  .first_bar_from_span = false,
                                                  .overtake_lookback = 30,
                                                  .body_test = true,
                                                  .support_test = true,
                                                  .volume_always = true,
                                                  .volume_step_up = true};

// The peak-and-pull-back pass: Result[0..n-1] set to 0, then the score of
// every passing bar among the newest 60. The caller has checked the record
// (period, bar count, arrays present).
void PeakPullbackScore(const HostCallRecord& record, const ScreenVariant& variant);

// The exports' stages; they keep nothing between calls.
int32_t ActivenumStage(RefusalNote& refusal, const HostCallRecord* record);
int32_t Strongbuy3Stage(RefusalNote& refusal, const HostCallRecord* record);

}  // namespace tarvel
