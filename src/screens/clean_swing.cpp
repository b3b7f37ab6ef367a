// Whether the stock made one clean move between two bars: the extreme near
// the earlier bar and the extreme near the later one lie at least 10 bars
// apart, and no close between them strays more than 0.2 % beyond either.
#include "screens/screen_math.h"
#include "screens/clean_swing.h"

namespace tarvel {

using screens::WindowAround;

bool IsCleanSwing(const ScreenState& screens, const HostCallRecord& record, int32_t s, int32_t e) {
    const float* close = screens.IntradayCloses;
    const float* index = record.Param1;
    const int32_t n = record.BarCount;

    // The peak is looked for 20 bars to each side of its time, the trough 5;
    // the earlier window ends before e, the later one starts after s.
    int32_t peak, trough, earlier, later;
    if (index[s] >= index[e]) {
        // The index fell (or stayed level): the stock should fall from a peak
        // near s to a trough near e. Equal peaks: the first; equal troughs:
        // the last.
        peak = screens::HighestEarliest(close, WindowAround(s, 20, 0, e - 1));
        trough = screens::LowestLatest(close, WindowAround(e, 5, s + 1, n - 1));
        earlier = peak;
        later = trough;
    } else {
        // The index rose: from a trough near s (the first of equals) to a peak
        // near e (the last of equals).
        trough = screens::LowestEarliest(close, WindowAround(s, 5, 0, e - 1));
        peak = screens::HighestLatest(close, WindowAround(e, 20, s + 1, n - 1));
        earlier = trough;
        later = peak;
    }

    if (later - earlier < 10) return false;

    const float high_band = static_cast<float>(1.002L * close[peak]);
    const float low_band = static_cast<float>(0.998L * close[trough]);
    for (int32_t k = earlier; k <= later; ++k) {
        if (k != peak && close[k] > high_band) return false;
        if (k != trough && close[k] < low_band) return false;
    }
    return true;
}

}  // namespace tarvel
