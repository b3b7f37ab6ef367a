// Options several subcommands share: the bars, the record's fields and the
// parameters, with one help text each.
#pragma once

#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <vector>

#include "chain.h"
#include "csv_bars.h"
#include "help_footer.h"
#include "levels.h"
#include "resample.h"
#include "time_zone.h"

namespace tarvel::tool {

// How every command that reads bars reads them: one definition of the
// options, so that each command takes them alike.
struct BarsOptions {
    std::string path;            // --bars: a file, "-" for standard input (a folder for screen)
    std::string tz = "local";
    std::string time_format;     // an explicit strftime-style format of the time column
    bool sort = false;           // sort bars of any order
    std::string code;            // empty: the file's code column, else the file name
    std::string period = "daily";
    bool quiet = false;          // no notes
    size_t newest = 0;           // keep only the newest N bars (0: all), before any export runs
};

enum class BarsSource {
    kOneFile,  // one security: --code names it
    kFolder,   // a folder of files, each its own security: no --code
};

// The help texts of --time-format and --sort, for a command that reads
// bars with options of its own.
extern const char* const kTimeFormatHelp;
extern const char* const kSortHelp;

// --bars, --tz, --time-format, --sort, --code (one file only), --period,
// -q/--quiet and --newest. bars_help says what --bars names.
void AddBarsOptions(CLI::App& command, BarsOptions& options, BarsSource source, const std::string& bars_help);

// Reads the bars file of --bars under these options: the notes on standard
// error unless -q, then the newest --newest bars kept.
BarSeries ReadBarsFile(const BarsOptions& options, const TimeZone& zone, const BarsReadOptions& read);

// The security code of one file under --code: --code, else the code the
// file names (ts_code, code, 股票代码), else the file name.
std::string SecurityCode(const std::string& code_option, const BarSeries& bars, const std::string& path);

struct RecordOptions {
    BarsOptions bars;
    uint32_t series_flag = 0;
    std::vector<std::string> param[4];
    std::optional<int32_t> param1_start;
    std::string index_path;
    std::string data_folder;  // big-order files: this folder instead of the published one
};

// The bars options (AddBarsOptions), --series-flag, --param1..4,
// --param1-start, --data-folder, --index.
void AddRecordOptions(CLI::App& command, RecordOptions& options, BarsSource source, const std::string& bars_help);

// How the bars files are read under these options.
BarsReadOptions BarsOptionsFrom(const RecordOptions& options);

// Exports that read the bars' volume: a file without a volume column cannot
// feed them. Throws InputError naming the export.
void CheckVolumeNeeds(const ChainPlan& plan, const BarSeries& bars);

// The tool is a host and chooses the data folder of the big-order exports:
// --data-folder, else the one published by the data collector (read, never
// created). Without either, the plan says where it looked, and those
// exports are not called.
void ResolveDataFolder(ChainPlan& plan);

// The chain's record fields and parameters from the options; throws InputError.
ChainPlan BuildChainPlan(const std::string& chain_text, const RecordOptions& options);

// The security code a bars file stands for: its file name without the
// extension ("data/daily/SMP001.csv" -> "SMP001"); "000000" for standard input.
std::string CodeFromPath(const std::string& path);

extern const char* const kParamSyntaxHelp;

// --sessions FILE (none: the A-share sessions), --drop-outside and
// --complete-only, as every resampling command takes them. Throws
// UsageError for a session file that cannot be read.
void SetResampleOptions(ResampleOptions& options, const std::string& sessions_path, bool drop_outside,
                        bool complete_only);

// --levels LIST: the levels, finest first, each with its own period code.
// Throws UsageError.
LevelsRequest LevelsRequestOf(const std::string& levels);


}  // namespace tarvel::tool
