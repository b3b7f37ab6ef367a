// tarvel study: how a signal did afterwards, entered where it was first
// shown and, beside it, where a chart drawn today puts it. Replays a chain
// over every security of a folder and writes the aggregates (and, with -o,
// every occurrence).
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>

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
#include "report_folder.h"
#include "screen.h"
#include "study.h"
#include "study_report.h"
#include "table_output.h"

namespace tarvel::tool {
namespace {

// The options as typed. An empty from or to leaves that end of the dates open, an empty out means
// no table of occurrences, and an empty report decides how RunStudy handles memory.
struct StudyOptions {
    std::string chain, event, horizons = "1,5,10,20", from, to, out, aggregates, format = "csv", report;
    bool no_progress = false;
    // 0 leaves the number of threads to RunFileJobs.
    size_t jobs = 0;
    std::vector<std::string> globs;
    RecordOptions record;
};

// Gives the horizons in strictly rising order, never empty. Others rely on that order: the last
// one is taken as the longest, for the column names and for the length of the return paths.
std::vector<int> ParseHorizons(const std::string& text) {
    std::vector<int> horizons;
    const char* p = text.data();
    const char* end = text.data() + text.size();
    // The test is <=, not <, so that an empty text or a comma at the end gets one more round and
    // fails there for want of a number. In "1,5" the second number ends at end, p moves one past
    // it and the loop stops; in "5," p lands on end itself and the text is refused.
    while (p <= end) {
        int h = 0;
        auto [next, ec] = std::from_chars(p, end, h);
        // Besides bad numbers this refuses anything but a comma after a number, and a horizon that
        // does not exceed the one before it, so 5,5 and 10,5 both fail.
        if (ec != std::errc() || h < 1 || h > 100000 || (next != end && *next != ',') ||
            (!horizons.empty() && h <= horizons.back()))
            throw UsageError("--horizons '" + text +
                             "': give bar counts from 1 to 100000, ascending, comma-separated (e.g. 1,5,10,20)");
        horizons.push_back(h);
        // Steps over the comma, or past the end after the last number.
        p = next + 1;
    }
    return horizons;
}

// --from/--to: a local date YYYY-MM-DD, as days from 1970-01-01.
int64_t ParseDay(const std::string& text, const char* option) {
    int year = 0, month = 0, day = 0;
    // Catches a character after the day: sscanf then returns 4 instead of 3.
    char tail = 0;
    // sscanf alone would take shorter fields, so the length and the places of the dashes fix the
    // form: 2020-1-31 has nine characters and is refused. The month is checked before DaysInMonth
    // uses it, and that call rules out days such as 2021-02-29.
    if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &tail) != 3 ||
        text[4] != '-' || text[7] != '-' || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        throw UsageError(std::string(option) + " '" + text + "': give a date as YYYY-MM-DD (e.g. 2020-01-31)");
    // 1970-01-01 gives 0 and 1970-01-02 gives 1; earlier dates are negative.
    return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
}

// The signal: --event LABEL[:top|:bottom] names a call's point records;
// without it the last export of the chain must be a screen.
StudySignal SignalOf(const ChainPlan& plan, const std::string& event) {
    StudySignal signal;
    if (event.empty()) {
        // Needs a plan with at least one call.
        const ChainCall& last = plan.calls.back();
        if (!IsScreenExport(*last.entry))
            throw UsageError("the last export, " + last.label +
                             ", is no screen: name the records to study with --event (e.g. --event " + last.label +
                             ":bottom), or end the chain with a screen");
        // Calls are named by their place in plan.calls, counted from 0. For a screen it is the
        // last one.
        signal.call = static_cast<int>(plan.calls.size()) - 1;
        signal.screen = true;
        return signal;
    }
    // Without a colon, find gives npos and substr takes the whole text as the label.
    const size_t colon = event.find(':');
    const std::string label = event.substr(0, colon);
    const std::string side = colon == std::string::npos ? "" : event.substr(colon + 1);
    // At most one of side and zone is set here; whether it suits the records of the call is
    // checked further down. "kxian:" has a colon but an empty side, so it reaches the last branch
    // and is refused, while plain "kxian" passes with neither set.
    if (side == "top")
        signal.side = StudySignal::Side::kTop;
    else if (side == "bottom")
        signal.side = StudySignal::Side::kBottom;
    else if (side == "enter")
        signal.zone = StudySignal::Zone::kEnter;
    else if (side == "leave")
        signal.zone = StudySignal::Zone::kLeave;
    else if (colon != std::string::npos)
        throw UsageError("--event '" + event + "': the side after ':' is top or bottom (enter or leave for a zone)");
    // -1 marks a label that is not found. The loop runs to the end, so if two calls had the same
    // label the later one would be taken.
    signal.call = -1;
    for (size_t k = 0; k < plan.calls.size(); ++k)
        if (plan.calls[k].label == label) signal.call = static_cast<int>(k);
    if (signal.call < 0) {
        std::string labels;
        // The message lists the labels that would have worked.
        for (const ChainCall& call : plan.calls) labels += (labels.empty() ? "" : ", ") + call.label;
        throw UsageError("--event '" + event + "': the chain has no call " + label + " (its calls: " + labels + ")");
    }
    const ExportEntry& entry = *plan.calls[static_cast<size_t>(signal.call)].entry;
    // The kind of record decides the rest: zone edges need a pair of calls, other kinds need their
    // records to sit at one bar.
    const std::string kind = ReplayRecordKind(entry);
    // A screen is studied by its passes, which is the branch without --event above.
    if (IsScreenExport(entry))
        throw UsageError("--event '" + event + "': " + label + " is a screen; leave --event out and end the chain with it");
    if (kind == "zone_edge") {
        // A zone has both edges: zg draws the upper, the zd right after it the lower.
        const size_t k = static_cast<size_t>(signal.call);
        const bool upper = std::string_view(entry.name) == "zg";
        // For zd as the first call k - 1 wraps round to a huge number. The test below has to look
        // at k == 0 before it uses other as an index, so the order of its conditions matters.
        const size_t other = upper ? k + 1 : k - 1;
        if ((upper && k + 1 >= plan.calls.size()) || (!upper && k == 0) ||
            std::string_view(plan.calls[other].entry->name) != (upper ? "zd" : "zg"))
            throw UsageError("--event '" + event + "': a zone needs both edges: follow " +
                             (upper ? label + " with zd" : "put zg right before " + label) + " in the chain (e.g. kxian,bi,zg,zd)");
        // Also reached by zg:top and zg:bottom, since a zone is studied by the close crossing it
        // and not by a side.
        if (signal.zone == StudySignal::Zone::kNone)
            throw UsageError("--event '" + event + "': say which crossing of the zone: " + label + ":enter or " + label +
                             ":leave");
        // Either edge may be named and the result is the same. In kxian,bi,zg,zd, zg:enter has k =
        // 2 and zd:enter has k = 3; both give call 2 for the upper edge and lower_call 3.
        signal.call = static_cast<int>(upper ? k : other);
        signal.lower_call = static_cast<int>(upper ? other : k);
        return signal;
    }
    // From here on the records are points, which a close cannot enter or leave.
    if (signal.zone != StudySignal::Zone::kNone)
        throw UsageError("--event '" + event + "': enter and leave are crossings of a pivot zone: name zg or zd (e.g. "
                         "kxian,bi,zg,zd --event zg:enter)");
    // A list of what is accepted, so a new kind of record is refused until it is added here.
    if (kind != "fractal" && kind != "stroke_end" && kind != "segment_end" && kind != "signal")
        throw UsageError("--event '" + event + "': " + label + " gives " + kind +
                         " records, not records at one bar; study fractals (kxian), stroke ends (bi), segment "
                         "ends (duan), signal bars (buy2_2, tongji) or zone crossings (zg:enter, zg:leave)");
    // With no side given the signal keeps its default side, and no zone is set.
    return signal;
}

// A negative bar means that there is none, such as the end of a record that has not ended; its
// time is an empty cell. The true marks the cell as text, as in the other text cells of the rows.
TableCell TimeOf(const TextColumn& times, int bar) {
    return {bar < 0 ? std::string() : std::string(times[static_cast<size_t>(bar)]), true};
}

// Adds one cell per horizon, then the largest rise and fall. OccurrencesHeader names the columns
// in this same order, so the two must change together.
void AddWindowCells(TableRow& row, const ForwardWindow& w) {
    for (double r : w.returns) row.push_back({NumberText(r)});
    row.push_back({NumberText(w.max_rise)});
    row.push_back({NumberText(w.max_fall)});
}

// The result of one file. A worker fills it alone, and RunStudy reads it after all the workers are
// done.
struct FileStudy {
    // With --report, the study and its occurrences as cells, for the page;
    // without, both are dropped once taken into the aggregates: a market's
    // windows and cells would not fit in memory.
    SecurityStudy study;
    std::vector<TableRow> rows;  // its occurrences, as the cells of the table
    std::string text;            // without --report, with -o: its occurrences as they go into the output
    PathSample shown_paths, hindsight_paths;  // with --report: the returns after each entry
    // Empty when the file was studied; otherwise the other fields are not to be used.
    std::string error;  // bad input: the whole message
};

// Reads one file, replays the chain over it, finds the signal's occurrences and turns each into a
// row of cells. It runs on several threads at once and changes nothing but its own result; the
// plan, the index and the options are shared and only read.
FileStudy StudyFile(const ChainPlan& plan, const StudySignal& signal, const std::string& path, const TimeZone& zone,
                    const BarSeries* index, const StudyOptions& o, const std::vector<int>& horizons, int64_t from_day,
                    int64_t to_day) {
    FileStudy out;
    try {
        // The file comes with a plan of its own, made from the shared one. The replay and the
        // security code below use that one, so nothing of one security reaches another.
        const SecurityFile file = ReadSecurityFile(plan, o.record, path, zone);
        const BarSeries& bars = file.bars;
        const ChainPlan& own = file.plan;
        // Caught below in this function, so an empty file is reported in the same way as an
        // unreadable one.
        if (bars.size() == 0) throw InputError(bars.source + ": no bars");
        // The log holds what the chain showed as the bars came in; the entry as first shown and
        // the entry with hindsight are both drawn from it.
        const ReplayLog log = ReplayResumed(ReplayChainFor(own, bars, index, zone.Bias()), bars.bars, 0);
        const StudySeries series = StudySeriesOf(own.code, bars.bars, zone);
        // The occurrences come back limited to those first shown from from_day to to_day.
        out.study = StudySecurity(log, signal, series, horizons, from_day, to_day);
        for (const StudyOccurrence& occ : out.study.occurrences) {
            // The cells follow OccurrencesHeader: 11 fixed ones, then the two windows. With the
            // default four horizons each window adds 6, which makes 23 columns.
            TableRow row = {{own.code, true},
                            {occ.kind, true},
                            {FormatFloat(occ.value)},
                            {BarText(occ.record_bar)},
                            TimeOf(bars.time_text, occ.record_bar),
                            {BarText(occ.shown_bar)},
                            TimeOf(bars.time_text, occ.shown_bar),
                            {BarText(occ.ended_bar)},
                            TimeOf(bars.time_text, occ.ended_bar),
                            {occ.end, true},
                            {occ.withdrawn() ? "1" : "0"}};
            // As shown comes first and hindsight second, the order of the two sets in the header.
            AddWindowCells(row, occ.shown);
            AddWindowCells(row, occ.hindsight);
            out.rows.push_back(std::move(row));
            // The return paths feed the report's charts only; without a report they would just use
            // memory.
            if (o.report.empty()) continue;
            // An occurrence counts only towards the entries it really has: one not seen as shown
            // has no path from its showing, and a withdrawn one has none with hindsight. The two
            // samples can therefore differ in size.
            if (occ.seen_as_shown()) out.shown_paths.Add(ReturnPath(series, occ.shown, horizons.back()));
            if (!occ.withdrawn()) out.hindsight_paths.Add(ReturnPath(series, occ.hindsight, horizons.back()));
        }
    } catch (const InputError& error) {
        // Only bad input is kept as text, for the files to be reported together later. Any other
        // exception leaves the function.
        out.error = error.what();
    }
    return out;
}

// Names the columns in the order in which StudyFile fills them. Horizons 1,5 give shown_r1,
// shown_r5, shown_max_rise_5 and shown_max_fall_5, then the same four for hindsight.
std::vector<std::string> OccurrencesHeader(const std::vector<int>& horizons) {
    std::vector<std::string> header = {"code",       "kind",      "value",    "bar",        "time", "shown_bar",
                                       "shown_time", "ended_bar", "ended_time", "end",      "withdrawn"};
    // The largest rise and fall are labelled with the longest horizon, the last in the list.
    const std::string longest = std::to_string(horizons.back());
    for (const std::string set : {"shown", "hindsight"}) {
        for (int h : horizons) header.push_back(set + "_r" + std::to_string(h));
        header.push_back(set + "_max_rise_" + longest);
        header.push_back(set + "_max_fall_" + longest);
    }
    return header;
}

// 17 names, matched by position with the cells of AggregateRows; a column added to one must be
// added to the other at the same place.
const std::vector<std::string> kAggregatesHeader = {
    "set",    "measure", "year",  "occurrences", "securities", "hit_rate",    "mean",      "median", "q1",
    "q3",     "stdev",   "diff_mean", "t_welch", "overlapping", "past_data", "gap",       "no_price"};

// Two values are markers: year 0 is the row over all years and is written as "all", and a negative
// overlapping means that no count applies, which gives an empty cell and not a 0.
std::vector<TableRow> AggregateRows(const std::vector<StudyAggregate>& rows) {
    std::vector<TableRow> table;
    for (const StudyAggregate& a : rows)
        table.push_back({{a.set, true},
                         {a.measure, true},
                         {a.year == 0 ? "all" : std::to_string(a.year), true},
                         {std::to_string(a.stats.count)},
                         {std::to_string(a.securities)},
                         {NumberText(a.stats.hit_rate)},
                         {NumberText(a.stats.mean)},
                         {NumberText(a.stats.median)},
                         {NumberText(a.stats.q1)},
                         {NumberText(a.stats.q3)},
                         {NumberText(a.stats.stdev)},
                         {NumberText(a.diff_mean)},
                         {NumberText(a.t_welch)},
                         {a.overlapping < 0 ? "" : std::to_string(a.overlapping)},
                         {std::to_string(a.past_data)},
                         {std::to_string(a.gap)},
                         {std::to_string(a.no_price)}});
    return table;
}

// The settings that decide the study, for the report to say how to run it again.
std::string StudyCommandLine(const StudyOptions& o) {
    std::error_code ec;
    const std::filesystem::path bars = std::filesystem::absolute(o.record.bars.path, ec);
    std::string line = "tarvel study " + ShellWord(o.chain) + " --bars " + ShellWord(ec ? o.record.bars.path : bars.string());
    // Leaves out an option without a value. A value that starts with a dash is joined with an
    // equals sign, since the parser could take it for another option: a zone of -05:00 is written
    // --tz=-05:00.
    const auto add = [&](const std::string& option, const std::string& value) {
        if (!value.empty()) line += " " + option + (value[0] == '-' ? "=" + ShellWord(value) : " " + ShellWord(value));
    };
    add("--event", o.event);
    add("--horizons", o.horizons);
    add("--from", o.from);
    add("--to", o.to);
    add("--tz", o.record.bars.tz);
    add("--period", o.record.bars.period);
    add("--time-format", o.record.bars.time_format);
    // A parameter can have several values, one for each call it addresses, and each is written as
    // an option of its own.
    for (int p = 0; p < 4; ++p)
        for (const std::string& value : o.record.param[p]) add("--param" + std::to_string(p + 1), value);
    if (!o.record.index_path.empty()) add("--index", o.record.index_path);
    for (const std::string& glob : o.globs) add("--glob", glob);
    return line;
}

// Works in one of two ways. Without --report each file's study is folded into the shared
// aggregates and dropped as soon as it is done, so memory does not grow with every window of a
// market. With --report all studies are kept, because the pages need them, and the aggregates are
// computed at the end.
void RunStudy(const StudyOptions& o) {
    const TimeZone zone = TimeZone::Parse(o.record.bars.tz);
    const std::vector<int> horizons = ParseHorizons(o.horizons);
    // An open end becomes the smallest or largest day, so the range test needs no special case.
    const int64_t from_day = o.from.empty() ? INT64_MIN : ParseDay(o.from, "--from");
    const int64_t to_day = o.to.empty() ? INT64_MAX : ParseDay(o.to, "--to");
    if (from_day > to_day) throw UsageError("--from " + o.from + " is after --to " + o.to + ": swap them");
    // Two tables into one file would make neither readable.
    const auto standard_output = [](const std::string& path) { return path.empty() || path == "-"; };
    // No -o means that no occurrences are written, so nothing can clash. An empty aggregates path
    // means standard output, which is why -o - on its own is refused: both tables would go there.
    if (!o.out.empty() && (o.out == o.aggregates || (standard_output(o.out) && standard_output(o.aggregates))))
        throw UsageError("-o " + o.out + " and the aggregates would go to the same place: give --aggregates another FILE");
    ChainPlan plan = BuildChainPlan(o.chain, o.record);
    // Checked before any file is read, so a mistake in --event shows at once.
    const StudySignal signal = SignalOf(plan, o.event);
    // A report folder that cannot be replaced is told before the study runs.
    if (!o.report.empty()) {
        if (!StudyReportAvailable())
            throw UsageError("--report: this build has no browser chart libraries (npm was missing or offline when it "
                             "was configured): install npm and configure the build again");
        CheckReportTarget(o.report);
    }
    // Comes before the threads start, because it is given the plan itself; from then on the plan
    // is only read. The index belongs to this function and the workers borrow it.
    const std::unique_ptr<BarSeries> index = StartReplayedChain(plan, o.record, zone);

    std::vector<std::string> files;
    std::error_code ec;
    // "-" is standard input even if a folder of that name exists. A path that cannot be examined
    // counts as a single file, and the reader then reports what is wrong with it.
    const bool folder = o.record.bars.path != "-" && std::filesystem::is_directory(o.record.bars.path, ec);
    if (folder) {
        files = SecurityFiles(o.record, o.globs);
    } else {
        SetAlertContext(o.record.bars.path);
        files = {o.record.bars.path};
    }

    // One security per file, each replayed on a thread of its own state.
    const bool json = o.format == "json";
    const std::vector<std::string> occurrence_header = OccurrencesHeader(horizons);
    // Sized in full before the threads start. Each worker writes to its own element, so this needs
    // no lock, but the vector must not be resized while they run.
    std::vector<FileStudy> done(files.size());
    StudyAggregation aggregation = StartAggregation(horizons);
    // Guards aggregation, the one thing that the workers change in common.
    std::mutex aggregation_lock;
    RunFileJobs(files.size(), o.jobs, folder && !o.no_progress && ::isatty(STDERR_FILENO) == 1, "studied", [&](size_t k) {
        // Tested for the entries of a folder only; a single path may be standard input or a FIFO.
        const std::string why = folder ? WhyNotABarsFile(files[k]) : std::string();
        if (!why.empty()) {
            done[k].error = files[k] + ": " + why + ", not a bars file";
            return;
        }
        FileStudy& f = done[k];
        f = StudyFile(plan, signal, files[k], zone, index.get(), o, horizons, from_day, to_day);
        // With a report the study and its rows stay for the pages. After an error there is nothing
        // to add.
        if (!o.report.empty() || !f.error.empty()) return;
        // Built outside the lock, so that a worker holds up the others for the merge alone.
        StudyAggregation own = StartAggregation(horizons);
        AddToAggregation(own, f.study);
        {
            const std::lock_guard<std::mutex> hold(aggregation_lock);
            MergeAggregation(aggregation, own);
        }
        // The study is in the aggregates by now and is let go, as are the cells once they have
        // been turned into text below.
        f.study = {};
        // Turned into text here, on the worker's thread; the parts are put together later in the
        // order of the files, whichever finished first.
        if (!o.out.empty()) {
            if (json)
                AppendTableJsonObjects(occurrence_header, f.rows, nullptr, f.text);
            else
                AppendTableCsvRows(f.rows, nullptr, f.text);
        }
        f.rows = {};
    });
    // Comes before anything is written, so files with errors are dealt with while earlier outputs
    // still stand.
    StopOnFileErrors(done);

    const auto table = [&](const std::vector<std::string>& header, const std::vector<TableRow>& rows) {
        return json ? TableJson(header, rows) : TableCsv(header, rows);
    };
    // The way without a report: what is needed is already in the aggregates and in each file's
    // text.
    if (o.report.empty()) {
        // The occurrences file by file: the header, each file's rows in the
        // order of the files, the end.
        if (!o.out.empty()) {
            // Pointers, so that the text of a whole market is not copied to be joined.
            std::vector<const std::string*> parts;
            for (const FileStudy& f : done) parts.push_back(&f.text);
            WriteTableParts(o.out, json, occurrence_header, parts);
        }
        WriteOutput(o.aggregates, table(kAggregatesHeader, AggregateRows(FinishAggregation(aggregation))));
        return;
    }
    // The way with a report: one thread goes through the files in their order, so the pages do not
    // depend on which worker finished first.
    std::vector<SecurityStudy> studies;
    StudyReportData report;
    report.occurrence_header = occurrence_header;
    report.aggregate_header = kAggregatesHeader;
    for (size_t k = 0; k < done.size(); ++k) {
        FileStudy& f = done[k];
        // A security without occurrences gets no entry in the report's list, but its study still
        // goes to AggregateStudy below.
        if (!f.study.occurrences.empty()) {
            // Starts at the largest value so that the first occurrence replaces it; there is at
            // least one here.
            StudyReportSecurity security{f.study.code, files[k], INT32_MAX};
            for (const StudyOccurrence& occ : f.study.occurrences) {
                // The bar, counted from 0, at which the report places the occurrence: where it was
                // shown, or the record's own bar if it was not seen as shown.
                const int day = occ.seen_as_shown() ? occ.shown_bar : occ.record_bar;
                security.first_bar = std::min(security.first_bar, day);
                // The security is added after this loop, so the present size is the index it will
                // get. Adding it earlier would make these numbers one too high.
                report.security.push_back(report.securities.size());
                report.day.push_back(day);
            }
            report.securities.push_back(std::move(security));
            // The values are kept by position along the path, at[m] holding one value per
            // occurrence. Paths can differ in length between files, so the target grows first: 3
            // positions joined with 5 give 5.
            const auto merge = [](PathSample& into, PathSample& from) {
                if (into.at.size() < from.at.size()) into.at.resize(from.at.size());
                for (size_t m = 0; m < from.at.size(); ++m)
                    into.at[m].insert(into.at[m].end(), from.at[m].begin(), from.at[m].end());
            };
            merge(report.shown_paths, f.shown_paths);
            merge(report.hindsight_paths, f.hindsight_paths);
        }
        // Adds one row per occurrence in the order of the loop above, so that row n, security n
        // and day n belong together.
        for (TableRow& row : f.rows) report.occurrences.push_back(std::move(row));
        // Moves the study away, so every use of f.study has to come before this line.
        studies.push_back(std::move(f.study));
    }
    report.aggregates = AggregateRows(AggregateStudy(studies, horizons));
    {
        // A pointer to a local vector: studies must stay unchanged until WriteStudyReport has
        // returned.
        report.studies = &studies;
        StudyReportOptions options;
        options.dir = o.report;
        options.title = "tarvel study " + o.chain + (o.event.empty() ? "" : " --event " + o.event);
        options.command = StudyCommandLine(o);
        options.horizons = horizons;
        options.period = plan.period;
        options.zone = zone;
        options.jobs = o.jobs;
        options.progress = folder && !o.no_progress && ::isatty(STDERR_FILENO) == 1;
        // Lets the report read a security's bars again instead of keeping every file in memory. It
        // holds the options and the zone by reference, which is enough since the report is written
        // within this scope.
        options.read_bars = [&](const std::string& file) {
            // A copy with one file as its path; the options themselves name the whole folder.
            BarsOptions given = o.record.bars;
            given.path = file;
            given.quiet = true;  // its notes were told when the study read it
            return ReadBarsFile(given, zone, BarsOptionsFrom(o.record));
        };
        // Written before the two tables, so an exception here leaves both of them unwritten.
        WriteStudyReport(options, report);
    }
    // The same rows as in the report, now all in memory, so no joining of parts is needed here.
    if (!o.out.empty()) WriteOutput(o.out, table(report.occurrence_header, report.occurrences));
    WriteOutput(o.aggregates, table(report.aggregate_header, report.aggregates));
}

}  // namespace

// The options live in a shared pointer because the parser fills them, and the callback reads them,
// after this function has returned.
void AddStudyCommand(CLI::App& app) {
    auto options = std::make_shared<StudyOptions>();
    CLI::App* study = app.add_subcommand(
        "study",
        "How a signal did afterwards: replay a chain over every security and take each occurrence\n"
        "of the signal as first shown (entered at the close of the bar where the host first showed\n"
        "it) and with hindsight (at the record's own bar), with the forward returns over each\n"
        "horizon, set against every bar of the same securities and dates. The aggregates go to\n"
        "standard output (or --aggregates FILE); -o FILE writes every occurrence.");
    study->add_option("exports", options->chain,
                      "Exports, comma-separated, in calling order: ending with a screen (its passes are the\n"
                      "signal), or the chain that --event picks records from (e.g. kxian,bi)")
        ->required();
    study->add_option("--event", options->event,
                      "The records that are the signal: a call of the chain, with :bottom or :top for one side\n"
                      "(kxian:bottom a bottom fractal, bi:bottom a stroke bottom, duan:top a segment top,\n"
                      "buy2_2 a signal bar), or a pivot zone crossing, zg:enter or zg:leave (the close moving into\n"
                      "or out of [ZD, ZG] of the zone drawn furthest right among those starting before the bar: as\n"
                      "shown, the zone the call on the bars up to it drew; with hindsight, today's; the chain holds\n"
                      "zg,zd); leave it out to study the passes of the chain's last export, a screen");
    study->add_option("--horizons", options->horizons, "Forward horizons in bars, ascending")->capture_default_str();
    study->add_option("--from", options->from, "Only occurrences first shown on or after this local date (YYYY-MM-DD)");
    study->add_option("--to", options->to, "Only occurrences first shown on or before this local date (YYYY-MM-DD)");
    // Declared as one file although a folder is accepted too; RunStudy looks at the path to see
    // which it is.
    AddRecordOptions(*study, options->record, BarsSource::kOneFile,
                     "A folder of bars files (one security per file, studied in parallel), or one bars file\n"
                     "(see README 'Bars files'), - for standard input");
    study->add_option("-o,--out", options->out,
                      "Write every occurrence to this CSV file (replaced whole; a link written through, a device\n"
                      "or FIFO in place)");
    study->add_option("--aggregates", options->aggregates,
                      "Write the aggregates to this CSV file instead of standard output");
    // RunStudy writes CSV for anything but "json", so the check on the two names keeps a misspelt
    // format from passing as CSV.
    study->add_option("--format", options->format, "Format of the occurrences and the aggregates: csv, or json (a list of\n"
                      "objects, one per row, null for an empty cell)")
        ->check(CLI::IsMember({"csv", "json"}))
        ->capture_default_str();
    study->add_option("--report", options->report,
                      "Write an HTML report into DIR (opens offline): the aggregates, the distributions of the\n"
                      "forward returns, the mean return path, the occurrences per year and every occurrence,\n"
                      "linked to a replay chart of its security at its day (DIR/charts/). DIR is replaced as a\n"
                      "whole (missing, empty, or a report the tool wrote; never a link)");
    study->add_option("--glob", options->globs, "Folder: file names to study (shell wildcards, any case; default *.csv *.txt)");
    study->add_option("--jobs", options->jobs, "Folder: threads (default: all cores)");
    study->add_flag("--no-progress", options->no_progress, "Folder: no progress line on a terminal");
    study->footer(HelpFooter(
        "Prices are taken as given: adjust them for splits and dividends first.",
        {{"tarvel study kxian,bi --event bi:bottom --bars data/daily --tz +08:00 -o bottoms.csv",
          "stroke bottoms entered when first shown against entered at their own bars"},
         {"tarvel study activenum --param1 3 --param2 5 --param3 20 --bars data/daily --tz +08:00 --horizons 5,20",
          "the bars where the screen passed as the newest"},
         {"tarvel study kxian,bi,zg,zd --param1 zg=section:1 --event zg:enter --bars data/daily --tz +08:00",
          "the close moving into a pivot zone, as drawn that day and as drawn today"}},
        kExitDone));
    study->callback([options] { RunStudy(*options); });
}

}  // namespace tarvel::tool
