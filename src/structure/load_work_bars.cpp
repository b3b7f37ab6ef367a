#include <algorithm>
#include <cstring>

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

// The first contained pair from pair k on, as the host's bars stand (the
// flags are bytes padded with zeros beyond the last pair, and a 1 after
// them stops the search); `end` when none comes before it.
int32_t NextContainedPair(const uint8_t* contained, int32_t k, int32_t end) {
    while (k < end) {
        uint64_t word;
        std::memcpy(&word, contained + k, sizeof word);
        if (word != 0) return std::min(end, k + (__builtin_ctzll(word) >> 3));
        k += static_cast<int32_t>(sizeof word);
    }
    return end;
}

}  // namespace

// A pair whose first bar still holds the host's prices is judged on those
// prices alone, so every pair is first judged as the host's bars stand, with
// no chain from one pair to the next. A pair judged independent there
// leaves its second bar as the host gave it, so the pairs after it are
// judged right as well until the first contained one; only from there on,
// up to the pair that ends the run, do the merged prices decide, pair by
// pair. On real series a third of the pairs are contained, and a branch per
// pair on it is wrong about as often as right.
void LoadWorkBars(StructureEngine& engine, const HostCallRecord& record) {
    using merge_detail::IsIndependentPair;
    const int32_t n = record.BarCount;
    const HostBar* host = record.Bars;
    WorkBar* bars = engine.WorkBars;
    uint8_t* contained = engine.Scratch.ContainedPair;
    engine.WorkBarCount = n;
    if (n <= 0) return;
    // Copy, and the flag of pair (k - 1, k) on the host's prices.
    bars[0] = {host[0].High, host[0].Low, 0};
    for (int32_t k = 1; k < n; ++k) {
        const float h0 = host[k - 1].High, l0 = host[k - 1].Low;
        const float h1 = host[k].High, l1 = host[k].Low;
        bars[k] = {h1, l1, 0};
        contained[k - 1] = !IsIndependentPair(h0, l0, h1, l1);
    }
    std::memset(contained + (n - 1), 1, sizeof(uint64_t));  // stops the search

    const int32_t last_pair = n - 2;
    const int32_t start = MergeStart(host, n);
    // Two bars only: nothing before the pair gives a direction, so the pair
    // is left as it is.
    if (n < 3) return;
    merge_detail::DirectionSearch<WorkBar> direction(bars, engine.Scratch.PrevSpreadBar,
                                                     engine.Scratch.SpreadHighRunFirst);
    int32_t i = NextContainedPair(contained, start + 1, last_pair + 1);
    while (i <= last_pair) {
        // Pair (i, i + 1) is contained, and bar i holds its host prices. The
        // run's direction comes from the last bar before it whose high
        // differs from the run's and which is not a single price, or from
        // bar 1; the bars before the run are final.
        const int32_t first = i;
        const int32_t before = first - 1;
        float high = bars[i].High, low = bars[i].Low;
        for (;;) {
            const float h1 = bars[i + 1].High, l1 = bars[i + 1].Low;
            const bool up = high > bars[direction.From(before, high)].High;
            high = up ? std::max(high, h1) : std::min(high, h1);
            low = up ? std::max(low, l1) : std::min(low, l1);
            ++i;
            if (i > last_pair) break;
            if (IsIndependentPair(high, low, bars[i + 1].High, bars[i + 1].Low)) break;
        }
        for (int32_t k = first; k <= i; ++k) {
            bars[k].High = high;
            bars[k].Low = low;
        }
        // Pair (i, i + 1) was independent: bar i + 1 holds its host prices.
        i = NextContainedPair(contained, i + 1, last_pair + 1);
    }
}

}  // namespace tarvel
