// The verdicts of the intraday screens: how the stock's lows and highs near
// the clock times compare with the index's. Each extreme is taken over the
// closes and, separately, over the index values of the same window, so the
// two may sit on different bars. Ratios are compared in extended precision.
#include "screens/screen_math.h"
#include "screens/tickstrong_rules.h"

namespace tarvel {

using screens::BarWindow;
using screens::HighestValue;
using screens::LowestValue;
using screens::Quotient;
using screens::WindowAround;

namespace {

// The high near the earlier bar and the low near the later one of a falling
// leg: the same windows as the swing test's peak and trough.
struct FallingLeg {
    BarWindow high;
    BarWindow low;
};

// How far each window reaches on either side of its bar.
constexpr int32_t kLegHighReach = 20;     // the high near the leg's start
constexpr int32_t kLowReach = 5;          // a low near a clock time's bar
constexpr int32_t kMiddleHighReach = 15;  // tickstrong2's high near the middle bar
constexpr int32_t kRunUpReach = 40;       // tickstrongnew's run-up into the high

FallingLeg FallingLegWindows(int32_t s, int32_t e, int32_t n) {
    return {.high = WindowAround(s, kLegHighReach, 0, e - 1), .low = WindowAround(e, kLowReach, s + 1, n - 1)};
}

}  // namespace

bool Tickstrong1Rule(const ScreenState& screens, const HostCallRecord& record, int32_t s,
                     int32_t e) {
    const float* close = screens.IntradayCloses;
    const float* index = record.Param1;
    if (index[s] < index[e]) return false;  // the index rose
    const FallingLeg leg = FallingLegWindows(s, e, record.BarCount);
    const float sh = HighestValue(close, leg.high), mh = HighestValue(index, leg.high);
    const float sl = LowestValue(close, leg.low), ml = LowestValue(index, leg.low);
    return Quotient(sl, sh) >= Quotient(1.002L * ml, mh);
}

bool Tickstrong2Rule(const ScreenState& screens, const HostCallRecord& record, int32_t a,
                     int32_t b, int32_t c) {
    const float* close = screens.IntradayCloses;
    const float* index = record.Param1;
    const int32_t n = record.BarCount;
    const BarWindow first_low = WindowAround(a, kLowReach, 0, b - 1);
    const BarWindow high = WindowAround(b, kMiddleHighReach, a + 1, n - 1);
    // Cut against the first bar, not the second: with c just after b the
    // window reaches back before b.
    const BarWindow second_low = WindowAround(c, kLowReach, a + 1, n - 1);
    const float sl1 = LowestValue(close, first_low), ml1 = LowestValue(index, first_low);
    const float sh2 = HighestValue(close, high), mh2 = HighestValue(index, high);
    const float sl3 = LowestValue(close, second_low), ml3 = LowestValue(index, second_low);
    return Quotient(sl3, sl1) >= Quotient(1.002L * ml3, ml1) &&
           Quotient(sl3, sh2) >= Quotient(0.998L * ml3, mh2);
}

bool TickstrongNewRule(const ScreenState& screens, const HostCallRecord& record, int32_t s,
                       int32_t e, int32_t mode) {
    const float* close = screens.IntradayCloses;
    const float* index = record.Param1;
    if (index[s] < index[e]) return false;
    const FallingLeg leg = FallingLegWindows(s, e, record.BarCount);
    const int32_t peak = screens::HighestEarliest(close, leg.high);
    const float sh = close[peak], mh = HighestValue(index, leg.high);
    const float sl = LowestValue(close, leg.low), ml = LowestValue(index, leg.low);
    // The run-up into the high: at least 1.5 % above the lowest close of the
    // 40 bars before it (and the high itself).
    const float base = LowestValue(close, WindowAround(peak, kRunUpReach, 0, peak));
    if (Quotient(sh, base) < 1.015L) return false;
    if (mode == 1) return Quotient(sl, sh) >= Quotient(ml, mh);
    return Quotient(sl, sh) >= Quotient(0.998L * ml, mh);
}

}  // namespace tarvel
