#include <cstddef>

#include "shared/merge_contained_runs.h"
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

// The flags of the pairs are judged as the host's bars are copied in (see
// MergeJudgedRuns).
void LoadWorkBars(StructureEngine& engine, const HostCallRecord& record) {
    using merge_detail::LoadHighLow;
    const int32_t n = record.BarCount;
    const HostBar* host = record.Bars;
    WorkBar* bars = engine.WorkBars;
    uint8_t* own = engine.Scratch.OwnPrices;
    const MergeScratch scratch{.prev_spread = engine.Scratch.PrevSpreadBar,
                               .spread_run_first = engine.Scratch.SpreadHighRunFirst,
                               .contained_pair = engine.Scratch.ContainedPair};
    engine.WorkBarCount = n;
    if (n <= 0) return;
    static_assert(offsetof(HostBar, Low) == offsetof(HostBar, High) + sizeof(float));
    JudgeContainedPairs(0, n, scratch.contained_pair, [host, bars, own](int32_t k) {
        const __m128 high_low = LoadHighLow(&host[k].High);
        StoreHighLow(bars[k], high_low);
        bars[k].Mark = 0;
        own[k] = kOwnHigh | kOwnLow;
        return high_low;
    });
    MergeJudgedRuns(bars, n, MergeStart(host, n), scratch, [bars, own](int32_t first, int32_t last, __m128 run) {
        // The members still hold their host prices: lane 0 of the compare
        // gives kOwnHigh, lane 1 kOwnLow.
        static_assert(kOwnHigh == 1 && kOwnLow == 2);
        for (int32_t k = first; k <= last; ++k) {
            const int equal = _mm_movemask_ps(_mm_cmpeq_ps(LoadHighLow(&bars[k].High), run));
            own[k] = static_cast<uint8_t>(equal & (kOwnHigh | kOwnLow));
            StoreHighLow(bars[k], run);
        }
    });
}

}  // namespace tarvel
