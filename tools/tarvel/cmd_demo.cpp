// tarvel demo: the structure chain on the bundled sample data, a chart and
// a short summary.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "chain.h"
#include "chart_command.h"
#include "commands.h"
#include "errors.h"
#include "help_footer.h"
#include "output.h"

#ifndef TARVEL_DATA_DIR
// Used when the build defines no folder; being relative, it is looked up from the working
// directory.
#define TARVEL_DATA_DIR "data"
#endif

namespace tarvel::tool {
namespace {

// The bundled samples: share/tarvel/samples beside an installed tool, else
// the source tree's data/ the tool was built from.
std::string DefaultSamplesFolder() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const std::filesystem::path installed = exe.parent_path().parent_path() / "share" / "tarvel" / "samples";
        if (std::filesystem::is_directory(installed / "daily", error)) return installed.string();
    }
    return TARVEL_DATA_DIR;
}

struct DemoOptions {
    std::string data_dir = DefaultSamplesFolder();
    std::string code = "SMP001";
    std::string out = "tarvel-demo.svg";
    size_t last = 250;
};

void Demo(const DemoOptions& o) {
    const std::string path = o.data_dir + "/daily/" + o.code + ".csv";
    if (!std::filesystem::exists(path))
        throw UsageError("no sample " + path + " (use --samples DIR to name the folder of the bundled samples)");
    ChartOptions options;
    options.zone = TimeZone::Fixed(8 * 60);  // the samples are in exchange time, UTC+8
    options.zones = ZoneLevel::kStroke;
    options.last = o.last;
    options.height = 760;
    options.macd_panel = true;
    options.security = o.code;
    options.period_name = "daily";
    const BarSeries bars = ReadBarsCsv(path, options.zone);
    StructureRequest request;
    request.code = o.code;
    const ChartResult chart = ChartSeries(bars, request, options);
    WriteChart(o.out, bars, chart, options);

    const ChartModel& m = chart.model;
    int tops = 0;
    for (const FractalMark& f : m.fractals) tops += f.top;
    std::printf("tarvel demo: %s, %zu daily bars %s .. %s\n", o.code.c_str(), bars.size(), std::string(bars.time_text.front()).c_str(),
                std::string(bars.time_text.back()).c_str());
    std::printf("  samples    %s\n", o.data_dir.c_str());
    std::printf("  chain      kxian, bi, zg, zd (stroke-level zones), kxian, bi, duan, macds, macdsnum\n");
    std::printf("  fractals   %d (kxian)\n", m.fractal_count);
    std::printf("  strokes    %zu, from %d stroke ends (bi)\n", chart.records.strokes.size(), m.stroke_end_count);
    std::printf("  segments   %zu, from %d segment ends (duan)\n", chart.records.segments.size(), m.segment_end_count);
    std::printf("  zones      %zu stroke-level pivot zones (zg, zd)\n", chart.records.zones.size());
    std::printf("  chart      %s (newest %d bars, %d fractals shown, %d of them tops)\n", o.out.c_str(),
                m.last_bar - m.first_bar + 1, static_cast<int>(m.fractals.size()), tops);
    std::printf("Next: tarvel chart --bars YOUR.csv -o chart.html --macd   (tarvel chart --help)\n"
                "      tarvel structure --bars YOUR.csv            (the strokes, segments and zones as records)\n");
}

}  // namespace

void AddDemoCommand(CLI::App& app) {
    auto o = std::make_shared<DemoOptions>();
    CLI::App* demo = app.add_subcommand(
        "demo", "Run the structure chain on the bundled sample data, write its chart and print a summary.");
    demo->add_option("--samples", o->data_dir, "Folder of the bundled samples (with daily/CODE.csv)")->capture_default_str();
    demo->add_option("--code", o->code, "Which sample security (a file in DATA/daily)")->capture_default_str();
    demo->add_option("-o,--out", o->out, "Chart file to write: NAME.svg, NAME.html or NAME.png")
        ->capture_default_str()
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    demo->add_option("--last", o->last, "Show the newest N bars (0: all)")->capture_default_str();
    demo->footer(HelpFooter("", {{"tarvel demo -o demo.svg", ""},
                                  {"tarvel demo --code SMP004 -o demo.html", "another sample, as an interactive page"}},
                            kExitChainRefused));
    demo->callback([o] { Demo(*o); });
}

}  // namespace tarvel::tool
