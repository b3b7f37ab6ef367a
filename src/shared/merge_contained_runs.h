// The containment merge both structure engines apply to their bars: a bar
// whose range lies inside a neighbour's is merged with it into a run of
// identical entries. Works on any entry with float High and Low members, the
// low right after the high; the first engine runs it on the host's highs and
// lows, the second on its smoothed ones.
//
// MergeContainedRunsPlain is the merge as defined: pair by pair, the
// direction bar searched bar by bar, every member of the run rewritten at
// each step. The fast form (JudgeContainedPairs, then MergeJudgedRuns)
// leaves the same prices, bit for bit, because:
// - a pair whose first bar still holds its own prices is judged on those
//   alone, and an independent pair leaves its second bar as it stood, so
//   every pair up to the first contained one can be judged before the
//   merge, four at a time;
// - within a run the members hold the run's prices after every step, so
//   writing them once when the run ends gives the same entries;
// - a bar that holds the run's prices bit for bit leaves them as they are
//   whichever way the run goes, so it joins without the direction pick;
// - the links of DirectionSearch skip exactly the bars the bar-by-bar
//   search steps over (single prices, and highs equal to the run's).
// Under the plain-forms build (platform/plain_forms.h) both callers take
// the plain form.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/instruction_set.h"

namespace tarvel {
namespace merge_detail {

template <typename Entry>
bool IsDirectional(const Entry& a, const Entry& b) {
    return (a.High > b.High && a.Low > b.Low) || (a.High < b.High && a.Low < b.Low);
}

// Neither bar lies inside the other, or one of them is a single price
// sitting on the other's high or low (such a bar is not merged). Evaluated
// whole, without a branch per comparison: on real series the outcome is
// hard to predict.
inline bool IsIndependentPair(float h0, float l0, float h1, float l1) {
    const bool falls = (h0 > h1) & (l0 > l1);
    const bool rises = (h0 < h1) & (l0 < l1);
    const bool second_on_first = (h1 == l1) & ((l1 == h0) | (l1 == l0));
    const bool first_on_second = (h0 == l0) & ((l0 == h1) | (l0 == l1));
    return falls | rises | second_on_first | first_on_second;
}

// The direction bar of a contained pair: from d, the bars whose high equals
// the run's high h0 and the single-price bars are skipped, down to bar 1 at
// the lowest. Bars 0..d are final when the search runs. A search that does
// not end within a few bars goes on through links, filled in up to d when
// first needed (the nearest bar at or before each that is not a single
// price, and for such a bar the first one of its run of equal highs counted
// over those bars only): every bar is linked at most once, and such a search
// takes two look-ups however long the stretch it skips.
template <typename Entry>
class DirectionSearch {
public:
    DirectionSearch(const Entry* bars, int32_t* prev_spread, int32_t* run_first)
        : bars_(bars), prev_spread_(prev_spread), run_first_(run_first) {}

    int32_t From(int32_t d, float h0) {
        // Mostly the bar before the run or one just before it is the one:
        // a few plain steps first, the links only for a longer stretch.
        for (int step = 0; step < kPlainSteps; ++step) {
            if (d <= 1 || !(bars_[d].High == h0 || bars_[d].High == bars_[d].Low)) return d;
            --d;
        }
        if (d <= 1) return d;
        return Linked(d, h0);
    }

    // The same search by the links alone, for d above 1: for a caller that
    // knows the stretch to skip is long.
    int32_t Linked(int32_t d, float h0) {
        LinkUpTo(d);
        const int32_t j = prev_spread_[d];
        if (j < 2) return 1;
        if (!(bars_[j].High == h0)) return j;
        // Every spread bar from the run's first to j has the high h0; the
        // spread bar before the run has another.
        const int32_t first = run_first_[j];
        const int32_t before = first > 0 ? prev_spread_[first - 1] : -1;
        return before < 2 ? 1 : before;
    }

private:
    static constexpr int kPlainSteps = 8;

    void LinkUpTo(int32_t d) {
        for (; linked_ <= d; ++linked_) {
            const int32_t k = linked_;
            const int32_t prev = k > 0 ? prev_spread_[k - 1] : -1;
            if (bars_[k].High == bars_[k].Low) {
                prev_spread_[k] = prev;
            } else {
                prev_spread_[k] = k;
                run_first_[k] = prev >= 0 && bars_[prev].High == bars_[k].High ? run_first_[prev] : k;
            }
        }
    }

    const Entry* bars_;
    int32_t* prev_spread_;
    int32_t* run_first_;
    int32_t linked_ = 0;  // bars 0..linked_-1 carry their links
};


// The first pair from pair k on that is judged contained (the flags are
// bytes, and a word of ones after the last pair stops the search); `end`
// when none comes before it.
inline int32_t NextContainedPair(const uint8_t* contained, int32_t k, int32_t end) {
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
inline constexpr ContainedOfLanes kContainedOfLanes = MakeContainedOfLanes();

// The high and low of a bar as the two lower lanes (the upper ones zero).
inline __m128 LoadHighLow(const float* high_then_low) {
    return _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(high_then_low));
}

inline float LowOf(__m128 high_low) { return _mm_cvtss_f32(_mm_shuffle_ps(high_low, high_low, 1)); }

// Whether a bar's high and low are those of the two lower lanes, bit for bit.
template <typename Entry>
bool SameBits(const Entry& bar, __m128 high_low) {
    constexpr int kBoth = 3;
    const __m128i equal = _mm_cmpeq_epi32(_mm_castps_si128(LoadHighLow(&bar.High)), _mm_castps_si128(high_low));
    return (_mm_movemask_ps(_mm_castsi128_ps(equal)) & kBoth) == kBoth;
}

// The contained flags of the four pairs that end at four bars (each bar's
// high and low in the lower lanes), four lanes at a time: IsIndependentPair
// lane by lane. The highs and lows of the bar before each come from the
// last lane of the four before, which the call moves on to these four.
inline uint32_t ContainedFlagsOfFour(const __m128 (&bar)[4], __m128& previous_highs, __m128& previous_lows) {
    const __m128 first_two = _mm_movelh_ps(bar[0], bar[1]), last_two = _mm_movelh_ps(bar[2], bar[3]);
    const __m128 highs = _mm_shuffle_ps(first_two, last_two, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 lows = _mm_shuffle_ps(first_two, last_two, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 high_pairs = _mm_shuffle_ps(previous_highs, highs, _MM_SHUFFLE(0, 0, 3, 3));
    const __m128 low_pairs = _mm_shuffle_ps(previous_lows, lows, _MM_SHUFFLE(0, 0, 3, 3));
    const __m128 highs_before = _mm_shuffle_ps(high_pairs, highs, _MM_SHUFFLE(2, 1, 2, 0));
    const __m128 lows_before = _mm_shuffle_ps(low_pairs, lows, _MM_SHUFFLE(2, 1, 2, 0));
    const __m128 falls = _mm_and_ps(_mm_cmpgt_ps(highs_before, highs), _mm_cmpgt_ps(lows_before, lows));
    const __m128 rises = _mm_and_ps(_mm_cmplt_ps(highs_before, highs), _mm_cmplt_ps(lows_before, lows));
    const __m128 second_on_first =
        _mm_and_ps(_mm_cmpeq_ps(highs, lows), _mm_or_ps(_mm_cmpeq_ps(lows, highs_before), _mm_cmpeq_ps(lows, lows_before)));
    const __m128 first_on_second =
        _mm_and_ps(_mm_cmpeq_ps(highs_before, lows_before),
                   _mm_or_ps(_mm_cmpeq_ps(lows_before, highs), _mm_cmpeq_ps(lows_before, lows)));
    const __m128 independent = _mm_or_ps(_mm_or_ps(falls, rises), _mm_or_ps(second_on_first, first_on_second));
    previous_highs = highs;
    previous_lows = lows;
    return kContainedOfLanes.bytes[_mm_movemask_ps(independent)];
}

// The high of the run's direction bar when the bar before the run (above
// bar 1) is not it: its high is the run's, or it is a single price. Then
// the stretch to skip is mostly long (equal highs, a price held at a
// limit), so the search goes by the links at once; within a run whose high
// stays the same, the answer does too.
template <typename Entry>
struct SearchedDirection {
    DirectionSearch<Entry> links;
    int32_t before = -1;  // the search last made: from this bar,
    float run_high = 0.0f;  // for this high,
    float high = 0.0f;      // found a bar with this high

    // Out of line: the run loop, which every contained pair goes through,
    // calls it only when the bar before a run is no direction bar, and the
    // link walk inlined there would only enlarge that loop.
    [[gnu::noinline]] float High(const Entry* bars, int32_t from, float for_high) {
        if (from != before || !(for_high == run_high)) {
            before = from;
            run_high = for_high;
            high = bars[links.Linked(from, for_high)].High;
        }
        return high;
    }
};

}  // namespace merge_detail

// Room for the merge: the direction search's links, two arrays of at least
// n entries, and the flags of the pairs, n + 8 bytes (see
// JudgeContainedPairs), kept in the engine's state.
struct MergeScratch {
    int32_t* prev_spread;
    int32_t* spread_run_first;
    uint8_t* contained_pair;
};

// The first entry k from 0 to n - 3 whose pair (k, k + 1) is directional,
// or n - 3: the merge never changes entries 0..k. Works on any entries with
// the prices of the bars, the host's own bars included.
template <typename Entry>
int32_t MergeStart(const Entry* entries, int32_t n) {
    for (int32_t k = 0; k <= n - 3; ++k)
        if (merge_detail::IsDirectional(entries[k], entries[k + 1])) return k;
    return n - 3;
}

// The merge of entries 0..n-1 in place, as defined: from the pair after the
// first directional one (MergeStart), each contained pair takes the
// direction of the last bar before its run whose high differs from the
// run's and which is not a single price (bar 1 at the lowest), and every
// member of the run gets the merged high and low. Returns how many direction
// searches stepped over more than eight bars (where the fast form's search
// turns to its links), for the tests to show that such searches happen.
template <typename Entry>
int64_t MergeContainedRunsPlain(Entry* bars, int32_t n) {
    int64_t long_searches = 0;
    const int32_t s = MergeStart(bars, n);
    int32_t r = 1;  // bars i - r + 1 .. i are the run that ends at bar i
    for (int32_t i = s + 1 > 0 ? s + 1 : 0; i <= n - 2; ++i) {
        const float h0 = bars[i].High, l0 = bars[i].Low, h1 = bars[i + 1].High, l1 = bars[i + 1].Low;
        int32_t d = i - r;
        if (merge_detail::IsIndependentPair(h0, l0, h1, l1) || d < 0) {  // two bars only: no direction, no merge
            r = 1;
            continue;
        }
        const int32_t from = d;
        while (d > 1 && (bars[d].High == h0 || bars[d].High == bars[d].Low)) --d;
        long_searches += from - d > 8;
        const bool up = h0 > bars[d].High;
        const float high = up ? std::max(h0, h1) : std::min(h0, h1);
        const float low = up ? std::max(l0, l1) : std::min(l0, l1);
        for (int32_t k = i - r + 1; k <= i + 1; ++k) {
            bars[k].High = high;
            bars[k].Low = low;
        }
        ++r;
    }
    return long_searches;
}

// The flag of each pair (k - 1, k), 1 when contained, as the bars stand
// before the merge, for k = first + 1..n-1 (first below n), and after the
// last pair a word of ones that stops the search for the next contained
// one. high_low_of(k) gives bar k's high and low as the two lower lanes; it
// is called once for each bar from first on, in order, so that a caller can
// copy or compute the bars as they are judged.
template <typename HighLowOf>
void JudgeContainedPairs(int32_t first, int32_t n, uint8_t* contained, HighLowOf high_low_of) {
    using merge_detail::LowOf;
    __m128 previous = high_low_of(first);
    // Four bars at a time: their highs and their lows as the lanes of two
    // registers, beside those of the bar before each.
    __m128 previous_highs = _mm_shuffle_ps(previous, previous, 0);
    __m128 previous_lows = _mm_shuffle_ps(previous, previous, _MM_SHUFFLE(1, 1, 1, 1));
    int32_t k = first + 1;
    for (; k + 4 <= n; k += 4) {
        __m128 bar[4];
        for (int32_t j = 0; j < 4; ++j) bar[j] = high_low_of(k + j);
        const uint32_t flags = merge_detail::ContainedFlagsOfFour(bar, previous_highs, previous_lows);
        std::memcpy(contained + (k - 1), &flags, sizeof flags);
        previous = bar[3];
    }
    for (; k < n; ++k) {
        const __m128 current = high_low_of(k);
        contained[k - 1] = !merge_detail::IsIndependentPair(_mm_cvtss_f32(previous), LowOf(previous),
                                                            _mm_cvtss_f32(current), LowOf(current));
        previous = current;
    }
    std::memset(contained + (n - 1), 1, sizeof(uint64_t));
}

// The merge of entries 0..n-1 in place, on the flags JudgeContainedPairs
// left for them (in scratch.contained_pair) from the entries' MergeStart,
// start, on. A pair whose first bar still
// holds its own prices is judged on those prices alone, so every pair is
// first judged as the bars stand, four at a time and with no chain from one
// pair to the next. An independent pair leaves its second bar as it stood,
// so the pairs after it are judged right as well until the first contained
// one; only from there on, up to the pair that ends the run, do the merged
// prices decide, pair by pair. On real series a third of the pairs are
// contained, and a branch per pair on it is wrong about as often as right.
// store_run(first, last, run) gives the members first..last of each run its
// high and low (the two lower lanes of run); they still hold their own.
template <typename Entry, typename StoreRun>
void MergeJudgedRuns(Entry* bars, int32_t n, int32_t start, MergeScratch scratch, StoreRun store_run) {
    using merge_detail::IsIndependentPair;
    using merge_detail::LoadHighLow;
    using merge_detail::NextContainedPair;
    using merge_detail::SameBits;
    static_assert(offsetof(Entry, Low) == offsetof(Entry, High) + sizeof(float), "an entry's low follows its high");
    // Two bars only: nothing before the pair gives a direction, so the pair
    // is left as it is.
    if (n < 3) return;
    const uint8_t* contained = scratch.contained_pair;
    const int32_t last_pair = n - 2;
    merge_detail::SearchedDirection<Entry> searched{{bars, scratch.prev_spread, scratch.spread_run_first}};
    for (int32_t i = NextContainedPair(contained, start + 1, last_pair + 1); i <= last_pair;
         i = NextContainedPair(contained, i + 1, last_pair + 1)) {
        // Pair (i, i + 1) is contained, and bar i holds its own prices. The
        // run's direction comes from the last bar before it whose high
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
            const float run_high = _mm_cvtss_f32(run), run_low = merge_detail::LowOf(run);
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
        store_run(first, i, run);
        // Pair (i, i + 1) was independent: bar i + 1 holds its own prices.
    }
}

// An entry's high and low from the two lower lanes.
template <typename Entry>
void StoreHighLow(Entry& entry, __m128 high_low) {
    _mm_storel_pi(reinterpret_cast<__m64*>(&entry.High), high_low);
}

}  // namespace tarvel
