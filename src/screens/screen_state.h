// Working state of the strength screens, and the stages they share.
//
// The intraday screens (tickstrong1, tickstrong2, tickstrongnew) copy the
// stock's closes into IntradayCloses and judge them against the market
// index the host passes in Param1. The daily scoring screens (activenum,
// strongbuy3) keep nothing between calls.
#pragma once

#include <cstdint>

#include "platform/host_services.h"
#include "tarvel/tarvel.h"

namespace tarvel {

// The intraday screens refuse longer series.
inline constexpr int32_t kIntradayBarLimit = 2000;
inline constexpr int32_t kIntradayCloseCapacity = kIntradayBarLimit;

// Nothing here passes from one call to the next: it is the intraday
// screens' scratch, sized by the longest series they accept.
struct ScreenState {
    // Entry k holds Close of bar k of the current intraday screen call.
    float IntradayCloses[kIntradayCloseCapacity] = {};
};

// Clock values are hours * 100 + minutes of local time. Accepted: 931..1130
// (morning session) and 1301..1500 (afternoon session), both inclusive.
bool IsTradingClock(int32_t clock);

// The index of the newest bar whose local clock time equals clock; 0 when no
// bar does (bar 0 is never examined). A clock outside both sessions shows
// "时间设置错误" and gives 0. Local time uses the zone's standard bias as
// the platform reports it at this call: daylight saving is never applied.
// The record's Bars hold BarCount bars (or BarCount <= 0).
int32_t FindBarAtTimeOfDay(HostServices& host, const HostCallRecord& record, int32_t clock);
// Its search for a trading clock, bias_seconds the zone's bias in seconds:
// the plain form by the local time's hours and minutes, and the fast form
// that finds the same bar with one 32-bit division a bar.
int32_t BarAtClockPlain(const HostCallRecord& record, int32_t clock, int64_t bias_seconds);
int32_t BarAtClock(const HostCallRecord& record, int32_t clock, int64_t bias_seconds);

// Whether the stock made one clean move from bar s to bar e, downwards when
// the index (Param1) fell or stayed level, upwards when it rose. Needs
// 0 <= s < e <= BarCount - 1 and IntradayCloses filled for the record.
bool IsCleanSwing(const ScreenState& screens, const HostCallRecord& record, int32_t s, int32_t e);

// The verdict rules of the three intraday screens; same preconditions as
// IsCleanSwing, and for Tickstrong2Rule a < b < c.
bool Tickstrong1Rule(const ScreenState& screens, const HostCallRecord& record, int32_t s,
                     int32_t e);
bool Tickstrong2Rule(const ScreenState& screens, const HostCallRecord& record, int32_t a,
                     int32_t b, int32_t c);
bool TickstrongNewRule(const ScreenState& screens, const HostCallRecord& record, int32_t s,
                       int32_t e, int32_t mode);

// What sets strongbuy3 apart from activenum in the shared scoring pass.
struct ScreenVariant {
    int32_t least_bars;         // shorter series are refused
    bool first_bar_from_span;   // first bar max(n - 60, K + N), else max(n - 60, 35)
    int32_t overtake_lookback;  // bars before the high that must not hold a higher high
    bool body_test;             // the high bar's upper shadow no longer than its body
    bool support_test;          // later lows stay above the high bar's lower third
    bool volume_always;         // volume tests for every N, else only for N = 3
    bool volume_step_up;        // the volume bar beats each of the 5 bars before by 10 %
};

inline constexpr ScreenVariant kActivenumVariant{.least_bars = 35,
                                                 .first_bar_from_span = true,
                                                 .overtake_lookback = 12,
                                                 .body_test = false,
                                                 .support_test = false,
                                                 .volume_always = false,
                                                 .volume_step_up = false};
inline constexpr ScreenVariant kStrongbuy3Variant{.least_bars = 60,
                                                  .first_bar_from_span = false,
                                                  .overtake_lookback = 30,
                                                  .body_test = true,
                                                  .support_test = true,
                                                  .volume_always = true,
                                                  .volume_step_up = true};

// The peak-and-pull-back pass: Result[0..n-1] set to 0, then the score of
// every passing bar among the newest 60. The caller has checked the record
// (period, bar count, arrays present).
void PeakPullbackScore(const HostCallRecord& record, const ScreenVariant& variant);

// The exports' stages. The intraday screens warn through the host's
// throttle and read clock times in its zone.
int32_t Tickstrong1Stage(ScreenState& screens, HostServices& host, const HostCallRecord* record);
int32_t Tickstrong2Stage(ScreenState& screens, HostServices& host, const HostCallRecord* record);
int32_t TickstrongNewStage(ScreenState& screens, HostServices& host, const HostCallRecord* record);
int32_t ActivenumStage(RefusalNote& refusal, const HostCallRecord* record);
int32_t Strongbuy3Stage(RefusalNote& refusal, const HostCallRecord* record);

}  // namespace tarvel
