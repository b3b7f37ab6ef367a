// tarvel resample: bars of a longer period (5, 15, 30, 60 minutes, days,
// weeks, months) from finer bars, as a bars file the other commands read.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>

#include "chain.h"
#include "commands.h"
#include "csv_bars.h"
#include "errors.h"
#include "help_footer.h"
#include "options.h"
#include "output.h"
#include "resample.h"
#include "sessions.h"

namespace tarvel::tool {

namespace {

// The amount column's names, in order of preference.
const char* const kAmountColumns[] = {"amount", "成交额"};

// An empty string means not given: out is then standard output, sessions_path the default session
// table, and period the level's own code.
struct ResampleCommandOptions {
    std::string bars_path, to, out, sessions_path, period, tz = "local", time_format;
    bool sort = false, drop_outside = false, complete_only = false, quiet = false;
};

void AppendCell(std::string& csv, float value) {
    csv += ',';
    csv += FormatFloat(value);
}

// Volume and amount are optional, and the header and the rows decide on them by the same tests, so
// each row has as many cells as the header. No bars gives the header alone.
std::string ResampledCsv(const ResampledBars& resampled, bool has_volume) {
    std::string csv = "date,open,high,low,close";
    if (has_volume) csv += ",volume";
    if (!resampled.amount.empty()) csv += ",amount";
    csv += "\n";
    for (size_t k = 0; k < resampled.bars.size(); ++k) {
        const HostBar& bar = resampled.bars[k];
        csv += resampled.time_text[k];
        // Cells appended in place (no temporary per cell, no false -Wrestrict).
        for (float value : {bar.Open, bar.High, bar.Low, bar.Close}) AppendCell(csv, value);
        if (has_volume) AppendCell(csv, bar.Volume);
        if (!resampled.amount.empty()) AppendCell(csv, resampled.amount[k]);
        csv += "\n";
    }
    return csv;
}

// Runs the command in order: settings, bars, resampling, output, notes. It shares its name with
// the library-style Resample called below and is told apart by its arguments.
void Resample(const ResampleCommandOptions& o) {
    ResampleOptions options;
    options.level = FindResampleLevel(o.to);
    if (options.level == nullptr) throw UsageError("--to: expected one of " + ResampleLevelNames() + ", not '" + o.to + "'");
    // Parsed before the bars are read, so that a bad --period ends the command before any work.
    // The code does not affect the resampling; it only appears in the closing note.
    const uint8_t period = o.period.empty() ? options.level->period_code : ParsePeriod(o.period);
    SetResampleOptions(options, o.sessions_path, o.drop_outside, o.complete_only);

    const TimeZone zone = TimeZone::Parse(o.tz);
    BarsReadOptions read;
    read.time_format = o.time_format;
    read.sort = o.sort;
    // The reader is told of the amount names beforehand; the lookup below goes through the same
    // list. A file with neither of them is accepted.
    for (const char* name : kAmountColumns) read.text_columns.emplace_back(name);
    const BarSeries bars = ReadBarsCsv(o.bars_path, zone, read, o.quiet);

    std::vector<float> amount;
    // Tells a missing column from one without values: both leave the vector empty, but only a
    // missing one is passed on as null.
    bool has_amount = false;
    // The first name found wins, so a file with both columns uses "amount" and the other is not
    // read. The two are never added together.
    for (const char* name : kAmountColumns) {
        const int column = bars.FindColumn(name);
        if (column < 0) continue;
        amount = bars.NumericColumn(column);
        has_amount = true;
        break;
    }
    // The function passed last names a bar for messages as file and line, such as m1.csv:2. It
    // looks the line up in bars.line, because after --sort, or with skipped lines, a bar's
    // position no longer gives its place in the file.
    const ResampledBars resampled =
        Resample(bars.bars, has_amount ? &amount : nullptr, zone, options,
                 [&](size_t k) { return bars.source + ":" + std::to_string(bars.line[k]); });
    WriteOutput(o.out, ResampledCsv(resampled, bars.has_volume));
    // The output is already written here; --quiet drops the notes alone and changes nothing in the
    // bars.
    if (o.quiet) return;
    // Left-out bars are reported with their count, so a shorter result does not go unnoticed. Like
    // the other notes, this goes to standard error and does not mix with CSV on standard output.
    if (resampled.dropped > 0)
        std::fprintf(stderr, "%s: note: %zu bars on no trading session left out (--drop-outside)\n",
                     bars.source.c_str(), resampled.dropped);
    if (resampled.incomplete > 0)
        std::fprintf(stderr, "%s: note: %zu %s bars missing a minute left out (--complete-only)\n",
                     bars.source.c_str(), resampled.incomplete, options.level->name);
    // Tells the user how to read the result back. With --to weekly and no --period it suggests
    // --period weekly and code 9; a given --period is repeated as typed, beside the code it was
    // parsed to.
    std::fprintf(stderr, "%s: note: %zu %s bars; read them with --period %s (period code %u)\n", bars.source.c_str(),
                 resampled.bars.size(), options.level->name,
                 o.period.empty() ? options.level->name : o.period.c_str(), static_cast<unsigned>(period));
}

}  // namespace

void AddResampleCommand(CLI::App& app) {
    // Shared with the callback, which runs after this function has returned; CLI11 writes into the
    // same object while parsing.
    auto o = std::make_shared<ResampleCommandOptions>();
    CLI::App* command = app.add_subcommand(
        "resample",
        "Bars of a longer period from finer ones: open of the first bar, highest high, lowest low, close of\n"
        "the last, volume (and amount) summed. Minute levels are labelled by their end time and never span\n"
        "a break between sessions; days, weeks and months by the date of their last trading day.");
    command->add_option("--bars", o->bars_path, "Bars file: minute bars, or daily bars for weekly and monthly; - for "
                                                "standard input")
        ->required();
    // No membership check here: FindResampleLevel does it in Resample, and the error there lists
    // the level names from the table itself.
    command->add_option("--to", o->to, "Level: 5min, 15min, 30min, 60min, daily, weekly or monthly")->required();
    command->add_option("-o,--out", o->out, "File to write; default standard output");
    command->add_option("--sessions", o->sessions_path,
                        "Session table of the market (default: A-share, 09:30-11:30 auction and 13:00-15:00):\n"
                        "one session a line, HH:MM-HH:MM, 'auction' after it when a bar labelled at the\n"
                        "opening time joins the first minute; '#' starts a comment");
    command->add_flag("--drop-outside", o->drop_outside, "Leave out bars on no session (default: an error naming the first)");
    command->add_flag("--complete-only", o->complete_only,
                      "Minute levels: leave out bars whose span misses a bar (default: a bar from what is there)");
    command->add_option("--period", o->period,
                        "Period the note names for the other commands: a level name or a code 0..255 (default: the\n"
                        "level's own: 5min 4, 15min 5, 30min 6, 60min 7, daily 8, weekly 9, monthly 10)");
    command->add_option("--tz", o->tz, "Zone of local date-times in the bars file; sessions are on its clock")
        ->capture_default_str();
    command->add_option("--time-format", o->time_format, kTimeFormatHelp);
    command->add_flag("--sort", o->sort, kSortHelp);
    command->add_flag("-q,--quiet", o->quiet, "No notes on standard error");
    command->footer(HelpFooter("--period here names the level's period code for the commands that read the result;\n"
                               "the period of the bars read is found from their times.",
                               {{"tarvel resample --bars data/minute/SMP001.csv --to 30min --tz +08:00 -o m30.csv",
                                 "30-minute bars; then: tarvel run kxian,bi --bars m30.csv --period 30min --tz +08:00"},
                                {"tarvel resample --bars data/daily/SMP001.csv --to weekly --tz +08:00", ""}},
                               kExitDone));
    command->callback([o] { Resample(*o); });
}

}  // namespace tarvel::tool
