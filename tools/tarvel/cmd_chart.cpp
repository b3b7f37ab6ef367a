// tarvel chart: a candlestick chart of a series with its price structure,
// as SVG, as an interactive HTML page or as PNG.
#include <CLI/CLI.hpp>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "chain.h"
#include "chart_command.h"
#include "chart_html.h"
#include "chart_levels.h"
#include "commands.h"
#include "errors.h"
#include "options.h"
#include "output.h"
#include "sessions.h"
#include "structure_command.h"

// Registers the chart subcommand and takes a run from the parsed options to the written file. The
// callback set by AddChartCommand calls Chart, which hands over to ChartLevels when levels are
// named; both refuse conflicting options before they read bars, then compute the structure and
// write in the format that the file name asks for. ChartSeries and WriteChart offer the
// single-series path to other callers: the result of the first is the input of the second. PNG
// output is the SVG passed through a child process, which inherits this environment. Failures
// leave as exceptions, with ExitStatus for a refused structure.
extern char** environ;

namespace tarvel::tool {

namespace {

constexpr const char* kSvgToPng = "rsvg-convert";

// The last extension with its point, in lower case: "Day.SVG" gives ".svg", and a name without one
// gives an empty text.
std::string LowerExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    // std::tolower is undefined for negative values, which a plain char can hold for bytes beyond
    // ASCII; hence the cast to unsigned char first.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Walks the PATH entries as a shell would, so that WritePng can name the missing program before it
// creates anything.
bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The bound is inclusive so that an empty last entry is looked at too: for "/bin:" the second
    // round starts at 5, which equals the size.
    while (start <= dirs.size()) {
        // find gives npos when no colon is left; the minimum turns that into the end of the text.
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        // An empty entry stands for the current folder, as POSIX has it.
        const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
        if (::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// The SVG through rsvg-convert (Debian's librsvg2-bin) in a private
// scratch folder; the PNG then goes to path like every file the tool writes.
void WritePng(const std::string& path, const std::string& svg, int width, int height) {
    // Tested before the scratch folder is made, because a failed spawn alone could not give the
    // user the hint on installing.
    if (!OnPath(kSvgToPng))
        throw UsageError("-o " + path + ": PNG charts are drawn by rsvg-convert, which is not installed "
                         "(Debian: apt-get install librsvg2-bin); write .svg or .html instead");
    std::error_code error;
    // mkdtemp replaces the six X in place, so this must be a writable string; from then on it
    // holds the folder's real name.
    std::string scratch = (std::filesystem::temp_directory_path(error) / "tarvel-png-XXXXXX").string();
    if (error || ::mkdtemp(scratch.data()) == nullptr)
        throw OutputError("cannot write " + path + ": no scratch folder for rsvg-convert");
    // Removes the folder on every way out, including the throws below. It holds a reference, so
    // scratch has to be declared before it and is destroyed after it.
    struct RemoveScratch {
        const std::string& folder;
        ~RemoveScratch() {
            // The overload with an error code does not throw for a failed removal, which matters
            // in a destructor that may run while another exception is under way.
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } remove_scratch{scratch};
    const std::string svg_path = scratch + "/chart.svg";
    const std::string png_path = scratch + "/chart.png";
    WriteFileSafely(svg_path, svg);
    const std::string w = std::to_string(width), h = std::to_string(height);
    // Passed as separate arguments without a shell, so spaces or quotes in the paths need no
    // escaping.
    std::vector<std::string> args = {kSvgToPng, "--width", w, "--height", h, "--format", "png",
                                     "--output", png_path, svg_path};
    // Points into the strings of args, so args must not change or go away before the spawn. The
    // list has to end with a null pointer.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    // Only waitpid fills this in, so the check below looks at spawned first. A child ended by a
    // signal fails WIFEXITED and counts as an error, just like an exit code other than zero.
    int status = -1;
    const int spawned = ::posix_spawnp(&child, kSvgToPng, nullptr, nullptr, argv.data(), environ);
    if (spawned == 0) ::waitpid(child, &status, 0);
    if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw OutputError("rsvg-convert could not draw " + path);
    std::ifstream png(png_path, std::ios::binary);
    // The extra parentheses keep this a variable; without them it could be read as the declaration
    // of a function.
    const std::string bytes((std::istreambuf_iterator<char>(png)), std::istreambuf_iterator<char>());
    if (!png.is_open() || png.bad()) throw OutputError("cannot write " + path + ": cannot read rsvg-convert's PNG");
    // The target is written last, so a failed conversion leaves an existing file at path
    // untouched.
    WriteFileSafely(path, bytes);
}

}  // namespace

// Ignores the case of the extension and throws for any other. It needs only the name, so callers
// can use it to refuse a bad one early.
ChartFormat ChartFormatOfPath(const std::string& path) {
    const std::string ext = LowerExtension(path);
    if (ext == ".svg") return ChartFormat::kSvg;
    if (ext == ".html" || ext == ".htm") return ChartFormat::kHtml;
    if (ext == ".png") return ChartFormat::kPng;
    throw UsageError("-o " + path + ": the chart's format follows the file name: .svg, .html or .png");
}

std::string PeriodName(uint8_t period) {
    switch (period) {
        case TARVEL_PERIOD_1MIN: return "1min";
        case TARVEL_PERIOD_DAILY: return "daily";
        case TARVEL_PERIOD_WEEKLY: return "weekly";
        // The code is promoted to a number, so an unnamed period 5 reads "period 5" and not a
        // control character.
        default: return "period " + std::to_string(period);
    }
}

// Fixed settings for a chart that belongs to a report: the newest 250 bars with a MACD panel.
// Options not set here keep their defaults.
ChartOptions ReportChartOptions(const TimeZone& zone, uint8_t period, const std::string& code) {
    ChartOptions options;
    options.zone = zone;
    options.last = 250;
    options.macd_panel = true;
    options.security = code;
    options.period_name = PeriodName(period);
    options.intraday = period == TARVEL_PERIOD_1MIN;
    options.height = 860;
    // A relative link, so the page must lie one folder below the index it leads back to.
    options.index_link = "../index.html";
    return options;
}

ChartResult ChartSeries(const BarSeries& bars, const StructureRequest& request, const ChartOptions& options) {
    ChartResult result;
    // Computed on all the bars given; the options, and with them the number of bars shown, only
    // come in when the model is built.
    result.series = ComputeStructure(bars.bars, request);
    // A name in refused_export means that the structure is incomplete. The reason goes to standard
    // error, and the throw comes before records or a model are built from it.
    if (!result.series.refused_export.empty()) {
        std::fprintf(stderr, "tarvel: %s: %s: no chart drawn\n", bars.source.c_str(),
                     StructureRefusal(result.series, bars.size()).c_str());
        throw ExitStatus{kExitRefused};
    }
    result.records = BuildStructureRecords(bars.bars, result.series, request);
    result.model = BuildChartModel(bars.bars, result.series, options);
    return result;
}

void WriteChart(const std::string& path, const BarSeries& bars, const ChartResult& chart, const ChartOptions& options) {
    // A copy, so that a missing title can be filled in while options still tells whether the
    // caller gave one.
    ChartOptions o = options;
    // The range check guards the two look-ups: with last_bar below first_bar there is no bar to
    // take a time from. The bars must be the same series the model was built from, since its bar
    // numbers index them.
    if (o.title.empty() && chart.model.last_bar >= chart.model.first_bar)
        o.title = o.security + "  " + o.period_name + "  " +
                  TitleTime(bars.bars[static_cast<size_t>(chart.model.first_bar)], o.zone, o.intraday) + " .. " +
                  TitleTime(bars.bars[static_cast<size_t>(chart.model.last_bar)], o.zone, o.intraday);
    switch (ChartFormatOfPath(path)) {
        case ChartFormat::kSvg: WriteOutput(path, RenderSvg(chart.model, o)); break;
        case ChartFormat::kPng: WritePng(path, RenderSvg(chart.model, o), o.width, o.height); break;
        case ChartFormat::kHtml:
            if (!HtmlChartAvailable())
                throw UsageError("-o " + path + ": this tarvel was built without its browser chart library "
                                 "(npm was missing or offline when the build was configured); install npm, "
                                 "configure again with network, or write .svg");
            // Tests the caller's title, because o.title may have been filled above. The HTML page
            // gets security and period without the range of dates.
            if (options.title.empty()) o.title = o.security + "  " + o.period_name;
            WriteOutput(path, RenderHtml(bars, chart, o));
            break;
    }
}

namespace {

// What the command line fills in. The initial values are the defaults, and several of them are
// shown in the help text as they stand here.
struct ChartCommandOptions {
    StructureCommandOptions structure;
    std::string out, title;
    size_t last = 250;
    // Height 0 means not given. It becomes 700, or 860 with MACD, for one series, and 380 per
    // level for several.
    int width = 1200, height = 0;
    bool macd = false, western = false, replay = false;
    // --levels: one pane per level, resampled from the file's bars.
    std::string levels, sessions_path;
    bool drop_outside = false, complete_only = false, period_given = false;
};

// The chart of several levels: each resampled from the file's bars and
// given its structure as `tarvel levels` finds it.
void ChartLevels(const ChartCommandOptions& o) {
    // Comes first, so that a bad file name is refused before the other options are looked at or
    // bars are read.
    const ChartFormat format = ChartFormatOfPath(o.out);
    if (o.replay)
        throw UsageError("--replay is not taken with --levels: the day slider replays one series; "
                         "chart one level's resampled bars (tarvel resample) with --replay");
    if (o.macd)
        throw UsageError("--macd is not taken with --levels: chart one level's resampled bars (tarvel resample) "
                         "with --macd");
    if (o.period_given)
        throw UsageError("--period is not taken with --levels: each level takes its own code (5min 4, 15min 5, "
                         "30min 6, 60min 7, daily 8, weekly 9, monthly 10)");
    // WriteChart makes the same test for one series; this path does not go through it, and testing
    // here also saves the whole computation.
    if (format == ChartFormat::kHtml && !HtmlChartAvailable())
        throw UsageError("-o " + o.out + ": this tarvel was built without its browser chart library "
                         "(npm was missing or offline when the build was configured); install npm, "
                         "configure again with network, or write .svg");
    ChartOptions options;
    options.zone = TimeZone::Parse(o.structure.bars.tz);
    LevelsRequest request = LevelsRequestOf(o.levels);
    SetResampleOptions(request.resample, o.sessions_path, o.drop_outside, o.complete_only);
    const BarSeries bars = ReadBarsFile(o.structure.bars, options.zone, StructureBarsOptions(o.structure));
    if (bars.size() == 0) throw UsageError(bars.source + ": no bars to chart");
    options.security = SecurityCode(o.structure.bars.code, bars, o.structure.bars.path);
    request.structure.code = options.security;
    request.structure.level = ParseZoneLevel(o.structure.level);
    request.structure.use_duan2 = o.structure.segments == "duan2";
    request.structure.overlapping_zones_only = o.structure.overlapping_zones_only;
    // Names bar k by its source and line, so that a message about a bar can point into the input.
    // It refers to the local bars and is only usable while they live.
    const LevelsResult result = ComputeLevels(bars.bars, options.zone, request, [&](size_t k) {
        return bars.source + ":" + std::to_string(bars.line[k]);
    });
    if (!o.structure.bars.quiet && !result.levels.empty() && result.levels.front().bars.dropped > 0)
        std::fprintf(stderr, "%s: note: %zu bars on no trading session left out (--drop-outside)\n",
                     bars.source.c_str(), result.levels.front().bars.dropped);
    // An index at or past the end means that no level was refused.
    if (result.refused_level < result.levels.size()) {
        const LevelStructure& level = result.levels[result.refused_level];
        std::fprintf(stderr, "tarvel: %s: %s level: %s: no chart drawn\n", bars.source.c_str(), level.level->name,
                     StructureRefusal(level.series, level.bars.bars.size()).c_str());
        throw ExitStatus{kExitRefused};
    }
    // Resampling can leave nothing even though the file had bars, so this is tested again after
    // the test on the input.
    if (result.levels.front().bars.bars.empty()) throw UsageError(bars.source + ": no bars to chart");
    options.zones = request.structure.level;
    options.overlapping_zones_only = o.structure.overlapping_zones_only;
    options.last = o.last;
    options.width = o.width;
    options.height = o.height > 0 ? o.height : 380 * static_cast<int>(result.levels.size());
    options.western_colors = o.western;
    options.title = o.title;
    switch (format) {
        case ChartFormat::kSvg: WriteOutput(o.out, RenderLevelsSvg(result, options)); break;
        case ChartFormat::kPng: {
            const std::string svg = RenderLevelsSvg(result, options);
            // Rebuilds the picture's size from whole panes, so the remainder of the division is
            // dropped: height 1000 with three levels gives panes of 333 and a PNG 999 high, as
            // long as 333 is not below the minimum.
            const int pane = std::max(kChartMinHeight, options.height / static_cast<int>(result.levels.size()));
            WritePng(o.out, svg, std::max(options.width, kChartMinWidth), pane * static_cast<int>(result.levels.size()));
            break;
        }
        case ChartFormat::kHtml: WriteOutput(o.out, RenderLevelsHtml(bars, result, options)); break;
    }
}

void Chart(const ChartCommandOptions& o) {
    // From here on levels is empty, so options that only make sense with it are refused instead of
    // being silently ignored.
    if (!o.levels.empty()) return ChartLevels(o);
    if (!o.sessions_path.empty() || o.drop_outside || o.complete_only)
        throw UsageError("--sessions, --drop-outside and --complete-only are taken with --levels (the chart of "
                         "several levels resampled from the file's bars)");
    // a bad name is refused before any work
    if (ChartFormatOfPath(o.out) != ChartFormat::kHtml && o.replay)
        throw UsageError("--replay: the day slider is part of the interactive page; write -o NAME.html "
                         "(an SVG or PNG chart shows the structure of the newest bar only)");
    ChartOptions options;
    options.zone = TimeZone::Parse(o.structure.bars.tz);
    const BarSeries bars = ReadBarsFile(o.structure.bars, options.zone, StructureBarsOptions(o.structure));
    if (bars.size() == 0) throw UsageError(bars.source + ": no bars to chart");
    options.zones = ParseZoneLevel(o.structure.level);
    options.overlapping_zones_only = o.structure.overlapping_zones_only;
    options.last = o.last;
    options.width = o.width;
    // A height given by the user wins; otherwise the chart grows by 160 pixels when the MACD panel
    // is added.
    options.height = o.height > 0 ? o.height : (o.macd ? 860 : 700);
    options.macd_panel = o.macd;
    options.western_colors = o.western;
    options.title = o.title;
    const uint8_t period = ParsePeriod(o.structure.bars.period);
    options.period_name = PeriodName(period);
    options.intraday = period == TARVEL_PERIOD_1MIN;
    // The same rule as run, structure and screen: --code, the file's code column, the file name.
    options.security = SecurityCode(o.structure.bars.code, bars, o.structure.bars.path);
    // Runs on all the bars read. --last only narrows the model below, so strokes and zones do not
    // depend on how many bars are shown.
    const StructureRun run = RunStructure(bars, o.structure);
    ChartResult chart;
    chart.series = run.series;
    chart.records = run.records;
    chart.model = BuildChartModel(bars.bars, chart.series, options);
    if (o.replay) {
        // The slider covers the bars drawn: the newest --last of them.
        const size_t first = o.last == 0 || o.last >= bars.size() ? 0 : bars.size() - o.last;
        // Uses the request of the run itself, so the replay follows the same choices of segments
        // and zones as the chart.
        chart.replay = ReplayChartStructure(bars.bars, run.request, first);
    }
    WriteChart(o.out, bars, chart, options);
}

}  // namespace

void AddChartCommand(CLI::App& app) {
    // The options are bound to fields of this object and filled during parsing, after this
    // function has returned. The callback's copy of the shared pointer keeps the object alive
    // until then.
    auto o = std::make_shared<ChartCommandOptions>();
    CLI::App* chart = app.add_subcommand(
        "chart",
        "Draw a candlestick chart with the structure the exports find: fractal marks (kxian),\n"
        "strokes (bi), segments (duan), pivot zones (zg/zd), volume and optionally a MACD panel (macds).\n"
        "The format follows -o: .svg (static), .html (interactive, opens offline) or .png.");
    AddBarsOptions(*chart, o->structure.bars, BarsSource::kOneFile,
                   "CSV bars file (as for run); - for standard input");
    chart->add_option("-o,--out", o->out, "Chart file to write: NAME.svg, NAME.html or NAME.png")->required();
    chart->add_option("--last", o->last, "Show the newest N bars (0: all); the structure is found on all bars read\n"
                      "(--newest N reads only the newest bars)")
        ->capture_default_str();
    // The set of names is checked while parsing, so a misspelt level is refused before any bars
    // are read.
    chart->add_option("--zones", o->structure.level, "Pivot zones of strokes or of segments")
        ->check(CLI::IsMember({"stroke", "segment", "none"}))
        ->capture_default_str();
    chart->add_flag("--overlapping-zones-only", o->structure.overlapping_zones_only, kOverlappingZonesOnlyHelp);
    chart->add_option("--segments", o->structure.segments, "Segment pass: duan, or duan2 (ends moved to the price extremes)")
        ->check(CLI::IsMember({"duan", "duan2"}))
        ->capture_default_str();
    chart->add_flag("--macd", o->macd, "Add a MACD panel: 12/26/9 histogram and the macds area of each run");
    chart->add_option("--width", o->width, "Width in pixels (SVG, PNG)")->check(CLI::Range(320, 20000))->capture_default_str();
    // No default is shown from the field, because 0 only marks a height not given; the range
    // applies to typed values, so an explicit 0 is refused.
    chart->add_option("--height", o->height, "Height in pixels (SVG, PNG; default 700, 860 with --macd)")
        ->check(CLI::Range(240, 20000));
    chart->add_flag("--replay", o->replay,
                    "HTML: a day slider (and left/right keys) over the drawn bars: the structure as it was\n"
                    "shown on that day, later bars greyed, today's structure faint, records that changed\n"
                    "later circled (the chain is called on every prefix of the drawn bars; also #replay=BAR)");
    chart->add_flag("--western", o->western, "Green up bars and red down bars (default: red up, green down)");
    chart->add_option("--title", o->title, "Title text (default: security, period and the range shown)");
    chart->add_option("--levels", o->levels,
                      "One pane per level, resampled from the file's bars as levels does: 5min, 15min, 30min,\n"
                      "60min, daily, weekly, monthly (comma-separated, any order; the coarsest on top). HTML:\n"
                      "one time axis, a stroke under the pointer lights up the finer records inside it, and a\n"
                      "switch lays the coarser levels over the finest candles. --last counts the finest bars");
    chart->add_option("--sessions", o->sessions_path, "With --levels: the session table of the market (as for resample)");
    chart->add_flag("--drop-outside", o->drop_outside, "With --levels: leave out bars on no session");
    chart->add_flag("--complete-only", o->complete_only, "With --levels: minute levels without the bars whose span misses a bar");
    chart->footer(HelpFooter(
        "The title names the security as run does: --code, else the file's code column, else the file name.\n"
        "The axis labels are in the zone of --tz.",
        {{"tarvel chart --bars data/daily/SMP001.csv -o chart.svg --tz +08:00 --macd", ""},
         {"tarvel chart --bars data/daily/SMP001.csv -o chart.html --tz +08:00", "interactive, opens offline"},
         {"tarvel chart --bars long-minute.csv --period 1min --newest 40001 --last 480 -o minute.png",
          "the structure of the newest 40001 bars, the newest 480 drawn"},
         {"tarvel chart --bars data/minute/SMP001.csv --levels 5min,30min,daily --tz +08:00 -o levels.html",
          "one pane per level on one time axis"}},
        kExitChainRefused));
    // Runs after parsing, when all fields are set. The plain pointer to the subcommand stays valid
    // because the app owns it.
    chart->callback([o, chart] {
        // Counts the uses of the option and not its value, so ChartLevels also refuses a --period
        // that merely repeats the default.
        o->period_given = chart->count("--period") > 0;
        Chart(*o);
    });
}

}  // namespace tarvel::tool
