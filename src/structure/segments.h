// The steps of the segment passes (duan, duan2), exposed for tests.
#pragma once

#include <cstdint>

#include "structure/structure_engine.h"
#include "tarvel/tarvel.h"

namespace tarvel {

// Moves each mark onto the true extreme between it and its neighbour, then
// the first mark onto the extreme of the bars before it.
void SnapMarksToExtremes(StructureEngine& engine);

// Fills SegmentTops and SegmentBottoms from the stroke marks, clearing the
// marks of strokes that lie inside a segment. Reads only the bar times of
// the record, for the gap rule, and no further than its BarCount.
void FindSegmentEnds(StructureEngine& engine, const HostCallRecord& record);

}  // namespace tarvel
