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
// sitting on the other's high or low (such a bar is not merged).
inline bool IsIndependentPair(float h0, float l0, float h1, float l1) {
    return (h0 > h1 && l0 > l1) || (h0 < h1 && l0 < l1) || (h1 == l1 && l1 == h0) ||
           (h1 == l1 && l1 == l0) || (h0 == l0 && l0 == h1) || (h0 == l0 && l0 == l1);
}

}  // namespace merge_detail

// Merges entries 0..n-1 in place. Entries before the first directional pair
// are never merged; n below 2 merges nothing.
template <typename Entry>
void MergeContainedRuns(Entry* bars, int32_t n) {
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
        while (d > 1 && (bars[d].High == h0 || bars[d].High == bars[d].Low)) --d;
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
