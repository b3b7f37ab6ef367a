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

}  // namespace merge_detail

// Room for the direction search's links: two arrays of at least n entries,
// kept in the engine's state.
struct MergeScratch {
    int32_t* prev_spread;
    int32_t* spread_run_first;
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

// The merge of entries 0..n-1 in place, pair by pair from left to right. It
// can be fed in steps (MergePairsUpTo), so that a caller copying bars in can
// merge each stretch while it is still in the cache; a pair is examined once
// both its entries are there.
template <typename Entry>
class ContainedRunMerge {
public:
    // start: MergeStart of the entries (as they will be when they arrive).
    ContainedRunMerge(Entry* bars, int32_t n, int32_t start, MergeScratch scratch)
        : bars_(bars), n_(n), next_(std::max(start + 1, 0)),
          direction_(bars, scratch.prev_spread, scratch.spread_run_first) {}

    // Examines the pairs (i, i + 1) up to i = last (and no further than
    // n - 2); entries 0..last + 1 must be in place. (Written with selects
    // instead of a branch per pair, the merge measured no faster on real
    // series and slower on fenxing's: the selects lengthen the chain from
    // one pair to the next, and the branch is mostly predicted.)
    void MergePairsUpTo(int32_t last) {
        using merge_detail::IsIndependentPair;
        Entry* bars = bars_;
        const int32_t end = std::min(last, n_ - 2);
        for (int32_t i = next_; i <= end; ++i) {
            const float h0 = bars[i].High, l0 = bars[i].Low;
            const float h1 = bars[i + 1].High, l1 = bars[i + 1].Low;
            if (IsIndependentPair(h0, l0, h1, l1)) {
                CloseRun(i);
                continue;
            }
            // Direction from the last bar before the run whose high differs
            // from the run's and which is not a single price, or from bar 1.
            int32_t d = i - run_;
            if (d < 0) {
                // Two bars only: nothing before the pair gives a direction, so
                // the pair is left as it is.
                CloseRun(i);
                continue;
            }
            d = direction_.From(d, h0);
            const bool up = h0 > bars[d].High;
            run_high_ = up ? std::max(h0, h1) : std::min(h0, h1);
            run_low_ = up ? std::max(l0, l1) : std::min(l0, l1);
            bars[i].High = bars[i + 1].High = run_high_;
            bars[i].Low = bars[i + 1].Low = run_low_;
            ++run_;
        }
        if (end + 1 > next_) next_ = end + 1;
    }

    // After the last pair: the members of the last run get their prices.
    void Finish() {
        if (n_ >= 2) CloseRun(n_ - 1);
    }

private:
    // A run of contained neighbours ends with every member holding the run's
    // last merged prices. Members before bar i are only read again once the
    // run has ended, so they are filled in then, in one pass.
    void CloseRun(int32_t last_member) {
        for (int32_t k = last_member - run_ + 1; k < last_member; ++k) {
            bars_[k].High = run_high_;
            bars_[k].Low = run_low_;
        }
        run_ = 1;
    }

    Entry* bars_;
    int32_t n_;
    int32_t next_;  // the next pair to examine
    int32_t run_ = 1;  // members of the current run, counting its newest
    float run_high_ = 0.0f, run_low_ = 0.0f;
    merge_detail::DirectionSearch<Entry> direction_;
};

// Merges entries 0..n-1 in place. Entries before the first directional pair
// are never merged; n below 2 merges nothing.
template <typename Entry>
void MergeContainedRuns(Entry* bars, int32_t n, MergeScratch scratch) {
    ContainedRunMerge<Entry> merge(bars, n, MergeStart(bars, n), scratch);
    merge.MergePairsUpTo(n - 2);
    merge.Finish();
}

}  // namespace tarvel
