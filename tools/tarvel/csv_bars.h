// Bars from a CSV file with a header: a time column (date, datetime or
// epoch seconds) and open, high, low, close, volume.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarvel/tarvel.h"

namespace tarvel::tool {

struct BarSeries {
    std::vector<HostBar> bars;
    std::vector<std::string> time_text;  // the time column as written
};

// Local date-times are read at utc_offset_minutes east of UTC. Throws
// std::runtime_error with "FILE:LINE: reason" on bad input.
BarSeries ReadBarsCsv(const std::string& path, int32_t utc_offset_minutes);

}  // namespace tarvel::tool
