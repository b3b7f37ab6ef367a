// tarvel run: calls a chain of exports on one series with one library state
// and prints one row per bar.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>

#include "alerts.h"
#include "chain.h"
#include "commands.h"
#include "errors.h"
#include "options.h"
#include "output.h"

namespace tarvel::tool {
namespace {

struct RunOptions {
    std::string chain;
    std::string bars_path;
    std::string format = "csv";
    std::string out;
    bool quiet = false;
    RecordOptions record;
};

std::string FormatCsv(const ChainPlan& plan, const BarSeries& bars, const ChainResult& result) {
    std::string text = "time";
    for (const ChainCall& call : plan.calls) text += "," + call.label;
    text += "\n";
    for (size_t k = 0; k < bars.size(); ++k) {
        text += CsvField(bars.time_text[k]);
        for (const auto& values : result.results) text += "," + FormatFloat(values[k]);
        text += "\n";
    }
    text += "# status:";
    for (size_t c = 0; c < plan.calls.size(); ++c)
        text += " " + plan.calls[c].label + "=" + std::to_string(result.statuses[c]);
    return text + "\n";
}

std::string FormatJson(const ChainPlan& plan, const BarSeries& bars, const ChainResult& result) {
    std::string text = "{\n  \"source\": " + JsonString(bars.source) + ",\n  \"code\": " + JsonString(plan.code) +
                       ",\n  \"period\": " + std::to_string(plan.period) + ",\n  \"exports\": [";
    for (size_t c = 0; c < plan.calls.size(); ++c) text += (c ? ", " : "") + JsonString(plan.calls[c].label);
    text += "],\n  \"statuses\": [";
    for (size_t c = 0; c < plan.calls.size(); ++c) text += (c ? ", " : "") + std::to_string(result.statuses[c]);
    text += "],\n  \"bars\": [\n";
    for (size_t k = 0; k < bars.size(); ++k) {
        text += "    {\"time\": " + std::to_string(bars.bars[k].Time) + ", \"text\": " + JsonString(bars.time_text[k]);
        for (size_t c = 0; c < plan.calls.size(); ++c)
            text += ", " + JsonString(plan.calls[c].label) + ": " + JsonNumber(result.results[c][k]);
        text += k + 1 < bars.size() ? "},\n" : "}\n";
    }
    return text + "  ]\n}\n";
}

void Run(const RunOptions& options) {
    const TimeZone zone = TimeZone::Parse(options.record.tz);
    ChainPlan plan = BuildChainPlan(options.chain, options.record);
    plan.code = options.record.code.empty() ? CodeFromPath(options.bars_path) : options.record.code;
    if (!options.quiet)
        for (const std::string& note : CallingOrderNotes(plan.calls)) std::fprintf(stderr, "tarvel: note: %s\n", note.c_str());

    const BarSeries bars = ReadBarsCsv(options.bars_path, zone);
    std::unique_ptr<BarSeries> index;
    if (!options.record.index_path.empty())
        index = std::make_unique<BarSeries>(ReadBarsCsv(options.record.index_path, zone));

    // One state for the whole chain, as the library's own instance is for a
    // host: every call sees what the calls before it left.
    InstallAlertPrinter();
    SetAlertContext(bars.source);
    auto state = std::make_unique<LibraryState>();
    ResetState(*state, zone.Bias());
    const ChainResult result = RunChain(*state, plan, bars, index.get());
    WriteOutput(options.out, options.format == "json" ? FormatJson(plan, bars, result) : FormatCsv(plan, bars, result));
}

}  // namespace

void AddRunCommand(CLI::App& app) {
    auto options = std::make_shared<RunOptions>();
    CLI::App* run = app.add_subcommand(
        "run",
        "Call exports in order on one series, as a host would (one library state carried from call\n"
        "to call), and print one row per bar: the time and each export's value, then the statuses.");
    run->add_option("exports", options->chain, "Exports, comma-separated, in calling order (e.g. kxian,bi,duan)")
        ->required();
    run->add_option("--bars", options->bars_path,
                    "CSV bars: a time column (date, datetime or epoch seconds), open, high, low, close,\n"
                    "volume, other columns allowed; - for standard input")
        ->required();
    AddRecordOptions(*run, options->record, true);
    run->add_option("--format", options->format, "Output format")->check(CLI::IsMember({"csv", "json"}))->capture_default_str();
    run->add_option("-o,--out", options->out, "Write to this file (all at once) instead of standard output");
    run->add_flag("-q,--quiet", options->quiet, "No notes about the calling order");
    run->callback([options] { Run(*options); });
}

}  // namespace tarvel::tool
