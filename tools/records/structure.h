// The structure of one series: the chain of structure exports the chart
// draws, run in the library's calling order, and the records (fractals,
// strokes, segments, pivot zones, MACD area runs, signal bars) read back
// from their per-bar outputs. The tool and the Python package share this
// code, so both give the same records for the same bars.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarvel/tarvel.h"

namespace tarvel::tool {

enum class ZoneLevel { kStroke, kSegment, kNone };

// "stroke", "segment" or "none"; throws std::invalid_argument otherwise.
ZoneLevel ParseZoneLevel(const std::string& text);
const char* ZoneLevelName(ZoneLevel level);

struct StructureRequest {
    uint8_t period = TARVEL_PERIOD_DAILY;
    std::string code = "000000";
    // The turning points zg/zd, tongji and buy2_2 work on: stroke ends
    // (after bi) or segment ends (after duan); kNone draws no zones.
    ZoneLevel level = ZoneLevel::kStroke;
    bool use_duan2 = false;   // segment ends moved to the price extremes
    bool next_level = false;  // a second segment pass: segments of segments
    // Leave out the zones whose upper edge lies below their lower one (the
    // exports keep them; the three strokes there do not overlap).
    bool overlapping_zones_only = false;
    // Param1 of tongji (the formula's -1/0/1 signal) and of buy2_2 (the
    // reference line), one float per bar; without one the export is not run.
    std::optional<std::vector<float>> tongji_signal, buy2_2_line;
};

// The exports' outputs, one float per bar each.
struct StructureSeries {
    std::vector<float> fractals;      // kxian
    std::vector<float> strokes;       // bi
    std::vector<float> segments;      // duan or duan2
    std::vector<float> next_segments; // a second duan/duan2 (empty unless asked)
    std::vector<float> zone_high;     // zg
    std::vector<float> zone_low;      // zd
    std::vector<float> macd;          // the 12/26/9 MACD histogram handed to macds
    std::vector<float> macd_area;     // macds
    std::vector<float> macd_percent;  // macdsnum
    std::vector<float> tongji, buy2_2;  // empty unless their parameter was given
    // The first export of the chain that refused, or empty; and why.
    std::string refused_export, refusal;
};

// Runs, each pass on a fresh library state and within the calling order:
//   kxian, bi [, zg, zd, tongji, buy2_2 at stroke level]
//   kxian, bi, duan|duan2 [, zg, zd, tongji, buy2_2 at segment level], macds, macdsnum
//   [kxian, bi, duan|duan2, duan|duan2 for the next level]
// zg gets one section over the whole series (WholeSeriesSection of the
// level's marks). Stops at the first export that refuses (status -1); a
// series longer than the structure engine holds is refused before any call,
// since kxian's status cannot say so.
StructureSeries ComputeStructure(const std::vector<HostBar>& bars, const StructureRequest& request);

struct FractalRecord {
    int bar;
    bool top;
    float price;  // the bar's high for a top, its low for a bottom
};

// A stroke or a segment: from one end to the next end of the other kind.
struct MoveRecord {
    int level;  // strokes 0; segments 1, and 2 for the next level
    int start_bar, end_bar;
    float start_price, end_price;  // a top's high, a bottom's low
    bool up;
    int bars;  // bars spanned, both ends included
};

struct ZoneRecord {
    ZoneLevel level;
    int first_bar, last_bar;
    float zg, zd;  // the upper and the lower edge
    // zg >= zd: the three strokes share a price range. The exports also give
    // zones whose upper edge lies below the lower one (inside one steady
    // move), which are no consolidation.
    bool overlapping;
};

// One run of macds: from its start to the bar before the next run.
struct MacdAreaRecord {
    int start_bar, end_bar;
    bool up;       // a run of positive MACD values (after a segment bottom)
    float area;    // macds at the run's last bar
    float ratio;   // area over the reference run's area (0 when that is 0)
    float percent; // macdsnum at the run's last bar
};

struct SignalRecord {
    const char* export_name;  // "tongji" or "buy2_2"
    int bar;
    float value;  // the export's value there
    float price;  // tongji: the high of a top (1), the low of a bottom (-1); buy2_2: the close
};

struct StructureRecords {
    std::vector<FractalRecord> fractals;
    std::vector<MoveRecord> strokes, segments;
    std::vector<ZoneRecord> zones;
    std::vector<MacdAreaRecord> macd_areas;
    std::vector<SignalRecord> signals;
};

// The ends a mark series (1 top, -1 bottom) puts on the bars, as moves
// from each end to the next.
std::vector<MoveRecord> MovesFromMarks(const std::vector<HostBar>& bars, const std::vector<float>& marks, int level);

// The zones zg and zd drew: each run of neighbouring bars with the same
// non-zero pair of edges is one zone.
std::vector<ZoneRecord> ZoneRecordsFromEdges(const std::vector<float>& upper, const std::vector<float>& lower,
                                             ZoneLevel level);

// The runs of a macds output. A run starts where the area is not the
// previous bar's area carried on by this bar's value; the reference is the
// area of the run before the newest one (or the newest run's own when that
// is 0), as macds divides by it.
std::vector<MacdAreaRecord> MacdAreaRuns(const std::vector<float>& area, const std::vector<float>& macd,
                                         const std::vector<float>& percent);

StructureRecords BuildStructureRecords(const std::vector<HostBar>& bars, const StructureSeries& series,
                                       const StructureRequest& request);

}  // namespace tarvel::tool
