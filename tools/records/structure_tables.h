// The structure records as tables, one per kind, with the same columns for
// the tool's CSV and JSON and for the Python package's data frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "structure.h"

namespace tarvel::tool {

struct TableColumn {
    enum class Type { kBarTime, kInt, kFloat, kText, kBool };
    std::string name;
    Type type;
    std::vector<int64_t> ints;  // kInt, kBool (0 or 1), and the bar index of a kBarTime
    std::vector<float> floats;  // kFloat
    std::vector<std::string> texts;  // kText
};

struct StructureTable {
    std::string kind;  // "fractals", "strokes", ...
    std::vector<TableColumn> columns;
    size_t rows = 0;
};

// The kinds in output order: fractals, strokes, segments, zones,
// macd_areas, signals.
extern const char* const kStructureKinds[6];

std::vector<StructureTable> StructureTables(const StructureRecords& records);

}  // namespace tarvel::tool
