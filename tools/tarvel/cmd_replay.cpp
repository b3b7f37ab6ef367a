// tarvel replay: what the host showed on each day. Calls a chain on every
// prefix of a series, as a host does when each bar in turn is the newest,
// and prints the event log of the records it showed (or their summary).
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "alerts.h"
#include "chain.h"
#include "commands.h"
#include "errors.h"
#include "file_jobs.h"
#include "help_footer.h"
#include "options.h"
#include "output.h"
#include "replay_resumed.h"
#include "replay_chain.h"
#include "screen.h"
#include "series.h"
#include "table_output.h"

namespace tarvel::tool {
// The chain plan as the replay engine takes it: sources that depend on the
// prefix (constants, sections, MACD, earlier calls) stay sources; columns of
// the bars and of the index are read per bar, which no later bar changes.
ReplayChain ReplayChainFor(const ChainPlan& plan, const BarSeries& bars, const BarSeries* index,
                           std::optional<int32_t> bias) {
    ReplayChain chain;
    chain.param1_start = plan.param1_start;
    chain.period = plan.period;
    chain.code = plan.code;
    chain.series_flag = plan.series_flag;
    chain.data_folder = plan.data_folder;
    chain.zone_bias = bias;
    // Each call is translated on its own: the same --param option may bind to one export of the
    // chain and not to another, so the binding is looked up by the call's export name.
    for (const ChainCall& call : plan.calls) {
        ReplayCall rc;
        rc.entry = call.entry;
        rc.label = call.label;
        // Only calls that read the data folder take over the plan's reason for having none; the
        // other calls of the chain leave this field unset and are not touched by a missing folder.
        if (!plan.no_data_folder.empty() && ReadsDataFolder(call)) rc.refused_without_call = plan.no_data_folder;
        for (int p = 0; p < 4; ++p) {
            const ParamBinding* binding = BindingFor(plan.params[p], call.entry->name);
            // No binding for this export: the parameter keeps the default a new ReplayParam has.
            if (binding == nullptr) continue;
            const ParamSource& source = binding->source;
            // Parameters count from 0 here and from 1 on the command line, so p = 2 is reported as
            // --param3.
            const std::string option = "--param" + std::to_string(p + 1);
            ReplayParam& param = rc.param[p];
            if (source.kind == ParamSource::Kind::kColumn) {
                const int column = bars.FindColumn(source.name);
                if (column < 0)
                    throw UsageError(option + " '" + source.text + "': " + bars.source + " has no column '" +
                                     source.name + "'");
                param.kind = ReplayParam::Kind::kValues;
                param.values = bars.NumericColumn(column);
            } else if (source.kind == ParamSource::Kind::kIndex) {
                // The index pointer is null when --index was not given. That matters only once a
                // parameter asks for an index column, so the check stands here and not at the
                // start of the command.
                if (index == nullptr) throw UsageError(option + " '" + source.text + "': needs --index FILE");
                const int column = index->FindColumn(source.name);
                if (column < 0)
                    throw UsageError(option + " '" + source.text + "': " + index->source + " has no column '" +
                                     source.name + "'");
                param.kind = ReplayParam::Kind::kValues;
                // The index file has its own bars, so its values are matched to this security's
                // bars by time before use; taking them by position would pair values of different
                // days as soon as one file lacks a bar.
                param.values = AlignByTime(*index, index->NumericColumn(column), bars);
            } else {
                param.kind = ReplayParam::Kind::kSource;
                param.source = source;
                // Skips the negation below on purpose: the copied source carries its own negate
                // field, and param.values is empty for this kind.
                continue;
            }
            // A parameter of values has no source to carry the sign, so it is applied here once:
            // 3.5 becomes -3.5.
            if (source.negate)
                for (float& v : param.values) v = -v;
        }
        chain.calls.push_back(std::move(rc));
    }
    return chain;
}

// Builds what one file needs for itself. The options and the plan are copied, and only the copies
// get this file's path and code, so the shared ones stay unchanged while other files are read from
// them on other threads.
SecurityFile ReadSecurityFile(const ChainPlan& plan, const RecordOptions& record, const std::string& path,
                              const TimeZone& zone) {
    BarsOptions given = record.bars;
    given.path = path;
    SecurityFile file{ReadBarsFile(given, zone, BarsOptionsFrom(record)), plan};
    // Comes after the read because the code may be taken from the bars; the volume check below
    // needs the bars as well.
    file.plan.code = SecurityCode(given.code, file.bars, path);
    CheckVolumeNeeds(file.plan, file.bars);
    return file;
}

// Does the work that is needed once per command, whatever the number of files: notes, index, data
// folder, alert printer. It must run before the plan is copied for a file, since ResolveDataFolder
// works on the plan passed in. The result is null without --index; otherwise the caller owns the
// index and has to keep it until the last replay has ended, because the replays hold plain
// pointers to it.
std::unique_ptr<BarSeries> StartReplayedChain(ChainPlan& plan, const RecordOptions& record, const TimeZone& zone) {
    if (!record.bars.quiet)
        for (const std::string& note : CallingOrderNotes(plan.calls)) std::fprintf(stderr, "tarvel: note: %s\n", note.c_str());
    std::unique_ptr<BarSeries> index;
    if (!record.index_path.empty())
        index = std::make_unique<BarSeries>(ReadBarsCsv(record.index_path, zone, BarsOptionsFrom(record), record.bars.quiet));
    ResolveDataFolder(plan);
    InstallAlertPrinter();
    return index;
}

// Lists the files of a folder run. One --code for many securities is refused here, before any of
// them is read; an empty glob list stands for the default patterns.
std::vector<std::string> SecurityFiles(const RecordOptions& record, const std::vector<std::string>& globs) {
    if (!record.bars.code.empty())
        throw UsageError("--code names one security, and each file of " + record.bars.path +
                         " is its own: leave --code out (each file's code column or name is its code)");
    return ListBarsFiles(record.bars.path, record.index_path, globs.empty() ? kDefaultBarsPatterns : globs);
}

namespace {

// Filled by CLI11 while parsing and read by RunReplay afterwards. An empty from means the first
// bar, and jobs stays 0 when --jobs is not given.
struct ReplayOptions {
    std::string chain, from, format = "csv", out;
    bool summary = false, no_progress = false;
    size_t jobs = 0;
    std::vector<std::string> globs;
    RecordOptions record;
};


// --from: a bar's time as the file writes it (or the start of it, such as
// the date of an intraday bar), else a bar index; default the first bar.
size_t FirstBar(const std::string& from, const BarSeries& bars) {
    if (from.empty()) return 0;
    // rfind with position 0 is a test for a leading match, so "2019-03-01" finds "2019-03-01
    // 09:31", and the earliest such bar wins. Times are tried before indexes: "2019" means the
    // first bar of that year if there is one, not bar 2019.
    for (size_t k = 0; k < bars.size(); ++k)
        if (bars.time_text[k].rfind(from, 0) == 0) return k;
    size_t index = 0;
    auto [ptr, ec] = std::from_chars(from.data(), from.data() + from.size(), index);
    // The whole text has to be a number, so "12x" is refused although from_chars reads the 12. The
    // index must also name a bar: with 250 bars, 249 is the last one accepted.
    if (ec == std::errc() && ptr == from.data() + from.size() && index < bars.size()) return index;
    throw UsageError("--from '" + from + "': no bar of " + bars.source + " has this time, and it is no bar index 0.." +
                     std::to_string(bars.size() - 1) + " (give a time as the file writes it, e.g. " +
                     std::string(bars.time_text.front()) + ")");
}

// NaN stands for no value and becomes an empty cell; any other number goes through FormatFloat.
std::string Float(float value) { return std::isnan(value) ? std::string() : FormatFloat(value); }

// A bar's time as the file writes it; none (empty, null in JSON) for no bar.
TableCell Time(const BarSeries& bars, int bar) {
    // The sign is tested before the cast, so only 0 and above is compared with the size; an event
    // without such a bar can pass a negative number.
    if (bar < 0 || static_cast<size_t>(bar) >= bars.size()) return {"", false};
    return {std::string(bars.time_text[static_cast<size_t>(bar)]), true};
}

// The order here is the order of the cells in LogRows. Nothing but position ties the two together,
// so a column added, dropped or moved in one has to change in the other too.
const char* const kLogColumns[] = {"call",      "kind",       "bar",      "time",       "last_bar",
                                   "last_time", "value",      "price",    "shown_bar",  "shown_time",
                                   "ended_bar", "ended_time", "end",      "moved_to",   "reason"};
// Paired by position with the cells of SummaryRows in the same way.
const char* const kSummaryColumns[] = {"call",    "kind",          "shown",
                                       "stayed",  "changed",       "moved",
                                       "vanished", "changed_share", "median_bars_to_change",
                                       "moved_records", "median_bars_to_settle", "passes"};

// One row per event, in the log's order. The flag beside each cell's text is true for text and
// false for numbers, which decides how JSON writes it: an empty number is null there, an empty
// text stays a string. e.call is an index into log.labels.
std::vector<TableRow> LogRows(const ReplayLog& log, const BarSeries& bars) {
    std::vector<TableRow> rows;
    for (const ReplayEvent& e : log.events)
        rows.push_back({{log.labels[static_cast<size_t>(e.call)], true},
                        {e.kind, true},
                        {BarText(e.bar), false},
                        Time(bars, e.bar),
                        {BarText(e.last_bar), false},
                        Time(bars, e.last_bar),
                        {Float(e.value), false},
                        {Float(e.price), false},
                        {BarText(e.shown_bar), false},
                        Time(bars, e.shown_bar),
                        {BarText(e.ended_bar), false},
                        Time(bars, e.ended_bar),
                        {e.end, true},
                        {BarText(e.moved_to), false},
                        {e.reason, true}});
    return rows;
}

// The counts are plain integers, while the share and the medians go through NumberText. The flags
// have the same meaning as in LogRows.
std::vector<TableRow> SummaryRows(const ReplayLog& log) {
    std::vector<TableRow> rows;
    for (const ReplaySummaryRow& s : log.summary)
        rows.push_back({{log.labels[static_cast<size_t>(s.call)], true},
                        {s.kind, true},
                        {std::to_string(s.shown), false},
                        {std::to_string(s.stayed), false},
                        {std::to_string(s.changed), false},
                        {std::to_string(s.moved), false},
                        {std::to_string(s.vanished), false},
                        {NumberText(s.changed_share), false},
                        {NumberText(s.median_bars_to_change), false},
                        {std::to_string(s.moved_records), false},
                        {NumberText(s.median_bars_to_settle), false},
                        {std::to_string(s.passes), false}});
    return rows;
}

// The array is taken by reference so that its length is deduced; passed as a pointer, the length
// would be lost. A name added to either list is therefore picked up without a count to adjust.
template <size_t N>
std::vector<std::string> Header(const char* const (&columns)[N]) {
    return std::vector<std::string>(columns, columns + N);
}

// The outcome of one file. A non-empty error means that the other fields are not to be used. A
// single file is printed from rows, a folder's files from text.
struct FileReplay {
    std::string code;
    std::vector<TableRow> rows;
    std::string error;  // bad input: the whole message
    // A folder's file: its rows as they go into the output, each led by the
    // code (the rows themselves are dropped: a market's rows as cells would
    // not fit in memory).
    std::string text;
};

// Reads and replays one file. An InputError is turned into a message in the result, so a bad file
// does not end the other jobs of a folder run; the caller decides what follows from it. Exceptions
// outside InputError pass through.
FileReplay ReplayFile(const ChainPlan& plan, const std::string& path, const TimeZone& zone, const BarSeries* index,
                      const ReplayOptions& o) {
    FileReplay out;
    try {
        const SecurityFile file = ReadSecurityFile(plan, o.record, path, zone);
        const BarSeries& bars = file.bars;
        out.code = file.plan.code;
        // The chain is built from file.plan, the copy with this security's code, not from the
        // shared plan. --from is looked up in this file's own times, so one date may be bar 10
        // here and bar 250 in another file.
        const ReplayLog log =
            ReplayResumed(ReplayChainFor(file.plan, bars, index, zone.Bias()), bars.bars, FirstBar(o.from, bars));
        out.rows = o.summary ? SummaryRows(log) : LogRows(log, bars);
    } catch (const InputError& error) {
        out.error = error.what();
    }
    return out;
}

// Sets up the zone, plan and index once, then replays either one input or each file of a folder.
// Both ways go through ReplayFile and differ in when rows become text and in the leading code
// column.
void RunReplay(const ReplayOptions& o) {
    const TimeZone zone = TimeZone::Parse(o.record.bars.tz);
    ChainPlan plan = BuildChainPlan(o.chain, o.record);
    const std::unique_ptr<BarSeries> index = StartReplayedChain(plan, o.record, zone);
    const std::vector<std::string> header = o.summary ? Header(kSummaryColumns) : Header(kLogColumns);

    std::error_code ec;
    // "-" is tested first, so standard input is never looked up as a folder. With an error_code,
    // is_directory returns false for a path that does not exist instead of throwing, and the
    // one-file reader then deals with that path.
    if (o.record.bars.path == "-" || !std::filesystem::is_directory(o.record.bars.path, ec)) {
        SetAlertContext(o.record.bars.path);
        const FileReplay one = ReplayFile(plan, o.record.bars.path, zone, index.get(), o);
        // The message caught in ReplayFile is thrown again: with one input there is nothing else
        // to finish. This happens before WriteOutput, so an input error leaves the output file
        // alone.
        if (!one.error.empty()) throw InputError(one.error);
        WriteOutput(o.out, o.format == "json" ? TableJson(header, one.rows) : TableCsv(header, one.rows));
        return;
    }

    // A folder: one security per file, each replayed on a thread of its own
    // state; the rows come out in the order of the files, each with its code.
    const std::vector<std::string> files = SecurityFiles(o.record, o.globs);
    std::vector<std::string> with_code = {"code"};
    with_code.insert(with_code.end(), header.begin(), header.end());
    const bool json = o.format == "json";
    // Sized in full before the jobs start. Job k writes only done[k], so the threads need no lock,
    // and the references they hold stay valid because the vector does not grow.
    std::vector<FileReplay> done(files.size());
    // The progress line needs a terminal on standard error, so a log file or a pipe does not get
    // it.
    RunFileJobs(files.size(), o.jobs, !o.no_progress && ::isatty(STDERR_FILENO) == 1, "replayed", [&](size_t k) {
        // A file that does not look like a bars file gets its reason as an error and is not
        // replayed.
        const std::string why = WhyNotABarsFile(files[k]);
        if (!why.empty()) {
            done[k].error = files[k] + ": " + why + ", not a bars file";
            return;
        }
        FileReplay& f = done[k];
        f = ReplayFile(plan, files[k], zone, index.get(), o);
        const TableCell code{f.code, true};
        if (json)
            AppendTableJsonObjects(with_code, f.rows, &code, f.text);
        else
            AppendTableCsvRows(f.rows, &code, f.text);
        // The rows are in f.text by now; dropping the cells here leaves a finished file holding
        // only its text while the others run.
        f.rows = {};
    });
    // Runs after the last job and before any output, so a run stopped for bad files has written no
    // partial table.
    StopOnFileErrors(done);
    // Pointers, not copies, since the texts of a whole market are large; done has to stay
    // unchanged until WriteTableParts returns. Walking done gives the order of the files,
    // whichever thread ended first.
    std::vector<const std::string*> parts;
    for (const FileReplay& f : done) parts.push_back(&f.text);
    WriteTableParts(o.out, json, with_code, parts);
}

}  // namespace

void AddReplayCommand(CLI::App& app) {
    // CLI11 binds the options by reference and fills them after this function has returned. The
    // callback's copy of the shared pointer keeps them alive until then.
    auto options = std::make_shared<ReplayOptions>();
    CLI::App* replay = app.add_subcommand(
        "replay",
        "What the host showed on each day: call a chain on bars 0..t for every t from --from to the\n"
        "newest bar, each time on a fresh library state, and print the event log: one row per\n"
        "record (fractal, stroke end, segment end, zone edge, MACD run, signal) from the call that\n"
        "first showed it to the one that changed, moved or dropped it; a screen's verdict on each\n"
        "bar as the newest; the calls refused. --summary prints how often and how late each kind changed.");
    replay->add_option("exports", options->chain, "Exports, comma-separated, in calling order (e.g. kxian,bi)")
        ->required();
    replay->add_option("--from", options->from,
                       "The first newest bar: a bar time as the file writes it (or its start, e.g. a date),\n"
                       "else a bar index from 0 (default: the first bar)");
    AddRecordOptions(*replay, options->record, BarsSource::kOneFile,
                     "Bars file (see README 'Bars files'), - for standard input, or a folder of them\n"
                     "(one security per file, replayed in parallel; rows get a code column)");
    // The check lets RunReplay compare with "json" only: whatever else gets through is csv.
    replay->add_option("--format", options->format, "Output format")->check(CLI::IsMember({"csv", "json"}))->capture_default_str();
    replay->add_option("-o,--out", options->out,
                       "Write to this file (replaced whole; a link written through, a device or FIFO in place)\n"
                       "instead of standard output");
    replay->add_flag("--summary", options->summary,
                     "Per call and record kind: rows shown, stayed, changed, moved, vanished, the share that\n"
                     "changed, the median bars until a change, and until a moving end settled");
    replay->add_option("--glob", options->globs, "Folder: file names to replay (shell wildcards, any case; default *.csv *.txt)");
    replay->add_option("--jobs", options->jobs, "Folder: threads (default: all cores)");
    replay->add_flag("--no-progress", options->no_progress, "Folder: no progress line on a terminal");
    replay->footer(HelpFooter("A refused call is a row of the log (refused), not an exit status.",
                              {{"tarvel replay kxian,bi --bars data/daily/SMP001.csv --tz +08:00 --from 2019-03-01",
                                "when each fractal and stroke end was first shown, and when it moved or vanished"},
                               {"tarvel replay kxian,bi,duan --bars data/daily --summary --tz +08:00",
                                "how often and how late each kind of record changed, security by security"}},
                              kExitDone));
    replay->callback([options] { RunReplay(*options); });
}

}  // namespace tarvel::tool
