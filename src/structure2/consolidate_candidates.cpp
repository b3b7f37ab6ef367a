// Each run of candidates yields one mark, on the bar with the extreme raw
// price of a window around the run. The window's candidates are used up, so
// the rest of the run and a run right after the window are not handled again.
#include "platform/plain_forms.h"
#include "structure2/smooth_engine.h"

namespace tarvel {
namespace {

struct Kind {
    int8_t SmoothBar::*candidate;
    int8_t flag;   // the candidate value
    int16_t mark;  // the mark the run yields
    float HostBar::*price;
    bool top;
};

constexpr Kind kTop{&SmoothBar::TopCandidate, 1, 1, &HostBar::High, true};
constexpr Kind kBottom{&SmoothBar::BottomCandidate, -1, -1, &HostBar::Low, false};

// The first bar of from..to with the most extreme raw price: a later bar
// takes over only when strictly more extreme.
int32_t MostExtreme(const HostBar* bars, int32_t from, int32_t to, const Kind& kind) {
    int32_t best = from;
    for (int32_t k = from + 1; k <= to; ++k) {
        const float price = bars[k].*kind.price, best_price = bars[best].*kind.price;
        if (kind.top ? price > best_price : price < best_price) best = k;
    }
    return best;
}

// Lists entry x among the marks, in bar order. A window's mark lies at or
// after the window's start, so it mostly comes after every listed mark, and
// otherwise only a few marks of windows just before lie beyond it.
void ListMark(SmoothScratch& scratch, int32_t x) {
    int32_t* at = scratch.MarkAt;
    int32_t i = scratch.MarkCount;
    while (i > 0 && at[i - 1] > x) --i;
    if (i > 0 && at[i - 1] == x) return;  // listed already
    for (int32_t j = scratch.MarkCount; j > i; --j) at[j] = at[j - 1];
    at[i] = x;
    ++scratch.MarkCount;
}

void Consolidate(SmoothEngine& engine, const HostBar* bars, int32_t k, const Kind& kind) {
    SmoothBar* entries = engine.SmoothBars;
    const int32_t n = engine.SmoothBarCount;
    int32_t e = k + 1;
    while (entries[e].*kind.candidate == kind.flag && e < n - 3) ++e;

    const int32_t m = MostExtreme(bars, k - 2, e + 1, kind);
    for (int32_t j = k - 1; j <= e + 1; ++j) entries[j].*kind.candidate = 0;

    // A position past the last bar carries no mark of this series.
    const bool next_unmarked = m + 1 > n - 1 || entries[m + 1].Mark == 0;
    if (entries[m].Mark == 0 && next_unmarked) {
        entries[m].Mark = kind.mark;
        ListMark(engine.Scratch, m);
        return;
    }
    // The mark moves to the most extreme bar after m in the window, or to
    // the bar after the window when m closes it; never past the last bar.
    const int32_t target = m == e + 1 ? e + 2 : MostExtreme(bars, m + 1, e + 1, kind);
    if (target <= n - 1) {
        entries[target].Mark = kind.mark;
        ListMark(engine.Scratch, target);
    }
}

}  // namespace

void ConsolidateCandidatesPlain(SmoothEngine& engine, const HostBar* bars) {
    SmoothBar* entries = engine.SmoothBars;
    const int32_t n = engine.SmoothBarCount;
    for (int32_t k = 2; k <= n - 3; ++k) {
        const bool top = entries[k].TopCandidate == kTop.flag;
        if (!top && entries[k].BottomCandidate != kBottom.flag) continue;
        const Kind& kind = top ? kTop : kBottom;
        int32_t e = k + 1;
        while (entries[e].*kind.candidate == kind.flag && e < n - 3) ++e;
        const int32_t m = MostExtreme(bars, k - 2, e + 1, kind);
        for (int32_t j = k - 1; j <= e + 1; ++j) entries[j].*kind.candidate = 0;
        if (entries[m].Mark == 0 && (m + 1 > n - 1 || entries[m + 1].Mark == 0)) {
            entries[m].Mark = kind.mark;
            continue;
        }
        const int32_t target = m == e + 1 ? e + 2 : MostExtreme(bars, m + 1, e + 1, kind);
        if (target <= n - 1) entries[target].Mark = kind.mark;
    }
    ListMarks(engine);
}

// The fast form of ConsolidateCandidatesPlain, the same marks and list: the
// runs are looked for among the listed candidates only, and the marks are
// listed as they are set.
void ConsolidateCandidates(SmoothEngine& engine, const HostBar* bars) {
    if constexpr (kPlainForms) return ConsolidateCandidatesPlain(engine, bars);
    const SmoothBar* entries = engine.SmoothBars;
    const int32_t n = engine.SmoothBarCount;
    engine.Scratch.MarkCount = 0;
    // The runs start at 2..n-3. Only the listed entries can start one (the
    // windows only clear flags).
    const int32_t* at = engine.Scratch.CandidateAt;
    const int32_t count = engine.Scratch.CandidateCount;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t k = at[i];
        if (k < 2) continue;
        if (k > n - 3) break;
        if (entries[k].TopCandidate == kTop.flag)
            Consolidate(engine, bars, k, kTop);
        else if (entries[k].BottomCandidate == kBottom.flag)
            Consolidate(engine, bars, k, kBottom);
    }
}

}  // namespace tarvel
