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
#include "study.h"

namespace tarvel::tool {
namespace {

struct StudyOptions {
    std::string chain, event, horizons = "1,5,10,20", from, to, out, aggregates;
    bool no_progress = false;
    size_t jobs = 0;
    std::vector<std::string> globs;
    RecordOptions record;
};

std::vector<int> ParseHorizons(const std::string& text) {
    std::vector<int> horizons;
    const char* p = text.data();
    const char* end = text.data() + text.size();
    while (p <= end) {
        int h = 0;
        auto [next, ec] = std::from_chars(p, end, h);
        if (ec != std::errc() || h < 1 || h > 100000 || (next != end && *next != ',') ||
            (!horizons.empty() && h <= horizons.back()))
            throw UsageError("--horizons '" + text +
                             "': give bar counts from 1 to 100000, ascending, comma-separated (e.g. 1,5,10,20)");
        horizons.push_back(h);
        p = next + 1;
    }
    return horizons;
}

// --from/--to: a local date YYYY-MM-DD, as days from 1970-01-01.
int64_t ParseDay(const std::string& text, const char* option) {
    int year = 0, month = 0, day = 0;
    char tail = 0;
    if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &tail) != 3 ||
        text[4] != '-' || text[7] != '-' || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        throw UsageError(std::string(option) + " '" + text + "': give a date as YYYY-MM-DD (e.g. 2020-01-31)");
    return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
}

// The signal: --event LABEL[:top|:bottom] names a call's point records;
// without it the last export of the chain must be a screen.
StudySignal SignalOf(const ChainPlan& plan, const std::string& event) {
    StudySignal signal;
    if (event.empty()) {
        const ChainCall& last = plan.calls.back();
        if (!IsScreenExport(*last.entry))
            throw UsageError("the last export, " + last.label +
                             ", is no screen: name the records to study with --event (e.g. --event " + last.label +
                             ":bottom), or end the chain with a screen");
        signal.call = static_cast<int>(plan.calls.size()) - 1;
        signal.screen = true;
        return signal;
    }
    const size_t colon = event.find(':');
    const std::string label = event.substr(0, colon);
    const std::string side = colon == std::string::npos ? "" : event.substr(colon + 1);
    if (side == "top")
        signal.side = StudySignal::Side::kTop;
    else if (side == "bottom")
        signal.side = StudySignal::Side::kBottom;
    else if (colon != std::string::npos)
        throw UsageError("--event '" + event + "': the side after ':' is top or bottom");
    signal.call = -1;
    for (size_t k = 0; k < plan.calls.size(); ++k)
        if (plan.calls[k].label == label) signal.call = static_cast<int>(k);
    if (signal.call < 0) {
        std::string labels;
        for (const ChainCall& call : plan.calls) labels += (labels.empty() ? "" : ", ") + call.label;
        throw UsageError("--event '" + event + "': the chain has no call " + label + " (its calls: " + labels + ")");
    }
    const ExportEntry& entry = *plan.calls[static_cast<size_t>(signal.call)].entry;
    const std::string kind = ReplayRecordKind(entry);
    if (IsScreenExport(entry))
        throw UsageError("--event '" + event + "': " + label + " is a screen; leave --event out and end the chain with it");
    if (kind != "fractal" && kind != "stroke_end" && kind != "segment_end" && kind != "signal")
        throw UsageError("--event '" + event + "': " + label + " gives " + kind +
                         " records, not records at one bar; study fractals (kxian), stroke ends (bi), segment "
                         "ends (duan) or signal bars (buy2_2, tongji)");
    return signal;
}

std::string Number(double value) {
    if (std::isnan(value)) return "";
    char text[32];
    auto [ptr, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, ptr) : std::string();
}
std::string Bar(int bar) { return bar < 0 ? std::string() : std::to_string(bar); }
std::string TimeOf(const TextColumn& times, int bar) {
    return bar < 0 ? std::string() : CsvField(std::string(times[static_cast<size_t>(bar)]));
}

std::string WindowCells(const ForwardWindow& w) {
    std::string text;
    for (double r : w.returns) text += "," + Number(r);
    return text + "," + Number(w.max_rise) + "," + Number(w.max_fall);
}

struct FileStudy {
    SecurityStudy study;
    std::string rows;   // its occurrences, as lines of the CSV
    std::string error;  // bad input: the whole message
};

FileStudy StudyFile(const ChainPlan& plan, const StudySignal& signal, const std::string& path, const TimeZone& zone,
                    const BarSeries* index, const StudyOptions& o, const std::vector<int>& horizons, int64_t from_day,
                    int64_t to_day) {
    FileStudy out;
    try {
        BarsOptions given = o.record.bars;
        given.path = path;
        const BarSeries bars = ReadBarsFile(given, zone, BarsOptionsFrom(o.record));
        ChainPlan own = plan;
        own.code = SecurityCode(given.code, bars, path);
        CheckVolumeNeeds(own, bars);
        if (bars.size() == 0) throw InputError(bars.source + ": no bars");
        const ReplayLog log = ReplayResumed(ReplayChainFor(own, bars, index, zone.Bias()), bars.bars, 0);
        const StudySeries series = StudySeriesOf(own.code, bars.bars, zone);
        out.study = StudySecurity(log, signal, series, horizons, from_day, to_day);
        for (const StudyOccurrence& occ : out.study.occurrences)
            out.rows += CsvField(own.code) + "," + occ.kind + "," + FormatFloat(occ.value) + "," + Bar(occ.record_bar) +
                        "," + TimeOf(bars.time_text, occ.record_bar) + "," + Bar(occ.shown_bar) + "," +
                        TimeOf(bars.time_text, occ.shown_bar) + "," + Bar(occ.ended_bar) + "," +
                        TimeOf(bars.time_text, occ.ended_bar) + "," + occ.end + "," + (occ.withdrawn() ? "1" : "0") +
                        WindowCells(occ.shown) + WindowCells(occ.hindsight) + "\n";
    } catch (const InputError& error) {
        out.error = error.what();
    }
    return out;
}

std::string OccurrencesHeader(const std::vector<int>& horizons) {
    std::string text = "code,kind,value,bar,time,shown_bar,shown_time,ended_bar,ended_time,end,withdrawn";
    const std::string longest = std::to_string(horizons.back());
    for (const char* set : {"shown", "hindsight"}) {
        for (int h : horizons) text += std::string(",") + set + "_r" + std::to_string(h);
        text += std::string(",") + set + "_max_rise_" + longest + "," + set + "_max_fall_" + longest;
    }
    return text + "\n";
}

std::string AggregatesCsv(const std::vector<StudyAggregate>& rows) {
    std::string text =
        "set,measure,year,occurrences,securities,hit_rate,mean,median,q1,q3,stdev,diff_mean,t_welch,overlapping,"
        "past_data,gap,no_price\n";
    for (const StudyAggregate& a : rows)
        text += a.set + "," + a.measure + "," + (a.year == 0 ? "all" : std::to_string(a.year)) + "," +
                std::to_string(a.stats.count) + "," + std::to_string(a.securities) + "," + Number(a.stats.hit_rate) +
                "," + Number(a.stats.mean) + "," + Number(a.stats.median) + "," + Number(a.stats.q1) + "," +
                Number(a.stats.q3) + "," + Number(a.stats.stdev) + "," + Number(a.diff_mean) + "," +
                Number(a.t_welch) + "," + (a.overlapping < 0 ? "" : std::to_string(a.overlapping)) + "," +
                std::to_string(a.past_data) + "," + std::to_string(a.gap) + "," + std::to_string(a.no_price) + "\n";
    return text;
}

void RunStudy(const StudyOptions& o) {
    const TimeZone zone = TimeZone::Parse(o.record.bars.tz);
    const std::vector<int> horizons = ParseHorizons(o.horizons);
    const int64_t from_day = o.from.empty() ? INT64_MIN : ParseDay(o.from, "--from");
    const int64_t to_day = o.to.empty() ? INT64_MAX : ParseDay(o.to, "--to");
    if (from_day > to_day) throw UsageError("--from " + o.from + " is after --to " + o.to + ": swap them");
    // Two tables into one file would make neither readable.
    const auto standard_output = [](const std::string& path) { return path.empty() || path == "-"; };
    if (!o.out.empty() && (o.out == o.aggregates || (standard_output(o.out) && standard_output(o.aggregates))))
        throw UsageError("-o " + o.out + " and the aggregates would go to the same place: give --aggregates another FILE");
    ChainPlan plan = BuildChainPlan(o.chain, o.record);
    const StudySignal signal = SignalOf(plan, o.event);
    if (!o.record.bars.quiet)
        for (const std::string& note : CallingOrderNotes(plan.calls)) std::fprintf(stderr, "tarvel: note: %s\n", note.c_str());
    std::unique_ptr<BarSeries> index;
    if (!o.record.index_path.empty())
        index = std::make_unique<BarSeries>(ReadBarsCsv(o.record.index_path, zone, BarsOptionsFrom(o.record), o.record.bars.quiet));
    ResolveDataFolder(plan);
    InstallAlertPrinter();

    std::vector<std::string> files;
    std::error_code ec;
    const bool folder = o.record.bars.path != "-" && std::filesystem::is_directory(o.record.bars.path, ec);
    if (folder) {
        if (!o.record.bars.code.empty())
            throw UsageError("--code names one security, and each file of " + o.record.bars.path +
                             " is its own: leave --code out (each file's code column or name is its code)");
        files = ListBarsFiles(o.record.bars.path, o.record.index_path, o.globs.empty() ? kDefaultBarsPatterns : o.globs);
    } else {
        SetAlertContext(o.record.bars.path);
        files = {o.record.bars.path};
    }

    // One security per file, each replayed on a thread of its own state.
    std::vector<FileStudy> done(files.size());
    RunFileJobs(files.size(), o.jobs, folder && !o.no_progress && ::isatty(STDERR_FILENO) == 1, "studied", [&](size_t k) {
        const std::string why = folder ? WhyNotABarsFile(files[k]) : std::string();
        if (!why.empty())
            done[k].error = files[k] + ": " + why + ", not a bars file";
        else
            done[k] = StudyFile(plan, signal, files[k], zone, index.get(), o, horizons, from_day, to_day);
    });
    bool bad = false;
    for (const FileStudy& f : done)
        if (!f.error.empty()) {
            std::fprintf(stderr, "%s\n", f.error.c_str());
            bad = true;
        }
    if (bad) throw ExitStatus{kExitBadInput};  // nothing is written: the answer would be partial

    std::vector<SecurityStudy> studies;
    std::string occurrences = OccurrencesHeader(horizons);
    for (FileStudy& f : done) {
        occurrences += f.rows;
        studies.push_back(std::move(f.study));
    }
    const std::string aggregates = AggregatesCsv(AggregateStudy(studies, horizons));
    if (!o.out.empty()) WriteOutput(o.out, occurrences);
    WriteOutput(o.aggregates, aggregates);
}

}  // namespace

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
                      "buy2_2 a signal bar); leave it out to study the passes of the chain's last export, a screen");
    study->add_option("--horizons", options->horizons, "Forward horizons in bars, ascending")->capture_default_str();
    study->add_option("--from", options->from, "Only occurrences first shown on or after this local date (YYYY-MM-DD)");
    study->add_option("--to", options->to, "Only occurrences first shown on or before this local date (YYYY-MM-DD)");
    AddRecordOptions(*study, options->record, BarsSource::kOneFile,
                     "A folder of bars files (one security per file, studied in parallel), or one bars file\n"
                     "(see README 'Bars files'), - for standard input");
    study->add_option("-o,--out", options->out,
                      "Write every occurrence to this CSV file (replaced whole; a link written through, a device\n"
                      "or FIFO in place)");
    study->add_option("--aggregates", options->aggregates,
                      "Write the aggregates to this CSV file instead of standard output");
    study->add_option("--glob", options->globs, "Folder: file names to study (shell wildcards, any case; default *.csv *.txt)");
    study->add_option("--jobs", options->jobs, "Folder: threads (default: all cores)");
    study->add_flag("--no-progress", options->no_progress, "Folder: no progress line on a terminal");
    study->footer(HelpFooter(
        "Prices are taken as given: adjust them for splits and dividends first.",
        {{"tarvel study kxian,bi --event bi:bottom --bars data/daily --tz +08:00 -o bottoms.csv",
          "stroke bottoms entered when first shown against entered at their own bars"},
         {"tarvel study activenum --param1 3 --param2 5 --param3 20 --bars data/daily --tz +08:00 --horizons 5,20",
          "the bars where the screen passed as the newest"}},
        kExitDone));
    study->callback([options] { RunStudy(*options); });
}

}  // namespace tarvel::tool
