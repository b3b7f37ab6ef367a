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
// The same zones, the sections found signal by signal and their turning
// points bar by bar.
void BuildPivotZonesPlain(StructureEngine& engine, const float* section_signal, int32_t first, int32_t last);

// One edge (ZG or ZD) of every zone into result[0..n-1], over the bars it
// spans, 0 elsewhere; where zones overlap, the later one wins. The plain
// form paints every zone in build order; DrawZones paints each bar once.
void DrawZonesPlain(const StructureEngine& engine, float* result, int32_t n, float PivotZone::*edge);
void DrawZones(StructureEngine& engine, float* result, int32_t n, float PivotZone::*edge);

}  // namespace tarvel
