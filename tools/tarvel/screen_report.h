// The report of a screen: an index.html with the result table (sortable by
// each column) and one chart page per passing security, linked from its row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "screen.h"
#include "time_zone.h"

namespace tarvel::tool {

// One option of the screen as it ran, for the page to say how to run it
// again: written into the command line and the table of settings.
struct ScreenSetting {
    std::string option;               // "--param1"; empty for the exports
    std::vector<std::string> values;  // one word each time it was given; none: not given
    bool flag = false;                // given without a value (--sort)
    std::string otherwise;            // what holds when it was not given; empty: left out of the table
};

struct ScreenReportOptions {
    std::string dir;    // replaced as a whole; made when missing
    std::string chain;  // the screen's exports, for the title
    uint8_t period = 8;
    TimeZone zone = TimeZone::Fixed(0);
    BarsReadOptions read;  // how the screen read the files (time format, sort): the charts read them the same way
    std::vector<ScreenSetting> settings;  // the command line, in order, after "tarvel screen"
    std::string run_time;                 // when the screen ran, as the page shows it
    size_t newest = 0;  // the newest bars the screen kept of each file (0: all)
};

// Writes DIR/index.html and DIR/charts/CODE.html for every passing row
// (CODE.svg when this build has no browser chart library). The index lists
// every file screened (`rows`), then the entries skipped as bad input with
// their reasons, and the screen's settings with its command line; its
// heading counts both. A security whose structure an export refuses gets
// no chart; its row says so.
// The report is built beside DIR and swapped in at the end: DIR holds the
// whole old report until then, and stays so when anything fails. Throws
// OutputError (InputError when a file changed since the screen read it).
void WriteScreenReport(const ScreenReportOptions& options, const std::vector<const Verdict*>& rows,
                       const std::vector<const Verdict*>& skipped);

}  // namespace tarvel::tool
