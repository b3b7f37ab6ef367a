// The report of a screen: an index.html with the result table (sortable by
// each column) and one chart page per passing security, linked from its row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "screen.h"
#include "time_zone.h"

namespace tarvel::tool {

struct ScreenReportOptions {
    std::string dir;    // replaced as a whole; made when missing
    std::string chain;  // the screen's exports, for the title
    uint8_t period = 8;
    TimeZone zone = TimeZone::Fixed(0);
    BarsReadOptions read;  // how the screen read the files (time format, sort): the charts read them the same way
    size_t files = 0;   // how many files were screened
    size_t newest = 0;  // the newest bars the screen kept of each file (0: all)
};

// Writes DIR/index.html and DIR/charts/CODE.html for every passing row
// (CODE.svg when this build has no browser chart library). A security
// whose structure an export refuses gets no chart; its row says so.
// The report is built beside DIR and swapped in at the end: DIR holds the
// whole old report until then, and stays so when anything fails. Throws
// OutputError (InputError when a file changed since the screen read it).
void WriteScreenReport(const ScreenReportOptions& options, const std::vector<const Verdict*>& rows);

}  // namespace tarvel::tool
