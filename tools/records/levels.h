// Several levels of one security: bars of each level resampled from the
// finest bars, the structure records of each, and the nesting of every
// stroke and segment of a level over the records of the next finer level,
// so that one can walk down from a daily stroke to the 30-minute segments
// inside it and to the 5-minute strokes inside those.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "resample.h"
#include "structure.h"

namespace tarvel::tool {

// "5min,30min,daily": the named levels, finest first (the order given does
// not matter). Throws std::invalid_argument for an unknown or repeated name
// or an empty list.
std::vector<const ResampleLevel*> ParseLevelList(const std::string& text);

struct LevelStructure {
    const ResampleLevel* level = nullptr;
    uint8_t period = 0;   // the period code the structure exports were given
    ResampledBars bars;   // first/last: each bar's span of finest bars
    StructureSeries series;
    StructureRecords records;
};

struct LevelsRequest {
    std::vector<const ResampleLevel*> levels;  // finest first
    std::vector<uint8_t> periods;              // one per level: its period code
    ResampleOptions resample;                  // level is set per level
    StructureRequest structure;                // period is set per level
};

// A stroke or segment of a coarser level and the records of the next finer
// level inside its time span. The span runs from the first finest bar of
// the record's start bar to the last finest bar of its end bar; a finer
// record is inside when the bars of both its ends close within the span. A
// finer record that starts inside and ends after the span (or starts before
// it) straddles the edge and is not inside. Neighbouring records share their
// end bar, so a finer record at a turn can lie inside both.
struct NestingRow {
    size_t level = 0;      // the coarser level (index into the levels)
    bool segment = false;  // a segment of that level, else a stroke
    size_t record = 0;     // index into its strokes or segments
    size_t span_first = 0, span_last = 0;  // finest bars
    // The finer level's strokes and segments inside: `count` of them from
    // index `first` on (first is where they would start when count is 0).
    size_t first_stroke = 0, stroke_count = 0, first_segment = 0, segment_count = 0;
};

struct LevelsResult {
    std::vector<LevelStructure> levels;  // as requested, finest first
    std::vector<NestingRow> nesting;     // each coarser level over the next finer one
    // The level whose structure chain was refused (its series says why),
    // the last one computed; levels.size() when none was.
    size_t refused_level = 0;
};

// The finer records whose ends close within the finest span [span_first,
// span_last]: `count` of them from index `first` on. finer_last holds the
// last finest bar of each finer bar.
void RecordsInside(const std::vector<MoveRecord>& finer, const std::vector<size_t>& finer_last, size_t span_first,
                   size_t span_last, size_t& first, size_t& count);

// Nesting of the strokes and segments of coarse over the records of finer.
// The records of a level follow one another, so one walk over the finer
// records serves all the coarse ones in turn.
std::vector<NestingRow> NestLevels(const LevelStructure& coarse, size_t coarse_index, const LevelStructure& finer);
// The plain form of NestLevels: RecordsInside for every coarse record.
std::vector<NestingRow> NestLevelsPlain(const LevelStructure& coarse, size_t coarse_index, const LevelStructure& finer);

// Resamples the bars to every level, runs the structure chain on each (a
// level with no bars gets no records) and nests each level in the next
// finer one. Stops at the first level whose chain refused. Throws InputError
// for bars that cannot be resampled (as Resample does).
LevelsResult ComputeLevels(const std::vector<HostBar>& bars, const TimeZone& zone, const LevelsRequest& request,
                           const std::function<std::string(size_t)>& where);

// The newest state of one level.
struct LevelSummary {
    size_t bars = 0;
    float close = 0;  // of the newest bar
    bool has_stroke = false, stroke_up = false;
    size_t bars_since_stroke_end = 0;  // bars after the newest stroke's end
    bool has_segment = false, segment_up = false;
    size_t bars_since_segment_end = 0;
    // The newest zone whose strokes share a price range, and where the
    // newest close lies: inside (zd <= close <= zg), above or below.
    bool has_zone = false;
    float zone_high = 0, zone_low = 0;
    int close_vs_zone = 0;  // -1 below, 0 inside, 1 above
};

LevelSummary SummarizeLevel(const LevelStructure& level);

}  // namespace tarvel::tool
