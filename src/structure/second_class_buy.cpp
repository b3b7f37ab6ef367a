// buy2_2: the second-class buy signal. After a rise the market has turned
// down from its latest top; the bottoms before stay above earlier tops, the
// pull-back has reached the previous top's high, and the closes hold within
// about one per cent of the formula's reference line.
#include "structure/stage_bounds.h"

namespace tarvel {
namespace {

constexpr int32_t kJudgedBars = 80;
constexpr int32_t kFirstJudgedBar = 30;
constexpr long double kLineFactor = 1.01L;

// The turning points among bars 1..i of the judged bar i, latest first (-1
// where fewer were found), with the latest marked bar of any kind and the
// lowest close from the latest top to i. The judged bars come in ascending
// order: the first one is found by one walk back, each later one by taking
// its own bar in, so a series with few marks is not walked again per bar.
class TurningPoints {
public:
    TurningPoints(const WorkBar* bars, const HostBar* host, int32_t first) : bars_(bars), host_(host), i_(first) {
        int32_t tops = 0, bottoms = 0;
        for (int32_t k = first; k >= 1 && (tops < 4 || bottoms < 2); --k) {
            // Most bars carry no mark: step over them in a tight loop.
            while (k >= 4 && (bars[k].Mark | bars[k - 1].Mark | bars[k - 2].Mark | bars[k - 3].Mark) == 0) k -= 4;
            const int16_t mark = bars[k].Mark;
            if (mark != 0 && latest_ < 0) latest_ = k;
            if (mark == 1 && tops < 4) top_[tops++] = k;
            if (mark == -1 && bottoms < 2) bottom_[bottoms++] = k;
        }
        if (top_[0] >= 0) {
            lowest_ = host[top_[0]].Close;
            for (int32_t k = top_[0] + 1; k <= first; ++k)
                if (host[k].Close < lowest_) lowest_ = host[k].Close;
        }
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
        } else if (top_[0] >= 0 && host_[i].Close < lowest_) {
            lowest_ = host_[i].Close;
        }
        if (mark == -1) {
            bottom_[1] = bottom_[0];
            bottom_[0] = i;
        }
    }

    int32_t Latest() const { return latest_; }
    int32_t Top(int s) const { return top_[s]; }
    int32_t Bottom(int s) const { return bottom_[s]; }
    float LowestCloseSinceTop() const { return lowest_; }

private:
    const WorkBar* bars_;
    const HostBar* host_;
    int32_t i_;
    int32_t latest_ = -1;
    int32_t top_[4] = {-1, -1, -1, -1};
    int32_t bottom_[2] = {-1, -1};
    float lowest_ = 0.0f;  // valid once a top has been found
};

// The close times 1.01 reaches the line: the product is formed in extended
// precision and compared unrounded.
bool HoldsTheLine(float close, float line) {
    return kLineFactor * static_cast<long double>(close) >= static_cast<long double>(line);
}

bool IsSignal(const WorkBar* bars, const HostBar* host, const float* line, int32_t i, const TurningPoints& tp) {
    const int32_t latest = tp.Latest();
    if (latest < 1 || bars[latest].Mark == -1) return false;

    const int32_t t0 = tp.Top(0), t1 = tp.Top(1), t2 = tp.Top(2), t3 = tp.Top(3);
    const int32_t b0 = tp.Bottom(0), b1 = tp.Bottom(1);
    if (t0 < 0 || t1 < 0 || t2 < 0 || b0 < 0) return false;  // neither rule can hold

    const float lowest = tp.LowestCloseSinceTop();
    const bool common = HoldsTheLine(lowest, line[i]) && HoldsTheLine(host[b0].Close, line[b0]) &&
                        lowest <= host[t1].High;

    const bool rule1 = common && host[b0].Low >= host[t2].High;
    if (rule1) return true;
    return common && t3 >= 0 && b1 >= 0 && host[b0].Low >= host[t3].High &&
           host[b1].Low >= host[t3].High && HoldsTheLine(host[b1].Close, line[b1]) &&
           lowest <= host[t2].High;
}

}  // namespace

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
    TurningPoints tp(bars, record->Bars, first);
    for (int32_t i = first; i < n; ++i) {
        if (i > first) tp.Advance();
        if (IsSignal(bars, record->Bars, record->Param1, i, tp)) result[i] = 1.0f;
    }
    return 0;
}

}  // namespace tarvel
