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
    std::string dat_dir;  // big-order files: this folder instead of the published one
};

// --period, --code, --series-flag, --param1..4, --param1-start, --index, --tz.
void AddRecordOptions(CLI::App& command, RecordOptions& options, bool with_code);

// The chain's record fields and parameters from the options; throws InputError.
ChainPlan BuildChainPlan(const std::string& chain_text, const RecordOptions& options);

// The security code a bars file stands for: its file name without the
// extension ("data/daily/SMP001.csv" -> "SMP001"); "000000" for standard input.
std::string CodeFromPath(const std::string& path);

extern const char* const kParamSyntaxHelp;

}  // namespace tarvel::tool
