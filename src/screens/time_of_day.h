// Finding the bar at a clock time of the trading day.
#pragma once

#include <cstdint>

#include "platform/host_services.h"
#include "tarvel/tarvel.h"

namespace tarvel {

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

// The fast form's test of one bar: hours * 100 + minutes equals the clock
// exactly for the seconds of the day in one minute-long span; a clock whose
// minutes are 60 or more (975) names no time of day at all. Each bar's
// second of the day then takes one 32-bit division instead of three in 64
// bits.
struct ClockMinute {
    uint32_t span_start;  // second of the day the minute starts
    int32_t bias_of_day;  // the bias's seconds, 0..86399
    bool names_a_time;
};
ClockMinute ClockMinuteOf(int32_t clock, int64_t bias_seconds);
inline bool InClockMinute(const ClockMinute& minute, int32_t time) {
    constexpr int32_t kDay = 86400;
    int32_t second_of_day = time % kDay - minute.bias_of_day;  // > -2 days
    second_of_day += second_of_day < 0 ? kDay : 0;
    second_of_day += second_of_day < 0 ? kDay : 0;
    return minute.names_a_time && static_cast<uint32_t>(second_of_day) - minute.span_start < 60u;
}

}  // namespace tarvel
