// Searches for marked bars shared by the stroke and segment stages.
#pragma once

#include <cstdint>

#include "structure/structure_engine.h"

namespace tarvel {

// The next bar after x with mark m, searching forwards from x + 1; bar
// n - 1 is taken when the search reaches it, whatever its mark (also when x
// is already the last bar). n must be at least 1.
inline int32_t NextBarWithMark(const WorkBar* bars, int32_t n, int32_t x, int16_t m) {
    int32_t k = x + 1 < n - 1 ? x + 1 : n - 1;
    while (k < n - 1 && bars[k].Mark != m) ++k;
    return k;
}

// The nearest bar before c with mark m, searching backwards from c - 1; bar
// 0 is taken when the search reaches it, whatever its mark.
inline int32_t PreviousBarWithMark(const WorkBar* bars, int32_t c, int16_t m) {
    int32_t k = c - 1 > 0 ? c - 1 : 0;
    while (k > 0 && bars[k].Mark != m) --k;
    return k;
}

// PreviousBarWithMark for a pass that moves right and only ever clears
// marks: remembers, for each kind, the nearest marked bar below the point
// searched from last time, so that a later search covers only the bars the
// pass has moved over since (and whatever lies below a remembered bar that
// has lost its mark since).
class EarlierMarks {
public:
    int32_t Before(const WorkBar* bars, int32_t x, int16_t m) {
        const int s = m == 1 ? 0 : 1;
        if (x < searched_from_[s]) return PreviousBarWithMark(bars, x, m);
        for (int32_t k = x - 1; k >= searched_from_[s] && k > 0; --k) {
            if (bars[k].Mark == m) {
                searched_from_[s] = x;
                return nearest_[s] = k;
            }
        }
        searched_from_[s] = x;
        // Below the old search point nothing can have gained a mark.
        if (nearest_[s] > 0 && bars[nearest_[s]].Mark != m) nearest_[s] = PreviousBarWithMark(bars, nearest_[s], m);
        return nearest_[s];
    }

private:
    int32_t searched_from_[2] = {1, 1};  // bars 1 to searched_from_ - 1 have been searched
    int32_t nearest_[2] = {0, 0};        // the nearest of them with the mark, or 0
};

}  // namespace tarvel
