// tarvel screen: runs a screen over every bars file of a folder, in
// parallel, and prints the securities that pass.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>

#include "alerts.h"
#include "chain.h"
#include "commands.h"
#include "errors.h"
#include "options.h"
#include "output.h"
#include "report_folder.h"
#include "screen.h"
#include "screen_report.h"

namespace tarvel::tool {
namespace {

// Text options stay as typed until Screen parses them. The initial values double as the defaults
// that capture_default_str prints in the help, so changing one here changes both.
struct ScreenCommandOptions {
    std::string chain, shard = "0/1", order_by = "code", format = "csv", out, report, status;
    std::vector<std::string> globs;
    // 0 jobs stands for every available core; within counts bars and Screen refuses 0.
    size_t jobs = 0, within = 1;
    // Unset is a case of its own, not a minimum of 0: the screen then takes any non-zero value.
    std::optional<float> minimum;
    bool all = false, no_progress = false, keep_going = false;
    RecordOptions record;
    std::string level;          // resample each file to this level first
    bool period_given = false;  // --period on the command line (else a level's own code)
};

// file,code,result,reason: one row per entry screened, in the order of the
// folder; bad-input rows are the entries --keep-going skipped.
std::string StatusTable(const std::vector<Verdict>& verdicts) {
    std::string text = "file,code,result,reason\n";
    for (const Verdict& v : verdicts)
        text += CsvField(v.file) + "," + CsvField(v.code) + "," + ResultText(v.result) + "," + CsvField(v.message) + "\n";
    return text;
}

// A path as the page records it: absolute, so that the command runs from
// any folder.
std::string Absolute(const std::string& path) {
    // The error_code overload keeps a failed lookup from throwing, and the path is then recorded
    // as typed. lexically_normal folds "." and ".." by text alone, without looking at the disk:
    // under /work, data/../bars becomes /work/bars.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

// Everything that decides the screen's result and its report, in the order
// the command line gives them; the default file patterns written out.
std::vector<ScreenSetting> ScreenSettings(const ScreenCommandOptions& o) {
    const RecordOptions& r = o.record;
    // The last field is the text that stands for the setting when its list of values is empty.
    const auto option = [](const std::string& name, std::vector<std::string> values, const std::string& otherwise = "") {
        return ScreenSetting{name, std::move(values), false, otherwise};
    };
    // A flag carries one empty value rather than none, so that it does not look like an option
    // left out; the third field tells the two apart.
    const auto flag = [](const std::string& name) { return ScreenSetting{name, {""}, true, ""}; };
    // Empty text becomes an empty list, not a list holding an empty string, so that the setting
    // falls back to its "not given" text.
    const auto given = [](const std::string& value) {
        return value.empty() ? std::vector<std::string>{} : std::vector<std::string>{value};
    };
    std::vector<ScreenSetting> settings = {
        option("", {o.chain}),
        option("--bars", {Absolute(r.bars.path)}),
        option("--glob", o.globs.empty() ? kDefaultBarsPatterns : o.globs),
        option("--period", {r.bars.period}),
        option("--tz", {r.bars.tz}),
        option("--time-format", given(r.bars.time_format), "not given: read from the times as written"),
    };
    if (!o.level.empty()) settings.push_back(option("--level", {o.level}));
    // The settings added under a condition are left out when they hold their default; the ones
    // without a condition are recorded even then, so that the report states them.
    if (r.bars.sort) settings.push_back(flag("--sort"));
    if (r.bars.newest > 0) settings.push_back(option("--newest", {std::to_string(r.bars.newest)}));
    if (!r.index_path.empty()) settings.push_back(option("--index", {Absolute(r.index_path)}));
    if (!r.data_folder.empty()) settings.push_back(option("--data-folder", {Absolute(r.data_folder)}));
    if (r.series_flag != 0) settings.push_back(option("--series-flag", {std::to_string(r.series_flag)}));
    // The array counts from 0 and the options from 1: param[0] is --param1. All four are listed,
    // and one without values shows as "not given".
    for (int p = 0; p < 4; ++p) settings.push_back(option("--param" + std::to_string(p + 1), r.param[p], "not given"));
    if (r.param1_start) settings.push_back(option("--param1-start", {std::to_string(*r.param1_start)}));
    settings.push_back(option("--within", {std::to_string(o.within)}));
    // The test is on the optional, not on its value, so --min 0 is recorded as a minimum of 0.
    settings.push_back(option("--min", o.minimum ? given(FormatFloat(*o.minimum)) : std::vector<std::string>{},
                              "not given: any non-zero value passes"));
    // 0/1 is part 0 of 1, the whole list, and needs no mention.
    if (o.shard != "0/1") settings.push_back(option("--shard", {o.shard}));
    if (o.keep_going) settings.push_back(flag("--keep-going"));
    if (o.all) settings.push_back(flag("--all"));
    settings.push_back(option("--order-by", {o.order_by}));
    settings.push_back(option("--report", {Absolute(o.report)}));
    return settings;
}

// Now, in UTC: "2027-01-03 23:40:12 UTC"; SOURCE_DATE_EPOCH (seconds),
// when set, stands for now, so that one screen can write the same report
// twice (the reproducible-builds convention).
std::string RunTimeUtc() {
    std::time_t now = std::time(nullptr);
    // A variable that is set but empty counts as not set.
    if (const char* fixed = std::getenv("SOURCE_DATE_EPOCH"); fixed != nullptr && *fixed != '\0') {
        long long seconds = 0;
        const char* end = fixed + std::strlen(fixed);
        // The number must use up the whole text. from_chars stops at the first character it cannot
        // take, so 1700000000x leaves ptr short of end and the clock's time stands; so does a
        // number too large for long long.
        if (auto [ptr, ec] = std::from_chars(fixed, end, seconds); ec == std::errc() && ptr == end)
            now = static_cast<std::time_t>(seconds);
    }
    std::tm utc{};
    char text[32] = "";
    // gmtime_r fills the caller's struct and returns null when the year does not fit in it; the
    // result is then an empty string.
    if (::gmtime_r(&now, &utc) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
    return text;
}

// Checks the options before it reads the index or lists the folder, then screens in parallel, and
// writes the table, the status file and the report in that order. Bad input without --keep-going
// leaves before the first of these; with it, everything is written and the exit status alone tells
// of the skipped files.
void Screen(const ScreenCommandOptions& given) {
    // A copy, because --level may replace the period below; the chain plan, the rule and the
    // report must all see the same changed options.
    ScreenCommandOptions o = given;
    // Stays null without --level, which means that the bars are screened as read.
    const ResampleLevel* level = nullptr;
    if (!o.level.empty()) {
        level = FindResampleLevel(o.level);
        if (level == nullptr) throw UsageError("--level: expected one of " + ResampleLevelNames() + ", not '" + o.level + "'");
        // The report's chart pages draw each file's own bars.
        if (!o.report.empty())
            throw UsageError("--level with --report: resample the files first (tarvel resample) and screen those");
        // Has to come before BuildChainPlan, which takes the period from the record options. With
        // --level weekly and no --period the level's own code is used; a typed --period is kept,
        // even one equal to the default.
        if (!o.period_given) o.record.bars.period = level->name;
    }
    const bool quiet = o.record.bars.quiet;
    const TimeZone zone = TimeZone::Parse(o.record.bars.tz);
    const ChainPlan plan = BuildChainPlan(o.chain, o.record);
    const Shard shard = ParseShard(o.shard);
    // A report folder that cannot be replaced is told before the screen runs.
    if (!o.report.empty()) CheckReportTarget(o.report);
    // Taken before the files are screened, so the report carries the time the run began, not the
    // time it was written.
    const std::string run_time = RunTimeUtc();
    if (o.within == 0) throw UsageError("--within: expected 1 or more bars");
    if (!quiet) {
        for (const std::string& note : CallingOrderNotes(plan.calls)) std::fprintf(stderr, "tarvel: note: %s\n", note.c_str());
        for (const std::string& note : plan.notes) std::fprintf(stderr, "tarvel: note: %s\n", note.c_str());
    }
    // Owned here and lent to ScreenFiles as a raw pointer, which is null without --index. It has
    // to outlive the run.
    std::unique_ptr<BarSeries> index;
    ScreenRule rule;
    rule.within = o.within;
    rule.minimum = o.minimum;
    rule.read = BarsOptionsFrom(o.record);
    rule.record = o.record;
    rule.quiet = quiet;
    rule.resample.level = level;
    // The index is read once, with the zone and read options of the screen, and then shared by all
    // the files.
    if (!o.record.index_path.empty()) {
        index = std::make_unique<BarSeries>(ReadBarsCsv(o.record.index_path, zone, rule.read, quiet));
        // The index at the level too, so that each bar meets the index's bar of the same span.
        if (level != nullptr)
            ResampleBarSeries(*index, zone, rule.resample, 0, ColumnsRead(plan, ParamSource::Kind::kIndex));
    }
    // The shard is cut from the finished list, so machines that share a market must see the same
    // files and patterns for their parts to fit together. With seven files numbered from 0,
    // --shard 1/3 takes files 1 and 4.
    const std::vector<std::string> files =
        SelectShard(ListBarsFiles(o.record.bars.path, o.record.index_path, o.globs.empty() ? kDefaultBarsPatterns : o.globs), shard);
    // ResolveDataFolder changes the plan it is given, so the screen gets a copy and the plan built
    // from the options stays as it was.
    ChainPlan screened = plan;
    ResolveDataFolder(screened);

    // Has to be in place before ScreenFiles starts its work, or alerts raised by the first files
    // would miss it.
    InstallAlertPrinter();
    ScreenRunOptions run;
    run.jobs = o.jobs > 0 ? o.jobs : AvailableCores();
    // Drawn on a terminal only, so that standard error sent to a file holds nothing but messages.
    run.progress = !o.no_progress && ::isatty(STDERR_FILENO) == 1;
    run.stop_on_bad_input = !o.keep_going;
    std::vector<Verdict> verdicts = ScreenFiles(files, screened, zone, index.get(), rule, run);

    // Failed files are not counted by themselves. If 10 files give 2 passed, 1 refused and 0 bad,
    // the other 7 failed the screen.
    size_t bad = 0, refused = 0, passed = 0;
    for (const Verdict& v : verdicts) {
        // A bad-input message is printed as it stands; a refusal gets the file's name put in front
        // of it.
        if (v.result == Verdict::Result::kBadInput) {
            ++bad;
            std::fprintf(stderr, "%s\n", v.message.c_str());
        } else if (v.result == Verdict::Result::kRefused) {
            ++refused;
            std::fprintf(stderr, "%s: %s\n", v.file.c_str(), v.message.c_str());
        } else if (v.result == Verdict::Result::kPass) {
            ++passed;
        }
    }
    // Thrown before the first WriteOutput, so a stopped screen leaves the files of an earlier run
    // untouched.
    if (bad > 0 && !o.keep_going) {
        std::fprintf(stderr, "tarvel: screen stopped: bad input (--keep-going skips bad files)\n");
        throw ExitStatus{kExitBadInput};
    }

    // The report lists every file screened, whatever --all says; the
    // skipped entries apart.
    std::vector<const Verdict*> screened_rows, skipped, rows;
    for (const Verdict& v : verdicts) (v.result == Verdict::Result::kBadInput ? skipped : screened_rows).push_back(&v);
    // Both sorts are stable, so rows with equal values or codes keep the order of the folder.
    // Values go from high to low, codes upwards.
    if (o.order_by == "value")
        std::stable_sort(screened_rows.begin(), screened_rows.end(),
                         [](const Verdict* a, const Verdict* b) { return a->value > b->value; });
    else
        std::stable_sort(screened_rows.begin(), screened_rows.end(),
                         [](const Verdict* a, const Verdict* b) { return a->code < b->code; });
    // Picked after the sort, so the printed rows inherit its order.
    for (const Verdict* v : screened_rows)
        if (o.all || v->result == Verdict::Result::kPass) rows.push_back(v);

    std::string text;
    // Each object is left open until its last field is in, because --all adds two more; the
    // closing brace and comma come at the end of the loop. No rows at all still give a valid empty
    // list.
    if (o.format == "json") {
        text = "[\n";
        for (size_t k = 0; k < rows.size(); ++k) {
            const Verdict& v = *rows[k];
            text += "  {\"code\": " + JsonString(v.code) + ", \"value\": " + JsonNumber(v.value) + ", \"time\": " +
                    JsonString(v.time) + ", \"file\": " + JsonString(v.file);
            if (o.all)
                text += std::string(", \"result\": \"") + ResultText(v.result) + "\", \"reason\": " + JsonString(v.message);
            // Written as k + 1 < size, not k < size - 1, since the size is unsigned.
            text += k + 1 < rows.size() ? "},\n" : "}\n";
        }
        text += "]\n";
    } else {
        // The header must follow the order of the appends below: with --all the result comes
        // second, and the reason closes the row.
        text = o.all ? "code,result,value,time,reason\n" : "code,value,time\n";
        for (const Verdict* v : rows) {
            text += CsvField(v->code) + ",";
            if (o.all) text += std::string(ResultText(v->result)) + ",";
            text += FormatFloat(v->value) + "," + CsvField(v->time);
            if (o.all) text += "," + CsvField(v->message);
            text += "\n";
        }
    }
    WriteOutput(o.out, text);
    // Takes the verdicts themselves, not the sorted rows, so --all and --order-by have no effect
    // on this table.
    if (!o.status.empty()) WriteOutput(o.status, StatusTable(verdicts));
    if (!o.report.empty())
        WriteScreenReport({.dir = o.report, .chain = o.chain, .period = plan.period, .zone = zone,
                           .read = BarsOptionsFrom(o.record), .settings = ScreenSettings(o), .run_time = run_time,
                           .newest = o.record.bars.newest},
                          screened_rows, skipped);
    if (::isatty(STDERR_FILENO) == 1 && !quiet)
        std::fprintf(stderr, "tarvel: screened %zu files: %zu passed, %zu refused, %zu bad\n", files.size(), passed,
                     refused, bad);
    // Only --keep-going gets here with bad files. All outputs are complete by now, and the throw
    // only sets the exit status.
    if (bad > 0) throw ExitStatus{kExitSkipped};
}

}  // namespace

// The parser keeps references to the fields of the options and fills them after this function has
// returned. The callback's copy of the shared pointer is what keeps them alive until then.
void AddScreenCommand(CLI::App& app) {
    auto o = std::make_shared<ScreenCommandOptions>();
    CLI::App* screen = app.add_subcommand(
        "screen",
        "Run a screen (or a chain ending in one) over every bars file of a folder (*.csv, *.txt), one\n"
        "security per file (the code is the file's code column or its name), in parallel, and print\n"
        "the securities that pass: those\n"
        "whose last export has a non-zero value (at least --min) in the newest --within bars.");
    screen->add_option("exports", o->chain, "The screen export, or a chain ending in it (e.g. kxian,bi,buy2_2)")
        ->required();
    screen->add_option("--glob", o->globs,
                       "Which files of the folder to screen, a shell pattern matched in any case (default:\n"
                       "*.csv and *.txt); may be given more than once");
    // Also registers --period, which the callback below looks up by name; CLI11 throws if no such
    // option exists.
    AddRecordOptions(*screen, o->record, BarsSource::kFolder,
                     "Folder of bars files, one security per file (the code is the file's code column or\n"
                     "its name)");
    screen->add_option("-j,--jobs", o->jobs, "Worker threads (default: every core this process may use)");
    screen->add_option("--shard", o->shard,
                       "Take only files I, I+N, I+2N, ... of the sorted list (I from 0): spreads a market over N\n"
                       "machines, e.g. --shard $SLURM_ARRAY_TASK_ID/$SLURM_ARRAY_TASK_COUNT")
        ->capture_default_str();
    screen->add_option("--within", o->within, "Look at the newest K bars of the screen's output")->capture_default_str();
    screen->add_option("--min", o->minimum, "Pass only with a value of at least this (default: any non-zero value)");
    screen->add_flag("--all", o->all,
                     "List every security with its result (pass, fail, refused) and the reason of a refusal,\n"
                     "not only passes");
    // Screen sorts by code for anything but "value", so this check is what turns a misspelt order
    // into an error.
    screen->add_option("--order-by", o->order_by, "Order of the rows")
        ->check(CLI::IsMember({"code", "value"}))
        ->capture_default_str();
    // As with the order, Screen writes CSV for anything but "json" and relies on this check.
    screen->add_option("--format", o->format, "Output format")->check(CLI::IsMember({"csv", "json"}))->capture_default_str();
    screen->add_option("-o,--out", o->out, "Write to this file (all at once) instead of standard output");
    screen->add_option("--report", o->report,
                       "Also write DIR/index.html: every file screened, sortable, the skipped ones apart, and the\n"
                       "command that runs the screen again; a chart page per passing security marks the bar that\n"
                       "passed. DIR is replaced as a whole (missing, empty, or a report a screen wrote; never a link)");
    screen->add_option("--status", o->status,
                       "Write one row per screened entry to this CSV file (file,code,result,reason), the entries\n"
                       "--keep-going skipped (bad-input) included");
    screen->add_flag("--no-progress", o->no_progress, "No progress bar (it is drawn only when standard error is a terminal)");
    screen->add_flag("--keep-going", o->keep_going,
                     "Skip files with bad input and entries that are not bars files (FIFOs, folders, links to\n"
                     "devices), each reported on standard error, and finish with exit status 3");
    screen->footer(HelpFooter(kParamSyntaxHelp,
                              {{"tarvel screen strongbuy3 --bars data/daily --param1 3 --param2 5 --param3 20 --tz +08:00",
                                ""},
                               {"tarvel screen kxian,bi,buy2_2 --bars data/daily --param1 buy2_2=close --within 5 "
                                "--order-by value --tz +08:00",
                                ""},
                               {"tarvel screen kxian,bi,zg --bars data/daily --newest 500 --all --keep-going --tz +08:00",
                                "the newest 500 bars of every file; bad files skipped, every file listed"}},
                              "0 done, 1 output could not be written, 2 bad input or usage,\n"
                              "3 done with --keep-going, but bad files were skipped."));
    screen->add_option("--level", o->level,
                       "Resample each file to this level first (5min, 15min, 30min, 60min, daily, weekly, monthly;\n"
                       "A-share sessions) and screen those bars; --period defaults to the level's code");
    screen->callback([o, screen] {
        // The count is the only way to tell a typed --period from the default, since the text can
        // be the same in both cases.
        o->period_given = screen->get_option("--period")->count() > 0;
        Screen(*o);
    });
}

}  // namespace tarvel::tool
