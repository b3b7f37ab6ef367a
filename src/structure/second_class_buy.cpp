// buy2_2: the second-class buy signal. After a rise the market has turned
// down from its latest top; the bottoms before stay above earlier tops, the
// pull-back has reached the previous top's high, and the closes hold within
// about one per cent of the formula's reference line.
#include "host/export_table.h"
#include "host/library_state.h"
#include "structure/stage_bounds.h"

namespace tarvel {
namespace {

constexpr int32_t kFewestBars = 55;
constexpr int32_t kJudgedBars = 80;
constexpr int32_t kFirstJudgedBar = 30;
constexpr long double kLineFactor = 1.01L;

// The turning points before a judged bar, latest first; -1 where fewer were
// found.
struct TurningPoints {
    int32_t top[4];
    int32_t bottom[2];
};

TurningPoints LatestTurningPoints(const WorkBar* bars, int32_t i) {
    TurningPoints found{{-1, -1, -1, -1}, {-1, -1}};
    int32_t tops = 0, bottoms = 0;
    for (int32_t k = i; k >= 1 && (tops < 4 || bottoms < 2); --k) {
        if (bars[k].Mark == 1 && tops < 4) found.top[tops++] = k;
        if (bars[k].Mark == -1 && bottoms < 2) found.bottom[bottoms++] = k;
    }
    return found;
}

// The close times 1.01 reaches the line: the product is formed in extended
// precision and compared unrounded.
bool HoldsTheLine(float close, float line) {
    return kLineFactor * static_cast<long double>(close) >= static_cast<long double>(line);
}

bool IsSignal(const WorkBar* bars, const HostBar* host, const float* line, int32_t i) {
    int32_t latest = i;
    while (latest >= 1 && bars[latest].Mark == 0) --latest;
    if (latest < 1 || bars[latest].Mark == -1) return false;

    const TurningPoints tp = LatestTurningPoints(bars, i);
    const int32_t t0 = tp.top[0], t1 = tp.top[1], t2 = tp.top[2], t3 = tp.top[3];
    const int32_t b0 = tp.bottom[0], b1 = tp.bottom[1];
    if (t0 < 0 || t1 < 0 || t2 < 0 || b0 < 0) return false;  // neither rule can hold

    float lowest = host[t0].Close;
    for (int32_t k = t0 + 1; k <= i; ++k)
        if (host[k].Close < lowest) lowest = host[k].Close;
    const bool common = HoldsTheLine(lowest, line[i]) && HoldsTheLine(host[b0].Close, line[b0]) &&
                        lowest <= host[t1].High;

    const bool rule1 = common && host[b0].Low >= host[t2].High;
    if (rule1) return true;
    return common && t3 >= 0 && b1 >= 0 && host[b0].Low >= host[t3].High &&
           host[b1].Low >= host[t3].High && HoldsTheLine(host[b1].Close, line[b1]) &&
           lowest <= host[t2].High;
}

}  // namespace

int32_t buy2_2(LibraryState& state, const HostCallRecord* record) {
    if (record == nullptr || record->Bars == nullptr || record->Param1 == nullptr ||
        record->Result == nullptr)
        return 0;
    const int32_t n = StageBarCount(state.structure, record);
    float* result = record->Result;
    for (int32_t k = 0; k < n; ++k) result[k] = 0.0f;
    if (n < kFewestBars) return 0;
    const int32_t first = n - kJudgedBars > kFirstJudgedBar ? n - kJudgedBars : kFirstJudgedBar;
    for (int32_t i = first; i < n; ++i)
        if (IsSignal(state.structure.WorkBars, record->Bars, record->Param1, i)) result[i] = 1.0f;
    return 0;
}

}  // namespace tarvel
