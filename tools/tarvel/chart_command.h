// The chart of one series, shared by the chart, demo and screen report
// commands: the structure chain run once, drawn as SVG, HTML or PNG.
#pragma once

#include <optional>
#include <string>

#include "chart_model.h"
#include "chart_replay.h"
#include "csv_bars.h"
#include "structure.h"

namespace tarvel::tool {

enum class ChartFormat { kSvg, kHtml, kPng };

// From the output file's extension: .svg, .html/.htm or .png; throws
// InputError for any other.
ChartFormat ChartFormatOfPath(const std::string& path);

struct ChartResult {
    StructureSeries series;
    StructureRecords records;
    ChartModel model;
    std::optional<ChartReplay> replay;  // HTML pages only: the structure as of each shown day
};

// Runs the structure chain (an export that refuses ends the command with
// exit status 4) and lays out the chart model.
ChartResult ChartSeries(const BarSeries& bars, const StructureRequest& request, const ChartOptions& options);

// The chart in the format of `path`, written whole to it. Throws
// InputError when the format cannot be written by this build.
void WriteChart(const std::string& path, const BarSeries& bars, const ChartResult& chart, const ChartOptions& options);

// The period's name for titles: "1min", "daily", "weekly" or "period N".
std::string PeriodName(uint8_t period);

// The chart page of one security in a report folder: its newest 250 bars
// with the MACD panel, linking back to the report's index.html.
ChartOptions ReportChartOptions(const TimeZone& zone, uint8_t period, const std::string& code);

}  // namespace tarvel::tool
