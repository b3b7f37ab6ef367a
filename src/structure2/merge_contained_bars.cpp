// Smoothed entries that contain one another become runs of identical
// entries, by the same rule the first engine applies to the raw bars.
#include "structure/merge_contained_runs.h"
#include "structure2/smooth_engine.h"

namespace tarvel {

void MergeContainedBars(SmoothEngine& engine) {
    MergeContainedRuns(engine.SmoothBars, engine.SmoothBarCount,
                       MergeScratch{engine.Scratch.PrevSpreadBar, engine.Scratch.SpreadHighRunFirst});
}

}  // namespace tarvel
