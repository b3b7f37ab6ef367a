// Smoothed entries that contain one another become runs of identical
// entries, by the same rule the first engine applies to the raw bars: the
// fast form of MergeContainedRunsPlain (shared/merge_contained_runs.h).
#include "platform/plain_forms.h"
#include "shared/merge_contained_runs.h"
#include "structure2/smooth_engine.h"

namespace tarvel {

void MergeContainedBars(SmoothEngine& engine) {
    using merge_detail::LoadHighLow;
    const int32_t n = engine.SmoothBarCount;
    SmoothBar* entries = engine.SmoothBars;
    const MergeScratch scratch{.prev_spread = engine.Scratch.PrevSpreadBar,
                               .spread_run_first = engine.Scratch.SpreadHighRunFirst,
                               .contained_pair = engine.Scratch.ContainedPair};
    // Fewer than three entries: no pair has an entry before it to give a
    // direction.
    if (n < 3) return;
    if constexpr (kPlainForms) {
        MergeContainedRunsPlain(entries, n);
        return;
    }
    // Only the pairs from the first directional one on are merged.
    const int32_t start = MergeStart(entries, n);
    JudgeContainedPairs(start, n, scratch.contained_pair, [entries](int32_t k) { return LoadHighLow(&entries[k].High); });
    MergeJudgedRuns(entries, n, start, scratch, [entries](int32_t first, int32_t last, __m128 run) {
        for (int32_t k = first; k <= last; ++k) StoreHighLow(entries[k], run);
    });
}

}  // namespace tarvel
