// A security's bars file taken at a longer level, as a screen at that level
// reads it: the tool's `screen --level` and Python's screen(level=) both
// resample each file (and the index) by this one code.
#pragma once

#include <string>
#include <vector>

#include "bars_reader.h"
#include "resample.h"
#include "time_zone.h"

namespace tarvel::tool {

// The series' bars replaced by the bars of the level, as the resampled file
// would read: labelled by resample's time text, the newest `newest` of them
// (0: all). Of the columns the chain reads (read_columns), the prices and
// the volume come from the resampled bars and the amount is summed; any
// other is refused (InputError), since its value at the level is not known;
// the message names the host's option for the level (level_option).
void ResampleBarSeries(BarSeries& bars, const TimeZone& zone, const ResampleOptions& options, size_t newest,
                       const std::vector<std::string>& read_columns, const std::string& level_option = "--level");

}  // namespace tarvel::tool
