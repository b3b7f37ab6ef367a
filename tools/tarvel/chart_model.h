// What a chart shows, in bar indexes and prices: built from the bars and
// the exports' outputs, drawn by RenderSvg.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "structure.h"
#include "tarvel/tarvel.h"
#include "time_zone.h"

namespace tarvel::tool {

struct ChartOptions {
    size_t last = 250;  // bars shown, the newest; 0 for all
    int width = 1200;
    int height = 720;
    bool macd_panel = false;
    bool western_colors = false;  // green up, red down
    std::string title;        // empty: security, period and the drawn range
    std::string security;     // for the title
    std::string period_name;  // for the title: daily, weekly, 1min, ...
    bool intraday = false;    // axis labels with the clock time
    ZoneLevel zones = ZoneLevel::kStroke;
    bool overlapping_zones_only = false;  // draw no zone whose upper edge lies below its lower one
    TimeZone zone = TimeZone::Fixed(0);
    // HTML pages of a screen report: a link back to the index (relative),
    // and the bar the screen passed at, marked with a label and told in the
    // header. Empty: none.
    std::string index_link;
    std::optional<size_t> pass_bar;
    std::string pass_label;  // on the marker
    std::string pass_note;   // in the header
};

struct Candle {
    int bar;
    float open, high, low, close, volume;
};

// The chart's frame in pixels: margins around the panels, the gap between
// two panels, and the room left after the newest bar (in bars), so that the
// last candle stands clear of the price axis.
inline constexpr double kChartLeftPx = 12, kChartRightPx = 72, kChartTopPx = 58, kChartBottomPx = 30;
inline constexpr double kChartPanelGapPx = 14;
inline constexpr int kChartRightPadBars = 2;
inline constexpr int kChartMinWidth = 320, kChartMinHeight = 240;

// The width of the panels' drawing area.
inline double ChartPlotWidth(const ChartOptions& options) {
    return (options.width < kChartMinWidth ? kChartMinWidth : options.width) - kChartLeftPx - kChartRightPx;
}

struct FractalMark {
    int bar;
    bool top;
    float price;  // the bar's high for a top, its low for a bottom
};

// A stroke or segment end: a top sits at the bar's high, a bottom at its low.
struct Vertex {
    int bar;
    float price;
    bool top;
};

// A pivot zone: its upper edge (zg) and lower edge (zd) over bars
// first_bar..last_bar.
struct ZoneBand {
    int first_bar, last_bar;
    float upper, lower;
};

// Whether the three strokes of a zone really overlap: its upper edge at or
// above its lower one. The exports also give zones whose upper edge lies
// below the lower; a chart draws those apart, never as a consolidation box.
inline bool ZoneOverlaps(const ZoneBand& z) { return z.upper >= z.lower; }

struct AxisTick {
    int bar;
    std::string label;
};

// The total area of a MACD run, at the run's last bar.
struct AreaLabel {
    int bar;
    float area;
};

struct ChartModel {
    int first_bar = 0, last_bar = -1;  // the window, inclusive
    std::vector<Candle> candles;       // the window's bars
    std::vector<FractalMark> fractals;
    // The ends inside the window and the nearest one on each side of it,
    // so that lines run on to the edges.
    std::vector<Vertex> strokes, segments;
    std::vector<ZoneBand> zones;  // the zones that reach into the window
    float price_low = 0.0f, price_high = 1.0f;
    std::vector<AxisTick> ticks;
    bool has_macd = false;
    std::vector<float> macd, macd_area;  // the window's values
    std::vector<AreaLabel> area_labels;
    // Over the whole series.
    int fractal_count = 0, stroke_end_count = 0, segment_end_count = 0, zone_count = 0;
};

// The ends a mark series (1 top, -1 bottom) puts on the bars, in bar order.
std::vector<Vertex> VerticesFromMarks(const std::vector<HostBar>& bars, const std::vector<float>& marks);

// The zones zg and zd drew: each run of neighbouring bars with the same
// non-zero pair of edges is one zone.
std::vector<ZoneBand> ZonesFromEdges(const std::vector<float>& upper, const std::vector<float>& lower);

// Date-axis ticks for bars first..last: the bars that open a new minute
// step, day, month or year (whichever gives at most max_ticks), labelled in
// the zone's local time. With bar_px (the width of one bar) a label that
// would overlap the one before it is left out.
std::vector<AxisTick> DateTicks(const std::vector<HostBar>& bars, int first, int last, const TimeZone& zone,
                                int max_ticks, double bar_px = 0.0);

// A bar's time as a chart title shows it, in the zone's local time:
// 2023-04-10, with the clock (2023-04-10 09:31) for intraday charts,
// whatever form the file wrote it in.
std::string TitleTime(const HostBar& bar, const TimeZone& zone, bool intraday);

// The last bar of every MACD run in an area series with a non-zero total.
std::vector<AreaLabel> AreaRunTotals(const std::vector<float>& area, int first_bar);

ChartModel BuildChartModel(const std::vector<HostBar>& bars, const StructureSeries& structure,
                           const ChartOptions& options);

std::string RenderSvg(const ChartModel& model, const ChartOptions& options);

}  // namespace tarvel::tool
