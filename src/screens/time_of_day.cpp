// Finding the bar at a clock time of the trading day.
#include "platform/alert_texts.h"
#include "platform/numbers.h"
#include "platform/plain_forms.h"
#include "platform/platform.h"
#include "screens/time_of_day.h"

namespace tarvel {

bool IsTradingClock(int32_t clock) {
    return (clock >= 931 && clock <= 1130) || (clock >= 1301 && clock <= 1500);
}

int32_t BarAtClockPlain(const HostCallRecord& record, int32_t clock, int64_t bias_seconds) {
    for (int32_t k = record.BarCount - 1; k >= 1; --k) {
        const int64_t local = static_cast<int64_t>(record.Bars[k].Time) - bias_seconds;
        int64_t second_of_day = local % kSecondsPerDay;
        if (second_of_day < 0) second_of_day += kSecondsPerDay;
        const int64_t hours = second_of_day / kSecondsPerHour;
        const int64_t minutes = (second_of_day % kSecondsPerHour) / kSecondsPerMinute;
        if (hours * 100 + minutes == clock) return k;
    }
    return 0;
}

// The fast form of BarAtClockPlain, the same bar for every time, bias and
// clock: hours * 100 + minutes equals the clock exactly for the seconds of
// the day in one minute-long span; a clock whose minutes are 60 or more
// (975) names no time of day at all. Each bar's second of the day then
// takes one 32-bit division instead of three in 64 bits.
int32_t BarAtClock(const HostCallRecord& record, int32_t clock, int64_t bias_seconds) {
    const int32_t minutes = clock % 100;
    if (minutes >= 60) return 0;
    const uint32_t span_start = static_cast<uint32_t>((clock / 100) * kSecondsPerHour + minutes * kSecondsPerMinute);
    // local = Time - bias; its second of the day (floored, so that bars
    // before 1970 keep their clock) from the two parts' seconds of the day.
    constexpr int32_t kDay = static_cast<int32_t>(kSecondsPerDay);
    int32_t bias_of_day = static_cast<int32_t>(bias_seconds % kSecondsPerDay);
    if (bias_of_day < 0) bias_of_day += kDay;
    // The newest bar first; bar 0 is never examined, so 0 can mean "none".
    for (int32_t k = record.BarCount - 1; k >= 1; --k) {
        int32_t second_of_day = record.Bars[k].Time % kDay - bias_of_day;  // > -2 days
        second_of_day += second_of_day < 0 ? kDay : 0;
        second_of_day += second_of_day < 0 ? kDay : 0;
        if (static_cast<uint32_t>(second_of_day) - span_start < static_cast<uint32_t>(kSecondsPerMinute)) return k;
    }
    return 0;
}

int32_t FindBarAtTimeOfDay(HostServices& host, const HostCallRecord& record, int32_t clock) {
    if (!IsTradingClock(clock)) {
        ShowThrottledAlert(host.alert, kTextBadTimeOfDay, kStyleWarning);
        return 0;
    }
    if (record.Bars == nullptr) return 0;
    // Asked afresh on every call: a change of the machine's zone is seen at
    // once. Only the standard bias counts, so summer bars keep winter clocks.
    const int64_t bias_seconds = static_cast<int64_t>(ClockZoneBias(host)) * kSecondsPerMinute;
    return kPlainForms ? BarAtClockPlain(record, clock, bias_seconds) : BarAtClock(record, clock, bias_seconds);
}

}  // namespace tarvel
