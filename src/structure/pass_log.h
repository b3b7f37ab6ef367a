// bi's stroke pass and separation check over the listed marks, each able to
// start at a given step and to note every step it makes, for the resumed
// bi (resumed_stages.h). A step is one visit of the pass's current bar:
// what it read, up to which bar, and which marks it cleared.
#pragma once

#include <algorithm>
#include <cstdint>

#include "structure/mark_search.h"
#include "structure/structure_engine.h"
#include "tarvel/tarvel.h"

namespace tarvel {

// Steps of one pass: the stroke pass makes at most one step per mark that
// it steps on and one per mark it clears, and one at the end.
inline constexpr int32_t kPassStepCapacity = 2 * kWorkBarCapacity + 2;

struct PassLog {
    int32_t StepBar[kPassStepCapacity];     // the marked bar step s stood on
    int32_t ReadUpTo[kPassStepCapacity];    // the furthest bar steps 0..s read (the last bar: up to the end)
    int32_t ClearedEnd[kPassStepCapacity];  // step s cleared Cleared[ClearedBefore(s) .. ClearedEnd[s])
    int32_t Cleared[kWorkBarCapacity];      // each bar at most once: marks are only ever cleared
    int32_t StepCount = 0;
    int32_t ClearedCount = 0;

    void Begin(int32_t bar) { StepBar[StepCount] = bar; }
    void Clear(int32_t bar) { Cleared[ClearedCount++] = bar; }
    // The step read no bar after read_to, nor did it find where the pass
    // goes on beyond it.
    void End(int32_t read_to) {
        ReadUpTo[StepCount] = StepCount > 0 ? std::max(ReadUpTo[StepCount - 1], read_to) : read_to;
        ClearedEnd[StepCount] = ClearedCount;
        ++StepCount;
    }
    int32_t ClearedBefore(int32_t step) const { return step > 0 ? ClearedEnd[step - 1] : 0; }
    // The first step that read bar `bar` or one after it; StepCount when none did.
    int32_t FirstStepReading(int32_t bar) const {
        return static_cast<int32_t>(std::lower_bound(ReadUpTo, ReadUpTo + StepCount, bar) - ReadUpTo);
    }
    // The lowest bar that steps from `step` on cleared (`none` when they cleared none).
    int32_t LowestClearedFrom(int32_t step, int32_t none) const {
        const int32_t* from = Cleared + ClearedBefore(step);
        const int32_t* to = Cleared + ClearedCount;
        return from == to ? none : std::min(none, *std::min_element(from, to));
    }
    void KeepSteps(int32_t step) {
        ClearedCount = ClearedBefore(step);
        StepCount = step;
    }
};

// For the stages themselves: nothing noted.
struct NoPassLog {
    void Begin(int32_t) {}
    void Clear(int32_t) {}
    void End(int32_t) {}
};

// Where each pass starts on the whole series: its first marked bar after bar 0.
inline int32_t FirstListedAfterBarZero(const ListedMarks& marks) {
    return marks.Head() == 0 ? marks.NextMarkedAfter(0) : marks.Head();
}

// bi's stroke pass from the marked bar `first` on (FirstListedAfterBarZero
// for the whole pass), as it goes on from there: host holds host_count of
// the record's bars.
template <typename Log>
void StrokePassFrom(StructureEngine& engine, ListedMarks& marks, const HostBar* host, int32_t host_count,
                    int32_t first, Log& log);

// The separation check of kxian and bi (n at least 3) from the marked bar
// `first` on.
template <typename Log>
void CheckSeparationFrom(StructureEngine& engine, ListedMarks& marks, int32_t first, Log& log);

// bi's last step: the newest mark goes when a later bar has already gone
// beyond it. Returns the bar whose mark went, -1 for none.
int32_t ConfirmLastMark(StructureEngine& engine, ListedMarks& marks);

}  // namespace tarvel
