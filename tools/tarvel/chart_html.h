// The chart as one self-contained HTML page over the inlined browser
// charting library (lightweight-charts, fetched by the build with npm ci).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "chart_command.h"

namespace tarvel::tool {

// False when this build has no chart library (npm was missing or offline
// when it was configured).
bool HtmlChartAvailable();

// The page; requires HtmlChartAvailable(). With library_file the page
// loads the chart library from that file (relative to the page) instead
// of holding it: the pages of a screen report share one copy.
std::string RenderHtml(const BarSeries& bars, const ChartResult& chart, const ChartOptions& options,
                       const std::string& library_file = "");

// Text for inside a <script> element: "</script" becomes "<\/script".
std::string ScriptSafe(std::string_view text);

// The times a page hands the chart library, which shows times as UTC: the
// bars' local clock readings, kept strictly ascending.
std::vector<int64_t> DisplayTimes(const std::vector<HostBar>& bars, const TimeZone& zone);

// A JSON list: item(x) for each x of items, comma-separated in brackets.
template <typename Items, typename F>
std::string JsonList(const Items& items, F&& item) {
    std::string s = "[";
    for (size_t k = 0; k < items.size(); ++k) {
        if (k > 0) s += ',';
        s += item(items[k]);
    }
    return s + "]";
}

// The chart library's script, for pages that name it as library_file.
std::string_view ChartLibraryScript();
// Its file name: lightweight-charts.standalone.production.js.
extern const char* const kChartLibraryFileName;

}  // namespace tarvel::tool
