// One-minute bars of trading days stamped with real local clock times, for
// the screens that look bars up by time of day.
#pragma once

#include <cstdint>
#include <vector>

#include "tarvel/tarvel.h"

namespace tarvel::testing {

struct CivilDay {
    int32_t year;
    int32_t month;  // 1..12
    int32_t day;    // 1..31
};

// Seconds since 1970-01-01 00:00 UTC of the given wall-clock time in a zone
// that is utc_offset_minutes ahead of UTC at that moment (480 for China,
// 120 for Central European summer time).
int64_t UtcSeconds(CivilDay day, int32_t hours, int32_t minutes, int32_t utc_offset_minutes);

// The 240 one-minute bars of a trading day, stamped at the wall-clock times
// 09:31..11:30 and 13:01..15:00. Every price is 10 and every volume 1000.
std::vector<HostBar> TradingDayBars(CivilDay day, int32_t utc_offset_minutes);

// Several trading days one after the other, all at the same offset.
std::vector<HostBar> TradingDaysBars(const std::vector<CivilDay>& days, int32_t utc_offset_minutes);

// The position of a clock time (hours * 100 + minutes) within a trading day:
// 931 -> 0, 1130 -> 119, 1301 -> 120, 1500 -> 239.
int32_t TradingSlot(int32_t clock);

}  // namespace tarvel::testing
