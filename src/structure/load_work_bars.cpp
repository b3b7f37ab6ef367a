#include <cstddef>

#include "platform/plain_forms.h"
#include "shared/merge_contained_runs.h"
#include "structure/structure_engine.h"

namespace tarvel {

void ClearWorkBars(StructureEngine& engine) {
    engine.WorkBarCount = 0;
    engine.Stage = StructureStage::kEmpty;
}

void RefuseEmptyEngine(const StructureEngine& engine, RefusalNote& refusal) {
    if (engine.Stage == StructureStage::kEmpty)
        Refuse(refusal, "no bars loaded: call kxian first on this series (the structure engine is empty)");
    else
        Refuse(refusal, "the record's BarCount is 0: pass the series kxian loaded");
}

namespace {

// The bars copied, merged by the plain form, and each bar's own prices
// compared with its merged ones.
void LoadWorkBarsPlain(StructureEngine& engine, const HostBar* host, int32_t n) {
    WorkBar* bars = engine.WorkBars;
    for (int32_t k = 0; k < n; ++k) bars[k] = {host[k].High, host[k].Low, 0};
    MergeContainedRunsPlain(bars, n);
    for (int32_t k = 0; k < n; ++k)
        engine.Scratch.OwnPrices[k] = static_cast<uint8_t>((host[k].High == bars[k].High ? kOwnHigh : 0) |
                                                           (host[k].Low == bars[k].Low ? kOwnLow : 0));
}

}  // namespace

// The fast form of LoadWorkBarsPlain: the flags of the pairs are judged as
// the host's bars are copied in (see MergeJudgedRuns), and the own prices
// noted only for the members of runs (the others hold their own). Both give
// the same prices; their own-price bits differ only for NaN prices, which no
// mark sits on.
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
    if constexpr (kPlainForms) {
        LoadWorkBarsPlain(engine, host, n);
        return;
    }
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
