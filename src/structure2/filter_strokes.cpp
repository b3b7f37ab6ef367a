// The stroke filter: each pair of neighbouring marks is a stroke, which
// survives when its price move reaches the period's threshold or, for
// strokes of five bars or more, when the MACD lines cross inside it in the
// stroke's direction. A weak stroke loses two marks.
#include <cmath>
#include <limits>

#include "platform/numbers.h"
#include "platform/plain_forms.h"
#include "structure2/smooth_engine.h"

namespace tarvel {
namespace {

struct ThresholdPair {
    long double constant;  // C: spread over the stroke's bars
    long double floor;     // F
};

ThresholdPair ThresholdPairOf(uint8_t period_code) {
    switch (period_code) {
        case 3: return {0.012L, 0.001L};
        case 4: return {0.054L, 0.005L};
        case 5: return {0.0675L, 0.006L};
        case 6: return {0.12L, 0.008L};
        case 7: return {0.21L, 0.015L};
        case 8: return {0.45L, 0.03L};
        case 9: return {0.54L, 0.036L};
        case 10: return {2.1L, 0.15L};
        case 11: return {15.0L, 1.0L};
        case 12: return {7.5L, 0.5L};
        default: return {0.33L, 0.02L};
    }
}



// The lines cross in the stroke's direction at some j from start to end + 1
// and stay crossed one more bar. Every position the test reads must lie in
// the series: what stands past the last bar never satisfies it. Whether the
// lines cross at j depends on j and the direction alone, so when a weak
// stroke sends the filter back to the same start with a longer stroke, the
// search goes on from where it stopped.
class MacdCrossSearch {
public:
    explicit MacdCrossSearch(const SmoothEngine& engine) : engine_(engine) {}

    bool CrossesInside(int32_t start, int32_t end, bool falling) {
        const float* dif = engine_.MacdDif;
        const float* dea = engine_.MacdDea;
        const int32_t last = end + 1 < engine_.SmoothBarCount - 2 ? end + 1 : engine_.SmoothBarCount - 2;
        int32_t j = start;
        if (start == start_ && falling == falling_) j = searched_to_ + 1;
        for (; j <= last; ++j) {
            const bool crossed =
                falling ? dif[j - 1] > dea[j - 1] && dif[j] <= dea[j] && dif[j + 1] <= dea[j + 1]
                        : dif[j - 1] < dea[j - 1] && dif[j] >= dea[j] && dif[j + 1] >= dea[j + 1];
            if (crossed) return true;
        }
        if (start != start_ || falling != falling_ || last > searched_to_) {
            start_ = start;
            falling_ = falling;
            searched_to_ = last > start - 1 ? last : start - 1;
        }
        return false;
    }

private:
    const SmoothEngine& engine_;
    int32_t start_ = -1;
    bool falling_ = false;
    int32_t searched_to_ = 0;  // no cross at start_..searched_to_
};

// The marked entries 0..n-1 as linked lists in bar order: of all marks, and
// of each kind. The filter only ever clears marks, and every mark it clears
// leaves both lists, so each search is one step however much lies cleared
// between two marks.
class MarkLists {
public:
    // From the listed marks (ListMarks).
    explicit MarkLists(SmoothEngine& engine)
        : entries_(engine.SmoothBars), prev_(engine.Scratch.MarkPrev), next_(engine.Scratch.MarkNext),
          kind_prev_(engine.Scratch.KindPrev), kind_next_(engine.Scratch.KindNext) {
        const int32_t* at = engine.Scratch.MarkAt;
        const int32_t count = engine.Scratch.MarkCount;
        int32_t last = -1, last_of_kind[2] = {-1, -1};
        for (int32_t i = 0; i < count; ++i) {
            const int32_t x = at[i];
            const int16_t mark = entries_[x].Mark;
            prev_[x] = last;
            if (last >= 0) next_[last] = x;
            last = x;
            int32_t& same = last_of_kind[Slot(mark)];
            kind_prev_[x] = same;
            if (same >= 0) kind_next_[same] = x;
            same = x;
        }
        if (last >= 0) next_[last] = -1;
        for (int32_t same : last_of_kind)
            if (same >= 0) kind_next_[same] = -1;
    }

    // For a marked entry: the next marked one, the next one of its kind and
    // the one of its kind before it; -1 for none.
    int32_t Next(int32_t x) const { return next_[x]; }
    int32_t NextOfKind(int32_t x) const { return kind_next_[x]; }
    int32_t PreviousOfKind(int32_t x) const { return kind_prev_[x]; }

    void Clear(int32_t x) {
        if (entries_[x].Mark == 0) return;
        if (prev_[x] >= 0) next_[prev_[x]] = next_[x];
        if (next_[x] >= 0) prev_[next_[x]] = prev_[x];
        if (kind_prev_[x] >= 0) kind_next_[kind_prev_[x]] = kind_next_[x];
        if (kind_next_[x] >= 0) kind_prev_[kind_next_[x]] = kind_prev_[x];
        entries_[x].Mark = 0;
    }

private:
    static int Slot(int16_t mark) { return mark == 1 ? 0 : 1; }

    SmoothBar* entries_;
    int32_t* prev_;
    int32_t* next_;
    int32_t* kind_prev_;
    int32_t* kind_next_;
};

}  // namespace

long double StrokeMoveThreshold(uint8_t period_code, uint32_t series_flag, int32_t length) {
    const ThresholdPair pair = ThresholdPairOf(period_code);
    long double t = static_cast<float>(pair.constant / (length + 1));
    if (t < pair.floor) t = pair.floor;
    if (series_flag == 0) t *= 1.25L;
    return t;
}

float StrokeAmplitude(const HostBar* bars, int32_t start, int32_t end, bool falling) {
    return falling ? static_cast<float>(1.0L - Quotient(bars[end].Low, bars[start].High))
                   : static_cast<float>(Quotient(bars[end].High, bars[start].Low) - 1.0L);
}

namespace {

// The lines cross in the stroke's direction at some j from start to end + 1
// and stay crossed one more bar, searched from start every time: the plain
// form of MacdCrossSearch.
bool MacdCrossesInsidePlain(const SmoothEngine& engine, int32_t start, int32_t end, bool falling) {
    const float* dif = engine.MacdDif;
    const float* dea = engine.MacdDea;
    const int32_t last = end + 1 < engine.SmoothBarCount - 2 ? end + 1 : engine.SmoothBarCount - 2;
    for (int32_t j = start; j <= last; ++j) {
        const bool crossed = falling ? dif[j - 1] > dea[j - 1] && dif[j] <= dea[j] && dif[j + 1] <= dea[j + 1]
                                     : dif[j - 1] < dea[j - 1] && dif[j] >= dea[j] && dif[j + 1] >= dea[j + 1];
        if (crossed) return true;
    }
    return false;
}

}  // namespace

void FilterStrokesPlain(SmoothEngine& engine, const HostBar* bars, uint8_t period_code, uint32_t series_flag) {
    SmoothBar* entries = engine.SmoothBars;
    const int32_t n = engine.SmoothBarCount;
    ListMarks(engine);  // the marks it clears stay listed
    int32_t i = 1;
    while (i < n - 1) {
        const int16_t mark = entries[i].Mark;
        if (mark == 0) {
            ++i;
            continue;
        }
        // The next mark; the last entry stands in for none, and without a
        // mark there the filter ends.
        int32_t k = i + 1;
        while (entries[k].Mark == 0 && k < n - 1) ++k;
        if (entries[k].Mark == 0) return;
        const bool top = mark == 1;
        const int32_t length = k - i + 1;
        if (StrokeAmplitude(bars, i, k, top) >= StrokeMoveThreshold(period_code, series_flag, length) ||
            (length >= 5 && MacdCrossesInsidePlain(engine, i, k, top))) {
            ++i;
            continue;
        }
        int32_t j = i + 1;
        while (entries[j].Mark != mark && j < n - 1) ++j;
        if (top ? bars[i].High >= bars[j].High : bars[i].Low <= bars[j].Low) {
            entries[k].Mark = 0;
            entries[j].Mark = 0;
        } else {
            entries[i].Mark = 0;
            int32_t p = k - 1;
            while (p > 0 && entries[p].Mark != entries[k].Mark) --p;
            const bool p_goes = top ? bars[p].Low >= bars[k].Low : bars[p].High <= bars[k].High;
            entries[p_goes ? p : k].Mark = 0;
        }
    }
}

// The fast form of FilterStrokesPlain, the same marks: the marks in linked
// lists (MarkLists), and the cross search resumed where it stopped
// (MacdCrossSearch).
void FilterStrokes(SmoothEngine& engine, const HostBar* bars, uint8_t period_code,
                   uint32_t series_flag) {
    if constexpr (kPlainForms) return FilterStrokesPlain(engine, bars, period_code, series_flag);
    SmoothBar* entries = engine.SmoothBars;
    const int32_t n = engine.SmoothBarCount;
    ListMarks(engine);
    if (n < 3) return;  // no entry between the first and the last
    MarkLists marks(engine);
    MacdCrossSearch macd(engine);
    // The filter looks at the marked entries 1..n-2 in bar order: a list
    // index that moves on past the marks it has cleared.
    const int32_t* at = engine.Scratch.MarkAt;
    const int32_t count = engine.Scratch.MarkCount;
    int32_t listed = 0;
    while (listed < count && at[listed] < 1) ++listed;
    while (listed < count) {
        const int32_t i = at[listed];
        if (i >= n - 1) return;
        const int16_t mark = entries[i].Mark;
        if (mark == 0) {
            ++listed;
            continue;
        }
        // The next mark; the last entry stands in for none, and without a
        // mark there the filter ends.
        const int32_t k = marks.Next(i);
        if (k < 0) return;

        const bool top = mark == 1;  // a top starts a falling stroke
        const int32_t length = k - i + 1;
        const bool survives =
            StrokeAmplitude(bars, i, k, top) >= StrokeMoveThreshold(period_code, series_flag, length) ||
            (length >= 5 && macd.CrossesInside(i, k, top));
        if (survives) {
            ++listed;
            continue;
        }

        // The next mark of i's kind, or the last bar.
        const int32_t next_of_kind = marks.NextOfKind(i);
        const int32_t j = next_of_kind >= 0 ? next_of_kind : n - 1;
        const bool i_absorbs = top ? bars[i].High >= bars[j].High : bars[i].Low <= bars[j].Low;
        if (i_absorbs) {
            marks.Clear(k);
            marks.Clear(j);
        } else {
            // i goes; of the mark before it of k's kind (bar 0 standing in for
            // a missing one) and k, the more extreme stays, k on a tie.
            marks.Clear(i);
            const int32_t before = marks.PreviousOfKind(k);
            const int32_t p = before >= 0 ? before : 0;
            const bool p_goes = top ? bars[p].Low >= bars[k].Low : bars[p].High <= bars[k].High;
            marks.Clear(p_goes ? p : k);
        }
        // i is examined again: a next stroke from it, or on to the next mark.
    }
}

}  // namespace tarvel
