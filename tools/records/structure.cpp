/*
 * Runs a chain of library exports over a bar series and turns their per-bar float outputs into
 * records. ComputeStructure opens up to three Pass objects, which own a fresh library state apiece
 * but write refusals into one StructureSeries, so a refusal in one pass also skips the calls of
 * the later ones. Within a pass the order of calls matters, because an export works on what the
 * earlier ones left in the state. BuildStructureRecords needs no library: it reads the finished
 * series and looks bar prices up by index.
 */
#include "structure.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "bars_error.h"
#include "series.h"
#include "tarvel/embed.hpp"

namespace tarvel::tool {

ZoneLevel ParseZoneLevel(const std::string& text) {
    if (text == "stroke") return ZoneLevel::kStroke;
    if (text == "segment") return ZoneLevel::kSegment;
    if (text == "none") return ZoneLevel::kNone;
    throw InputError("tarvel: expected the level stroke, segment or none, not '" + text + "'");
}

const char* ZoneLevelName(ZoneLevel level) {
    switch (level) {
        case ZoneLevel::kStroke: return "stroke";
        case ZoneLevel::kSegment: return "segment";
        case ZoneLevel::kNone: return "none";
    }
    return "none";
}

namespace {

constexpr int32_t kRefusedStatus = TARVEL_REFUSED;

// One structure pass: the calls share a fresh library state, in order.
class Pass {
public:
    // record_ borrows the code text and the bars by pointer, so request and bars must outlive the
    // pass. The memset gives the fields not set here a zero value. The bar count cannot overflow,
    // because ComputeStructure has already refused series above an int32_t capacity.
    Pass(const std::vector<HostBar>& bars, const StructureRequest& request, StructureSeries& out)
        : state_(embed::NewState()), bars_(bars), out_(out) {
        std::memset(&record_, 0, sizeof record_);
        record_.StockCode = request.code.c_str();
        record_.BarCount = static_cast<int32_t>(bars.size());
        record_.Bars = bars.data();
        record_.PeriodCode = request.period;
        zeros_.assign(bars.size(), 0.0f);
    }

    // False once an export of the structure has refused; later calls are skipped.
    bool ok() const { return out_.refused_export.empty(); }

    // With nothing_is_none, a fixed-status export that finds nothing to work on
    // (macds on a series without marks) gives an empty result, not a refusal;
    // was_none() then tells the caller to skip what depends on it.
    std::vector<float> Call(const char* name, const std::vector<float>* param1 = nullptr, bool nothing_is_none = false) {
        std::vector<float> result(bars_.size(), 0.0f);
        none_ = false;
        if (!ok()) return result;
        // A call without a parameter passes start -1 together with the zeros, so Param1 points at
        // one float per bar either way.
        record_.Param1Start = param1 != nullptr ? 0 : -1;
        record_.Param1 = param1 != nullptr ? param1->data() : zeros_.data();
        record_.Param2 = record_.Param3 = zeros_.data();
        record_.Param4 = nullptr;
        record_.Result = result.data();
        // The lookup is dereferenced unchecked, so name must be an export the library has. The
        // call writes through record_.Result, which is set anew for each call because result is a
        // local.
        const int32_t status = embed::Call(*embed::FindExport(name), *state_, &record_);
        // The view does not own its text, so the refusal is copied into a string that can outlive
        // this pass's state.
        const std::string_view reason = embed::LastRefusal(*state_);
        // Three outcomes: a refused status is a refusal whatever the flag says; another status
        // with a reason counts as none under the flag and as a refusal without it; another status
        // without a reason is success.
        if (nothing_is_none && status != kRefusedStatus && !reason.empty()) {
            none_ = true;
        } else if (status == kRefusedStatus || !reason.empty()) {
            out_.refused_export = name;
            out_.refusal = std::string(name) + " refused the series: " +
                           (reason.empty() ? std::string("status -1") : std::string(reason));
        }
        return result;
    }

private:
    embed::State state_;
    const std::vector<HostBar>& bars_;
    StructureSeries& out_;
    HostCallRecord record_;
    std::vector<float> zeros_;
    bool none_ = false;

public:
    bool was_none() const { return none_; }
};

// zg, zd, tongji and buy2_2 on the marks the pass holds now (the level's).
void LevelStages(Pass& pass, const std::vector<float>& marks, const StructureRequest& request, StructureSeries& s) {
    const std::vector<float> section = WholeSeriesSection(marks);
    // Without a turning point there is no section, so no zone: zg is not asked.
    if (request.level != ZoneLevel::kNone && !section.empty() && section.front() != 0.0f) {
        s.zone_high = pass.Call("zg", &section);
        s.zone_low = pass.Call("zd");
    }
    if (request.tongji_signal) s.tongji = pass.Call("tongji", &*request.tongji_signal);
    if (request.buy2_2_line) s.buy2_2 = pass.Call("buy2_2", &*request.buy2_2_line);
}

}  // namespace

StructureSeries ComputeStructure(const std::vector<HostBar>& bars, const StructureRequest& request) {
    StructureSeries s;
    const size_t n = bars.size();
    // Checked before the first call because the exports get bare pointers that carry no length of
    // their own, just the bar count in the record.
    for (const auto* param : {&request.tongji_signal, &request.buy2_2_line})
        if (*param && (*param)->size() != n)
            throw std::invalid_argument("a parameter needs one value per bar (" + std::to_string(n) + "), not " +
                                        std::to_string((*param)->size()));
    const int32_t capacity = embed::FindExport("kxian")->max_bars;  // the structure engine's bars
    if (n > static_cast<size_t>(capacity)) {
        // kxian would leave the engine empty and every stage would write zeros.
        s.refused_export = "kxian";
        s.refusal = "kxian holds at most " + std::to_string(capacity) + " bars; this series has " +
                    std::to_string(n) + " (keep the newest " + std::to_string(capacity) + ")";
        return s;
    }
    // Zone columns of zeros when zg is not asked; made only for a series the engine takes.
    s.zone_high = s.zone_low = std::vector<float>(n, 0.0f);
    const char* segment_export = request.use_duan2 ? "duan2" : "duan";
    {
        // Strokes and their zones come from this pass: LevelStages must run while bi's marks are
        // the newest in the state, before a segment export runs.
        Pass pass(bars, request, s);
        s.fractals = pass.Call("kxian");
        s.strokes = pass.Call("bi");
        if (request.level == ZoneLevel::kStroke) LevelStages(pass, s.strokes, request, s);
    }
    {
        // The segment pass starts afresh, so that every call keeps the
        // library's calling order.
        Pass pass(bars, request, s);
        pass.Call("kxian");
        pass.Call("bi");
        s.segments = pass.Call(segment_export);
        if (request.level == ZoneLevel::kSegment) LevelStages(pass, s.segments, request, s);
        // Stored before the call because macds gets a pointer into s.macd, and MacdAreaRuns later
        // needs the same values to find the run starts.
        s.macd = MacdHistogram(Closes(bars));
        s.macd_area = pass.Call("macds", &s.macd, /*nothing_is_none=*/true);
        // macdsnum depends on macds, so it is not asked after an empty result; zeros keep the
        // column at n values. After a refusal was_none() is false, and the call skips itself.
        s.macd_percent = pass.was_none() ? std::vector<float>(n, 0.0f) : pass.Call("macdsnum");
    }
    if (request.next_level) {
        // A third state, so that the second segment call sees the ends of the first one and
        // nothing from zones or macds. Just its last result is kept.
        Pass pass(bars, request, s);
        pass.Call("kxian");
        pass.Call("bi");
        pass.Call(segment_export);
        s.next_segments = pass.Call(segment_export);
    }
    return s;
}

// Links neighbouring non-zero marks. With marks 0, -1, 0, 0, 1 the one move runs from the low of
// bar 1 to the high of bar 4, up, spanning 4 - 1 + 1 = 4 bars. Zero or one mark gives no move.
std::vector<MoveRecord> MovesFromMarks(const std::vector<HostBar>& bars, const std::vector<float>& marks, int level) {
    std::vector<MoveRecord> moves;
    const size_t n = std::min(bars.size(), marks.size());
    int previous = -1;
    for (size_t k = 0; k < n; ++k) {
        if (marks[k] == 0.0f) continue;
        const int bar = static_cast<int>(k);
        if (previous >= 0) {
            const bool from_top = marks[static_cast<size_t>(previous)] > 0.0f;
            const bool to_top = marks[k] > 0.0f;
            const HostBar& a = bars[static_cast<size_t>(previous)];
            moves.push_back({.level = level,
                             .start_bar = previous,
                             .end_bar = bar,
                             .start_price = from_top ? a.High : a.Low,
                             .end_price = to_top ? bars[k].High : bars[k].Low,
                             .up = to_top,
                             .bars = bar - previous + 1});
        }
        previous = bar;
    }
    return moves;
}

// Edges are compared exactly and the bars must touch. Upper 0, 5, 5, 6 with lower 0, 3, 3, 3 gives
// one zone on bars 1 to 2 and another on bar 3; a bar without edges between equal pairs would
// split them too.
std::vector<ZoneRecord> ZoneRecordsFromEdges(const std::vector<float>& upper, const std::vector<float>& lower,
                                             ZoneLevel level) {
    std::vector<ZoneRecord> zones;
    const size_t n = std::min(upper.size(), lower.size());
    for (size_t k = 0; k < n; ++k) {
        if (upper[k] == 0.0f && lower[k] == 0.0f) continue;
        const int bar = static_cast<int>(k);
        ZoneRecord* open = zones.empty() ? nullptr : &zones.back();
        if (open != nullptr && open->last_bar == bar - 1 && open->zg == upper[k] && open->zd == lower[k])
            open->last_bar = bar;
        else
            zones.push_back({.level = level, .first_bar = bar, .last_bar = bar, .zg = upper[k], .zd = lower[k],
                             .overlapping = upper[k] >= lower[k]});
    }
    return zones;
}

// Example: area 0, 2, 5, 5, -1 with macd 1, 2, 3, -1, -1. Bar 1 opens an up run, bar 2 adds 3, bar
// 3 has the other sign and carries 5 unchanged, bar 4 is not 5 and opens a down run. The reference
// is 5, so the ratios are 1 and -0.2.
std::vector<MacdAreaRecord> MacdAreaRuns(const std::vector<float>& area, const std::vector<float>& macd,
                                         const std::vector<float>& percent) {
    std::vector<MacdAreaRecord> runs;
    const size_t n = std::min({area.size(), macd.size(), percent.size()});
    size_t k = 0;
    while (k < n && area[k] == 0.0f) ++k;  // bars before the first run start hold 0
    if (k == n) return runs;
    auto open = [&](size_t bar, bool up) {
        runs.push_back({.start_bar = static_cast<int>(bar), .end_bar = static_cast<int>(bar), .up = up,
                        .area = area[bar], .ratio = 0.0f, .percent = percent[bar]});
    };
    open(k, area[k] > 0.0f);
    for (++k; k < n; ++k) {
        // Fetched again on each bar because open() may reallocate the vector and leave an old
        // reference dangling.
        MacdAreaRecord& run = runs.back();
        const float value = macd[k];
        const bool adds = run.up ? value > 0.0f : value < 0.0f;
        const float carried = adds ? area[k - 1] + value : area[k - 1];
        if (area[k] == carried) {
            run.end_bar = static_cast<int>(k);
            run.area = area[k];
            run.percent = percent[k];
        } else {
            // A run start without a value of its sign (on the last bar) has
            // area 0: it turns against the run before it.
            open(k, area[k] != 0.0f ? area[k] > 0.0f : !run.up);
        }
    }
    // macds divides by the area of the run that ended just before the newest
    // run start (searching down no further than bar 1), or by the newest
    // area when that one is 0.
    size_t newest = static_cast<size_t>(runs.back().start_bar);
    // With one run from bar 0 the search stops at bar 1, so bar 0's area is the reference; a
    // series of a single bar falls through to its own area.
    if (newest < 1) newest = std::min<size_t>(1, n - 1);
    const float completed = newest >= 1 ? std::fabs(area[newest - 1]) : 0.0f;
    // The reference has no sign, so a ratio keeps the sign of its run.
    const float reference = completed != 0.0f ? completed : std::fabs(area[n - 1]);
    for (MacdAreaRecord& run : runs)
        run.ratio = reference == 0.0f ? 0.0f
                                      : static_cast<float>(static_cast<long double>(run.area) /
                                                           static_cast<long double>(reference));
    return runs;
}

StructureRecords BuildStructureRecords(const std::vector<HostBar>& bars, const StructureSeries& s,
                                       const StructureRequest& request) {
    StructureRecords r;
    const size_t n = std::min(bars.size(), s.fractals.size());
    for (size_t k = 0; k < n; ++k)
        if (s.fractals[k] != 0.0f)
            r.fractals.push_back({.bar = static_cast<int>(k),
                                  .top = s.fractals[k] > 0.0f,
                                  .price = s.fractals[k] > 0.0f ? bars[k].High : bars[k].Low});
    r.strokes = MovesFromMarks(bars, s.strokes, 0);
    r.segments = MovesFromMarks(bars, s.segments, 1);
    // Level 2 rows follow the whole of level 1, so the list is in bar order within a level but not
    // across the two.
    if (!s.next_segments.empty()) {
        const std::vector<MoveRecord> next = MovesFromMarks(bars, s.next_segments, 2);
        r.segments.insert(r.segments.end(), next.begin(), next.end());
    }
    if (request.level != ZoneLevel::kNone) r.zones = ZoneRecordsFromEdges(s.zone_high, s.zone_low, request.level);
    if (request.overlapping_zones_only)
        std::erase_if(r.zones, [](const ZoneRecord& z) { return !z.overlapping; });
    r.macd_areas = MacdAreaRuns(s.macd_area, s.macd, s.macd_percent);
    auto signals = [&](const char* name, const std::vector<float>& values, bool at_close) {
        for (size_t k = 0; k < std::min(values.size(), bars.size()); ++k) {
            const float v = values[k];
            if (v == 0.0f) continue;
            const float price = at_close ? bars[k].Close : v > 0.0f ? bars[k].High : bars[k].Low;
            r.signals.push_back({.export_name = name, .bar = static_cast<int>(k), .value = v, .price = price});
        }
    };
    signals("tongji", s.tongji, false);
    signals("buy2_2", s.buy2_2, true);
    return r;
}

}  // namespace tarvel::tool
