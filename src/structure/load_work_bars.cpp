#include <algorithm>

#include "structure/merge_contained_runs.h"
#include "structure/structure_engine.h"

namespace tarvel {

void ClearWorkBars(StructureEngine& engine) {
    engine.WorkBarCount = 0;
    engine.Stage = StructureStage::Empty;
}

void LoadWorkBars(StructureEngine& engine, const HostCallRecord& record) {
    const int32_t n = record.BarCount;
    WorkBar* bars = engine.WorkBars;
    engine.WorkBarCount = n;
    // The bars are copied in stretches, and each stretch is merged right
    // after it is copied, while the host's bars are still in the cache.
    constexpr int32_t kStretch = 1024;
    ContainedRunMerge<WorkBar> merge(bars, n, MergeStart(record.Bars, n),
                                     MergeScratch{engine.PrevSpreadBar, engine.SpreadHighRunFirst});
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
