// buy2_2: the second-class buy signal. After a rise the market has turned
// down from its latest top; the bottoms before stay above earlier tops, the
// pull-back has reached the previous top's high, and the closes hold within
// about one per cent of the formula's reference line.
#include <algorithm>

#include "platform/plain_forms.h"
#include "structure/mark_search.h"
#include "structure/stage_bounds.h"

namespace tarvel {
namespace {

constexpr int32_t kJudgedBars = 80;
constexpr int32_t kFirstJudgedBar = 30;
constexpr long double kLineFactor = 1.01L;

// The turning points among bars 1..i of the judged bar i, for the fast form
// of IsSecondClassBuyPlain: latest first (-1
// where fewer were found), with the latest marked bar of any kind and the
// lowest close from the latest top to i. The judged bars come in ascending
// order: the first one's are looked up once, each later one's by taking its
// own bar in, so a series with few marks is not walked again per bar. The
// first look-up goes through the engine's list of marked bars where it
// holds, so that a series whose last marks lie far back is not walked back
// at all; and the lowest close is only worked out once a bar needs it.
class TurningPoints {
public:
    TurningPoints(const StructureEngine& engine, const HostBar* host, int32_t first)
        : bars_(engine.WorkBars), host_(host), i_(first) {
        if (ListedMarksHold(engine))
            FindInList(engine, first);
        else
            FindByWalking(first);
    }

    // Moves on to the judged bar i + 1.
    void Advance() {
        const int32_t i = ++i_;
        const int16_t mark = bars_[i].Mark;
        if (mark != 0) latest_ = i;
        if (mark == 1) {
            for (int s = 3; s > 0; --s) top_[s] = top_[s - 1];
            top_[0] = i;
            lowest_ = host_[i].Close;
            lowest_to_ = i;
        }
        if (mark == -1) {
            bottom_[1] = bottom_[0];
            bottom_[0] = i;
        }
    }

    int32_t Latest() const { return latest_; }
    int32_t Top(int s) const { return top_[s]; }
    int32_t Bottom(int s) const { return bottom_[s]; }

    // The lowest close of the bars from the latest top (which must have been
    // found) to the judged bar, the earlier bars' minimum kept.
    float LowestCloseSinceTop() {
        if (lowest_to_ < top_[0]) {
            lowest_ = host_[top_[0]].Close;
            lowest_to_ = top_[0];
        }
        for (; lowest_to_ < i_; ++lowest_to_)
            if (host_[lowest_to_ + 1].Close < lowest_) lowest_ = host_[lowest_to_ + 1].Close;
        return lowest_;
    }

private:
    void Take(int32_t k, int32_t& tops, int32_t& bottoms) {
        const int16_t mark = bars_[k].Mark;
        if (mark != 0 && latest_ < 0) latest_ = k;
        if (mark == 1 && tops < 4) top_[tops++] = k;
        if (mark == -1 && bottoms < 2) bottom_[bottoms++] = k;
    }

    void FindByWalking(int32_t first) {
        int32_t tops = 0, bottoms = 0;
        for (int32_t k = first; k >= 1 && (tops < 4 || bottoms < 2); --k) {
            // Most bars carry no mark: step over them in a tight loop.
            while (k >= 4 && (bars_[k].Mark | bars_[k - 1].Mark | bars_[k - 2].Mark | bars_[k - 3].Mark) == 0) k -= 4;
            Take(k, tops, bottoms);
        }
    }

    void FindInList(const StructureEngine& engine, int32_t first) {
        const int32_t* listed = engine.MarkedBars;
        // The listed bars after `first` are those from place `from` on.
        const int32_t from =
            static_cast<int32_t>(std::upper_bound(listed, listed + engine.MarkedBarCount, first) - listed);
        int32_t tops = 0, bottoms = 0;
        for (int32_t place = from - 1; place >= 0 && listed[place] >= 1 && (tops < 4 || bottoms < 2); --place)
            Take(listed[place], tops, bottoms);
    }

    const WorkBar* bars_;
    const HostBar* host_;
    int32_t i_;
    int32_t latest_ = -1;
    int32_t top_[4] = {-1, -1, -1, -1};
    int32_t bottom_[2] = {-1, -1};
    float lowest_ = 0.0f;
    int32_t lowest_to_ = -1;  // lowest_ covers the closes from top_[0] to this bar
};

// The close times 1.01 reaches the line: the product is formed in extended
// precision and compared unrounded.
bool HoldsTheLine(float close, float line) {
    return kLineFactor * static_cast<long double>(close) >= static_cast<long double>(line);
}

// The fast form of IsSecondClassBuyPlain, the same verdict on the turning
// points tp holds. The rules' conditions that need no lowest close are
// tested first: the
// lowest close is then only worked out for a bar that may still be a signal
// (the conditions have no side effects, so their order does not change the
// verdict).
bool IsSignal(const WorkBar* bars, const HostBar* host, const float* line, int32_t i, TurningPoints& tp) {
    const int32_t latest = tp.Latest();
    if (latest < 1 || bars[latest].Mark == -1) return false;

    const int32_t t0 = tp.Top(0), t1 = tp.Top(1), t2 = tp.Top(2), t3 = tp.Top(3);
    const int32_t b0 = tp.Bottom(0), b1 = tp.Bottom(1);
    if (t0 < 0 || t1 < 0 || t2 < 0 || b0 < 0) return false;  // neither rule can hold

    if (!HoldsTheLine(host[b0].Close, line[b0])) return false;
    const bool rule1_bottoms = host[b0].Low >= host[t2].High;
    const bool rule2_bottoms = t3 >= 0 && b1 >= 0 && host[b0].Low >= host[t3].High &&
                               host[b1].Low >= host[t3].High && HoldsTheLine(host[b1].Close, line[b1]);
    if (!rule1_bottoms && !rule2_bottoms) return false;

    const float lowest = tp.LowestCloseSinceTop();
    const bool common = HoldsTheLine(lowest, line[i]) && lowest <= host[t1].High;
    if (common && rule1_bottoms) return true;
    return common && rule2_bottoms && lowest <= host[t2].High;
}

}  // namespace

bool IsSecondClassBuyPlain(const WorkBar* bars, const HostBar* host, const float* line, int32_t i) {
    int32_t latest = i;
    while (latest >= 1 && bars[latest].Mark == 0) --latest;
    if (latest < 1 || bars[latest].Mark == -1) return false;
    int32_t top[4] = {-1, -1, -1, -1}, bottom[2] = {-1, -1};
    int32_t tops = 0, bottoms = 0;
    for (int32_t k = i; k >= 1 && (tops < 4 || bottoms < 2); --k) {
        if (bars[k].Mark == 1 && tops < 4) top[tops++] = k;
        if (bars[k].Mark == -1 && bottoms < 2) bottom[bottoms++] = k;
    }
    const int32_t t0 = top[0], t1 = top[1], t2 = top[2], t3 = top[3], b0 = bottom[0], b1 = bottom[1];
    if (t0 < 0 || t1 < 0 || t2 < 0 || b0 < 0) return false;
    float lowest = host[t0].Close;
    for (int32_t k = t0 + 1; k <= i; ++k)
        if (host[k].Close < lowest) lowest = host[k].Close;
    const bool common = HoldsTheLine(lowest, line[i]) && HoldsTheLine(host[b0].Close, line[b0]) &&
                        lowest <= host[t1].High;
    if (common && host[b0].Low >= host[t2].High) return true;
    return common && t3 >= 0 && b1 >= 0 && host[b0].Low >= host[t3].High && host[b1].Low >= host[t3].High &&
           HoldsTheLine(host[b1].Close, line[b1]) && lowest <= host[t2].High;
}

int32_t Buy2_2Stage(const StructureEngine& engine, RefusalNote& refusal, const HostCallRecord* record) {
    if (!NoteStageRecord(record, refusal, kStageReadsParam1 | kStageReadsBars)) return 0;
    const int32_t n = StageBarCount(engine, record);
    float* result = record->Result;
    for (int32_t k = 0; k < n; ++k) result[k] = 0.0f;
    if (n < kBuy2_2FewestBars) {
        if (n == 0)
            RefuseEmptyEngine(engine, refusal);
        else
            Refuse(refusal, "buy2_2 needs at least ", kBuy2_2FewestBars, " bars and the engine's series has ", n,
                   ": pass a longer series");
        return 0;
    }
    const int32_t first = n - kJudgedBars > kFirstJudgedBar ? n - kJudgedBars : kFirstJudgedBar;
    const WorkBar* bars = engine.WorkBars;
    if (kPlainForms) {
        for (int32_t i = first; i < n; ++i)
            if (IsSecondClassBuyPlain(bars, record->Bars, record->Param1, i)) result[i] = 1.0f;
        return 0;
    }
    TurningPoints tp(engine, record->Bars, first);
    for (int32_t i = first; i < n; ++i) {
        if (i > first) tp.Advance();
        if (IsSignal(bars, record->Bars, record->Param1, i, tp)) result[i] = 1.0f;
    }
    return 0;
}

}  // namespace tarvel
