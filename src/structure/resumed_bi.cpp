// The resumed bi (resumed_stages.h): BiStage on every prefix in turn, its
// passes taken up again at the first step that reads a changed bar.
#include <algorithm>
#include <cstring>

#include "platform/record_checks.h"
#include "structure/mark_search.h"
#include "structure/resumed_stages.h"

namespace tarvel {
namespace {

bool SameBar(const WorkBar& a, const WorkBar& b) {
    return std::memcmp(&a.High, &b.High, sizeof a.High) == 0 && std::memcmp(&a.Low, &b.Low, sizeof a.Low) == 0 &&
           a.Mark == b.Mark;
}

// The first of bars 0..count-1 whose prices or mark differ; count when none.
// Whole blocks are compared byte by byte first (most bars are as they were);
// a block that differs is compared bar by bar, field by field, so that
// padding bytes that differ change nothing.
int32_t FirstDifferentBar(const WorkBar* seen, const WorkBar* now, int32_t count) {
    constexpr int32_t kBlock = 64;
    for (int32_t start = 0; start < count; start += kBlock) {
        const int32_t end = std::min(count, start + kBlock);
        if (std::memcmp(seen + start, now + start, sizeof(WorkBar) * static_cast<size_t>(end - start)) == 0) continue;
        for (int32_t k = start; k < end; ++k)
            if (!SameBar(seen[k], now[k])) return k;
    }
    return std::max(count, 0);
}

// The first step of the log to take again when bars from `changed` on may
// differ: the first that read one of them.
int32_t FirstStepToRetake(const PassLog& log, int32_t changed) {
    const int32_t step = log.FirstStepReading(changed);
    // The last step of a pass reads to the last bar of the call before, and
    // changed never lies after it; a log without such a step (none when it
    // is empty) is taken again whole.
    return step < log.StepCount ? step : 0;
}

}  // namespace

int32_t BiNextPrefix(ResumedBi& stage, StructureEngine& engine, RefusalNote& refusal, const HostCallRecord* record,
                     int32_t* first_changed) {
    *first_changed = 0;
    const int32_t n = engine.WorkBarCount;
    if (!HasBarsAndResult(record) || n <= 0 || n > kWorkBarCapacity || record->BarCount != n) {
        // Nothing to carry: BiStage serves it (or notes why not) on a
        // buffer of zeros.
        stage.SeenCount = -1;
        if (record != nullptr && record->Result != nullptr && record->BarCount > 0)
            std::fill(record->Result, record->Result + record->BarCount, 0.0f);
        return BiStage(engine, refusal, record);
    }
    // Bars from `changed` on may differ from the last call's: its last bar
    // ended every search that met no mark.
    const bool next = n == stage.SeenCount + 1 && engine.EnginePeriodCode == stage.SeenPeriod &&
                      std::memcmp(&engine.StrokeGapThreshold, &stage.SeenThreshold, sizeof(float)) == 0;
    const int32_t changed = next ? FirstDifferentBar(stage.Seen, engine.WorkBars, n - 2) : 0;
    std::copy(engine.WorkBars + changed, engine.WorkBars + n, stage.Seen + changed);
    stage.SeenCount = n;
    stage.SeenPeriod = engine.EnginePeriodCode;
    stage.SeenThreshold = engine.StrokeGapThreshold;
    WorkBar* bars = engine.WorkBars;

    // The stroke pass: the marks of the steps kept cleared again, the rest
    // taken on the list of the marks left.
    PassLog& strokes = stage.strokes;
    const int32_t stroke_step = FirstStepToRetake(strokes, changed);
    int32_t lowest = strokes.LowestClearedFrom(stroke_step, changed);
    for (int32_t c = 0; c < strokes.ClearedBefore(stroke_step); ++c) bars[strokes.Cleared[c]].Mark = 0;
    ListedMarks marks(engine, n);
    const int32_t stroke_from = stroke_step > 0 ? strokes.StepBar[stroke_step] : FirstListedAfterBarZero(marks);
    strokes.KeepSteps(stroke_step);
    StrokePassFrom(engine, marks, record->Bars, n, stroke_from, strokes);
    lowest = strokes.LowestClearedFrom(stroke_step, lowest);

    // The separation check on the stroke pass's marks, whose bars from
    // `lowest` on may differ.
    PassLog& separation = stage.separation;
    if (n >= 3) {
        const int32_t step = FirstStepToRetake(separation, lowest);
        lowest = separation.LowestClearedFrom(step, lowest);
        for (int32_t c = 0; c < separation.ClearedBefore(step); ++c) marks.Clear(separation.Cleared[c]);
        const int32_t from = step > 0 ? separation.StepBar[step] : FirstListedAfterBarZero(marks);
        separation.KeepSteps(step);
        CheckSeparationFrom(engine, marks, from, separation);
        lowest = separation.LowestClearedFrom(step, lowest);
    } else {
        separation.KeepSteps(0);
    }

    const int32_t confirmed = ConfirmLastMark(engine, marks);
    for (const int32_t bar : {stage.LastMarkCleared, confirmed})
        if (bar >= 0) lowest = std::min(lowest, bar);
    stage.LastMarkCleared = confirmed;

    // Every marked bar is listed, so each bar's result is its mark.
    for (int32_t k = lowest; k < n; ++k) record->Result[k] = bars[k].Mark;
    static constexpr const StageTransition* kRow = FindStageTransition("bi");
    AdvanceStage(engine, *kRow);
    NoteMarkedBars(engine, marks);
    *first_changed = lowest;
    return 1;
}

}  // namespace tarvel
