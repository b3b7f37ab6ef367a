// The chart as one self-contained HTML page over the inlined browser
// charting library (lightweight-charts, fetched by the build with npm ci).
#pragma once

#include <string>

#include "chart_command.h"

namespace tarvel::tool {

// False when this build has no chart library (npm was missing or offline
// when it was configured).
bool HtmlChartAvailable();

// The page; requires HtmlChartAvailable().
std::string RenderHtml(const BarSeries& bars, const ChartResult& chart, const ChartOptions& options);

}  // namespace tarvel::tool
