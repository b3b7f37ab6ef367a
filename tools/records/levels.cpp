#include "levels.h"

#include <algorithm>
#include <stdexcept>

namespace tarvel::tool {

namespace {

// Position of a level among the periods: minute levels by their minutes,
// then days, weeks and months in table order.
size_t LevelRank(const ResampleLevel* level) {
    const std::vector<ResampleLevel>& all = ResampleLevels();
    return static_cast<size_t>(level - all.data());
}

}  // namespace

std::vector<const ResampleLevel*> ParseLevelList(const std::string& text) {
    std::vector<const ResampleLevel*> levels;
    size_t begin = 0;
    while (begin <= text.size()) {
        const size_t comma = std::min(text.find(',', begin), text.size());
        const std::string name = text.substr(begin, comma - begin);
        const ResampleLevel* level = FindResampleLevel(name);
        if (level == nullptr)
            throw std::invalid_argument("unknown level '" + name + "' (expected " + ResampleLevelNames() + ")");
        if (std::find(levels.begin(), levels.end(), level) != levels.end())
            throw std::invalid_argument("level '" + name + "' is named twice");
        levels.push_back(level);
        begin = comma + 1;
    }
    // The table lists the levels from the shortest period to the longest.
    std::sort(levels.begin(), levels.end(),
              [](const ResampleLevel* a, const ResampleLevel* b) { return LevelRank(a) < LevelRank(b); });
    return levels;
}

void RecordsInside(const std::vector<MoveRecord>& finer, const std::vector<size_t>& finer_last, size_t span_first,
                   size_t span_last, size_t& first, size_t& count) {
    // The records follow one another, so their starts and their ends both
    // grow: the ones inside are one run.
    const auto begin = std::partition_point(finer.begin(), finer.end(), [&](const MoveRecord& r) {
        return finer_last[static_cast<size_t>(r.start_bar)] < span_first;
    });
    const auto end = std::partition_point(begin, finer.end(), [&](const MoveRecord& r) {
        return finer_last[static_cast<size_t>(r.end_bar)] <= span_last;
    });
    first = static_cast<size_t>(begin - finer.begin());
    count = static_cast<size_t>(end - begin);
}

namespace {

// Whether moves follow one another: their start bars and their end bars
// never go back (strokes and segments of one pass always do), so that the
// spans they cover, in finest bars, never go back either.
bool InOrder(const std::vector<MoveRecord>& moves) {
    for (size_t k = 1; k < moves.size(); ++k)
        if (moves[k].start_bar < moves[k - 1].start_bar || moves[k].end_bar < moves[k - 1].end_bar) return false;
    return true;
}

// The finer records inside each span of a run of spans in time order: the
// fast form of RecordsInside row by row. As the spans move on, the first
// record inside and the first one ending after the span only move on too,
// so one walk over the finer records serves every span.
class InsideWalk {
public:
    InsideWalk(const std::vector<MoveRecord>& finer, const std::vector<size_t>& finer_last)
        : finer_(finer), finer_last_(finer_last) {}

    void Next(size_t span_first, size_t span_last, size_t& first, size_t& count) {
        while (begin_ < finer_.size() && finer_last_[static_cast<size_t>(finer_[begin_].start_bar)] < span_first)
            ++begin_;
        if (end_ < begin_) end_ = begin_;
        while (end_ < finer_.size() && finer_last_[static_cast<size_t>(finer_[end_].end_bar)] <= span_last) ++end_;
        first = begin_;
        count = end_ - begin_;
    }

private:
    const std::vector<MoveRecord>& finer_;
    const std::vector<size_t>& finer_last_;
    size_t begin_ = 0, end_ = 0;
};

}  // namespace

// The fast form of NestLevelsPlain: one InsideWalk per list of coarse
// records instead of two binary searches per record.
std::vector<NestingRow> NestLevels(const LevelStructure& coarse, size_t coarse_index, const LevelStructure& finer) {
    std::vector<NestingRow> rows;
    rows.reserve(coarse.records.strokes.size() + coarse.records.segments.size());
    const std::vector<size_t>& finest_last = finer.bars.last;
    // The walk needs every list in time order; otherwise each row is searched.
    const bool walk = InOrder(coarse.records.strokes) && InOrder(coarse.records.segments) &&
                      InOrder(finer.records.strokes) && InOrder(finer.records.segments);
    for (bool segment : {false, true}) {
        const std::vector<MoveRecord>& moves = segment ? coarse.records.segments : coarse.records.strokes;
        InsideWalk strokes(finer.records.strokes, finest_last), segments(finer.records.segments, finest_last);
        for (size_t k = 0; k < moves.size(); ++k) {
            NestingRow row;
            row.level = coarse_index;
            row.segment = segment;
            row.record = k;
            row.span_first = coarse.bars.first[static_cast<size_t>(moves[k].start_bar)];
            row.span_last = coarse.bars.last[static_cast<size_t>(moves[k].end_bar)];
            if (walk) {
                strokes.Next(row.span_first, row.span_last, row.first_stroke, row.stroke_count);
                segments.Next(row.span_first, row.span_last, row.first_segment, row.segment_count);
            } else {
                RecordsInside(finer.records.strokes, finest_last, row.span_first, row.span_last, row.first_stroke,
                              row.stroke_count);
                RecordsInside(finer.records.segments, finest_last, row.span_first, row.span_last, row.first_segment,
                              row.segment_count);
            }
            rows.push_back(row);
        }
    }
    return rows;
}

std::vector<NestingRow> NestLevelsPlain(const LevelStructure& coarse, size_t coarse_index, const LevelStructure& finer) {
    std::vector<NestingRow> rows;
    for (bool segment : {false, true}) {
        const std::vector<MoveRecord>& moves = segment ? coarse.records.segments : coarse.records.strokes;
        for (size_t k = 0; k < moves.size(); ++k) {
            NestingRow row;
            row.level = coarse_index;
            row.segment = segment;
            row.record = k;
            row.span_first = coarse.bars.first[static_cast<size_t>(moves[k].start_bar)];
            row.span_last = coarse.bars.last[static_cast<size_t>(moves[k].end_bar)];
            RecordsInside(finer.records.strokes, finer.bars.last, row.span_first, row.span_last, row.first_stroke,
                          row.stroke_count);
            RecordsInside(finer.records.segments, finer.bars.last, row.span_first, row.span_last, row.first_segment,
                          row.segment_count);
            rows.push_back(row);
        }
    }
    return rows;
}

LevelsResult ComputeLevels(const std::vector<HostBar>& bars, const TimeZone& zone, const LevelsRequest& request,
                           const std::function<std::string(size_t)>& where) {
    LevelsResult result;
    // Every level groups the same finest bars: they are placed on their days
    // and sessions once.
    const PlacedBars placed = PlaceBars(bars, zone, request.resample.sessions);
    for (size_t k = 0; k < request.levels.size(); ++k) {
        LevelStructure level;
        level.level = request.levels[k];
        level.period = request.periods.at(k);
        ResampleOptions options = request.resample;
        options.level = level.level;
        level.bars = Resample(placed, bars, nullptr, zone, options, where);
        StructureRequest structure = request.structure;
        structure.period = level.period;
        if (!level.bars.bars.empty()) {
            level.series = ComputeStructure(level.bars.bars, structure);
            if (!level.series.refused_export.empty()) {
                result.levels.push_back(std::move(level));
                result.refused_level = k;
                return result;
            }
            level.records = BuildStructureRecords(level.bars.bars, level.series, structure);
        }
        result.levels.push_back(std::move(level));
    }
    result.refused_level = result.levels.size();
    for (size_t k = 1; k < result.levels.size(); ++k) {
        std::vector<NestingRow> rows = NestLevels(result.levels[k], k, result.levels[k - 1]);
        result.nesting.insert(result.nesting.end(), rows.begin(), rows.end());
    }
    return result;
}

LevelSummary SummarizeLevel(const LevelStructure& level) {
    LevelSummary summary;
    const std::vector<HostBar>& bars = level.bars.bars;
    summary.bars = bars.size();
    if (bars.empty()) return summary;
    summary.close = bars.back().Close;
    const size_t newest = bars.size() - 1;
    if (!level.records.strokes.empty()) {
        const MoveRecord& stroke = level.records.strokes.back();
        summary.has_stroke = true;
        summary.stroke_up = stroke.up;
        summary.bars_since_stroke_end = newest - static_cast<size_t>(stroke.end_bar);
    }
    if (!level.records.segments.empty()) {
        const MoveRecord& segment = level.records.segments.back();
        summary.has_segment = true;
        summary.segment_up = segment.up;
        summary.bars_since_segment_end = newest - static_cast<size_t>(segment.end_bar);
    }
    for (auto zone = level.records.zones.rbegin(); zone != level.records.zones.rend(); ++zone) {
        if (!zone->overlapping) continue;
        summary.has_zone = true;
        summary.zone_high = zone->zg;
        summary.zone_low = zone->zd;
        summary.close_vs_zone = summary.close > zone->zg ? 1 : summary.close < zone->zd ? -1 : 0;
        break;
    }
    return summary;
}

}  // namespace tarvel::tool
