// The chart of one series, shared by the chart and demo subcommands.
#pragma once

#include <string>

#include "chart_model.h"
#include "csv_bars.h"

namespace tarvel::tool {

struct ChartResult {
    ChartModel model;
    std::string svg;
};

// Runs the structure chain on its own library state and draws it.
ChartResult ChartSeries(const BarSeries& bars, uint8_t period, bool use_duan2, const ChartOptions& options);

}  // namespace tarvel::tool
