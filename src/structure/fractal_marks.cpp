// kxian: top and bottom fractals on the merged bars, then the clean-up
// passes that make them usable as stroke ends.
#include <algorithm>
#include <cstring>

#include "platform/record_checks.h"
#include "structure/mark_search.h"
#include "structure/structure_engine.h"
#include "structure/value_runs.h"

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

// The runs of one value series with, for each run, the value three bars
// before the bar left of it and the value three bars after the bar right of
// it: the two bars of a fractal test that are not among the run's distinct
// neighbours.
struct ReachedRuns {
    ValueRuns runs;
    float* far_left;
    float* far_right;
};

// One pass over the bars finds the runs of equal highs and of equal lows.
// The far values are written for every bar without a branch: a bar that
// opens run r writes run r's far-left value and run r - 1's far-right value
// (run r - 1 ended on the bar before it); a bar inside run r writes to
// slots that are overwritten later (run r + 1's far-left slot when that run
// opens, run r's far-right slot when it closes). The far-right value of the
// last run, and of runs closing less than four bars before the end, is never
// read: the scan ends before them.
void FindRunsOfHighsAndLows(const WorkBar* bars, int32_t n, ReachedRuns& highs, ReachedRuns& lows) {
    // Local copies of the pointers: the stores through them cannot then be
    // taken for stores to the records that hold them.
    int32_t* const high_run_of = highs.runs.run_of;
    int32_t* const high_last = highs.runs.last;
    float* const high_value = highs.runs.value;
    float* const high_far_left = highs.far_left;
    float* const high_far_right = highs.far_right;
    int32_t* const low_run_of = lows.runs.run_of;
    int32_t* const low_last = lows.runs.last;
    float* const low_value = lows.runs.value;
    float* const low_far_left = lows.far_left;
    float* const low_far_right = lows.far_right;
    float previous_high = bars[0].High, previous_low = bars[0].Low;
    int32_t high_run = 0, low_run = 0;
    high_run_of[0] = 0;
    high_last[0] = 0;
    high_value[0] = previous_high;
    high_far_left[0] = previous_high;  // the first run's left bar is bar 0
    low_run_of[0] = 0;
    low_last[0] = 0;
    low_value[0] = previous_low;
    low_far_left[0] = previous_low;
    for (int32_t k = 1; k < n; ++k) {
        const float high = bars[k].High, low = bars[k].Low;
        const WorkBar& left = bars[k >= 4 ? k - 4 : 0];        // three bars before the bar left of k
        const WorkBar& right = bars[k + 3 < n ? k + 3 : n - 1];  // three bars after k
        const int32_t new_high = !(high == previous_high);
        const int32_t new_low = !(low == previous_low);
        high_run += new_high;
        low_run += new_low;
        previous_high = high;
        previous_low = low;
        high_run_of[k] = high_run;
        high_last[high_run] = k;
        high_value[high_run] = high;
        high_far_left[high_run + 1 - new_high] = left.High;
        high_far_right[high_run - new_high] = right.High;
        low_run_of[k] = low_run;
        low_last[low_run] = k;
        low_value[low_run] = low;
        low_far_left[low_run + 1 - new_low] = left.Low;
        low_far_right[low_run - new_low] = right.Low;
    }
    highs.runs.count = high_run + 1;
    lows.runs.count = low_run + 1;
}

// Judges every run of one value series whose bars the scan can reach, and
// returns the first bar at which this series' test ends the scan (too few
// bars right of its run), or n - 1 when the scan runs to its end. A bar x of
// run r stands against the three nearest distinct values on each side, the
// value three bars beyond the left run, and the three bars after the first
// bar right of the run; a run of equal values counts once, and near the ends
// the missing values repeat those of bar 0 and bar n - 1.
template <typename Beats>
int32_t JudgeRuns(const WorkBar* bars, int32_t n, float WorkBar::*field, ReachedRuns& reached, Beats at_least) {
    ValueRuns& runs = reached.runs;
    // The runs from `end` on end the scan: fewer than three bars after the
    // first bar right of them. Only the last few runs can be so short of bars.
    int32_t end = runs.count;
    while (end > 0) {
        const int32_t last = runs.last[end - 1];
        const int32_t b = last < n - 1 ? last + 1 : n - 1;
        if (b + 3 <= n - 1) break;
        --end;
    }
    auto judge_near_ends = [&](int32_t r) {
        const int32_t last = runs.last[r];
        const int32_t b = last < n - 1 ? last + 1 : n - 1;  // first bar right of the run
        const int32_t first = runs.First(r);
        const int32_t a = first > 0 ? first - 1 : 0;  // first bar left of the run
        const float x = runs.value[r];
        const float far_left = a >= 3 ? bars[a - 3].*field : bars[0].*field;
        bool ok = at_least(x, far_left) & runs.BeatsThreeEachSide(r, at_least);
        for (int32_t k = b + 1; k <= b + 3; ++k) ok &= at_least(x, bars[k].*field);
        runs.passes[r] = ok;
    };
    // Runs with three runs on each side need no clamped look-ups. Bars b + 1
    // and b + 2 lie in the three runs right of the run, whose values are
    // tested already (equal values compare alike), so of the bars after b
    // only b + 3 is tested on its own: it may lie in the fourth run.
    const int32_t middle_end = std::min(end, runs.count - 3);
    int32_t r = 0;
    for (; r < std::min(3, end); ++r) judge_near_ends(r);
    // The verdicts are bytes, which may alias anything: without __restrict
    // the loop could not be run on several runs at a time.
    const float* __restrict value = runs.value;
    const float* __restrict far_left = reached.far_left;
    const float* __restrict far_right = reached.far_right;
    uint8_t* __restrict passes = runs.passes;
    for (; r < middle_end; ++r) {
        const float x = value[r];
        // Summed as whole numbers: a chain of Boolean ands would be
        // compiled to branches, and this loop runs on several runs at a time.
        const int32_t failed = !at_least(x, value[r - 1]) + !at_least(x, value[r - 2]) + !at_least(x, value[r - 3]) +
                               !at_least(x, value[r + 1]) + !at_least(x, value[r + 2]) + !at_least(x, value[r + 3]) +
                               !at_least(x, far_left[r]) + !at_least(x, far_right[r]);
        passes[r] = failed == 0;
    }
    for (; r < end; ++r) judge_near_ends(r);
    return end < runs.count ? runs.First(end) : n - 1;
}

}  // namespace

void ScanFractals(StructureEngine& engine) {
    WorkBar* bars = engine.WorkBars;
    const int32_t n = engine.WorkBarCount;
    if (n < 3) return;  // no bar between the first and the last
    StructureScratch& scratch = engine.Scratch;
    ReachedRuns highs{{scratch.HighRunOf, scratch.HighRunLast, scratch.HighRunValue, scratch.HighRunPasses},
                      scratch.HighRunFarLeft, scratch.HighRunFarRight};
    ReachedRuns lows{{scratch.LowRunOf, scratch.LowRunLast, scratch.LowRunValue, scratch.LowRunPasses},
                     scratch.LowRunFarLeft, scratch.LowRunFarRight};
    FindRunsOfHighsAndLows(bars, n, highs, lows);
    const int32_t top_end = JudgeRuns(bars, n, &WorkBar::High, highs, [](float x, float v) { return x >= v; });
    const int32_t bottom_end = JudgeRuns(bars, n, &WorkBar::Low, lows, [](float x, float v) { return x <= v; });
    // From top_end on the top test ends the scan; from bottom_end on the
    // bottom test does, for a bar that is no top.
    const int32_t both = std::min(top_end, bottom_end);
    const int32_t* high_run_of = highs.runs.run_of;
    const int32_t* low_run_of = lows.runs.run_of;
    const uint8_t* high_passes = highs.runs.passes;
    const uint8_t* low_passes = lows.runs.passes;
    int32_t i = 1;
    for (; i < both; ++i) {
        const int32_t top = high_passes[high_run_of[i]];
        const int32_t bottom = low_passes[low_run_of[i]];
        bars[i].Mark = static_cast<int16_t>(top - (bottom & (top ^ 1)));
    }
    for (; i < top_end; ++i) {
        if (!high_passes[high_run_of[i]]) return;
        bars[i].Mark = 1;
    }
}

namespace {

// Whether two bars hold the same prices, bit for bit: the members of a
// merged run all hold copies of the run's prices.
bool SamePrices(const WorkBar& a, const WorkBar& b) {
    uint32_t ah, al, bh, bl;
    std::memcpy(&ah, &a.High, 4);
    std::memcpy(&al, &a.Low, 4);
    std::memcpy(&bh, &b.High, 4);
    std::memcpy(&bl, &b.Low, 4);
    return ah == bh && al == bl;
}

// Of a merged run, or a run of equal extremes, the mark stays on the first
// bar whose own host price is the run's extreme. A bar whose prices differ
// from both neighbours' was merged with neither and holds its own prices,
// so only the others read their host bar (scattered reads that wait on
// memory on a long series).
// Each bar that keeps its mark is handed to kept, in bar order.
template <typename Kept>
void KeepMarksOnExtremeBars(StructureEngine& engine, const HostBar* host, Kept kept) {
    WorkBar* bars = engine.WorkBars;
    const int32_t n = engine.WorkBarCount;
    for (int32_t i = 1; i <= n - 2; ++i) {
        const int16_t mark = bars[i].Mark;
        if (mark == 0) continue;
        const bool top = mark == 1;
        const float merged = top ? bars[i].High : bars[i].Low;
        const bool in_run = SamePrices(bars[i], bars[i - 1]) || SamePrices(bars[i], bars[i + 1]);
        const float own = !in_run ? merged : (top ? host[i].High : host[i].Low);
        if (own != merged) {
            bars[i].Mark = 0;
            continue;
        }
        kept(i);
        for (int32_t k = i + 1; k < n - 1 && (top ? bars[k].High : bars[k].Low) == merged; ++k)
            bars[k].Mark = 0;
    }
}

// Marked bars found by walking the bars one by one.
class ScannedMarks {
public:
    explicit ScannedMarks(WorkBar* bars) : bars_(bars) {}
    // The first marked bar from x on, below last; last when there is none.
    int32_t FirstFrom(int32_t x, int32_t last) const {
        while (x < last && bars_[x].Mark == 0) ++x;
        return x;
    }
    // The first marked bar after x, below last; last when there is none.
    int32_t After(int32_t x, int32_t last) const { return FirstFrom(x + 1, last); }
    void Clear(int32_t x) { bars_[x].Mark = 0; }

private:
    WorkBar* bars_;
};

// Of two marks of one kind with no mark between them, the more extreme one
// stays; the earlier one on equal extremes. Marks first..last-1 are looked
// at, partners searched up to last (taken whatever its mark).
template <typename Marks>
void ResolvePairs(WorkBar* bars, Marks& marks, int32_t first, int32_t last) {
    int32_t p = marks.FirstFrom(first, last);
    while (p < last) {
        // Everything between p and q is unmarked, so after clearing q the
        // search for the next partner can go on from q.
        int32_t q = marks.After(p, last);
        bool examine_again = true;
        while (examine_again) {
            examine_again = false;
            if (bars[p].Mark == 1 && bars[q].Mark == 1) {
                if (bars[p].High >= bars[q].High) {
                    marks.Clear(q);
                    examine_again = q < last;
                    if (examine_again) q = marks.After(q, last);
                } else {
                    marks.Clear(p);
                }
            } else if (bars[p].Mark == -1 && bars[q].Mark == -1) {
                if (bars[p].Low > bars[q].Low) {
                    marks.Clear(p);
                } else {
                    marks.Clear(q);
                    examine_again = q < last;
                    if (examine_again) q = marks.After(q, last);
                }
            }
        }
        p = marks.After(p, last);
    }
}

}  // namespace

void ResolveRepeatedMarks(StructureEngine& engine, int32_t first, int32_t last) {
    ScannedMarks marks(engine.WorkBars);
    ResolvePairs(engine.WorkBars, marks, first, last);
}

// The separation check on bars 1..n-2 (n at least 3), with the marks listed.
void CheckSeparationOfListedMarks(StructureEngine& engine, ListedMarks& marks) {
    WorkBar* bars = engine.WorkBars;
    const int32_t n = engine.WorkBarCount;
    const long double threshold = engine.StrokeGapThreshold;
    // The marked bars of 1..n-2 in bar order, each read when the check
    // reaches it, the next one found after whatever the check cleared.
    const int32_t head = marks.Head();
    const int32_t first = head == 0 ? marks.NextMarkedAfter(0) : head;
    for (int32_t i = first; i >= 0 && i <= n - 2; i = marks.NextMarkedAfter(i)) {
        const int16_t mark = bars[i].Mark;
        // The next mark of the other kind, up to the last bar.
        const int16_t wanted = static_cast<int16_t>(-mark);
        int32_t partner = marks.Next(i);
        while (partner >= 0 && bars[partner].Mark != wanted) partner = marks.Next(partner);
        if (partner < 0) return;
        if (partner - i < 4) continue;

        const int32_t t = mark == 1 ? i : partner;
        const int32_t b = mark == 1 ? partner : i;
        bool top_fails = false, bottom_fails = false;
        if (engine.EnginePeriodCode < kFirstSeparationByGapsPeriod) {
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

            // A gap excuses one failing side, not two. The ratios are only
            // worked out where a gap would make a difference.
            const bool excusable = (bars[t].High <= max_high && min_low >= bars[b].Low) ||
                                   (bars[t].High >= max_high && min_low <= bars[b].Low);
            if (excusable) {
                const long double t_low = bars[t].Low, b_high = bars[b].High;
                const long double tl_high = bars[tl].High, tr_high = bars[tr].High;
                const long double bl_low = bars[bl].Low, br_low = bars[br].Low;
                const bool gap = (t_low - tl_high) / tl_high >= threshold ||
                                 (t_low - tr_high) / t_low >= threshold ||
                                 (bl_low - b_high) / bl_low >= threshold ||
                                 (br_low - b_high) / b_high >= threshold;
                if (gap) continue;
            }
        }
        if (top_fails) marks.Clear(t);
        if (bottom_fails) marks.Clear(b);
        if (top_fails != bottom_fails) {
            // The nearest mark before i (bar 0 standing in for none) and the
            // nearest after the partner (the last bar standing in).
            const int32_t p = std::max(marks.Before(i), 0);
            const int32_t after = marks.Next(partner);
            const int32_t q = after < 0 || after > n - 2 ? n - 1 : after;
            ResolvePairs(bars, marks, p, q);
        }
    }
}

void CheckFractalSeparation(StructureEngine& engine) {
    if (engine.WorkBarCount < 3) return;  // no bar between the first and the last
    ListedMarks marks(engine, engine.WorkBarCount);
    CheckSeparationOfListedMarks(engine, marks);
}

int32_t KxianStage(StructureEngine& engine, RefusalNote& refusal, const HostCallRecord* record) {
    if (!NoteBarsAndResult(record, refusal) || record->BarCount > kWorkBarCapacity) {
        if (record != nullptr && record->BarCount > kWorkBarCapacity)
            Refuse(refusal, "the structure engine holds at most ", kWorkBarCapacity, " bars and the record has ",
                   record->BarCount, ": pass a shorter series");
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
    // One list of the marks, made as the extreme-bar pass keeps them, serves
    // the pair resolution and the separation check after it, which then start
    // from the marks left; the result is then written from the list.
    ListedMarks marks(engine);
    KeepMarksOnExtremeBars(engine, record->Bars, [&marks](int32_t i) { marks.Append(i); });
    if (n >= 3) {
        ResolvePairs(engine.WorkBars, marks, 1, n - 2);
        CheckSeparationOfListedMarks(engine, marks);
    }
    // Every marked bar is listed, so the result is zeros and the listed marks.
    std::fill(record->Result, record->Result + n, 0.0f);
    for (int32_t k = marks.Head(); k >= 0; k = marks.Next(k)) record->Result[k] = engine.WorkBars[k].Mark;
    static constexpr const StageTransition* kRow = FindStageTransition("kxian");
    engine.Stage = n > 0 ? StageAfter(engine.Stage, *kRow) : StructureStage::Empty;
    return 1;
}

}  // namespace tarvel
