// fenxing: the newest bottom fractal among the last merged bars, and the
// higher of the highs beside it, written into the newest element only.
#include "platform/plain_forms.h"
#include "platform/record_checks.h"
#include "structure/structure_engine.h"

namespace tarvel {
namespace {

constexpr int32_t kWindowBars = 14;  // bars N - 15 to N - 2
constexpr int32_t kFirstCandidate = 5;

}  // namespace

bool NewestBottomPlain(const WorkBar* bars, int32_t n, float& value) {
    if (n < kFenxingFewestBars) return false;
    const int32_t first = n - 1 - kWindowBars > kFirstCandidate ? n - 1 - kWindowBars : kFirstCandidate;
    for (int32_t b = n - 2; b >= first; --b) {
        const float x = bars[b].Low;
        // Nearest distinct lows on the left (runs of equal lows count once),
        // searched no further than bar 1; bar 0 stands in for anything left
        // of where the search has to stop.
        int32_t c = b - 1;
        while (c > 1 && bars[c].Low == x) --c;
        const float left1 = bars[c].Low;
        int32_t k = c - 1;
        while (k > 1 && bars[k].Low == left1) --k;
        const float left2 = bars[k].Low;
        if (k > 0) --k;
        while (k > 1 && bars[k].Low == left2) --k;
        const float left3 = bars[k].Low;
        int32_t r = b + 1;
        while (r < n - 1 && bars[r].Low == x) ++r;
        if (!(x < left1 && x < left2 && x < left3 && x < bars[b - 4].Low && x < bars[r].Low)) continue;
        // When the first distinct low on the right is the newest bar's, the
        // left high is taken even if the newest bar's high is greater.
        value = r == n - 1 || bars[c].High > bars[r].High ? bars[c].High : bars[r].High;
        for (int32_t later = b + 1; later < n; ++later)
            if (bars[later].Low < x) value = 0.0f;
        return true;
    }
    return false;
}

// The fast form of NewestBottomPlain, the same bottom and value: the
// searches of a bar whose low equals that of the bar examined just before it
// (one to its right) end where that bar's ended, so a flat stretch is walked
// once, not once per bar of the window.
bool NewestBottom(const WorkBar* bars, int32_t n, float& value) {
    if (n < kFenxingFewestBars) return false;
    const int32_t first = n - 1 - kWindowBars > kFirstCandidate ? n - 1 - kWindowBars : kFirstCandidate;
    int32_t c = 0, r = 0;
    float left1 = 0.0f, left2 = 0.0f, left3 = 0.0f, right1 = 0.0f;
    for (int32_t b = n - 2; b >= first; --b) {
        const float x = bars[b].Low;
        if (!(b + 1 <= n - 2 && bars[b + 1].Low == x)) {
            c = b - 1;
            while (c > 1 && bars[c].Low == x) --c;
            left1 = bars[c].Low;
            int32_t k = c - 1;
            while (k > 1 && bars[k].Low == left1) --k;
            left2 = bars[k].Low;
            if (k > 0) --k;
            while (k > 1 && bars[k].Low == left2) --k;
            left3 = bars[k].Low;

            r = b + 1;
            while (r < n - 1 && bars[r].Low == x) ++r;
            right1 = bars[r].Low;
        }
        const float far_left = bars[b - 4].Low;

        if (!(x < left1 && x < left2 && x < left3 && x < far_left && x < right1)) continue;

        value = r == n - 1 || bars[c].High > bars[r].High ? bars[c].High : bars[r].High;
        for (int32_t later = b + 1; later < n; ++later)
            if (bars[later].Low < x) value = 0.0f;
        return true;
    }
    return false;
}

int32_t FenxingStage(StructureEngine& engine, RefusalNote& refusal, const HostCallRecord* record) {
    if (!NoteBarsAndResult(record, refusal) || record->BarCount > kWorkBarCapacity) {
        if (record != nullptr && record->BarCount > kWorkBarCapacity)
            Refuse(refusal, "the structure engine holds at most ", kWorkBarCapacity, " bars and the record has ",
                   record->BarCount, ": pass a shorter series");
        // Like kxian: a series the engine cannot hold leaves an empty one.
        ClearWorkBars(engine);
        return 0;
    }
    LoadWorkBars(engine, *record);
    const int32_t n = engine.WorkBarCount;
    static constexpr const StageTransition* kRow = FindStageTransition("fenxing");
    engine.Stage = n > 0 ? StageAfter(engine.Stage, *kRow) : StructureStage::kEmpty;
    if (n < kFenxingFewestBars) {
        Refuse(refusal, "fenxing needs at least ", kFenxingFewestBars, " bars and the record has ", n,
               ": pass a longer series");
        return 0;
    }
    float value = 0.0f;
    const bool found = kPlainForms ? NewestBottomPlain(engine.WorkBars, n, value) : NewestBottom(engine.WorkBars, n, value);
    if (found) record->Result[n - 1] = value;
    return 0;
}

}  // namespace tarvel
