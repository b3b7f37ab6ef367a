#include <algorithm>

#include "structure/merge_contained_runs.h"
#include "structure/structure_engine.h"

namespace tarvel {

void ClearWorkBars(StructureEngine& engine) {
    engine.WorkBarCount = 0;
    engine.Stage = StructureStage::Empty;
}

void RefuseEmptyEngine(const StructureEngine& engine, RefusalNote& refusal) {
    if (engine.Stage == StructureStage::Empty)
        Refuse(refusal, "no bars loaded: call kxian first on this series (the structure engine is empty)");
    else
        Refuse(refusal, "the record's BarCount is 0: pass the series kxian loaded");
}

void LoadWorkBars(StructureEngine& engine, const HostCallRecord& record) {
    const int32_t n = record.BarCount;
    WorkBar* bars = engine.WorkBars;
    engine.WorkBarCount = n;
    // The bars are copied in stretches, and each stretch is merged right
    // after it is copied, while the host's bars are still in the cache.
    constexpr int32_t kStretch = 1024;
    ContainedRunMerge<WorkBar> merge(bars, n, MergeStart(record.Bars, n),
                                     MergeScratch{engine.Scratch.PrevSpreadBar, engine.Scratch.SpreadHighRunFirst});
    for (int32_t from = 0; from < n; from += kStretch) {
        const int32_t to = std::min(n, from + kStretch);
        for (int32_t k = from; k < to; ++k) {
            bars[k].High = record.Bars[k].High;
            bars[k].Low = record.Bars[k].Low;
            bars[k].Mark = 0;
        }
        merge.MergePairsUpTo(to - 2);
    }
    merge.Finish();
}

}  // namespace tarvel
