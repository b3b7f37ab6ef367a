/*
 * Runs the library's exports by name over one shared state and gathers their results into a
 * StructureSeries. ComputeStructure fixes the order of the calls, while Caller fills the call
 * record anew for each one and returns a fresh vector with one value per bar. Earlier results feed
 * later calls: stroke or segment marks become the section for zg, and the MACD histogram goes to
 * macds.
 */
#include "structure.h"

#include <cstring>

#include "errors.h"
#include "host/export_table.h"
#include "series.h"

namespace tarvel::tool {

ZoneLevel ParseZoneLevel(const std::string& text) {
    if (text == "stroke") return ZoneLevel::kStroke;
    if (text == "segment") return ZoneLevel::kSegment;
    if (text == "none") return ZoneLevel::kNone;
    throw UsageError("--zones: expected stroke, segment or none, not '" + text + "'");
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

// Keeps references to the state and the bars, and a raw pointer to the bar data, so both must
// outlive it and the bars must not be resized meanwhile.
class Caller {
public:
    Caller(LibraryState& state, const BarSeries& bars, uint8_t period) : state_(state), bars_(bars) {
        std::memset(&record_, 0, sizeof record_);
        record_.StockCode = "000000";
        record_.BarCount = static_cast<int32_t>(bars.size());
        record_.Bars = bars.bars.data();
        record_.PeriodCode = period;
        // Sized once and never changed, so the pointers the record takes to it stay valid between
        // calls.
        zeros_.assign(bars.size(), 0.0f);
    }

    // Without param1 the start is -1 and the zeros stand in for the data. The record keeps no
    // ownership: its Param1 and Result pointers are good only for this call, and the next call
    // sets them again.
    std::vector<float> Call(const char* name, const std::vector<float>* param1 = nullptr) {
        std::vector<float> result(bars_.size(), 0.0f);
        record_.Param1Start = param1 != nullptr ? 0 : -1;
        record_.Param1 = param1 != nullptr ? param1->data() : zeros_.data();
        record_.Param2 = record_.Param3 = zeros_.data();
        record_.Param4 = nullptr;
        record_.Result = result.data();
        CallExport(FindExport(name)->function, state_, &record_);
        return result;
    }

private:
    LibraryState& state_;
    const BarSeries& bars_;
    HostCallRecord record_;
    std::vector<float> zeros_;
};

}  // namespace

StructureSeries ComputeStructure(LibraryState& state, const BarSeries& bars, uint8_t period, ZoneLevel zones,
                                 bool use_duan2) {
    StructureSeries s;
    Caller caller(state, bars, period);
    s.fractals = caller.Call("kxian");
    s.strokes = caller.Call("bi");
    if (zones == ZoneLevel::kStroke) {
        const std::vector<float> section = WholeSeriesSection(s.strokes);
        s.zone_high = caller.Call("zg", &section);
        s.zone_low = caller.Call("zd");
        // zg and zd leave the marks alone, but the segment pass starts
        // afresh so that the chain keeps the documented order.
        caller.Call("kxian");
        // The results of this second pass are dropped, so s.fractals and s.strokes stay those of
        // the first.
        caller.Call("bi");
    }
    s.segments = caller.Call(use_duan2 ? "duan2" : "duan");
    if (zones == ZoneLevel::kSegment) {
        const std::vector<float> section = WholeSeriesSection(s.segments);
        s.zone_high = caller.Call("zg", &section);
        s.zone_low = caller.Call("zd");
    }
    // Zeros rather than empty vectors, so the zone series still have one value per bar.
    if (zones == ZoneLevel::kNone) s.zone_high = s.zone_low = std::vector<float>(bars.size(), 0.0f);
    s.macd = MacdHistogram(Closes(bars.bars));
    s.macd_area = caller.Call("macds", &s.macd);
    return s;
}

}  // namespace tarvel::tool
