// The structure tables as CSV (one text per kind) and as one JSON object
// with one list per kind. Bar times are written as the bars file gave them.
#pragma once

#include <string>
#include <vector>

#include "structure_tables.h"
#include "text_column.h"

namespace tarvel::tool {

std::string StructureTableCsv(const StructureTable& table, const TextColumn& time_text);
std::string StructureJson(const std::vector<StructureTable>& tables, const TextColumn& time_text);

}  // namespace tarvel::tool
