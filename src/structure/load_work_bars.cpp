#include <algorithm>
#include <cstddef>
#include <cstring>

#include <emmintrin.h>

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

// The first pair from pair k on that is contained as the host's bars
// stand (the flags are bytes, and a word of ones after the last pair stops
// the search); `end` when none comes before it.
int32_t NextContainedPair(const uint8_t* contained, int32_t k, int32_t end) {
    while (k < end) {
        uint64_t word;
        std::memcpy(&word, contained + k, sizeof word);
        if (word != 0) return std::min(end, k + (__builtin_ctzll(word) >> 3));
        k += static_cast<int32_t>(sizeof word);
    }
    return end;
}

// Four flag bytes from the independent lanes of four pairs: 1 for each
// contained one.
struct ContainedOfLanes {
    uint32_t bytes[16];
};
constexpr ContainedOfLanes MakeContainedOfLanes() {
    ContainedOfLanes table{};
    for (uint32_t lanes = 0; lanes < 16; ++lanes)
        for (uint32_t lane = 0; lane < 4; ++lane)
            if (!(lanes >> lane & 1)) table.bytes[lanes] |= 1u << (8 * lane);  // little-endian: lane j at byte j
    return table;
}
constexpr ContainedOfLanes kContainedOfLanes = MakeContainedOfLanes();

// OwnPrices of four bars that hold their host prices.
constexpr uint32_t kOwnPricesOfFour = 0x01010101u * (kOwnHigh | kOwnLow);

// The high and low of a bar as the two lower lanes (the upper ones zero).
__m128 LoadHighLow(const float* high_then_low) {
    return _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(high_then_low));
}

// Whether a bar's high and low are those of the two lower lanes, bit for bit.
bool SameBits(const WorkBar& bar, __m128 high_low) {
    constexpr int kBoth = 3;
    const __m128i equal = _mm_cmpeq_epi32(_mm_castps_si128(LoadHighLow(&bar.High)), _mm_castps_si128(high_low));
    return (_mm_movemask_ps(_mm_castsi128_ps(equal)) & kBoth) == kBoth;
}

// The high of the run's direction bar when the bar before the run (above
// bar 1) is not it: its high is the run's, or it is a single price. Then
// the stretch to skip is mostly long (equal highs, a price held at a
// limit), so the search goes by the links at once; within a run whose high
// stays the same, the answer does too.
struct SearchedDirection {
    merge_detail::DirectionSearch<WorkBar> links;
    int32_t before = -1;  // the search last made: from this bar,
    float run_high = 0.0f;  // for this high,
    float high = 0.0f;      // found a bar with this high

    [[gnu::noinline]] float High(const WorkBar* bars, int32_t from, float for_high) {
        if (from != before || !(for_high == run_high)) {
            before = from;
            run_high = for_high;
            high = bars[links.Linked(from, for_high)].High;
        }
        return high;
    }
};

}  // namespace

// A pair whose first bar still holds the host's prices is judged on those
// prices alone, so every pair is first judged as the host's bars stand, four
// at a time and with no chain from one pair to the next. An independent pair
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
    uint8_t* own = engine.Scratch.OwnPrices;
    engine.WorkBarCount = n;
    if (n <= 0) return;
    // Copy, and the flag of pair (k - 1, k) on the host's prices.
    static_assert(offsetof(HostBar, Low) == offsetof(HostBar, High) + sizeof(float));
    static_assert(offsetof(WorkBar, Low) == offsetof(WorkBar, High) + sizeof(float));
    bars[0] = {host[0].High, host[0].Low, 0};
    own[0] = kOwnHigh | kOwnLow;
    // Four bars at a time: their highs and their lows as the lanes of two
    // registers, beside those of the bar before each.
    __m128 previous_highs = _mm_set1_ps(host[0].High), previous_lows = _mm_set1_ps(host[0].Low);
    int32_t k = 1;
    for (; k + 4 <= n; k += 4) {
        __m128 bar[4];
        for (int32_t j = 0; j < 4; ++j) {
            bar[j] = LoadHighLow(&host[k + j].High);
            _mm_storel_pi(reinterpret_cast<__m64*>(&bars[k + j].High), bar[j]);
            bars[k + j].Mark = 0;
        }
        const __m128 first_two = _mm_movelh_ps(bar[0], bar[1]), last_two = _mm_movelh_ps(bar[2], bar[3]);
        const __m128 highs = _mm_shuffle_ps(first_two, last_two, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 lows = _mm_shuffle_ps(first_two, last_two, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 high_pairs = _mm_shuffle_ps(previous_highs, highs, _MM_SHUFFLE(0, 0, 3, 3));
        const __m128 low_pairs = _mm_shuffle_ps(previous_lows, lows, _MM_SHUFFLE(0, 0, 3, 3));
        const __m128 highs_before = _mm_shuffle_ps(high_pairs, highs, _MM_SHUFFLE(2, 1, 2, 0));
        const __m128 lows_before = _mm_shuffle_ps(low_pairs, lows, _MM_SHUFFLE(2, 1, 2, 0));
        // IsIndependentPair, lane by lane.
        const __m128 falls = _mm_and_ps(_mm_cmpgt_ps(highs_before, highs), _mm_cmpgt_ps(lows_before, lows));
        const __m128 rises = _mm_and_ps(_mm_cmplt_ps(highs_before, highs), _mm_cmplt_ps(lows_before, lows));
        const __m128 second_on_first =
            _mm_and_ps(_mm_cmpeq_ps(highs, lows),
                       _mm_or_ps(_mm_cmpeq_ps(lows, highs_before), _mm_cmpeq_ps(lows, lows_before)));
        const __m128 first_on_second =
            _mm_and_ps(_mm_cmpeq_ps(highs_before, lows_before),
                       _mm_or_ps(_mm_cmpeq_ps(lows_before, highs), _mm_cmpeq_ps(lows_before, lows)));
        const __m128 independent = _mm_or_ps(_mm_or_ps(falls, rises), _mm_or_ps(second_on_first, first_on_second));
        const uint32_t flags = kContainedOfLanes.bytes[_mm_movemask_ps(independent)];
        std::memcpy(contained + (k - 1), &flags, sizeof flags);
        std::memcpy(own + k, &kOwnPricesOfFour, sizeof kOwnPricesOfFour);
        previous_highs = highs;
        previous_lows = lows;
    }
    __m128 previous = LoadHighLow(&host[k - 1].High);
    for (; k < n; ++k) {
        const __m128 current = LoadHighLow(&host[k].High);
        _mm_storel_pi(reinterpret_cast<__m64*>(&bars[k].High), current);
        bars[k].Mark = 0;
        own[k] = kOwnHigh | kOwnLow;
        contained[k - 1] = !IsIndependentPair(_mm_cvtss_f32(previous), host[k - 1].Low, host[k].High, host[k].Low);
        previous = current;
    }
    std::memset(contained + (n - 1), 1, sizeof(uint64_t));  // stops the search

    const int32_t last_pair = n - 2;
    const int32_t start = MergeStart(host, n);
    // Two bars only: nothing before the pair gives a direction, so the pair
    // is left as it is.
    if (n < 3) return;
    SearchedDirection searched{{bars, engine.Scratch.PrevSpreadBar, engine.Scratch.SpreadHighRunFirst}};
    for (int32_t i = NextContainedPair(contained, start + 1, last_pair + 1); i <= last_pair;
         i = NextContainedPair(contained, i + 1, last_pair + 1)) {
        // Pair (i, i + 1) is contained, and bar i holds its host prices.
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
            // A bar that holds the run's prices bit for bit leaves them as
            // they are, up or down (a plateau's pairs of equal bars).
            if (!SameBits(bars[i + 1], run)) {
                const __m128 next = LoadHighLow(&bars[i + 1].High);
                const float high = _mm_cvtss_f32(run);
                const float direction_high = before <= 1 || !(before_high == high || before_high == before_low)
                                                 ? before_high
                                                 : searched.High(bars, before, high);
                const __m128 up = _mm_cmpgt_ss(run, _mm_set_ss(direction_high));
                const __m128 up_both = _mm_shuffle_ps(up, up, 0);
                // Each lane as std::max(run, next) and std::min(run, next):
                // the run's price unless the other is greater (smaller).
                const __m128 greater = _mm_max_ps(next, run), smaller = _mm_min_ps(next, run);
                run = _mm_or_ps(_mm_and_ps(up_both, greater), _mm_andnot_ps(up_both, smaller));
            }
            ++i;
            if (i > last_pair) break;
            const float run_high = _mm_cvtss_f32(run), run_low = _mm_cvtss_f32(_mm_shuffle_ps(run, run, 1));
            if (IsIndependentPair(run_high, run_low, bars[i + 1].High, bars[i + 1].Low)) break;
            // Bars that hold the run's prices, bit for bit, join it as they
            // stand, whatever the direction (a single price is not merged
            // with its copy): a flat stretch is walked without the search
            // and the picks.
            if (SameBits(bars[i + 1], run) && !(run_high == run_low)) {
                do ++i;
                while (i <= last_pair && SameBits(bars[i + 1], run));
                if (i > last_pair) break;
                if (IsIndependentPair(run_high, run_low, bars[i + 1].High, bars[i + 1].Low)) break;
            }
        }
        // The members still hold their host prices: lane 0 of the compare
        // gives kOwnHigh, lane 1 kOwnLow.
        static_assert(kOwnHigh == 1 && kOwnLow == 2);
        for (int32_t k = first; k <= i; ++k) {
            const int equal = _mm_movemask_ps(_mm_cmpeq_ps(LoadHighLow(&bars[k].High), run));
            own[k] = static_cast<uint8_t>(equal & (kOwnHigh | kOwnLow));
            _mm_storel_pi(reinterpret_cast<__m64*>(&bars[k].High), run);
        }
        // Pair (i, i + 1) was independent: bar i + 1 holds its host prices.
    }
}

}  // namespace tarvel
