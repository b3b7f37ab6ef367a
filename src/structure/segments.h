// The steps of the segment passes (duan, duan2), exposed for tests.
#pragma once

#include <cstdint>

#include "structure/structure_engine.h"
#include "tarvel/tarvel.h"

namespace tarvel {

// Moves each mark onto the true extreme between it and its neighbour, then
// the first mark onto the extreme of the bars before it. The plain form
// walks each pair anew from its first mark; the fast form walks to each
// pair's second mark once.
void SnapMarksToExtremes(StructureEngine& engine);
void SnapMarksToExtremesPlain(StructureEngine& engine);

// Fills SegmentTops and SegmentBottoms from the stroke marks, clearing the
// marks of strokes that lie inside a segment. Reads only the bar times of
// the record, for the gap rule, and no further than its BarCount.
// The plain form searches bar by bar from where each search starts; the
// fast form through a list of the marks, with the same ends and marks.
void FindSegmentEnds(StructureEngine& engine, const HostCallRecord& record);
void FindSegmentEndsPlain(StructureEngine& engine, const HostCallRecord& record);

}  // namespace tarvel
