// newbi: the second engine's strokes, filtered from the marks the last
// newkxian call left.
#include "platform/plain_forms.h"
#include "structure2/smooth_engine.h"

namespace tarvel {

int32_t NewbiStage(SmoothEngine& engine, RefusalNote& refusal, const HostCallRecord* record) {
    if (record == nullptr) {
        Refuse(refusal, "no call record (a null pointer)");
        return 0;
    }
    engine.SmoothBarCount = record->BarCount;
    const int32_t n = record->BarCount;
    // The same limit as newkxian's keeps every position inside the engine's
    // arrays; a longer series has no marks of its own to filter. Nothing is
    // read or written for an empty series.
    if (n <= 0 || n > kSmoothBarLimit) {
        Refuse(refusal, "newbi takes 1 to ", kSmoothBarLimit, " bars and the record has ", n,
               ": pass the series of the newkxian call before it");
        return 0;
    }
    if (!NoteBarsAndResult(record, refusal)) return 0;

    if (kPlainForms)
        ComputeMacdLinesPlain(engine, record->Bars, kNewbiMacdSlow, kNewbiMacdFast, kNewbiMacdSignal);
    else
        ComputeMacdLines(engine, record->Bars, kNewbiMacdSlow, kNewbiMacdFast, kNewbiMacdSignal);
    FilterStrokes(engine, record->Bars, record->PeriodCode, record->SeriesFlag);
    EnforceAlternation(engine, record->Bars, 1, n - 1);
    DropInvertedPairs(engine, record->Bars);
    ConfirmLastMark(engine, record->Bars);
    WriteMarks(engine, record->Result);
    return 0;
}

}  // namespace tarvel
