// Finding the bar at a clock time of the trading day.
#include "platform/alert_texts.h"
#include "platform/platform.h"
#include "screens/screen_state.h"

namespace tarvel {

bool IsTradingClock(int32_t clock) {
    return (clock >= 931 && clock <= 1130) || (clock >= 1301 && clock <= 1500);
}

int32_t FindBarAtTimeOfDay(HostServices& host, const HostCallRecord& record, int32_t clock) {
    if (!IsTradingClock(clock)) {
        ShowThrottledAlert(host.alert, kTextBadTimeOfDay, kStyleWarning);
        return 0;
    }
    if (record.Bars == nullptr) return 0;
    // Asked afresh on every call: a change of the machine's zone is seen at
    // once. Only the standard bias counts, so summer bars keep winter clocks.
    const int64_t bias_seconds = static_cast<int64_t>(ClockZoneBias(host)) * 60;
    // The newest bar first; bar 0 is never examined, so 0 can mean "none".
    for (int32_t k = record.BarCount - 1; k >= 1; --k) {
        const int64_t local = static_cast<int64_t>(record.Bars[k].Time) - bias_seconds;
        int64_t second_of_day = local % 86400;
        if (second_of_day < 0) second_of_day += 86400;  // bars before 1970 keep their clock
        const int64_t hours = second_of_day / 3600;
        const int64_t minutes = (second_of_day % 3600) / 60;
        if (hours * 100 + minutes == clock) return k;
    }
    return 0;
}

}  // namespace tarvel
