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

ClockMinute ClockMinuteOf(int32_t clock, int64_t bias_seconds) {
    const int32_t minutes = clock % 100;
    if (minutes >= 60) return ClockMinute{.span_start = 0, .bias_of_day = 0, .names_a_time = false};
    // local = Time - bias; its second of the day (floored, so that bars
    // before 1970 keep their clock) from the two parts' seconds of the day.
    int32_t bias_of_day = static_cast<int32_t>(bias_seconds % kSecondsPerDay);
    if (bias_of_day < 0) bias_of_day += static_cast<int32_t>(kSecondsPerDay);
    return ClockMinute{
        .span_start = static_cast<uint32_t>((clock / 100) * kSecondsPerHour + minutes * kSecondsPerMinute),
        .bias_of_day = bias_of_day,
        .names_a_time = true};
}

// The fast form of BarAtClockPlain, the same bar for every time, bias and
// clock, one InClockMinute test a bar.
int32_t BarAtClock(const HostCallRecord& record, int32_t clock, int64_t bias_seconds) {
    const ClockMinute minute = ClockMinuteOf(clock, bias_seconds);
    if (!minute.names_a_time) return 0;
    // The newest bar first; bar 0 is never examined, so 0 can mean "none".
    for (int32_t k = record.BarCount - 1; k >= 1; --k)
        if (InClockMinute(minute, record.Bars[k].Time)) return k;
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
