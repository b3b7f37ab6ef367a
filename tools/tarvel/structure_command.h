// The structure of one bars file as the structure, chart and report
// commands find it.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "csv_bars.h"
#include "options.h"
#include "structure.h"

namespace tarvel::tool {

struct StructureCommandOptions {
    BarsOptions bars;
    std::string level = "stroke", segments = "duan";
    bool next_level = false;
    std::string tongji, buy2_2;  // parameter sources; empty: not run
};

struct StructureRun {
    StructureRequest request;
    StructureSeries series;
    StructureRecords records;
};

// The bars options (AddBarsOptions), --level, --segments, --next-level, --tongji, --buy2-2.
void AddStructureOptions(CLI::App& command, StructureCommandOptions& options);

// How the bars file is read under these options.
BarsReadOptions StructureBarsOptions(const StructureCommandOptions& options);

// Why the structure chain was refused, in the tool's words.
std::string StructureRefusal(const StructureSeries& series, size_t bars);

// Runs the structure chain on the bars; an export that refuses ends the
// command with exit status 4 and a message naming it.
StructureRun RunStructure(const BarSeries& bars, const StructureCommandOptions& options);

}  // namespace tarvel::tool
