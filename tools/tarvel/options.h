// Options several subcommands share: the bars, the record's fields and the
// parameters, with one help text each.
#pragma once

#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <vector>

#include "chain.h"
#include "csv_bars.h"
#include "time_zone.h"

namespace tarvel::tool {

struct RecordOptions {
    std::string period = "daily";
    std::string code;  // empty: from the file name
    uint32_t series_flag = 0;
    std::vector<std::string> param[4];
    std::optional<int32_t> param1_start;
    std::string index_path;
    std::string tz = "local";
    std::string data_folder;  // big-order files: this folder instead of the published one
    std::string time_format;  // bars files: an explicit strftime-style format of the time column
    bool sort = false;        // bars files: sort bars of any order
};

// --period, --code, --series-flag, --param1..4, --param1-start, --data-folder,
// --index, --tz, --time-format, --sort.
void AddRecordOptions(CLI::App& command, RecordOptions& options, bool with_code);

// How the bars files are read under these options.
BarsReadOptions BarsOptionsFrom(const RecordOptions& options);

// The security code of a record: --code, else the code the file names
// (ts_code, code, 股票代码), else the file name.
std::string RecordCode(const RecordOptions& options, const BarSeries& bars, const std::string& path);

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
// Help texts of --time-format and --sort, for every command that reads bars files.
extern const char* const kTimeFormatHelp;
extern const char* const kSortHelp;

}  // namespace tarvel::tool
