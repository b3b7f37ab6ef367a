#include <algorithm>
#include <cstring>

#include "structure/resumed_stages.h"

namespace tarvel {
namespace {

// Longest stretch the scan is carried on over bar by bar; a longer one (a
// flat stretch, where the plain test walks the whole run from every bar)
// is scanned whole by the fast scan.
constexpr int32_t kLongestRescan = 96;

template <typename Value>
int32_t RunStart(const WorkBar* bars, int32_t k, Value v) {
    while (k > 0 && v(bars[k - 1]) == v(bars[k])) --k;
    return k;
}

// A bar before which no scan test reads a bar from `limit` on: before it,
// every bar's own run is followed by three runs that start before limit
// (four are asked for, a run to spare), and ends more than three bars
// before it.
template <typename Value>
int32_t FirstUnsettled(const WorkBar* bars, int32_t limit, Value v) {
    if (limit < 5) return 0;
    int32_t start = RunStart(bars, limit - 1, v);
    for (int back = 0; back < 3 && start > 0; ++back) start = RunStart(bars, start - 1, v);
    return std::min(start, RunStart(bars, limit - 4, v));
}

uint8_t OwnPrices(const WorkBar& merged, const HostBar& host) {
    return static_cast<uint8_t>((host.High == merged.High ? kOwnHigh : 0) | (host.Low == merged.Low ? kOwnLow : 0));
}

}  // namespace

int32_t KxianNextPrefix(ResumedKxian& stage, StructureEngine& engine, RefusalNote& refusal,
                        const HostCallRecord* record, int32_t* first_changed) {
    *first_changed = 0;
    if (!KxianRecordHeld(engine, refusal, record)) {
        // kxian writes nothing then: the last result goes.
        if (record != nullptr && record->Result != nullptr && record->BarCount > 0)
            std::fill(record->Result, record->Result + record->BarCount, 0.0f);
        stage.merge.Count = -1;
        stage.ShownCount = 0;
        return 1;
    }
    const int32_t m = record->BarCount;
    const bool next = m == stage.merge.Count + 1 && stage.ShownCount == m - 1;
    if (!next) stage.merge.Count = -1;  // merged afresh
    const int32_t changed = MergeNextPrefix(stage.merge, *record);
    WorkBar* bars = stage.merge.Bars;
    for (int32_t k = changed; k < m; ++k) stage.Own[k] = OwnPrices(bars[k], record->Bars[k]);

    // The scan's marks stand before `from`; the rest are scanned again.
    const int32_t limit = next ? std::min(changed, m - 2) : 0;
    auto high = [](const WorkBar& bar) { return bar.High; };
    auto low = [](const WorkBar& bar) { return bar.Low; };
    const int32_t from = std::max(1, std::min(FirstUnsettled(bars, limit, high), FirstUnsettled(bars, limit, low)));
    int32_t* listed = stage.ScanMarked;
    int32_t& count = stage.ScanMarkedCount;
    std::memcpy(engine.WorkBars, bars, sizeof(WorkBar) * static_cast<size_t>(m));
    engine.WorkBarCount = m;
    if (m - 2 - from > kLongestRescan) {
        for (int32_t k = 0; k < m; ++k) engine.WorkBars[k].Mark = 0;
        ScanFractals(engine);
        count = engine.Scratch.ScanMarkCount;
        for (int32_t j = 0; j < count; ++j) listed[j] = engine.Scratch.ScanMarkedBars[count - 1 - j];
        for (int32_t k = 0; k < m; ++k) bars[k].Mark = engine.WorkBars[k].Mark;
    } else {
        ScanFractalsPlainFrom(bars, m, from);
        while (count > 0 && listed[count - 1] >= from) --count;
        for (int32_t k = from; k <= m - 2; ++k)
            if (bars[k].Mark != 0) listed[count++] = k;
        for (int32_t k = from; k < m; ++k) engine.WorkBars[k].Mark = bars[k].Mark;
        engine.Scratch.ScanMarkCount = count;
        for (int32_t j = 0; j < count; ++j) engine.Scratch.ScanMarkedBars[j] = listed[count - 1 - j];
    }
    std::memcpy(engine.Scratch.OwnPrices, stage.Own, static_cast<size_t>(m));
    SetUpKxian(engine, *record);
    const int32_t status = FinishKxian(engine, *record);

    int32_t first = 0;
    const int32_t shown = next ? stage.ShownCount : 0;
    const float* result = record->Result;
    while (first < shown && stage.Shown[first] == result[first]) ++first;
    for (int32_t k = first; k < m; ++k) stage.Shown[k] = static_cast<int16_t>(result[k]);
    stage.ShownCount = m;
    *first_changed = first;
    return status;
}

}  // namespace tarvel
