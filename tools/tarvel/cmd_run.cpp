// tarvel run: calls a chain of exports on one series with one library state
// and prints one row per bar.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "alerts.h"
#include "chain.h"
#include "commands.h"
#include "errors.h"
#include "options.h"
#include "output.h"
#include "series.h"

namespace tarvel::tool {
namespace {

// Runs a comma-separated chain of exports once over one bars file and writes a row per bar with
// one value per call. Run builds the plan, reads the bars, completes the plan with what only the
// bars can tell, and calls the chain on a single library state. The result is then formatted block
// by block as CSV or JSON, where plan.calls and the result's lists are matched by index. Refusals
// do not stop the output: they are reported after it and turned into the exit status.
struct RunOptions {
    std::string chain;
    std::string format = "csv";
    std::string out;
    std::string status_path;
    RecordOptions record;
};

// Rows are written this many at a time: a long series is never held as text whole.
constexpr size_t kRowsPerBlock = 1 << 14;

// One header, one row per bar: the time as written and each call's value;
// a refused call's cells are empty (null in JSON), since it gave no values.
void FormatCsvRows(const ChainPlan& plan, const BarSeries& bars, const ChainResult& result, size_t first, size_t end,
                   std::string& text) {
    // Only the first block starts at bar 0, so the header is written once. An empty series still
    // gets it, since its only block also starts at 0.
    if (first == 0) {
        text += "time";
        for (const ChainCall& call : plan.calls) text += "," + CsvField(call.label);
        text += "\n";
    }
    for (size_t k = first; k < end; ++k) {
        text += CsvField(std::string(bars.time_text[k]));
        for (size_t c = 0; c < plan.calls.size(); ++c) {
            text += ',';  // appended in place: no temporary per cell, no false -Wrestrict
            // For a refused call the comma stays and the value is left out, so later columns do
            // not shift; its results are not read at all.
            if (!result.refused(c)) text += FormatFloat(result.results[c][k]);
        }
        text += "\n";
    }
}

// The same columns in the same order as the CSV, one object per bar.
void FormatJsonRows(const ChainPlan& plan, const BarSeries& bars, const ChainResult& result, size_t first, size_t end,
                    std::string& text) {
    // The opening bracket belongs to the first block and the closing one to the last; a short
    // series gets both from the same call.
    if (first == 0) text += "[\n";
    for (size_t k = first; k < end; ++k) {
        text += "  {\"time\": " + JsonString(std::string(bars.time_text[k]));
        for (size_t c = 0; c < plan.calls.size(); ++c)
            text += ", " + JsonString(plan.calls[c].label) + ": " +
                    (result.refused(c) ? std::string("null") : JsonNumber(result.results[c][k]));
        // Compared with the whole series, not with end: the last row of a block still needs a
        // comma when another block follows. With 20000 bars, row 16383 ends block 0 and gets one;
        // row 19999 does not.
        text += k + 1 < bars.size() ? "},\n" : "}\n";
    }
    // True in the last block alone, as WriteRows asks for no more after it. With no bars the
    // output is an empty array.
    if (end == bars.size()) text += "]\n";
}

// Hands the rows to WriteOutputBlocks through a function that formats one block per call. The text
// lives outside that function because out is only a view of it and must still be valid after the
// function returns; it lasts until the next block is formatted.
void WriteRows(const std::string& path, bool json, const ChainPlan& plan, const BarSeries& bars,
               const ChainResult& result) {
    std::string text;
    WriteOutputBlocks(path, [&](size_t block, std::string_view& out) {
        // Both bounds are capped at the series' size. With 20000 bars, block 0 covers 0 to 16383
        // and block 1 covers 16384 to 19999, a shorter one.
        const size_t first = std::min(bars.size(), block * kRowsPerBlock);
        const size_t end = std::min(bars.size(), first + kRowsPerBlock);
        text.clear();
        (json ? FormatJsonRows : FormatCsvRows)(plan, bars, result, first, end, text);
        out = text;
        // True asks for another block. A series of exactly 16384 bars ends after block 0, without
        // an empty one behind it.
        return end < bars.size();
    });
}

// export,status,reason: one row per call.
std::string FormatStatuses(const ChainPlan& plan, const ChainResult& result) {
    // Every call has a row, refused or not. Labels and reasons go through CsvField, since a comma
    // inside one would otherwise split the cell.
    std::string text = "export,status,reason\n";
    for (size_t c = 0; c < plan.calls.size(); ++c)
        text += CsvField(plan.calls[c].label) + "," + std::to_string(result.statuses[c]) + "," +
                CsvField(result.reasons[c]) + "\n";
    return text;
}

// Checks and reading come first, so bad options or bars end the command before an export is called
// or output is written.
void Run(const RunOptions& options) {
    const BarsOptions& given = options.record.bars;
    const bool quiet = given.quiet;
    const TimeZone zone = TimeZone::Parse(given.tz);
    ChainPlan plan = BuildChainPlan(options.chain, options.record);
    if (!quiet) {
        for (const std::string& note : CallingOrderNotes(plan.calls)) std::fprintf(stderr, "tarvel: note: %s\n", note.c_str());
        for (const std::string& note : plan.notes) std::fprintf(stderr, "tarvel: note: %s\n", note.c_str());
    }

    const BarsReadOptions read = BarsOptionsFrom(options.record);
    const BarSeries bars = ReadBarsFile(given, zone, read);
    // The plan is complete only from here on: the code may come from the bars, and the volume
    // check needs to know what the file holds. Both must precede RunChain.
    plan.code = SecurityCode(given.code, bars, given.path);
    CheckVolumeNeeds(plan, bars);
    if (!quiet) {
        const std::string spacing = PeriodSpacingNote(bars, plan.period);
        if (!spacing.empty()) std::fprintf(stderr, "%s\n", spacing.c_str());
    }
    // Stays null without --index, and RunChain is given that null.
    std::unique_ptr<BarSeries> index;
    if (!options.record.index_path.empty())
        index = std::make_unique<BarSeries>(ReadBarsCsv(options.record.index_path, zone, read, quiet));
    ResolveDataFolder(plan);

    // One state for the whole chain, as the library's own instance is for a
    // host: every call sees what the calls before it left.
    InstallAlertPrinter();
    SetAlertContext(bars.source);
    auto state = embed::NewState();
    // The new state is given the zone's bias before the first call. It is not reset between calls,
    // or later exports would lose what earlier ones left.
    ResetState(*state, zone.Bias());
    const ChainResult result = RunChain(*state, plan, bars, index.get());
    // Written before refusals are looked at, so a chain with a refused call still delivers the
    // other calls' values and the status file.
    WriteRows(options.out, options.format == "json", plan, bars, result);
    if (!options.status_path.empty()) WriteOutput(options.status_path, FormatStatuses(plan, result));
    bool refused = false;
    for (size_t c = 0; c < plan.calls.size(); ++c) {
        // Each refused call gets its own line on standard error, in calling order; the loop does
        // not stop at the first.
        if (!result.refused(c)) continue;
        refused = true;
        std::fprintf(stderr, "tarvel: %s\n", RefusalLine(plan, result, c).c_str());
    }
    // Thrown last, when the output and all refusal lines are out. An exception carries the status
    // up through CLI11's callback, which has no return value.
    if (refused) throw ExitStatus{kExitRefused};
}

}  // namespace

void AddRunCommand(CLI::App& app) {
    // Owned jointly with the callback below, as parsing fills the options only after this function
    // has ended.
    auto options = std::make_shared<RunOptions>();
    CLI::App* run = app.add_subcommand(
        "run",
        "Call exports in order on one series, as a host would (one library state carried from call\n"
        "to call), and print one row per bar: the time and each export's value. A refused export\n"
        "gets empty cells, its reason on standard error and exit status 4.");
    run->add_option("exports", options->chain, "Exports, comma-separated, in calling order (e.g. kxian,bi,duan)")
        ->required();
    AddRecordOptions(*run, options->record, BarsSource::kOneFile,
                     "Bars file: a header with a time column and open, high, low, close (volume where an\n"
                     "export reads it), other columns allowed; see README 'Bars files'; - for standard input");
    run->add_option("--format", options->format, "Output format")->check(CLI::IsMember({"csv", "json"}))->capture_default_str();
    run->add_option("-o,--out", options->out,
                    "Write to this file (replaced whole; a link written through, a device or FIFO in place)\n"
                    "instead of standard output");
    run->add_option("--status", options->status_path,
                    "Write each call's status and refusal reason to this CSV file (export,status,reason)");
    run->footer(HelpFooter(kParamSyntaxHelp,
                           {{"tarvel run kxian,bi,duan,zg,zd --bars data/daily/SMP001.csv --tz +08:00",
                             "the structure chain; zg without --param1 takes one section from the first bar"},
                            {"tarvel run kxian --bars long.csv --newest 40001", "only the newest 40001 bars"},
                            {"tarvel run tickstrong1 --bars data/minute/SMP001.csv --index data/index-minute.csv "
                             "--period 1min --param2 1000 --param3 1400 --tz +08:00",
                             ""}},
                           kExitChainRefused));
    run->callback([options] { Run(*options); });
}

}  // namespace tarvel::tool
