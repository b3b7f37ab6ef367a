// kxian's fractal scan: top and bottom fractals on the merged bars.
//
// A bar stands against the three nearest distinct values on each side (a
// run of equal values counts once; near the ends the missing ones repeat
// the value of bar 0 or bar N - 1), the value three bars before the bar left
// of its run, and the three bars after the bar right of its run. Every bar of
// a run sees the same neighbours, so they are carried along as the bars go
// by: one pass from the left keeps the distinct values left of the current
// runs in registers and notes for every bar which of its left-hand tests
// hold; one pass from the right does the same for the right side and writes
// the mark. Neither pass has a branch on the prices. This is the fast form
// of ScanFractalsPlain, which walks the runs around every bar; both leave
// the same marks.
#include <algorithm>
#include <cstddef>

#include "platform/instruction_set.h"
#include "platform/plain_forms.h"
#include "structure/structure_engine.h"

namespace tarvel {
namespace {

// The highs and the lows go side by side, a high and a low in each pair of
// lanes. The lows are negated (exactly: the sign flips, equal values stay
// equal and a NaN stays a NaN), so that the bottom test "at most every
// neighbour" becomes the top test's "at least" in every lane.
__m128 NegateLows(__m128 pairs) { return _mm_xor_ps(pairs, _mm_setr_ps(0.0f, -0.0f, 0.0f, -0.0f)); }

// A bar's high and negated low, twice: high, -low, high, -low.
__m128 LoadBar(const WorkBar& bar) {
    const __m128 pair = NegateLows(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&bar.High)));
    return _mm_movelh_ps(pair, pair);
}

// The nearest three distinct values on one side of the current run of highs
// and of the current run of lows, and the far value of that side: near1 and
// near2 in one register, near3 and far in the other, each as high, -low.
// Moved along without a branch: on real series two bars in three open a
// run, so a branch on it would be wrong a third of the time.
struct SideWindow {
    __m128 near12, near3_far;

    explicit SideWindow(__m128 bar) : near12(bar), near3_far(bar) {}

    // Bar `value` comes in after `passed`: where it opens a run (lane by
    // lane, the highs' and the lows' runs apart), the run just passed
    // becomes the nearest one and `far` the far value.
    void Move(__m128 value, __m128 passed, const WorkBar& far) {
        static_assert(offsetof(WorkBar, Low) == offsetof(WorkBar, High) + sizeof(float));
        const __m128 opens = _mm_cmpneq_ps(value, passed);  // also for NaN, which equals nothing
        const __m128 far_value = NegateLows(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&far.High)));
        const __m128 moved12 = _mm_movelh_ps(passed, near12);
        const __m128 moved3_far = _mm_shuffle_ps(near12, far_value, _MM_SHUFFLE(1, 0, 3, 2));
        near12 = _mm_or_ps(_mm_and_ps(opens, moved12), _mm_andnot_ps(opens, near12));
        near3_far = _mm_or_ps(_mm_and_ps(opens, moved3_far), _mm_andnot_ps(opens, near3_far));
    }
    // Bits 0 and 2: the high is at least near1, near3 and near2, far; bits 1
    // and 3 the same for the negated low. A NaN on either side fails.
    int Holds(__m128 value) const {
        return _mm_movemask_ps(_mm_and_ps(_mm_cmple_ps(near12, value), _mm_cmple_ps(near3_far, value)));
    }
};

constexpr int kHighLanes = 0x5;
constexpr int kLowLanes = 0xA;
constexpr int kLaneBits = 16;

// The mark of a bar from the lanes that hold on both sides: a top when both
// of the highs' do, else a bottom when both of the lows' do.
struct MarkOfLanes {
    int16_t mark[kLaneBits];
};
constexpr MarkOfLanes MakeMarkOfLanes() {
    MarkOfLanes table{};
    for (int lanes = 0; lanes < kLaneBits; ++lanes) {
        const bool top = (lanes & kHighLanes) == kHighLanes;
        const bool bottom = (lanes & kLowLanes) == kLowLanes;
        table.mark[lanes] = static_cast<int16_t>(top ? 1 : bottom ? -1 : 0);
    }
    return table;
}
constexpr MarkOfLanes kMarkOfLanes = MakeMarkOfLanes();

// Bars 1..n-1: which lanes of the left side hold.
void NoteLeftSides(const WorkBar* bars, int32_t n, uint8_t* __restrict left) {
    __m128 previous = LoadBar(bars[0]);
    SideWindow window(previous);
    // The bar left of a run that opens at k is k - 1; its far value lies
    // three bars before it, or is bar 0's.
    auto note = [&](int32_t k, const WorkBar& far) {
        const __m128 bar = LoadBar(bars[k]);
        window.Move(bar, previous, far);
        previous = bar;
        left[k] = static_cast<uint8_t>(window.Holds(bar));
    };
    int32_t k = 1;
    for (; k < std::min(n, 4); ++k) note(k, bars[0]);
    for (; k < n; ++k) note(k, bars[k - 4]);
}

// Bars n-2 down to 1: the right sides, and each bar's mark. The verdicts of
// the bars whose run lies too near the end are not final: the caller
// settles them. The marked bars are listed, the latest first; returns how
// many.
int32_t MarkFromRightSides(WorkBar* bars, int32_t n, const uint8_t* __restrict left, int32_t* __restrict marked) {
    int32_t count = 0;
    __m128 next = LoadBar(bars[n - 1]);
    SideWindow window(next);
    // When bar k ends its run, the bar right of the run is k + 1 and the
    // far value lies three bars after that, or is the last bar's.
    auto mark = [&](int32_t k, const WorkBar& far) {
        const __m128 bar = LoadBar(bars[k]);
        window.Move(bar, next, far);
        next = bar;
        const int16_t verdict = kMarkOfLanes.mark[left[k] & window.Holds(bar)];
        bars[k].Mark = verdict;
        marked[count] = k;  // kept only when marked: no branch
        count += verdict != 0;
    };
    int32_t k = n - 2;
    for (; k >= std::max(1, n - 4); --k) mark(k, bars[n - 1]);
    for (; k >= 1; --k) mark(k, bars[k + 4]);
    return count;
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

// One side test of the plain scan on bar i (v gives the highs or the
// lows): false when the run of the bar ends fewer than four bars before the
// last bar, which ends the scan; else true, with *passes whether bar i
// stands at least (top) or at most (bottom) against every neighbour.
template <typename Value>
bool SideTestPlain(const WorkBar* bars, int32_t n, int32_t i, Value v, bool top, bool* passes) {
    const float x = v(bars[i]);
    int32_t a = i - 1;
    while (a > 0 && v(bars[a]) == x) --a;
    float left[3];
    left[0] = v(bars[a]);
    int32_t k = a == 0 ? 0 : a - 1;
    while (k > 0 && v(bars[k]) == left[0]) --k;
    left[1] = v(bars[k]);
    if (k > 0) --k;
    while (k > 0 && v(bars[k]) == left[1]) --k;
    left[2] = v(bars[k]);
    const float far_left = a >= 3 ? v(bars[a - 3]) : v(bars[0]);

    int32_t b = i + 1;
    while (b < n - 1 && v(bars[b]) == x) ++b;
    float right[3];
    right[0] = v(bars[b]);
    k = b == n - 1 ? b : b + 1;
    while (k < n - 1 && v(bars[k]) == right[0]) ++k;
    right[1] = v(bars[k]);
    if (k < n - 1) ++k;
    while (k < n - 1 && v(bars[k]) == right[1]) ++k;
    right[2] = v(bars[k]);

    if (b + 3 > n - 1) return false;
    auto ok = [&](float other) { return top ? x >= other : x <= other; };
    bool pass = ok(far_left);
    for (int s = 0; s < 3; ++s) pass = pass && ok(left[s]) && ok(right[s]);
    for (int32_t j = b + 1; j <= b + 3; ++j) pass = pass && ok(v(bars[j]));
    *passes = pass;
    return true;
}

}  // namespace

void ScanFractalsPlainFrom(WorkBar* bars, int32_t n, int32_t first) {
    auto high = [](const WorkBar& bar) { return bar.High; };
    auto low = [](const WorkBar& bar) { return bar.Low; };
    int32_t i = first;
    for (; i <= n - 2; ++i) {
        bool top = false;
        if (!SideTestPlain(bars, n, i, high, true, &top)) break;
        if (top) {
            bars[i].Mark = 1;
            continue;
        }
        bool bottom = false;
        if (!SideTestPlain(bars, n, i, low, false, &bottom)) break;
        bars[i].Mark = bottom ? -1 : 0;
    }
    for (; i <= n - 2; ++i) bars[i].Mark = 0;
}

void ScanFractalsPlain(StructureEngine& engine) {
    WorkBar* bars = engine.WorkBars;
    const int32_t n = engine.WorkBarCount;
    ScanFractalsPlainFrom(bars, n, 1);
    int32_t count = 0;
    for (int32_t k = n - 2; k >= 1; --k)
        if (bars[k].Mark != 0) engine.Scratch.ScanMarkedBars[count++] = k;
    engine.Scratch.ScanMarkCount = count;
}

void ScanFractals(StructureEngine& engine) {
    if constexpr (kPlainForms) return ScanFractalsPlain(engine);
    WorkBar* bars = engine.WorkBars;
    const int32_t n = engine.WorkBarCount;
    engine.Scratch.ScanMarkCount = 0;
    if (n < 3) return;  // no bar between the first and the last
    uint8_t* left = engine.Scratch.LeftSideHolds;
    NoteLeftSides(bars, n, left);
    engine.Scratch.ScanMarkCount = MarkFromRightSides(bars, n, left, engine.Scratch.ScanMarkedBars);
    // From top_end on the top test ends the scan; from bottom_end on the
    // bottom test does, for a bar that is no top.
    const int32_t top_end = EndOfScan(bars, n, &WorkBar::High);
    const int32_t bottom_end = EndOfScan(bars, n, &WorkBar::Low);
    int32_t k = std::min(top_end, bottom_end);
    while (k < top_end && bars[k].Mark == 1) ++k;
    for (; k <= n - 2; ++k) bars[k].Mark = 0;
}

}  // namespace tarvel
