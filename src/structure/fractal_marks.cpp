// kxian: top and bottom fractals on the merged bars, then the clean-up
// passes that make them usable as stroke ends.
#include <algorithm>
#include <cstring>

#include "platform/plain_forms.h"
#include "platform/record_checks.h"
#include "structure/mark_search.h"
#include "structure/pass_log.h"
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

// Of a merged run, or a run of equal extremes, the mark stays on the first
// bar whose own host price is the run's extreme; the marks are those of
// ScanFractals. The fast form of KeepMarksOnExtremeBarsPlain, the same
// marks: whether a bar's own price is its merged one was noted for
// every bar as the bars were merged (a bar merged with none holds its own
// prices), so the host's bars, long out of the cache by now, are not read
// again.
// Each bar that keeps its mark is handed to kept, in bar order.
template <typename Kept>
void KeepMarksOnExtremeBars(StructureEngine& engine, Kept kept) {
    WorkBar* bars = engine.WorkBars;
    const uint8_t* own = engine.Scratch.OwnPrices;
    const int32_t n = engine.WorkBarCount;
    // The bars the scan marked, in bar order: the unmarked ones are not
    // stepped over.
    const int32_t* marked = engine.Scratch.ScanMarkedBars;
    for (int32_t j = engine.Scratch.ScanMarkCount - 1; j >= 0; --j) {
        const int32_t i = marked[j];
        const int16_t mark = bars[i].Mark;
        if (mark == 0) continue;
        const bool top = mark == 1;
        if (!(own[i] & (top ? kOwnHigh : kOwnLow))) {
            bars[i].Mark = 0;
            continue;
        }
        kept(i);
        const float merged = top ? bars[i].High : bars[i].Low;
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

void KeepMarksOnExtremeBarsPlain(StructureEngine& engine, const HostBar* host) {
    WorkBar* bars = engine.WorkBars;
    const int32_t n = engine.WorkBarCount;
    for (int32_t i = 1; i <= n - 2; ++i) {
        const int16_t mark = bars[i].Mark;
        if (mark == 0) continue;
        const bool top = mark == 1;
        const float merged = top ? bars[i].High : bars[i].Low;
        if ((top ? host[i].High : host[i].Low) != merged) {
            bars[i].Mark = 0;
            continue;
        }
        for (int32_t k = i + 1; k < n - 1 && (top ? bars[k].High : bars[k].Low) == merged; ++k) bars[k].Mark = 0;
    }
}

void ResolveRepeatedMarksPlain(WorkBar* bars, int32_t first, int32_t last) {
    int32_t p = first;
    while (p < last) {
        if (bars[p].Mark == 0) {
            ++p;
            continue;
        }
        int32_t q = p + 1;
        while (q < last && bars[q].Mark == 0) ++q;
        if (bars[p].Mark == 1 && bars[q].Mark == 1) {
            if (bars[p].High >= bars[q].High) {
                bars[q].Mark = 0;
                continue;  // p meets the mark after q
            }
            bars[p].Mark = 0;
        } else if (bars[p].Mark == -1 && bars[q].Mark == -1) {
            if (bars[p].Low > bars[q].Low) {
                bars[p].Mark = 0;
            } else {
                bars[q].Mark = 0;
                continue;
            }
        }
        ++p;
    }
}

void CheckFractalSeparationPlain(StructureEngine& engine) {
    WorkBar* bars = engine.WorkBars;
    const int32_t n = engine.WorkBarCount;
    const long double threshold = engine.StrokeGapThreshold;
    for (int32_t i = 1; i <= n - 2; ++i) {
        const int16_t mark = bars[i].Mark;
        if (mark == 0) continue;
        // The next mark of the other kind, up to the last bar.
        int32_t partner = i + 1;
        while (partner <= n - 1 && bars[partner].Mark != -mark) ++partner;
        if (partner > n - 1) return;
        if (partner - i < 4) continue;
        const int32_t t = mark == 1 ? i : partner, b = mark == 1 ? partner : i;
        bool top_fails, bottom_fails;
        if (engine.EnginePeriodCode < kFirstSeparationByGapsPeriod) {
            top_fails = bars[t].High <= bars[b].High;
            bottom_fails = bars[t].Low <= bars[b].Low;
        } else {
            int32_t tl = t - 1, tr = std::min(t + 1, n - 1), bl = b - 1, br = std::min(b + 1, n - 1);
            while (tl > 0 && bars[tl].High == bars[t].High) --tl;
            while (tr < n - 1 && bars[tr].High == bars[t].High) ++tr;
            while (bl > 0 && bars[bl].Low == bars[b].Low) --bl;
            while (br < n - 1 && bars[br].Low == bars[b].Low) ++br;
            const float min_low = std::min(bars[tl].Low, bars[tr].Low);
            const float max_high = std::max(bars[bl].High, bars[br].High);
            top_fails = bars[t].High <= max_high;
            bottom_fails = min_low <= bars[b].Low;
            // A gap excuses one failing side, not two.
            const long double t_low = bars[t].Low, b_high = bars[b].High;
            const bool gap = (t_low - bars[tl].High) / static_cast<long double>(bars[tl].High) >= threshold ||
                             (t_low - bars[tr].High) / t_low >= threshold ||
                             (bars[bl].Low - b_high) / static_cast<long double>(bars[bl].Low) >= threshold ||
                             (bars[br].Low - b_high) / b_high >= threshold;
            if (gap && ((bars[t].High <= max_high && min_low >= bars[b].Low) ||
                        (bars[t].High >= max_high && min_low <= bars[b].Low)))
                continue;
        }
        if (top_fails) bars[t].Mark = 0;
        if (bottom_fails) bars[b].Mark = 0;
        if (top_fails != bottom_fails) {
            // From the nearest mark before i (bar 0 standing in for none) to
            // the nearest after the partner (the last bar standing in).
            int32_t p = i - 1;
            while (p > 0 && bars[p].Mark == 0) --p;
            int32_t q = partner + 1;
            while (q < n - 1 && bars[q].Mark == 0) ++q;
            ResolveRepeatedMarksPlain(bars, std::max(p, 0), std::min(q, n - 1));
        }
    }
}

namespace {

// The listed marks for ResolvePairs, each mark it clears noted in the log.
template <typename Log>
class NotedClears {
public:
    NotedClears(ListedMarks& marks, const WorkBar* bars, Log& log) : marks_(marks), bars_(bars), log_(log) {}
    int32_t FirstFrom(int32_t x, int32_t last) const { return marks_.FirstFrom(x, last); }
    int32_t After(int32_t x, int32_t last) const { return marks_.After(x, last); }
    void Clear(int32_t x) {
        if (bars_[x].Mark != 0) log_.Clear(x);
        marks_.Clear(x);
    }

private:
    ListedMarks& marks_;
    const WorkBar* bars_;
    Log& log_;
};

// The check of the marked bar i and its partner. Returns the furthest bar
// it read (the partner, the bars where the runs of equal extremes after the
// two ends stop, the end of the stretch resolved again), or -1 when i has
// no partner and the whole check ends.
template <typename Log>
int32_t CheckSeparationAt(StructureEngine& engine, ListedMarks& marks, NotedClears<Log>& clears, int32_t i) {
    WorkBar* bars = engine.WorkBars;
    const int32_t n = engine.WorkBarCount;
    const long double threshold = engine.StrokeGapThreshold;
    const int16_t mark = bars[i].Mark;
    // The next mark of the other kind, up to the last bar.
    const int16_t wanted = static_cast<int16_t>(-mark);
    int32_t partner = marks.Next(i);
    while (partner >= 0 && bars[partner].Mark != wanted) partner = marks.Next(partner);
    if (partner < 0) return -1;
    if (partner - i < 4) return partner;

    const int32_t t = mark == 1 ? i : partner;
    const int32_t b = mark == 1 ? partner : i;
    int32_t read = partner;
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
        read = std::max({read, tr, br});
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
            if (gap) return read;
        }
    }
    if (top_fails) clears.Clear(t);
    if (bottom_fails) clears.Clear(b);
    if (top_fails != bottom_fails) {
        // The nearest mark before i (bar 0 standing in for none) and the
        // nearest after the partner (the last bar standing in).
        const int32_t p = std::max(marks.Before(i), 0);
        const int32_t after = marks.Next(partner);
        const int32_t q = after < 0 || after > n - 2 ? n - 1 : after;
        ResolvePairs(bars, clears, p, q);
        read = std::max(read, q);
    }
    return read;
}

}  // namespace

// The marked bars of 1..n-2 in bar order, each read when the check reaches
// it, the next one found after whatever the check cleared. A step reads the
// bars from the nearest mark before i up to the furthest bar its check read
// and the next marked bar; a step that meets no partner reads to the end.
template <typename Log>
void CheckSeparationFrom(StructureEngine& engine, ListedMarks& marks, int32_t first, Log& log) {
    const int32_t n = engine.WorkBarCount;
    NotedClears<Log> clears(marks, engine.WorkBars, log);
    int32_t i = first;
    while (i >= 0 && i <= n - 2) {
        log.Begin(i);
        const int32_t read = CheckSeparationAt(engine, marks, clears, i);
        if (read < 0) {
            log.End(n - 1);
            return;
        }
        i = marks.NextMarkedAfter(i);
        log.End(i < 0 || i > n - 2 ? n - 1 : std::max(read, i));
    }
}

template void CheckSeparationFrom<PassLog>(StructureEngine&, ListedMarks&, int32_t, PassLog&);

// The separation check on bars 1..n-2 (n at least 3), with the marks listed.
void CheckSeparationOfListedMarks(StructureEngine& engine, ListedMarks& marks) {
    NoPassLog no_log;
    CheckSeparationFrom(engine, marks, FirstListedAfterBarZero(marks), no_log);
}

// The fast form of CheckFractalSeparationPlain, the same marks: the
// partner, the marks around a removal and the stretch resolved again are
// found through the list of the marks instead of bar by bar.
void CheckFractalSeparation(StructureEngine& engine) {
    if constexpr (kPlainForms) return CheckFractalSeparationPlain(engine);
    if (engine.WorkBarCount < 3) return;  // no bar between the first and the last
    ListedMarks marks(engine, engine.WorkBarCount);
    CheckSeparationOfListedMarks(engine, marks);
}

bool KxianRecordHeld(StructureEngine& engine, RefusalNote& refusal, const HostCallRecord* record) {
    if (NoteBarsAndResult(record, refusal) && record->BarCount <= kWorkBarCapacity) return true;
    if (record != nullptr && record->BarCount > kWorkBarCapacity)
        Refuse(refusal, "the structure engine holds at most ", kWorkBarCapacity, " bars and the record has ",
               record->BarCount, ": pass a shorter series");
    // A series the engine cannot hold is not analysed; the stages after
    // kxian then see an empty series and write nothing either.
    ClearWorkBars(engine);
    return false;
}

void SetUpKxian(StructureEngine& engine, const HostCallRecord& record) {
    const int32_t n = engine.WorkBarCount;
    engine.GapRuleArmed = true;
    engine.EnginePeriodCode = record.PeriodCode;
    engine.StrokeGapThreshold = static_cast<float>(static_cast<long double>(kBaseThreshold) *
                                                   ThresholdFactor(record.PeriodCode));
    if (n >= 1) {
        engine.WorkBars[0].Mark = 0;
        engine.WorkBars[n - 1].Mark = 0;
    }
}

int32_t FinishKxian(StructureEngine& engine, const HostCallRecord& record) {
    const int32_t n = engine.WorkBarCount;
    if (kPlainForms) {
        KeepMarksOnExtremeBarsPlain(engine, record.Bars);
        ResolveRepeatedMarksPlain(engine.WorkBars, 1, n - 2);
        CheckFractalSeparationPlain(engine);
        for (int32_t k = 0; k < n; ++k) record.Result[k] = engine.WorkBars[k].Mark;
        static constexpr const StageTransition* kPlainRow = FindStageTransition("kxian");
        engine.Stage = n > 0 ? StageAfter(engine.Stage, *kPlainRow) : StructureStage::kEmpty;
        return 1;
    }
    // The fast form of the plain passes above: one list of the marks, made
    // as the extreme-bar pass keeps them, serves
    // the pair resolution and the separation check after it, which then start
    // from the marks left; the result is then written from the list.
    ListedMarks marks(engine);
    KeepMarksOnExtremeBars(engine, [&marks](int32_t i) { marks.Append(i); });
    if (n >= 3) {
        ResolvePairs(engine.WorkBars, marks, 1, n - 2);
        CheckSeparationOfListedMarks(engine, marks);
    }
    // Every marked bar is listed, so the result is zeros and the listed marks.
    std::fill(record.Result, record.Result + n, 0.0f);
    for (int32_t k = marks.Head(); k >= 0; k = marks.Next(k)) record.Result[k] = engine.WorkBars[k].Mark;
    static constexpr const StageTransition* kRow = FindStageTransition("kxian");
    engine.Stage = n > 0 ? StageAfter(engine.Stage, *kRow) : StructureStage::kEmpty;
    return 1;
}

int32_t KxianStage(StructureEngine& engine, RefusalNote& refusal, const HostCallRecord* record) {
    if (!KxianRecordHeld(engine, refusal, record)) return 1;
    LoadWorkBars(engine, *record);
    SetUpKxian(engine, *record);
    ScanFractals(engine);
    return FinishKxian(engine, *record);
}

}  // namespace tarvel
