// macds and macdsnum: the MACD area of each run that follows a segment end,
// and its ratio to the area of the last completed run.
#include <cmath>

#include "platform/instruction_set.h"
#include "platform/plain_forms.h"
#include "structure/stage_bounds.h"

namespace tarvel {
namespace {

// The first bar from `from` on whose value has the wanted sign, or bar
// n - 1. An end that lies inside the stretch the last search walked over
// ends where that search ended; as the segment pass lists its ends in
// ascending order, each bar is walked over once, however long the MACD
// keeps its sign.
template <typename HasSign>
class SignSearch {
public:
    SignSearch(const float* macd, int32_t n, HasSign has_sign) : macd_(macd), n_(n), has_sign_(has_sign) {}

    int32_t From(int32_t from) {
        if (from < walked_from_ || from > found_) {
            int32_t j = from;
            while (j < n_ - 1 && !has_sign_(macd_[j])) ++j;
            walked_from_ = from;
            found_ = j;
        }
        return found_;
    }

private:
    const float* macd_;
    int32_t n_;
    HasSign has_sign_;
    int32_t walked_from_ = 0, found_ = -1;  // no search yet
};

}  // namespace

// Marks the first bar from each segment end on whose MACD value has the
// sign of the move that the end starts (the last bar when none has): -1
// after a top, 1 after a bottom. Bottoms come second, so a bar found by both
// keeps 1. Ends at or past bar n (of a longer series) are skipped. Each
// search walks from its own end.
void MarkRunStartsPlain(StructureEngine& engine, const float* macd, int32_t n) {
    WorkBar* bars = engine.WorkBars;
    for (int32_t k = 0; k < n; ++k) bars[k].Mark = 0;
    const int32_t tops = ListCount(engine.SegmentTopCount, kSegmentEndCapacity);
    for (int32_t i = 0; i < tops; ++i) {
        int32_t j = engine.SegmentTops[i];
        if (j < 0 || j >= n) continue;
        while (j < n - 1 && !(macd[j] < 0.0f)) ++j;
        bars[j].Mark = -1;
    }
    const int32_t bottoms = ListCount(engine.SegmentBottomCount, kSegmentEndCapacity);
    for (int32_t i = 0; i < bottoms; ++i) {
        int32_t j = engine.SegmentBottoms[i];
        if (j < 0 || j >= n) continue;
        while (j < n - 1 && !(macd[j] > 0.0f)) ++j;
        bars[j].Mark = 1;
    }
}

// The fast form of MarkRunStartsPlain, the same marks: a search (SignSearch)
// that starts inside the stretch the last one walked over ends where it
// ended.
void MarkRunStarts(StructureEngine& engine, const float* macd, int32_t n) {
    WorkBar* bars = engine.WorkBars;
    for (int32_t k = 0; k < n; ++k) bars[k].Mark = 0;
    SignSearch below_zero(macd, n, [](float value) { return value < 0.0f; });
    const int32_t tops = ListCount(engine.SegmentTopCount, kSegmentEndCapacity);
    for (int32_t i = 0; i < tops; ++i) {
        const int32_t t = engine.SegmentTops[i];
        if (t < 0 || t >= n) continue;
        bars[below_zero.From(t)].Mark = -1;
    }
    SignSearch above_zero(macd, n, [](float value) { return value > 0.0f; });
    const int32_t bottoms = ListCount(engine.SegmentBottomCount, kSegmentEndCapacity);
    for (int32_t i = 0; i < bottoms; ++i) {
        const int32_t b = engine.SegmentBottoms[i];
        if (b < 0 || b >= n) continue;
        bars[above_zero.From(b)].Mark = 1;
    }
}

namespace {

// Writes the running area of every run: from its start up to the bar before
// the next run start, adding the values of the run's sign, rounded to a
// float after each addition. Every run start walks its own run, also one
// that is followed at once by another run start or that sits on the last
// bar: such a run has one bar, and its area is that bar's own value (or 0
// when the value has the other sign). Bars before the first run start get 0.
void WriteRunAreas(const WorkBar* bars, const float* macd, float* result, int32_t n) {
    int32_t j = 0;
    while (j < n - 1 && bars[j].Mark == 0) ++j;
    for (int32_t k = 0; k < j; ++k) result[k] = 0.0f;
    if (bars[j].Mark == 0) {
        result[j] = 0.0f;  // no run starts at all
        return;
    }
    while (j < n) {
        const bool rising = bars[j].Mark == 1;
        float area = 0.0f;
        int32_t m = j;
        do {
            const float value = macd[m];
            if (rising ? value > 0.0f : value < 0.0f) area += value;
            result[m] = area;
            ++m;
        } while (m < n && bars[m].Mark == 0);
        j = m;
    }
}

// The area of the run that ended just before the last run started, or, when
// that is 0, the area of the last run so far.
float ReferenceArea(const WorkBar* bars, const float* result, int32_t n) {
    int32_t l = n - 1;
    while (l > 1 && bars[l].Mark == 0) --l;
    const float completed = l >= 1 ? std::fabs(result[l - 1]) : 0.0f;
    return completed != 0.0f ? completed : std::fabs(result[n - 1]);
}

}  // namespace

// Ratio times 100, truncated towards zero: the fast form of
// WholePercentPlain, the same float bit for bit (a test sweeps both over the
// float patterns). A float times 100 is exact in a double (24 + 7 bits), so
// the product needs no extended precision, and the truncation goes through
// SSE rather than the x87 unit: an x87 conversion switches the control word
// to truncation and back and stores and reloads the integer, which cost this
// loop about a hundred times its own work. From 2^31 on the product is a
// whole number already (the ratio is a float of 2^24 or more, hence whole),
// and infinities and NaN stay as they are; -0.0 and products between -1 and
// 0 become +0.0, as a conversion through an integer makes them.
float WholePercent(float ratio) {
    const double x = static_cast<double>(ratio) * 100.0;
    constexpr double kBeyondInt32 = 2147483648.0;  // 2^31
    // Out of range (and NaN) the conversion gives INT32_MIN without a
    // trap, and the select below drops it: no branch on the data.
    const double truncated = static_cast<double>(_mm_cvttsd_si32(_mm_set_sd(x)));
    return static_cast<float>(std::fabs(x) < kBeyondInt32 ? truncated : x);
}

float WholePercentPlain(float ratio) {
    long double x = static_cast<long double>(ratio) * 100.0L;
    constexpr long double kAllWhole = 9223372036854775808.0L;  // 2^63: beyond it every value is whole
    if (x > -kAllWhole && x < kAllWhole) x = static_cast<long double>(static_cast<int64_t>(x));
    return static_cast<float>(x);
}

int32_t MacdsStage(StructureEngine& engine, RefusalNote& refusal, const HostCallRecord* record) {
    if (!NoteStageRecord(record, refusal, kStageReadsParam1)) return 0;
    const int32_t n = StageBarCount(engine, record);
    WorkBar* bars = engine.WorkBars;
    bool any_mark = false;
    for (int32_t k = 0; k < n && !any_mark; ++k) any_mark = bars[k].Mark != 0;
    if (!any_mark) {  // leaves the result and the engine untouched
        if (n == 0)
            RefuseEmptyEngine(engine, refusal);
        else
            Refuse(refusal, "the engine holds no marks to measure from: call kxian, bi and duan first on this "
                            "series");
        return 0;
    }

    if (kPlainForms)
        MarkRunStartsPlain(engine, record->Param1, n);
    else
        MarkRunStarts(engine, record->Param1, n);
    WriteRunAreas(bars, record->Param1, record->Result, n);

    // The ratios go to macdsnum through the engine's highs. A run start
    // carries a value of its run's sign unless it sits on the last bar for
    // want of one, so a reference of 0 means that no area was measured
    // anywhere: every area is 0, and so is every ratio.
    const float reference = ReferenceArea(bars, record->Result, n);
    for (int32_t k = 0; k < n; ++k) {
        StoreAreaRatio(engine, k,
                       reference == 0.0f ? 0.0f
                                         : static_cast<float>(static_cast<long double>(record->Result[k]) /
                                                              static_cast<long double>(reference)));
    }
    static constexpr const StageTransition* kRow = FindStageTransition("macds");
    AdvanceStage(engine, *kRow);
    return 0;
}

int32_t MacdsnumStage(const StructureEngine& engine, RefusalNote& refusal, const HostCallRecord* record) {
    if (!NoteStageRecord(record, refusal, kStageReadsResultOnly)) return 1;
    const int32_t n = StageBarCount(engine, record);
    if (n == 0) RefuseEmptyEngine(engine, refusal);
    for (int32_t k = 0; k < n; ++k)
        record->Result[k] = kPlainForms ? WholePercentPlain(AreaRatio(engine, k)) : WholePercent(AreaRatio(engine, k));
    return 1;
}

}  // namespace tarvel
