#include <algorithm>

#include "platform/plain_forms.h"
#include "shared/merge_contained_runs.h"
#include "structure/resumed_stages.h"

namespace tarvel {
namespace {

// Pair (i, i + 1) of MergeContainedRunsPlain with r bars in the run that
// ends at bar i; returns the run length after it and the first bar it
// rewrote (i + 1 when none).
int32_t MergePair(WorkBar* bars, int32_t i, int32_t& r) {
    const float h0 = bars[i].High, l0 = bars[i].Low, h1 = bars[i + 1].High, l1 = bars[i + 1].Low;
    int32_t d = i - r;
    if (merge_detail::IsIndependentPair(h0, l0, h1, l1) || d < 0) {
        r = 1;
        return i + 1;
    }
    while (d > 1 && (bars[d].High == h0 || bars[d].High == bars[d].Low)) --d;
    const bool up = h0 > bars[d].High;
    const float high = up ? std::max(h0, h1) : std::min(h0, h1);
    const float low = up ? std::max(l0, l1) : std::min(l0, l1);
    const int32_t first = i - r + 1;
    for (int32_t k = first; k <= i + 1; ++k) {
        bars[k].High = high;
        bars[k].Low = low;
    }
    ++r;
    return first;
}

void LoadHostBar(WorkBar& bar, const HostBar& host) { bar = {host.High, host.Low, 0}; }

}  // namespace

int32_t MergeNextPrefix(ResumedMerge& merge, const HostCallRecord& record) {
    const int32_t m = record.BarCount;
    const HostBar* host = record.Bars;
    WorkBar* bars = merge.Bars;
    if (m <= 0) {
        merge.Count = 0;
        merge.MergeStart = -1;
        merge.RunLength = 1;
        return 0;
    }
    if (m != merge.Count + 1) {
        // Not the next prefix: every bar afresh, one at a time.
        merge.Count = 0;
        merge.MergeStart = -1;
        merge.RunLength = 1;
        for (int32_t k = 1; k <= m; ++k) {
            HostCallRecord shorter = record;
            shorter.BarCount = k;
            MergeNextPrefix(merge, shorter);
        }
        return 0;
    }
    merge.Count = m;
    LoadHostBar(bars[m - 1], host[m - 1]);
    if (m < 3) return 0;  // the merge starts at the pair after bar 0 and needs a bar before its run
    if (merge.MergeStart >= 0) return std::min(MergePair(bars, m - 2, merge.RunLength), m - 1);
    // No directional pair among 0..m-4: the last prefix's merge began at its
    // last pair, and so does this one's (from bar m - 3 if that pair is the
    // first directional one), on the host's prices with a run of one bar.
    LoadHostBar(bars[m - 3], host[m - 3]);
    LoadHostBar(bars[m - 2], host[m - 2]);
    if (merge_detail::IsDirectional(bars[m - 3], bars[m - 2])) merge.MergeStart = m - 3;
    merge.RunLength = 1;
    MergePair(bars, m - 2, merge.RunLength);
    return m - 3;
}

int32_t FenxingNextPrefix(ResumedFenxing& stage, RefusalNote& refusal, const HostCallRecord* record,
                          int32_t* first_changed) {
    // The value the last call wrote goes first: fenxing writes into a
    // buffer of zeros, and a refused call leaves it so.
    const int32_t written = stage.Written;
    stage.Written = -1;
    const bool writable = record != nullptr && record->Result != nullptr && record->BarCount > 0;
    if (written >= 0 && writable && written < record->BarCount) record->Result[written] = 0.0f;
    if (!NoteBarsAndResult(record, refusal) || record->BarCount > kWorkBarCapacity) {
        if (record != nullptr && record->BarCount > kWorkBarCapacity)
            Refuse(refusal, "the structure engine holds at most ", kWorkBarCapacity, " bars and the record has ",
                   record->BarCount, ": pass a shorter series");
        stage.merge.Count = -1;  // the next prefix is merged afresh
        *first_changed = 0;
        return 0;
    }
    const int32_t n = record->BarCount;
    const bool next = n > 0 && n == stage.merge.Count + 1;
    MergeNextPrefix(stage.merge, *record);
    if (n == 0) {
        *first_changed = 0;
    } else if (next) {
        // Only the value written last time and the newest bar can differ.
        *first_changed = written >= 0 ? written : n - 1;
    } else {
        std::fill(record->Result, record->Result + n, 0.0f);
        *first_changed = 0;
    }
    if (n < kFenxingFewestBars) {
        Refuse(refusal, "fenxing needs at least ", kFenxingFewestBars, " bars and the record has ", n,
               ": pass a longer series");
        return 0;
    }
    float value = 0.0f;
    const bool found = kPlainForms ? NewestBottomPlain(stage.merge.Bars, n, value) : NewestBottom(stage.merge.Bars, n, value);
    if (found) {
        record->Result[n - 1] = value;
        stage.Written = n - 1;
    }
    return 0;
}

}  // namespace tarvel
