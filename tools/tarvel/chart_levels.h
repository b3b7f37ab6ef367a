// The chart of several levels of one security: one pane per level, the
// coarsest at the top and the finest at the bottom, each with its candles
// and the records `tarvel levels` gives for it. As SVG or PNG the panes are
// stacked; as HTML they share the time axis (crosshair, zoom and pan), a
// stroke or segment under the pointer lights up the finer records nested
// in it, and a switch lays the coarser levels' strokes, segments and zones
// over the finest candles.
#pragma once

#include <string>
#include <vector>

#include "chart_model.h"
#include "csv_bars.h"
#include "levels.h"

namespace tarvel::tool {

// The newest `finest_last` bars of the finest level (0: all) and, for each
// coarser level, the bars that reach into the same span of time: how many
// of each level's newest bars a chart shows.
std::vector<size_t> LevelWindows(const LevelsResult& levels, size_t finest_last);

// Where a coarser level's record end lies on the finest level: the finest
// bar inside coarse bar `coarse_bar` that made its high (a top) or its low
// (a bottom); the last finest bar inside it when none did.
int FinestBarOfEnd(const LevelStructure& finest, const LevelStructure& coarse, int coarse_bar, float price, bool top);

// The finest bars a coarser bar's span covers: the first and the last.
int FirstFinestBar(const LevelStructure& finest, const LevelStructure& coarse, int coarse_bar);
int LastFinestBar(const LevelStructure& finest, const LevelStructure& coarse, int coarse_bar);

// The panes stacked in one SVG, the coarsest on top; options.height is the
// height of the whole chart. Each pane's title names its level.
std::string RenderLevelsSvg(const LevelsResult& levels, const ChartOptions& options);

// The interactive page; requires HtmlChartAvailable().
std::string RenderLevelsHtml(const BarSeries& finest, const LevelsResult& levels, const ChartOptions& options);

}  // namespace tarvel::tool
