/*
 * Converts wall-clock times to UTC seconds by calendar arithmetic alone, without the system's time
 * zone, and uses that to stamp flat one-minute bars. TradingDayBars turns a slot into a time of
 * day, and TradingSlot does the reverse for tests that start from a clock time.
 */
#include "support/intraday_bars.h"

#include <cstring>

namespace tarvel::testing {
namespace {

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // January and February count as the end of the previous year, so a leap day falls last: 1
    // March has doy 0 and 29 February 365.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

}  // namespace

int64_t UtcSeconds(CivilDay day, int32_t hours, int32_t minutes, int32_t utc_offset_minutes) {
    return DaysFromCivil(day.year, day.month, day.day) * 86400 + hours * 3600 + minutes * 60 -
           static_cast<int64_t>(utc_offset_minutes) * 60;
}

int32_t TradingSlot(int32_t clock) {
    const int32_t minute = clock / 100 * 60 + clock % 100;
    // The clock must be one of the day's bar times. 1301 is minute 781 and gives 120, the slot
    // right after 1130.
    return minute <= 11 * 60 + 30 ? minute - (9 * 60 + 31) : 120 + minute - (13 * 60 + 1);
}

std::vector<HostBar> TradingDayBars(CivilDay day, int32_t utc_offset_minutes) {
    std::vector<HostBar> bars(240);
    for (int32_t slot = 0; slot < 240; ++slot) {
        const int32_t minute = slot < 120 ? 9 * 60 + 31 + slot : 13 * 60 + 1 + (slot - 120);
        HostBar& bar = bars[static_cast<size_t>(slot)];
        std::memset(&bar, 0, sizeof bar);
        bar.Time = static_cast<int32_t>(UtcSeconds(day, minute / 60, minute % 60, utc_offset_minutes));
        bar.Open = bar.High = bar.Low = bar.Close = 10.0f;
        bar.Volume = 1000.0f;
    }
    return bars;
}

std::vector<HostBar> TradingDaysBars(const std::vector<CivilDay>& days, int32_t utc_offset_minutes) {
    std::vector<HostBar> bars;
    for (const CivilDay& day : days) {
        std::vector<HostBar> one = TradingDayBars(day, utc_offset_minutes);
        bars.insert(bars.end(), one.begin(), one.end());
    }
    return bars;
}

}  // namespace tarvel::testing
