// tarvel structure: the price structure of one series as records, read
// back from the structure exports' outputs.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "chain.h"
#include "commands.h"
#include "errors.h"
#include "host_reason.h"
#include "options.h"
#include "output.h"
#include "series.h"
#include "structure_command.h"
#include "structure_output.h"

namespace tarvel::tool {

namespace {

// --tongji / --buy2-2: a constant, macd[:F:S:G] or a column of the bars file.
std::optional<std::vector<float>> ResolveStructureParam(const std::string& text, const std::string& option,
                                                        const BarSeries& bars) {
    // No value means that the option was not given, which leaves the matching part of the request
    // unset.
    if (text.empty()) return std::nullopt;
    // The option's name goes along so that an error can say which of the two options is wrong.
    const ParamSource source = ParseOptionSource(text, option);
    switch (source.kind) {
        // A constant is spread to one value per bar, the same shape as the other sources give: 1.5
        // over 200 bars is 200 times 1.5.
        case ParamSource::Kind::kConstant: return std::vector<float>(bars.size(), source.value);
        case ParamSource::Kind::kMacd:
            // The MACD settings come from the command line, not from the bars file, so their
            // InputError is turned into a usage error with the same text.
            try {
                return MacdSourceValues(source, Closes(bars.bars), option);
            } catch (const InputError& error) {
                throw UsageError(error.what());
            }
        case ParamSource::Kind::kColumn: {
            const int column = bars.FindColumn(source.name);
            // FindColumn gives a negative index for a name that is not there. The message names
            // the bars file, since the option may be right for another file.
            if (column < 0)
                throw UsageError(option + " '" + text + "': " + bars.source + " has no column '" + source.name + "'");
            return bars.NumericColumn(column);
        }
        // Source kinds that a chain's parameters may use, such as the index, have no meaning here
        // and are refused.
        default:
            throw UsageError(option + " '" + text + "': expected a number, macd[:F:S:G] or a column (col:NAME)");
    }
}

}  // namespace

// Puts a refusal into words for the user. The refusing export is looked up for the number of bars
// it can take, so that the reason can set it against the number given; a name that is not found
// counts as having no limit of its own.
std::string StructureRefusal(const StructureSeries& series, size_t bars) {
    const ExportEntry* entry = embed::FindExport(series.refused_export);
    return HostReason(series.refusal, Host::kTool, entry != nullptr ? entry->max_bars : kAnyBarCount, bars);
}

// Turns the options into a request, runs the exports and reads the records back from their
// outputs. The bars should have been read with StructureBarsOptions of the same options, because
// the columns named by --tongji and --buy2-2 are looked up in them here.
StructureRun RunStructure(const BarSeries& bars, const StructureCommandOptions& o) {
    StructureRun run;
    run.request.period = ParsePeriod(o.bars.period);
    run.request.code = SecurityCode(o.bars.code, bars, o.bars.path);
    run.request.level = ParseZoneLevel(o.level);
    // Any other text means duan; the check on the option lets only the two names through.
    run.request.use_duan2 = o.segments == "duan2";
    run.request.next_level = o.next_level;
    run.request.overlapping_zones_only = o.overlapping_zones_only;
    run.request.tongji_signal = ResolveStructureParam(o.tongji, "--tongji", bars);
    run.request.buy2_2_line = ResolveStructureParam(o.buy2_2, "--buy2-2", bars);
    run.series = ComputeStructure(bars.bars, run.request);
    // An empty export name means that none refused. With a refusal there is no complete output to
    // read records from, so it ends here.
    if (!run.series.refused_export.empty()) {
        std::fprintf(stderr, "tarvel: %s: %s: no structure to show\n", bars.source.c_str(),
                     StructureRefusal(run.series, bars.size()).c_str());
        // The reason has been printed already, so the exception carries the exit status alone.
        throw ExitStatus{kExitRefused};
    }
    run.records = BuildStructureRecords(bars.bars, run.series, run.request);
    return run;
}

// Called before the bars are read, because the reader has to be told which columns to keep as
// text. With --tongji col:sig and --buy2-2 1.5 the list holds sig only.
BarsReadOptions StructureBarsOptions(const StructureCommandOptions& o) {
    BarsReadOptions read;
    read.time_format = o.bars.time_format;
    read.sort = o.bars.sort;
    // The text of a column named by --tongji or --buy2-2 (a bad source is
    // reported where it is resolved).
    for (const std::string* text : {&o.tongji, &o.buy2_2}) {
        // An option that was not given names no column, and empty text is not worth parsing.
        if (text->empty()) continue;
        try {
            const ParamSource source = ParseParamSource(*text, "");
            if (source.kind == ParamSource::Kind::kColumn) read.text_columns.push_back(source.name);
        } catch (const std::exception&) {
        }
    }
    return read;
}

// Binds the options to the fields of o by reference, so o must outlive the parsing. The checks
// here are what RunStructure leans on when it compares the segment pass with a single name.
void AddStructureOptions(CLI::App& command, StructureCommandOptions& o) {
    AddBarsOptions(command, o.bars, BarsSource::kOneFile, "CSV bars file (as for run); - for standard input");
    command.add_option("--level", o.level,
                       "Turning points of the pivot zones, tongji and buy2_2: stroke ends or segment ends")
        ->check(CLI::IsMember({"stroke", "segment", "none"}))
        ->capture_default_str();
    command.add_option("--segments", o.segments, "Segment pass: duan, or duan2 (ends moved to the price extremes)")
        ->check(CLI::IsMember({"duan", "duan2"}))
        ->capture_default_str();
    command.add_flag("--next-level", o.next_level, "A second segment pass: segments of segments (level 2)");
    command.add_flag("--overlapping-zones-only", o.overlapping_zones_only, kOverlappingZonesOnlyHelp);
    command.add_option("--tongji", o.tongji,
                       "Run tongji with this signal (-1/0/1 per bar): a column (col:NAME) or a number");
    command.add_option("--buy2-2", o.buy2_2, "Run buy2_2 with this reference line: a column (col:NAME), macd or a number");
}

namespace {

// Reads one series and writes its records in one of three ways: a JSON document with the kinds
// asked for, one CSV table, or a folder with a CSV file per kind. Only the last takes out as a
// folder, which is why it cannot go to standard output.
void Structure(const StructureCommandOptions& o, const std::string& format, const std::string& only,
               const std::string& out) {
    const BarSeries bars = ReadBarsFile(o.bars, TimeZone::Parse(o.bars.tz), StructureBarsOptions(o));
    // Stops before the structure is computed. JSON and a single kind have one output each and can
    // do without -o.
    if (format == "csv" && only.empty() && out.empty())
        throw UsageError("structure --format csv writes one file per kind: give -o DIR, or --only KIND");
    const StructureRun run = RunStructure(bars, o);
    std::vector<StructureTable> tables = StructureTables(run.records);
    // With --only a single table should remain, and the front() below depends on it:
    // StructureTables has to give a table for every kind that --only accepts, even one without
    // records.
    if (!only.empty())
        tables.erase(std::remove_if(tables.begin(), tables.end(), [&](const StructureTable& t) { return t.kind != only; }),
                     tables.end());
    // The list is filtered by now, so --only narrows the JSON as well.
    if (format == "json") {
        WriteOutput(out, StructureJson(tables, bars.time_text));
    } else if (!only.empty()) {
        WriteOutput(out, StructureTableCsv(tables.front(), bars.time_text));
    } else {
        // A folder that exists already is no error for create_directories; the second test makes
        // sure that what stands there is a folder. Missing parents are made too.
        std::error_code error;
        std::filesystem::create_directories(out, error);
        if (error || !std::filesystem::is_directory(out))
            throw OutputError("cannot make the folder " + out + ": " + error.message());
        // The kind is the file's name: with -o structure, the kind zones goes to
        // structure/zones.csv.
        for (const StructureTable& table : tables)
            WriteOutput(out + "/" + table.kind + ".csv", StructureTableCsv(table, bars.time_text));
    }
}

}  // namespace

// Each value lives in a shared pointer that the callback copies, because the parser writes to them
// after this function has returned.
void AddStructureCommand(CLI::App& app) {
    auto o = std::make_shared<StructureCommandOptions>();
    auto format = std::make_shared<std::string>("json");
    auto only = std::make_shared<std::string>();
    auto out = std::make_shared<std::string>();
    CLI::App* command = app.add_subcommand(
        "structure",
        "The price structure of one series as records: fractals (kxian), strokes (bi), segments (duan),\n"
        "pivot zones (zg/zd), MACD area runs (macds/macdsnum) and the signal bars of tongji and buy2_2,\n"
        "each read back from the exports' per-bar outputs. JSON: one object with one list per kind;\n"
        "CSV: one file per kind in the folder -o DIR, or one kind with --only KIND.");
    AddStructureOptions(*command, *o);
    command->add_option("--format", *format, "Output format")->check(CLI::IsMember({"json", "csv"}))->capture_default_str();
    // The accepted names come from the shared list of kinds, so a kind added there is accepted
    // here without a change.
    std::vector<std::string> kinds(std::begin(kStructureKinds), std::end(kStructureKinds));
    command->add_option("--only", *only, "Only this kind of record")->check(CLI::IsMember(kinds));
    command->add_option("-o,--out", *out, "File to write (a folder for CSV without --only); default standard output");
    command->footer(HelpFooter(
        "",
        {{"tarvel structure --bars data/daily/SMP001.csv --tz +08:00 -o structure.json", ""},
         {"tarvel structure --bars data/daily/SMP001.csv --tz +08:00 --format csv --only zones", ""},
         {"tarvel structure --bars long.csv --newest 40001 --level segment --format csv -o structure/",
          "the newest 40001 bars (the most the structure engine holds), zones of segments, one CSV per kind"}},
        kExitChainRefused));
    command->callback([o, format, only, out] { Structure(*o, *format, *only, *out); });
}

}  // namespace tarvel::tool
