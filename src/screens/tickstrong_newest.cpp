// The fast form of RunIntradayScreen (tickstrong.cpp) called on every
// prefix 0..t of one series, as a host calls it when bar t is the newest;
// that call is the plain form, and the replay tests hold this to it on
// every prefix.
//
// Why one pass gives the same: the stage's checks read the bar count only
// against 0 and the 2000-bar limit, and its parameters only at element 0;
// the clock bars are the newest bars at their clock times, which grow with
// t one bar at a time; and the verdict reads bars and index values of the
// prefix only through windows that reach at most kFarthestReach bars past
// the latest clock bar, cut at the newest bar. Once t lies that far past
// every clock bar, nothing the verdict reads depends on t any more: it is
// that of the last prefix with the same clock bars.
#include "screens/tickstrong_newest.h"

#include "screens/screen_math.h"
#include "screens/time_of_day.h"

namespace tarvel {
namespace {

// The farthest a verdict window reaches past a clock bar: the rising
// swing's peak, 20 bars around the later bar (clean_swing.cpp); the lows'
// windows reach 5 bars, tickstrong2's middle high 15.
constexpr int32_t kFarthestReach = 20;

// The newest bar at one clock time as the bars arrive: 0 while there is
// none (bar 0 is never examined), and always 0 for a clock outside the
// sessions.
struct ClockBar {
    ClockMinute minute;
    int32_t bar = 0;

    void Take(const HostBar* bars, int32_t k) {
        if (k >= 1 && InClockMinute(minute, bars[k].Time)) bar = k;
    }
};

ClockBar ClockBarOf(int32_t clock, int64_t bias_seconds) {
    ClockBar at;
    at.minute = IsTradingClock(clock) ? ClockMinuteOf(clock, bias_seconds)
                                      : ClockMinute{.span_start = 0, .bias_of_day = 0, .names_a_time = false};
    return at;
}

}  // namespace

void IntradayScreenAsNewest(ScreenState& screens, HostServices& host, const HostCallRecord& whole,
                            IntradayScreen screen, int32_t first, float* results, int32_t* statuses) {
    const int32_t n = whole.BarCount;
    if (first < 0 || first >= n) return;
    float unused_result = 0.0f;
    HostCallRecord prefix = whole;
    prefix.Result = &unused_result;  // each prefix has a buffer of its own; only its presence is checked

    // Read once the record passes its checks on some prefix: only then are
    // the parameters there (every check but the bar count's is the same for
    // all prefixes).
    bool have_clocks = false;
    ClockBar at1, at2, at3;
    int32_t third = 0;
    const auto take = [&](int32_t k) {
        at1.Take(whole.Bars, k);
        at2.Take(whole.Bars, k);
        at3.Take(whole.Bars, k);
        screens.IntradayCloses[k] = whole.Bars[k].Close;
    };
    // The verdict of the last prefix that lay far enough past its clock bars.
    bool settled = false;
    IntradayClockBars settled_at{};
    bool settled_verdict = false;

    for (int32_t t = 0; t < n; ++t) {
        prefix.BarCount = t + 1;
        const bool served = IntradayRecordServed(host.refusal, nullptr, &prefix, screen);
        if (served && !have_clocks) {
            have_clocks = true;
            // As the stage reads the zone: at the call (here once for all prefixes).
            const int64_t bias_seconds = static_cast<int64_t>(ClockZoneBias(host)) * 60;
            third = IntradayScreenReadsParam4(screen) ? screens::TruncateParameter(whole.Param4[0]) : 0;
            at1 = ClockBarOf(screens::TruncateParameter(whole.Param2[0]), bias_seconds);
            at2 = ClockBarOf(screens::TruncateParameter(whole.Param3[0]), bias_seconds);
            at3 = ClockBarOf(screen == IntradayScreen::kTickstrong2 ? third : 0, bias_seconds);
            for (int32_t k = 0; k < t; ++k) take(k);
        }
        // (Served prefixes have at most kIntradayCloseCapacity bars.)
        if (served) take(t);
        if (t < first) continue;
        float& result = results[t - first];
        int32_t& status = statuses[t - first];
        result = 0.0f;
        status = kRefusedStatus;
        if (!served) continue;
        const IntradayClockBars at{.i1 = at1.bar, .i2 = at2.bar, .i3 = at3.bar, .third = third};
        if (!(at.i1 < at.i2) || (screen == IntradayScreen::kTickstrong2 && !(at.i2 < at.i3))) continue;
        status = 0;
        const int32_t latest = screens::Max(at.i2, screen == IntradayScreen::kTickstrong2 ? at.i3 : 0);
        const bool beyond_reach = t - latest >= kFarthestReach;
        bool verdict;
        if (beyond_reach && settled && at.i1 == settled_at.i1 && at.i2 == settled_at.i2 && at.i3 == settled_at.i3) {
            verdict = settled_verdict;
        } else {
            verdict = IntradayVerdict(screens, prefix, screen, at);
            if (beyond_reach) {
                settled = true;
                settled_at = at;
                settled_verdict = verdict;
            }
        }
        result = verdict ? 1.0f : 0.0f;
    }
}

}  // namespace tarvel
