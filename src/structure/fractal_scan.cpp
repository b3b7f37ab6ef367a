// kxian's fractal scan: top and bottom fractals on the merged bars.
//
// A bar stands against the three nearest distinct values on each side (a
// run of equal values counts once; near the ends the missing ones repeat
// the value of bar 0 or bar N - 1), the value three bars before the bar left
// of its run, and the three bars after the bar right of its run. Every bar of
// a run sees the same neighbours, so they are carried along as the bars go
// by: one pass from the left keeps the distinct values left of the current
// run in a register and notes for every bar which of its left-hand tests
// hold; one pass from the right does the same for the right side and writes
// the mark. Neither pass has a branch on the prices.
#include <algorithm>

#include <xmmintrin.h>

#include "structure/structure_engine.h"

namespace tarvel {
namespace {

// The nearest three distinct values on one side of the current run and the
// far value of that side, as the four lanes of one register: near1, near2,
// near3, far. Moved along without a branch: on real series two bars in
// three open a run, so a branch on it would be wrong a third of the time.
struct SideWindow {
    __m128 lanes;

    // The values given to the window stand in all four lanes.
    void Start(__m128 value) { lanes = value; }
    // Bar `value` comes in after `passed`: when it opens a run, the run just
    // passed becomes the nearest one and `far` the far value.
    void Move(__m128 value, __m128 passed, const float* far) {
        const __m128 opens = _mm_cmpneq_ps(value, passed);  // also for NaN, which equals nothing
        const __m128 with_passed = _mm_unpacklo_ps(passed, lanes);          // passed, near1, -, near2
        const __m128 with_far = _mm_unpacklo_ps(_mm_load_ss(far), lanes);  // far, near1, -, near2
        const __m128 moved = _mm_shuffle_ps(with_passed, with_far, _MM_SHUFFLE(0, 3, 1, 0));
        lanes = _mm_or_ps(_mm_and_ps(opens, moved), _mm_andnot_ps(opens, lanes));
    }
    // One bit a lane: the value is at least (at most) the lane's. A NaN on
    // either side fails.
    int NoneAbove(__m128 value) const { return _mm_movemask_ps(_mm_cmple_ps(lanes, value)); }
    int NoneBelow(__m128 value) const { return _mm_movemask_ps(_mm_cmpge_ps(lanes, value)); }
};

constexpr int kAllLanes = 0xF;
constexpr int kLowShift = 4;  // the lows' lane bits above the highs'

// The mark of a bar from the lanes that hold on both sides: a top when all
// of the highs' do, else a bottom when all of the lows' do.
struct MarkOfLanes {
    int16_t mark[1 << (2 * kLowShift)];
};
constexpr MarkOfLanes MakeMarkOfLanes() {
    MarkOfLanes table{};
    for (int lanes = 0; lanes < (1 << (2 * kLowShift)); ++lanes) {
        const bool top = (lanes & kAllLanes) == kAllLanes;
        const bool bottom = lanes >> kLowShift == kAllLanes;
        table.mark[lanes] = static_cast<int16_t>(top ? 1 : bottom ? -1 : 0);
    }
    return table;
}
constexpr MarkOfLanes kMarkOfLanes = MakeMarkOfLanes();

// Bars 1..n-1: for the highs, which lanes of the top test's left side hold
// (bits 0..3), and for the lows those of the bottom test (bits 4..7).
void NoteLeftSides(const WorkBar* bars, int32_t n, uint8_t* __restrict left) {
    SideWindow highs, lows;
    __m128 previous_high = _mm_set1_ps(bars[0].High), previous_low = _mm_set1_ps(bars[0].Low);
    highs.Start(previous_high);
    lows.Start(previous_low);
    // The bar left of a run that opens at k is k - 1; its far value lies
    // three bars before it, or is bar 0's.
    auto note = [&](int32_t k, const WorkBar& far) {
        const __m128 high = _mm_set1_ps(bars[k].High), low = _mm_set1_ps(bars[k].Low);
        highs.Move(high, previous_high, &far.High);
        lows.Move(low, previous_low, &far.Low);
        previous_high = high;
        previous_low = low;
        left[k] = static_cast<uint8_t>(highs.NoneAbove(high) | lows.NoneBelow(low) << kLowShift);
    };
    int32_t k = 1;
    for (; k < std::min(n, 4); ++k) note(k, bars[0]);
    for (; k < n; ++k) note(k, bars[k - 4]);
}

// Bars n-2 down to 1: the right sides, and each bar's mark. The verdicts of
// the bars whose run lies too near the end are not final: the caller
// settles them.
void MarkFromRightSides(WorkBar* bars, int32_t n, const uint8_t* __restrict left) {
    SideWindow highs, lows;
    __m128 next_high = _mm_set1_ps(bars[n - 1].High), next_low = _mm_set1_ps(bars[n - 1].Low);
    highs.Start(next_high);
    lows.Start(next_low);
    // When bar k ends its run, the bar right of the run is k + 1 and the
    // far value lies three bars after that, or is the last bar's.
    auto mark = [&](int32_t k, const WorkBar& far) {
        const __m128 high = _mm_set1_ps(bars[k].High), low = _mm_set1_ps(bars[k].Low);
        highs.Move(high, next_high, &far.High);
        lows.Move(low, next_low, &far.Low);
        next_high = high;
        next_low = low;
        bars[k].Mark = kMarkOfLanes.mark[left[k] & (highs.NoneAbove(high) | lows.NoneBelow(low) << kLowShift)];
    };
    int32_t k = n - 2;
    for (; k >= std::max(1, n - 4); --k) mark(k, bars[n - 1]);
    for (; k >= 1; --k) mark(k, bars[k + 4]);
}

// The first bar from 1 on at which this series' test ends the scan: its run
// ends fewer than four bars before the last bar, so fewer than three bars
// follow the bar right of it.
int32_t EndOfScan(const WorkBar* bars, int32_t n, float WorkBar::*field) {
    int32_t k = n - 4;
    if (k <= 1) return 1;
    while (k > 1 && bars[k - 1].*field == bars[k].*field) --k;
    return k;
}

}  // namespace

void ScanFractals(StructureEngine& engine) {
    WorkBar* bars = engine.WorkBars;
    const int32_t n = engine.WorkBarCount;
    if (n < 3) return;  // no bar between the first and the last
    uint8_t* left = engine.Scratch.LeftSideHolds;
    NoteLeftSides(bars, n, left);
    MarkFromRightSides(bars, n, left);
    // From top_end on the top test ends the scan; from bottom_end on the
    // bottom test does, for a bar that is no top.
    const int32_t top_end = EndOfScan(bars, n, &WorkBar::High);
    const int32_t bottom_end = EndOfScan(bars, n, &WorkBar::Low);
    int32_t k = std::min(top_end, bottom_end);
    while (k < top_end && bars[k].Mark == 1) ++k;
    for (; k <= n - 2; ++k) bars[k].Mark = 0;
}

}  // namespace tarvel
