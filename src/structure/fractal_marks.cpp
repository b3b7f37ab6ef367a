// kxian: top and bottom fractals on the merged bars, then the clean-up
// passes that make them usable as stroke ends.
#include <algorithm>

#include "host/library_state.h"
#include "host/record_checks.h"
#include "structure/structure_engine.h"

namespace tarvel {
namespace {

// Factor applied to kBaseThreshold, by period code.
int32_t ThresholdFactor(uint8_t period_code) {
    switch (period_code) {
        case 3: return 1;
        case 4: return 3;
        case 5: return 6;
        case 6: return 9;
        case 7: return 18;
        case 8: return 30;
        case 9: return 90;
        case 10: return 250;
        case 11: return 1000;
        case 12: return 500;
        case 13: return 20;
        default: return 500;
    }
}

// The neighbourhood of a fractal candidate: the three nearest distinct
// values on each side (runs of equal values count once), the value three
// bars beyond the left run, and the first bar past the right run.
struct Neighbourhood {
    float left[3];
    float right[3];
    float far_left;
    int32_t b;  // first bar right of i whose value differs from v[i], or N - 1
};

// One value series of the merged bars with its runs of equal values.
struct RunSeries {
    const WorkBar* bars;
    float WorkBar::*field;
    const int32_t* run_first;
    const int32_t* run_last;
    int32_t n;

    float operator[](int32_t k) const { return bars[k].*field; }
    // From bar p, step left over bars equal to w, stopping at bar 0.
    int32_t SkipLeft(int32_t p, float w) const {
        if ((*this)[p] != w) return p;
        return run_first[p] > 0 ? run_first[p] - 1 : 0;
    }
    // From bar p, step right over bars equal to w, stopping at bar N - 1.
    int32_t SkipRight(int32_t p, float w) const {
        if ((*this)[p] != w) return p;
        return run_last[p] < n - 1 ? run_last[p] + 1 : n - 1;
    }
};

void FindRuns(const WorkBar* bars, int32_t n, float WorkBar::*field, int32_t* first, int32_t* last) {
    for (int32_t k = 0; k < n; ++k)
        first[k] = (k > 0 && bars[k].*field == bars[k - 1].*field) ? first[k - 1] : k;
    for (int32_t k = n - 1; k >= 0; --k)
        last[k] = (k < n - 1 && bars[k].*field == bars[k + 1].*field) ? last[k + 1] : k;
}

Neighbourhood Neighbours(const RunSeries& v, int32_t i) {
    Neighbourhood out{};
    const float x = v[i];
    const int32_t a = v.SkipLeft(i - 1, x);
    int32_t k = a;
    float run_value = x;
    for (int s = 0; s < 3; ++s) {
        if (s > 0 && k > 0) --k;  // each further value starts one bar past the last run
        k = v.SkipLeft(k, run_value);
        out.left[s] = run_value = v[k];
    }
    out.far_left = a >= 3 ? v[a - 3] : v[0];

    const int32_t b = v.SkipRight(i + 1, x);
    out.b = b;
    k = b;
    run_value = x;
    for (int s = 0; s < 3; ++s) {
        if (s > 0 && k < v.n - 1) ++k;
        k = v.SkipRight(k, run_value);
        out.right[s] = run_value = v[k];
    }
    return out;
}

// Returns false when the scan has to stop at bar i (too few bars right of
// the candidate's run); otherwise sets *passes to the test's verdict.
template <typename Beats>
bool FractalTest(const RunSeries& v, int32_t i, Beats at_least, bool* passes) {
    const Neighbourhood nb = Neighbours(v, i);
    if (nb.b + 3 > v.n - 1) return false;
    const float x = v[i];
    bool ok = at_least(x, nb.far_left);
    for (int s = 0; s < 3; ++s) ok = ok && at_least(x, nb.left[s]) && at_least(x, nb.right[s]);
    for (int32_t k = nb.b + 1; k <= nb.b + 3; ++k) ok = ok && at_least(x, v[k]);
    *passes = ok;
    return true;
}

}  // namespace

void ScanFractals(StructureEngine& engine) {
    WorkBar* bars = engine.WorkBars;
    const int32_t n = engine.WorkBarCount;
    FindRuns(bars, n, &WorkBar::High, engine.HighRunFirst, engine.HighRunLast);
    FindRuns(bars, n, &WorkBar::Low, engine.LowRunFirst, engine.LowRunLast);
    const RunSeries highs{bars, &WorkBar::High, engine.HighRunFirst, engine.HighRunLast, n};
    const RunSeries lows{bars, &WorkBar::Low, engine.LowRunFirst, engine.LowRunLast, n};
    const auto not_below = [](float x, float other) { return x >= other; };
    const auto not_above = [](float x, float other) { return x <= other; };
    for (int32_t i = 1; i <= n - 2; ++i) {
        bool top = false;
        if (!FractalTest(highs, i, not_below, &top)) return;
        if (top) {
            bars[i].Mark = 1;
            continue;
        }
        bool bottom = false;
        if (!FractalTest(lows, i, not_above, &bottom)) return;
        bars[i].Mark = bottom ? -1 : 0;
    }
}

namespace {

// Of a merged run, or a run of equal extremes, the mark stays on the first
// bar whose own host price is the run's extreme.
void KeepMarksOnExtremeBars(StructureEngine& engine, const HostBar* host) {
    WorkBar* bars = engine.WorkBars;
    const int32_t n = engine.WorkBarCount;
    for (int32_t i = 1; i <= n - 2; ++i) {
        const int16_t mark = bars[i].Mark;
        if (mark == 0) continue;
        const bool top = mark == 1;
        const float own = top ? host[i].High : host[i].Low;
        const float merged = top ? bars[i].High : bars[i].Low;
        if (own != merged) {
            bars[i].Mark = 0;
            continue;
        }
        for (int32_t k = i + 1; k < n - 1 && (top ? bars[k].High : bars[k].Low) == merged; ++k)
            bars[k].Mark = 0;
    }
}

int32_t NextMarked(const WorkBar* bars, int32_t from, int32_t limit) {
    int32_t k = from;
    while (k < limit && bars[k].Mark == 0) ++k;
    return k;
}

}  // namespace

void ResolveRepeatedMarks(StructureEngine& engine, int32_t first, int32_t last) {
    WorkBar* bars = engine.WorkBars;
    int32_t p = first;
    while (p < last) {
        if (bars[p].Mark == 0) {
            ++p;
            continue;
        }
        // Everything between p and q is unmarked, so after clearing q the
        // search for the next partner can go on from q.
        int32_t q = NextMarked(bars, p + 1, last);
        bool examine_again = true;
        while (examine_again) {
            examine_again = false;
            if (bars[p].Mark == 1 && bars[q].Mark == 1) {
                if (bars[p].High >= bars[q].High) {
                    bars[q].Mark = 0;
                    examine_again = q < last;
                    if (examine_again) q = NextMarked(bars, q + 1, last);
                } else {
                    bars[p].Mark = 0;
                }
            } else if (bars[p].Mark == -1 && bars[q].Mark == -1) {
                if (bars[p].Low > bars[q].Low) {
                    bars[p].Mark = 0;
                } else {
                    bars[q].Mark = 0;
                    examine_again = q < last;
                    if (examine_again) q = NextMarked(bars, q + 1, last);
                }
            }
        }
        ++p;
    }
}

void CheckFractalSeparation(StructureEngine& engine) {
    WorkBar* bars = engine.WorkBars;
    const int32_t n = engine.WorkBarCount;
    const long double threshold = engine.StrokeGapThreshold;
    for (int32_t i = 1; i <= n - 2; ++i) {
        const int16_t mark = bars[i].Mark;
        if (mark == 0) continue;
        const int16_t wanted = static_cast<int16_t>(-mark);
        int32_t partner = i + 1;
        while (partner <= n - 1 && bars[partner].Mark != wanted) ++partner;
        if (partner > n - 1) return;
        if (partner - i < 4) continue;

        const int32_t t = mark == 1 ? i : partner;
        const int32_t b = mark == 1 ? partner : i;
        bool top_fails = false, bottom_fails = false;
        if (engine.EnginePeriodCode < 6) {
            top_fails = bars[t].High <= bars[b].High;
            bottom_fails = bars[t].Low <= bars[b].Low;
        } else {
            // Rightward searches stop at bar N - 1, even when they start there.
            int32_t tl = t - 1, tr = std::min(t + 1, n - 1), bl = b - 1, br = std::min(b + 1, n - 1);
            while (tl > 0 && bars[tl].High == bars[t].High) --tl;
            while (tr < n - 1 && bars[tr].High == bars[t].High) ++tr;
            while (bl > 0 && bars[bl].Low == bars[b].Low) --bl;
            while (br < n - 1 && bars[br].Low == bars[b].Low) ++br;
            const float min_low = std::min(bars[tl].Low, bars[tr].Low);
            const float max_high = std::max(bars[bl].High, bars[br].High);
            top_fails = bars[t].High <= max_high;
            bottom_fails = min_low <= bars[b].Low;

            const long double t_low = bars[t].Low, b_high = bars[b].High;
            const long double tl_high = bars[tl].High, tr_high = bars[tr].High;
            const long double bl_low = bars[bl].Low, br_low = bars[br].Low;
            const bool gap = (t_low - tl_high) / tl_high >= threshold ||
                             (t_low - tr_high) / t_low >= threshold ||
                             (bl_low - b_high) / bl_low >= threshold ||
                             (br_low - b_high) / b_high >= threshold;
            // A gap excuses one failing side, not two.
            if (gap && ((bars[t].High <= max_high && min_low >= bars[b].Low) ||
                        (bars[t].High >= max_high && min_low <= bars[b].Low)))
                continue;
        }
        if (top_fails) bars[t].Mark = 0;
        if (bottom_fails) bars[b].Mark = 0;
        if (top_fails != bottom_fails) {
            int32_t p = i - 1;
            while (p > 0 && bars[p].Mark == 0) --p;
            int32_t q = partner + 1;
            while (q < n - 1 && bars[q].Mark == 0) ++q;
            ResolveRepeatedMarks(engine, std::max(p, 0), std::min(q, n - 1));
        }
    }
}

int32_t kxian(LibraryState& state, const HostCallRecord* record) {
    StructureEngine& engine = state.structure;
    if (!HasBarsAndResult(record) || record->BarCount > kWorkBarCapacity) {
        // A series the engine cannot hold is not analysed; the stages after
        // kxian then see an empty series and write nothing either.
        ClearWorkBars(engine);
        return 1;
    }
    LoadWorkBars(engine, *record);
    const int32_t n = engine.WorkBarCount;
    engine.GapRuleArmed = true;
    engine.EnginePeriodCode = record->PeriodCode;
    engine.StrokeGapThreshold = static_cast<float>(static_cast<long double>(kBaseThreshold) *
                                                   ThresholdFactor(record->PeriodCode));
    if (n >= 1) {
        engine.WorkBars[0].Mark = 0;
        engine.WorkBars[n - 1].Mark = 0;
    }
    ScanFractals(engine);
    KeepMarksOnExtremeBars(engine, record->Bars);
    ResolveRepeatedMarks(engine, 1, n - 2);
    CheckFractalSeparation(engine);
    for (int32_t k = 0; k < n; ++k) record->Result[k] = engine.WorkBars[k].Mark;
    return 1;
}

}  // namespace tarvel
