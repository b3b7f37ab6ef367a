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

// The screens score no bar older than the newest 60.
inline constexpr int32_t kScoredBars = 60;

// The peak-and-pull-back pass: Result[0..n-1] set to 0, then the score of
// every passing bar among the newest 60. The caller has checked the record
// (period, bar count, arrays present).
void PeakPullbackScore(const HostCallRecord& record, const ScreenVariant& variant);

// The checks of the record the stage makes before it scores: false, with
// the reason in `refusal`, for a call it refuses.
bool ScoringRecordServed(RefusalNote& refusal, const HostCallRecord* record, const ScreenVariant& variant);

// For every t in [first, BarCount): statuses[t - first] and results[t - first]
// are what the stage returns and leaves in element t when it is called on
// bars 0..t alone (the record's other fields as given, a zeroed result
// buffer). `refusal` is left with some reason or none; whole.Result is not
// read.
void ScoresAsNewest(RefusalNote& refusal, const HostCallRecord& whole, const ScreenVariant& variant, int32_t first,
                    float* results, int32_t* statuses);

// The exports' stages; they keep nothing between calls.
int32_t ActivenumStage(RefusalNote& refusal, const HostCallRecord* record);
int32_t Strongbuy3Stage(RefusalNote& refusal, const HostCallRecord* record);

}  // namespace tarvel
