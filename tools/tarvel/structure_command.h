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
    bool overlapping_zones_only = false;  // leave out zones whose upper edge lies below their lower one
    std::string tongji, buy2_2;  // parameter sources; empty: not run
};

struct StructureRun {
    StructureRequest request;
    StructureSeries series;
    StructureRecords records;
};

// The bars options (AddBarsOptions), --level, --segments, --next-level,
// --overlapping-zones-only, --tongji, --buy2-2.
void AddStructureOptions(CLI::App& command, StructureCommandOptions& options);

// The help of --overlapping-zones-only, for structure and chart.
inline constexpr const char* kOverlappingZonesOnlyHelp =
    "Leave out the pivot zones whose upper edge (zg) lies below their lower edge (zd): the three strokes "
    "do not overlap there";

// How the bars file is read under these options.
BarsReadOptions StructureBarsOptions(const StructureCommandOptions& options);

// Why the structure chain was refused, in the tool's words.
std::string StructureRefusal(const StructureSeries& series, size_t bars);

// Runs the structure chain on the bars; an export that refuses ends the
// command with exit status 4 and a message naming it.
StructureRun RunStructure(const BarSeries& bars, const StructureCommandOptions& options);

}  // namespace tarvel::tool
