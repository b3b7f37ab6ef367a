#include "structure/merge_contained_runs.h"
#include "structure/structure_engine.h"

namespace tarvel {

void ClearWorkBars(StructureEngine& engine) { engine.WorkBarCount = 0; }

void LoadWorkBars(StructureEngine& engine, const HostCallRecord& record) {
    const int32_t n = record.BarCount;
    WorkBar* bars = engine.WorkBars;
    engine.WorkBarCount = n;
    for (int32_t k = 0; k < n; ++k) {
        bars[k].High = record.Bars[k].High;
        bars[k].Low = record.Bars[k].Low;
        bars[k].Mark = 0;
    }
    MergeContainedRuns(bars, n, MergeScratch{engine.PrevSpreadBar, engine.SpreadHighRunFirst});
}

}  // namespace tarvel
