// The structure chain the chart and the demo draw: fractals, strokes,
// segments, pivot zones and the MACD area, each from its export.
#pragma once

#include <string>
#include <vector>

#include "csv_bars.h"
#include "host/library_state.h"

namespace tarvel::tool {

enum class ZoneLevel { kStroke, kSegment, kNone };

ZoneLevel ParseZoneLevel(const std::string& text);
const char* ZoneLevelName(ZoneLevel level);

struct StructureSeries {
    std::vector<float> fractals;   // kxian
    std::vector<float> strokes;    // bi
    std::vector<float> segments;   // duan or duan2
    std::vector<float> zone_high;  // zg
    std::vector<float> zone_low;   // zd
    std::vector<float> macd;       // the MACD histogram handed to macds
    std::vector<float> macd_area;  // macds
};

// Runs, on one state and within the library's calling order:
//   kxian, bi [, zg, zd for stroke-level zones], then
//   kxian, bi, duan|duan2 [, zg, zd for segment-level zones], macds.
// zg gets one section over the whole series (WholeSeriesSection of the
// level's marks); macds gets the 12/26/9 MACD histogram of the closes.
StructureSeries ComputeStructure(LibraryState& state, const BarSeries& bars, uint8_t period, ZoneLevel zones,
                                 bool use_duan2);

}  // namespace tarvel::tool
