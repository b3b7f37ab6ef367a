#include <algorithm>
#include <cstddef>
#include <cstring>

#include <xmmintrin.h>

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

namespace {

// The first pair from pair k on that is not directional as the host's bars
// stand (the flags are bytes, and a word of ones after the last pair stops
// the search); `end` when none comes before it.
int32_t NextUndirectedPair(const uint8_t* undirected, int32_t k, int32_t end) {
    while (k < end) {
        uint64_t word;
        std::memcpy(&word, undirected + k, sizeof word);
        if (word != 0) return std::min(end, k + (__builtin_ctzll(word) >> 3));
        k += static_cast<int32_t>(sizeof word);
    }
    return end;
}

// The high and low of a bar as the two lower lanes (the upper ones zero).
__m128 LoadHighLow(const float* high_then_low) {
    return _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(high_then_low));
}

// The high of the run's direction bar when the bar before the run is not
// it (its high is the run's, or it is a single price): a search over the
// bars before, kept out of the loop so that the common case stays short.
[[gnu::noinline]] float SearchedDirectionHigh(merge_detail::DirectionSearch<WorkBar>& direction, const WorkBar* bars,
                                              int32_t before, float run_high) {
    return bars[direction.From(before, run_high)].High;
}

}  // namespace

// A pair whose first bar still holds the host's prices is judged on those
// prices alone, so every pair is first judged as the host's bars stand, with
// no chain from one pair to the next: a directional pair (both prices rise,
// or both fall) is independent. It leaves its second bar as the host gave
// it, so the pairs after it are judged right as well until the first one
// that is not directional; only from there on, up to the pair that ends the
// run, do the merged prices decide, pair by pair. On real series a third of
// the pairs are contained, and a branch per pair on it is wrong about as
// often as right.
void LoadWorkBars(StructureEngine& engine, const HostCallRecord& record) {
    using merge_detail::IsIndependentPair;
    const int32_t n = record.BarCount;
    const HostBar* host = record.Bars;
    WorkBar* bars = engine.WorkBars;
    uint8_t* undirected = engine.Scratch.UndirectedPair;
    engine.WorkBarCount = n;
    if (n <= 0) return;
    // Copy, and the flag of pair (k - 1, k) on the host's prices.
    static_assert(offsetof(HostBar, Low) == offsetof(HostBar, High) + sizeof(float));
    static_assert(offsetof(WorkBar, Low) == offsetof(WorkBar, High) + sizeof(float));
    bars[0] = {host[0].High, host[0].Low, 0};
    __m128 previous = LoadHighLow(&host[0].High);
    for (int32_t k = 1; k < n; ++k) {
        const __m128 current = LoadHighLow(&host[k].High);
        _mm_storel_pi(reinterpret_cast<__m64*>(&bars[k].High), current);
        bars[k].Mark = 0;
        constexpr int kBoth = 3;  // the high's lane and the low's
        const int falls = _mm_movemask_ps(_mm_cmpgt_ps(previous, current));
        const int rises = _mm_movemask_ps(_mm_cmplt_ps(previous, current));
        undirected[k - 1] = (falls != kBoth) & (rises != kBoth);
        previous = current;
    }
    std::memset(undirected + (n - 1), 1, sizeof(uint64_t));  // stops the search

    const int32_t last_pair = n - 2;
    const int32_t start = MergeStart(host, n);
    // Two bars only: nothing before the pair gives a direction, so the pair
    // is left as it is.
    if (n < 3) return;
    merge_detail::DirectionSearch<WorkBar> direction(bars, engine.Scratch.PrevSpreadBar,
                                                     engine.Scratch.SpreadHighRunFirst);
    for (int32_t i = NextUndirectedPair(undirected, start + 1, last_pair + 1); i <= last_pair;
         i = NextUndirectedPair(undirected, i + 1, last_pair + 1)) {
        // Pair (i, i + 1) is not directional, and bar i holds its host
        // prices. A single price on the other bar's high or low is left
        // alone (rare on real series).
        if (IsIndependentPair(bars[i].High, bars[i].Low, bars[i + 1].High, bars[i + 1].Low)) continue;
        // The run's direction comes from the last bar before it whose high
        // differs from the run's and which is not a single price, or from
        // bar 1; the bars before the run are final. The merged prices are
        // picked without a branch: at the start of a run the direction is
        // that of the last independent pair, up or down alike.
        const int32_t first = i;
        const int32_t before = first - 1;
        const float before_high = bars[before].High, before_low = bars[before].Low;
        __m128 run = LoadHighLow(&bars[i].High);
        for (;;) {
            const __m128 next = LoadHighLow(&bars[i + 1].High);
            const float high = _mm_cvtss_f32(run);
            const float direction_high = before <= 1 || !(before_high == high || before_high == before_low)
                                             ? before_high
                                             : SearchedDirectionHigh(direction, bars, before, high);
            const __m128 up = _mm_cmpgt_ss(run, _mm_set_ss(direction_high));
            const __m128 up_both = _mm_shuffle_ps(up, up, 0);
            // Each lane as std::max(run, next) and std::min(run, next):
            // the run's price unless the other is greater (smaller).
            const __m128 greater = _mm_max_ps(next, run), smaller = _mm_min_ps(next, run);
            run = _mm_or_ps(_mm_and_ps(up_both, greater), _mm_andnot_ps(up_both, smaller));
            ++i;
            if (i > last_pair) break;
            const float low = _mm_cvtss_f32(_mm_shuffle_ps(run, run, 1));
            if (IsIndependentPair(_mm_cvtss_f32(run), low, bars[i + 1].High, bars[i + 1].Low)) break;
        }
        for (int32_t k = first; k <= i; ++k) _mm_storel_pi(reinterpret_cast<__m64*>(&bars[k].High), run);
        // Pair (i, i + 1) was independent: bar i + 1 holds its host prices.
    }
}

}  // namespace tarvel
