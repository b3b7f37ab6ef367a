// tarvel chart: a candlestick chart of a series with its price structure.
#include <CLI/CLI.hpp>

#include <memory>

#include "chain.h"
#include "chart_command.h"
#include "commands.h"
#include "errors.h"
#include "options.h"
#include "output.h"

namespace tarvel::tool {

ChartResult ChartSeries(const BarSeries& bars, uint8_t period, bool use_duan2, const ChartOptions& options) {
    auto state = std::make_unique<LibraryState>();
    ResetState(*state, options.zone.Bias());
    const StructureSeries structure = ComputeStructure(*state, bars, period, options.zones, use_duan2);
    ChartResult result;
    result.model = BuildChartModel(bars.bars, structure, options);
    result.svg = RenderSvg(result.model, options);
    return result;
}

namespace {

struct ChartCommandOptions {
    std::string bars_path, out, period = "daily", tz = "local", zones = "stroke", segments = "duan", title, code;
    size_t last = 250;
    int width = 1200, height = 0;
    bool macd = false, western = false;
};

void Chart(const ChartCommandOptions& o) {
    ChartOptions options;
    options.zone = TimeZone::Parse(o.tz);
    options.zones = ParseZoneLevel(o.zones);
    const uint8_t period = ParsePeriod(o.period);
    options.last = o.last;
    options.width = o.width;
    options.height = o.height > 0 ? o.height : (o.macd ? 760 : 600);
    options.macd_panel = o.macd;
    options.western_colors = o.western;
    const BarSeries bars = ReadBarsCsv(o.bars_path, options.zone);
    const std::string code = o.code.empty() ? CodeFromPath(o.bars_path) : o.code;
    options.title = o.title.empty() ? code + "  " + bars.time_text.front() + " .. " + bars.time_text.back() : o.title;
    WriteOutput(o.out, ChartSeries(bars, period, o.segments == "duan2", options).svg);
}

}  // namespace

void AddChartCommand(CLI::App& app) {
    auto o = std::make_shared<ChartCommandOptions>();
    CLI::App* chart = app.add_subcommand(
        "chart",
        "Draw a candlestick chart (SVG) with the structure the exports find: fractal marks (kxian),\n"
        "strokes (bi), segments (duan), pivot zones (zg/zd) and optionally a MACD panel (macds).");
    chart->add_option("--bars", o->bars_path, "CSV bars file (as for run); - for standard input")->required();
    chart->add_option("-o,--out", o->out, "SVG file to write")->required();
    chart->add_option("--period", o->period, "Period code: 1min, daily, weekly or 0..255")->capture_default_str();
    chart->add_option("--tz", o->tz, "Zone of local date-times and of the axis labels")->capture_default_str();
    chart->add_option("--last", o->last, "Show the newest N bars (0: all); the structure is found on all bars")
        ->capture_default_str();
    chart->add_option("--zones", o->zones, "Pivot zones of strokes or of segments")
        ->check(CLI::IsMember({"stroke", "segment", "none"}))
        ->capture_default_str();
    chart->add_option("--segments", o->segments, "Segment pass: duan, or duan2 (ends moved to the price extremes)")
        ->check(CLI::IsMember({"duan", "duan2"}))
        ->capture_default_str();
    chart->add_flag("--macd", o->macd, "Add a MACD panel: 12/26/9 histogram and the macds area of each run");
    chart->add_option("--width", o->width, "Width in pixels")->check(CLI::Range(320, 20000))->capture_default_str();
    chart->add_option("--height", o->height, "Height in pixels (default 600, 760 with --macd)")
        ->check(CLI::Range(240, 20000));
    chart->add_flag("--western", o->western, "Green up bars and red down bars (default: red up, green down)");
    chart->add_option("--code", o->code, "Security code for the title (default: the file name)");
    chart->add_option("--title", o->title, "Title text");
    chart->callback([o] { Chart(*o); });
}

}  // namespace tarvel::tool
