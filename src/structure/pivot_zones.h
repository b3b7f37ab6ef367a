// Pivot zones: where three consecutive strokes (or segments) overlap.
#pragma once

#include <cstdint>

#include "structure/structure_engine.h"

namespace tarvel {

// Rebuilds PivotZones from the sections of the formula's signal that start
// between bar first and bar last. section_signal holds at least last + 1
// values: 1 or -1 on the first bar of a section (the sign chooses how tops
// and bottoms are paired), 0 on every other bar.
void BuildPivotZones(StructureEngine& engine, const float* section_signal, int32_t first,
                     int32_t last);

}  // namespace tarvel
