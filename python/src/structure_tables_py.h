// The structure tables as the Python side reads them: one dict per kind,
// {"kind": ..., "columns": [(name, type, values), ...]}; a bar_time column
// holds the bar index of each row.
#pragma once

#include <pybind11/pybind11.h>

#include <vector>

#include "structure_tables.h"

namespace tarvel::python {

pybind11::list TablesToPython(const std::vector<tarvel::tool::StructureTable>& tables);

}  // namespace tarvel::python
