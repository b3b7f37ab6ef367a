// newkxian: fractal marks of the second engine, on a three-bar-smoothed
// series of merged bars.
#include "platform/alert.h"
#include "platform/alert_texts.h"
#include "structure2/smooth_engine.h"

namespace tarvel {

int32_t NewkxianStage(SmoothEngine& engine, AlertState& alerts, RefusalNote& refusal, const HostCallRecord* record) {
    if (record == nullptr) {
        Refuse(refusal, "no call record (a null pointer)");
        return 0;
    }
    // The count is kept even when the series is refused.
    engine.SmoothBarCount = record->BarCount;
    const int32_t n = record->BarCount;
    if (n < kSmoothMinimumBars) {
        Refuse(refusal, "newkxian needs at least ", kSmoothMinimumBars, " bars and the record has ", n,
               ": pass a longer series");
        return 0;
    }
    if (n > kSmoothBarLimit) {
        ShowThrottledAlert(alerts, kTextOver5000Bars, kStyleWarning);
        Refuse(refusal, "newkxian takes at most ", kSmoothBarLimit, " bars and the record has ", n,
               ": pass the newest ", kSmoothBarLimit, " bars or fewer");
        return 0;
    }
    // A record without its arrays cannot be served; the status is the same.
    if (!NoteBarsAndResult(record, refusal)) return 0;

    PrepareSmoothBars(engine, record->Bars);
    MergeContainedBars(engine);
    MarkFractalCandidates(engine);
    ConsolidateCandidates(engine, record->Bars);
    EnforceAlternation(engine, record->Bars, 1, n - 2);
    DropInvertedPairs(engine, record->Bars);
    WriteMarks(engine, record->Result);
    return 0;
}

}  // namespace tarvel
