// The chart as of any day: the structure passes the chart draws, replayed
// on every prefix of the shown bars, kept as the rows an HTML page needs to
// draw what was shown on a day t (the rows with shown <= t < ended).
#pragma once

#include <string>
#include <vector>

#include "replay.h"
#include "structure.h"

namespace tarvel::tool {

struct ChartReplay {
    int first_bar = 0;  // the newest bar of the first replayed call
    bool overlapping_zones_only = false;  // the page leaves out zones whose upper edge lies below the lower
    // Rows of the event log: fractals and stroke ends of the stroke pass,
    // segment ends of the segment pass, and the zone edges of the level's pass.
    std::vector<ReplayEvent> fractals, stroke_ends, segment_ends, zone_high, zone_low;
};

// Replays the chart's passes (kxian, bi [, zg, zd] and kxian, bi,
// duan|duan2 [, zg, zd]) with the request's choices, each call on every
// prefix whose newest bar is first_bar..n-1.
ChartReplay ReplayChartStructure(const std::vector<HostBar>& bars, const StructureRequest& request, size_t first_bar);

// The page's data: {"first":F,"overlappingZonesOnly":B,"fractals":[[bar,top,shown,ended]..],
// "strokeEnds"/"segmentEnds":[[bar,price,shown,ended]..],
// "zoneHigh"/"zoneLow":[[bar,last_bar,edge,shown,ended]..]}; ended -1 while shown.
std::string ChartReplayJson(const ChartReplay& replay);

}  // namespace tarvel::tool
