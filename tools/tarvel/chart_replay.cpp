/*
 * Replays the structure exports over a growing series and collects when marks and zone edges
 * appeared and ended, then writes that history as JSON for the chart page. Two chains are run, one
 * for strokes and one for segments, and the zone calls join the chain that matches the requested
 * level. The resulting logs are filtered by call label and event kind into separate lists, which
 * the row formatters turn into compact arrays.
 */
#include "chart_replay.h"

#include <initializer_list>

#include "output.h"
#include "replay_resumed.h"
#include "tarvel/embed.hpp"

namespace tarvel::tool {
namespace {

// The label equals the export's name, and Keep later finds the call's events by that label.
ReplayCall Call(const char* name) {
    ReplayCall call;
    call.entry = embed::FindExport(name);
    call.label = name;
    return call;
}

// zg takes one section from the first bar, signed as the level's first
// mark on that prefix, as the chart gives it on the whole series.
void AddZoneCalls(ReplayChain& chain, const char* marks_of) {
    // The chain must already hold the call named by marks_of, since zg's first parameter is
    // derived from its marks. zd follows zg because the calls share one library state in order.
    ReplayCall zg = Call("zg");
    zg.param[0].kind = ReplayParam::Kind::kMarksSection;
    zg.param[0].marks_of = marks_of;
    chain.calls.push_back(std::move(zg));
    chain.calls.push_back(Call("zd"));
}

// The common start of both chains. Further calls are appended after bi, as the later stages build
// on the results of the earlier ones.
ReplayChain Pass(const StructureRequest& request) {
    ReplayChain chain;
    chain.period = request.period;
    chain.code = request.code;
    chain.calls.push_back(Call("kxian"));
    chain.calls.push_back(Call("bi"));
    return chain;
}

// Appends matching events in log order. The label is checked as well as the kind because zg and zd
// both report "zone_edge" and differ only by the call they came from.
void Keep(const ReplayLog& log, const char* label, const char* kind, std::vector<ReplayEvent>& out) {
    for (const ReplayEvent& e : log.events)
        if (e.kind == kind && log.labels[static_cast<size_t>(e.call)] == label) out.push_back(e);
}

// Wraps each formatted row in brackets: two rows give "[[a],[b]]", none gives "[]".
std::string Rows(const std::vector<ReplayEvent>& rows, std::string (*row)(const ReplayEvent&)) {
    std::string s = "[";
    for (size_t k = 0; k < rows.size(); ++k) {
        s += k ? ",[" : "[";
        s += row(rows[k]);
        s += ']';
    }
    return s + "]";
}

// Cells joined by commas (appended one by one: GCC 12 warns falsely on
// a literal added to a string).
std::string Cells(std::initializer_list<std::string> cells) {
    std::string s;
    for (const std::string& cell : cells) {
        if (!s.empty()) s += ',';
        s += cell;
    }
    return s;
}

// Row order is bar, top flag, shown bar, ended bar. The cells carry no names, so the page's reader
// depends on this order, as it does for the two formatters below.
std::string Fractal(const ReplayEvent& e) {
    return Cells({std::to_string(e.bar), e.value > 0.0f ? "1" : "0", std::to_string(e.shown_bar),
                  std::to_string(e.ended_bar)});
}
std::string End(const ReplayEvent& e) {
    return Cells({std::to_string(e.bar), JsonNumber(e.price), std::to_string(e.shown_bar), std::to_string(e.ended_bar)});
}
// Has one cell more than an end's row, as an edge spans bar to last_bar.
std::string Edge(const ReplayEvent& e) {
    return Cells({std::to_string(e.bar), std::to_string(e.last_bar), JsonNumber(e.value), std::to_string(e.shown_bar),
                  std::to_string(e.ended_bar)});
}

}  // namespace

// first_bar is handed to both replays and stored in the result, so the page knows where the
// history starts.
ChartReplay ReplayChartStructure(const std::vector<HostBar>& bars, const StructureRequest& request, size_t first_bar) {
    ChartReplay out;
    out.first_bar = static_cast<int>(first_bar);
    out.overlapping_zones_only = request.overlapping_zones_only;
    // This one name serves as the call, as the source of zg's marks and as the label to filter by,
    // so the three cannot drift apart.
    const char* segment_export = request.use_duan2 ? "duan2" : "duan";

    ReplayChain strokes = Pass(request);
    if (request.level == ZoneLevel::kStroke) AddZoneCalls(strokes, "bi");
    const ReplayLog stroke_log = ReplayResumed(strokes, bars, first_bar);
    Keep(stroke_log, "kxian", "fractal", out.fractals);
    Keep(stroke_log, "bi", "stroke_end", out.stroke_ends);

    ReplayChain segments = Pass(request);
    segments.calls.push_back(Call(segment_export));
    if (request.level == ZoneLevel::kSegment) AddZoneCalls(segments, segment_export);
    const ReplayLog segment_log = ReplayResumed(segments, bars, first_bar);
    Keep(segment_log, segment_export, "segment_end", out.segment_ends);

    // Zone edges are read from the chain that received the zone calls above; the two choices have
    // to agree or the zone lists stay empty.
    const ReplayLog& zones = request.level == ZoneLevel::kSegment ? segment_log : stroke_log;
    Keep(zones, "zg", "zone_edge", out.zone_high);
    Keep(zones, "zd", "zone_edge", out.zone_low);
    return out;
}

// Built by hand from numbers, booleans and fixed keys, so no text needs escaping.
std::string ChartReplayJson(const ChartReplay& r) {
    return "{\"first\":" + std::to_string(r.first_bar) +
           ",\"overlappingZonesOnly\":" + (r.overlapping_zones_only ? "true" : "false") + ",\"fractals\":" + Rows(r.fractals, Fractal) +
           ",\"strokeEnds\":" + Rows(r.stroke_ends, End) + ",\"segmentEnds\":" + Rows(r.segment_ends, End) +
           ",\"zoneHigh\":" + Rows(r.zone_high, Edge) + ",\"zoneLow\":" + Rows(r.zone_low, Edge) + "}";
}

}  // namespace tarvel::tool
