// The containment merge both structure engines apply to their bars: a bar
// whose range lies inside a neighbour's is merged with it into a run of
// identical entries. Works on any entry with float High and Low members; the
// first engine runs it on the host's highs and lows, the second on its
// smoothed ones.
#pragma once

#include <algorithm>
#include <cstdint>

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

}  // namespace merge_detail

// Room for the direction search's links: two arrays of at least n entries,
// kept in the engine's state.
struct MergeScratch {
    int32_t* prev_spread;
    int32_t* spread_run_first;
};

// Merges entries 0..n-1 in place. Entries before the first directional pair
// are never merged; n below 2 merges nothing.
template <typename Entry>
void MergeContainedRuns(Entry* bars, int32_t n, MergeScratch scratch) {
    using merge_detail::IsDirectional;
    using merge_detail::IsIndependentPair;

    // Bars before the first directional pair are never merged.
    int32_t start = n - 3;
    for (int32_t k = 0; k <= n - 3; ++k) {
        if (IsDirectional(bars[k], bars[k + 1])) {
            start = k;
            break;
        }
    }

    // A run of contained neighbours ends with every member holding the run's
    // last merged prices. Members before bar i are only read again once the
    // run has ended, so they are filled in then, in one pass.
    int32_t run = 1;              // members of the current run, counting bar i
    float run_high = 0.0f, run_low = 0.0f;
    auto close_run = [&](int32_t last_member) {
        for (int32_t k = last_member - run + 1; k < last_member; ++k) {
            bars[k].High = run_high;
            bars[k].Low = run_low;
        }
        run = 1;
    };

    merge_detail::DirectionSearch<Entry> direction(bars, scratch.prev_spread, scratch.spread_run_first);
    for (int32_t i = std::max(start + 1, 0); i <= n - 2; ++i) {
        const float h0 = bars[i].High, l0 = bars[i].Low;
        const float h1 = bars[i + 1].High, l1 = bars[i + 1].Low;
        if (IsIndependentPair(h0, l0, h1, l1)) {
            close_run(i);
            continue;
        }
        // Direction from the last bar before the run whose high differs from
        // the run's and which is not a single price, or from bar 1.
        int32_t d = i - run;
        if (d < 0) {
            // Two bars only: nothing before the pair gives a direction, so the
            // pair is left as it is.
            close_run(i);
            continue;
        }
        d = direction.From(d, h0);
        const bool up = h0 > bars[d].High;
        run_high = up ? std::max(h0, h1) : std::min(h0, h1);
        run_low = up ? std::max(l0, l1) : std::min(l0, l1);
        bars[i].High = bars[i + 1].High = run_high;
        bars[i].Low = bars[i + 1].Low = run_low;
        ++run;
    }
    if (n >= 2) close_run(n - 1);
}

}  // namespace tarvel
