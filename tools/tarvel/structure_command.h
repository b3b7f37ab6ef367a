// The structure of one bars file as the structure, chart and report
// commands find it.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "csv_bars.h"
#include "structure.h"

namespace tarvel::tool {

struct StructureCommandOptions {
    std::string bars_path, period = "daily", tz = "local", code, level = "stroke", segments = "duan";
    std::string time_format;  // bars files: an explicit strftime-style format of the time column
    bool sort = false;        // bars files: sort bars of any order
    bool next_level = false;
    bool overlapping_zones_only = false;  // leave out zones whose upper edge lies below their lower one
    std::string tongji, buy2_2;  // parameter sources; empty: not run
};

struct StructureRun {
    StructureRequest request;
    StructureSeries series;
    StructureRecords records;
};

// --bars, --period, --tz, --time-format, --sort, --code, --level, --segments, --next-level,
// --overlapping-zones-only, --tongji, --buy2-2.
void AddStructureOptions(CLI::App& command, StructureCommandOptions& options);

// The help of --overlapping-zones-only, for structure and chart.
inline constexpr const char* kOverlappingZonesOnlyHelp =
    "Leave out the pivot zones whose upper edge (zg) lies below their lower edge (zd): the three strokes "
    "do not overlap there";

// How the bars file is read under these options.
BarsReadOptions StructureBarsOptions(const StructureCommandOptions& options);

// Runs the structure chain on the bars; an export that refuses ends the
// command with exit status 4 and a message naming it.
StructureRun RunStructure(const BarSeries& bars, const StructureCommandOptions& options);

}  // namespace tarvel::tool
