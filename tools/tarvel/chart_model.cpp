/*
 * Turns raw bars and the exports' per-bar outputs into a drawable model in bar indexes and prices,
 * with no drawing of its own. Sparse mark series become lists of vertices and bands over the whole
 * series first, and are then cut to the window of newest bars. The price range grows from the
 * candles and then the zones, so padding comes after both. Axis ticks are chosen by trying
 * calendar units from fine to coarse until one gives few enough labels. Nothing is kept between
 * calls.
 */
#include "chart_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarvel::tool {

// The sign of a mark picks the price: marks {0, 1, 0, -1} give a top at bar 1's high and a bottom
// at bar 3's low. Zero yields nothing, and bars past the end of the shorter list are ignored. The
// result is in ascending bar order, which WindowVertices relies on.
std::vector<Vertex> VerticesFromMarks(const std::vector<HostBar>& bars, const std::vector<float>& marks) {
    std::vector<Vertex> vertices;
    const size_t n = std::min(bars.size(), marks.size());
    for (size_t k = 0; k < n; ++k) {
        if (marks[k] > 0.0f) vertices.push_back({static_cast<int>(k), bars[k].High, true});
        if (marks[k] < 0.0f) vertices.push_back({static_cast<int>(k), bars[k].Low, false});
    }
    return vertices;
}

// Grows the newest band while the same pair of edges goes on. Upper {0, 5, 5, 0} with lower {0, 4,
// 4, 0} gives one zone over bars 1 to 2. Edges are compared exactly, so the smallest change of
// either one starts a new zone.
std::vector<ZoneBand> ZonesFromEdges(const std::vector<float>& upper, const std::vector<float>& lower) {
    std::vector<ZoneBand> zones;
    const size_t n = std::min(upper.size(), lower.size());
    for (size_t k = 0; k < n; ++k) {
        // A bar is outside any zone when both edges are zero; one zero edge alone still counts as
        // a zone.
        if (upper[k] == 0.0f && lower[k] == 0.0f) continue;
        ZoneBand* open = zones.empty() ? nullptr : &zones.back();
        // The neighbour test keeps two zones with equal edges apart when empty bars lie between
        // them.
        if (open != nullptr && open->last_bar == static_cast<int>(k) - 1 && open->upper == upper[k] &&
            open->lower == lower[k]) {
            open->last_bar = static_cast<int>(k);
        } else {
            zones.push_back({static_cast<int>(k), static_cast<int>(k), upper[k], lower[k]});
        }
    }
    return zones;
}

namespace {

// A calendar step between ticks. step counts minutes, months or years; days ignore it.
struct TickUnit {
    enum Kind { kMinute, kDay, kMonth, kYear } kind;
    int step;
};

// Numbers the calendar bucket a time falls in; two bars belong to the same tick step when their
// keys are equal. With 30-minute steps 09:31 is minute 571 of its day and 10:00 is minute 600, so
// the quotients 19 and 20 differ and 10:00 opens a new step. The minute steps in use all divide
// 1440, so buckets line up with midnight.
int64_t UnitKey(const TickUnit& unit, const CivilTime& t) {
    const int64_t days = DaysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day));
    switch (unit.kind) {
        case TickUnit::kMinute: return (days * 1440 + t.hour * 60 + t.minute) / unit.step;
        case TickUnit::kDay: return days;
        case TickUnit::kMonth: return (static_cast<int64_t>(t.year) * 12 + t.month - 1) / unit.step;
        case TickUnit::kYear: return t.year / unit.step;
    }
    return 0;
}

const char* const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// previous is the tick labelled before this one, not the bar before it. The longer form appears
// when that tick lies in another day (minute steps) or year (day and month steps), or when there
// is none. NewContext tests the same conditions, so the two must change together.
std::string TickLabel(const TickUnit& unit, const CivilTime& t, const CivilTime* previous) {
    char buf[32];
    switch (unit.kind) {
        case TickUnit::kMinute:
            if (previous == nullptr || previous->day != t.day || previous->month != t.month)
                std::snprintf(buf, sizeof buf, "%02d-%02d %02d:%02d", t.month, t.day, t.hour, t.minute);
            else
                std::snprintf(buf, sizeof buf, "%02d:%02d", t.hour, t.minute);
            break;
        case TickUnit::kDay:
            if (previous == nullptr || previous->year != t.year)
                std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
            else
                std::snprintf(buf, sizeof buf, "%02d-%02d", t.month, t.day);
            break;
        case TickUnit::kMonth:
            if (previous == nullptr || previous->year != t.year)
                std::snprintf(buf, sizeof buf, "%s %04d", kMonthNames[t.month - 1], t.year);
            else
                std::snprintf(buf, sizeof buf, "%s", kMonthNames[t.month - 1]);
            break;
        case TickUnit::kYear:
            std::snprintf(buf, sizeof buf, "%04d", t.year);
            break;
    }
    return buf;
}

}  // namespace

namespace {

// Whether a tick's label names its day (minute steps), its year (day and
// month steps) in front of the clock, date or month.
bool NewContext(const TickUnit& unit, const CivilTime& t, const CivilTime* previous) {
    if (previous == nullptr) return true;
    switch (unit.kind) {
        case TickUnit::kMinute: return previous->day != t.day || previous->month != t.month;
        case TickUnit::kDay:
        case TickUnit::kMonth: return previous->year != t.year;
        case TickUnit::kYear: return false;
    }
    return false;
}

// The width of a tick label in the axis font, and the room kept between two.
constexpr double kLabelCharPx = 6.6;
constexpr double kLabelGapPx = 10.0;
// An estimate from the character count: "09-28 10:00" has 11 characters and takes 72.6 pixels.
double LabelWidth(const std::string& label) { return kLabelCharPx * static_cast<double>(label.size()); }

}  // namespace

std::string TitleTime(const HostBar& bar, const TimeZone& zone, bool intraday) {
    const CivilTime t = zone.UtcToLocal(bar.Time);
    char text[40];
    if (intraday)
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
    else
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.year, t.month, t.day);
    return text;
}

std::vector<AxisTick> DateTicks(const std::vector<HostBar>& bars, int first, int last, const TimeZone& zone,
                                int max_ticks, double bar_px) {
    // Ordered from fine to coarse, because the search below stops at the first unit that fits.
    static const TickUnit kUnits[] = {
        {TickUnit::kMinute, 1},  {TickUnit::kMinute, 5},  {TickUnit::kMinute, 10}, {TickUnit::kMinute, 15},
        {TickUnit::kMinute, 30}, {TickUnit::kMinute, 60}, {TickUnit::kMinute, 120}, {TickUnit::kDay, 1},
        {TickUnit::kMonth, 1},   {TickUnit::kMonth, 2},   {TickUnit::kMonth, 3},    {TickUnit::kMonth, 6},
        {TickUnit::kYear, 1},    {TickUnit::kYear, 2},    {TickUnit::kYear, 5},     {TickUnit::kYear, 10},
        {TickUnit::kYear, 50},
    };
    std::vector<AxisTick> ticks;
    // An empty or out-of-range window gives no ticks; the indexing below depends on this check.
    if (first < 0 || last < first || static_cast<size_t>(last) >= bars.size()) return ticks;
    std::vector<CivilTime> local;
    for (int k = first; k <= last; ++k) local.push_back(zone.UtcToLocal(bars[static_cast<size_t>(k)].Time));
    // Days and longer have no clock to label, however few of them are drawn.
    const bool dates_only = std::all_of(local.begin(), local.end(), [](const CivilTime& t) {
        return t.hour == 0 && t.minute == 0 && t.second == 0;
    });
    for (const TickUnit& unit : kUnits) {
        if (dates_only && unit.kind == TickUnit::kMinute) continue;
        std::vector<int> at;
        // Starts at the second bar, since a tick needs a change from the bar before it. The
        // window's first bar therefore gets none.
        for (size_t k = 1; k < local.size(); ++k)
            if (UnitKey(unit, local[k]) != UnitKey(unit, local[k - 1])) at.push_back(static_cast<int>(k));
        // The coarsest unit is accepted whatever its count, so the search ends with a choice. The
        // address comparison works because the loop walks the table by reference.
        if (static_cast<int>(at.size()) > max_ticks && &unit != &kUnits[std::size(kUnits) - 1]) continue;
        // With the bar width known, a label that would run into the one
        // before it is left out (bars on both sides of a midday break or a
        // day boundary lie side by side); a label that starts a new day
        // (or year) takes the place of a plain one before it.
        std::vector<int> kept;
        // A label depends on the tick kept before it, so it is worked out afresh whenever the kept
        // list changes.
        auto label_of = [&](int k, size_t kept_count) {
            const CivilTime* previous = kept_count == 0 ? nullptr : &local[static_cast<size_t>(kept[kept_count - 1])];
            return TickLabel(unit, local[static_cast<size_t>(k)], previous);
        };
        // Compares the distance between label centres with half of both widths plus the gap. At 10
        // pixels a bar, two "09:30" labels of 33 pixels need 43 pixels, so 5 bars apart fits and 4
        // does not. The centres are held at half a label's width or more, as a label at the left
        // edge cannot reach past it.
        auto fits = [&](int k, const std::string& label) {
            if (bar_px <= 0.0 || kept.empty()) return true;
            const std::string before = label_of(kept.back(), kept.size() - 1);
            const double centre_before = std::max((kept.back() + 0.5) * bar_px, LabelWidth(before) / 2);
            const double centre = std::max((k + 0.5) * bar_px, LabelWidth(label) / 2);
            return centre - centre_before >= (LabelWidth(before) + LabelWidth(label)) / 2 + kLabelGapPx;
        };
        for (int k : at) {
            const CivilTime& t = local[static_cast<size_t>(k)];
            if (fits(k, label_of(k, kept.size()))) {
                kept.push_back(k);
                continue;
            }
            // kept holds at least one tick here, because fits accepts anything while the list is
            // empty.
            const bool starts_context =
                NewContext(unit, t, &local[static_cast<size_t>(kept.back())]);
            const bool before_starts_context =
                NewContext(unit, local[static_cast<size_t>(kept.back())],
                           kept.size() < 2 ? nullptr : &local[static_cast<size_t>(kept[kept.size() - 2])]);
            if (starts_context && !before_starts_context) {
                kept.pop_back();
                // With the plain tick gone, the label is rebuilt against the one now last and may
                // come out longer, so the room is checked again.
                if (fits(k, label_of(k, kept.size()))) kept.push_back(k);
            }
        }
        // Kept positions count from the window's start; adding first turns them into bar indexes
        // of the whole series.
        for (size_t j = 0; j < kept.size(); ++j) ticks.push_back({first + kept[j], label_of(kept[j], j)});
        break;
    }
    return ticks;
}

// Takes the value at a run's last bar as its total. Areas {1, 3, 6, -2, -5} give 6 at the third
// bar, where the sign turns, and -5 at the fifth, where the data ends. first_bar shifts the
// positions to indexes of the whole series.
std::vector<AreaLabel> AreaRunTotals(const std::vector<float>& area, int first_bar) {
    std::vector<AreaLabel> labels;
    for (size_t k = 0; k < area.size(); ++k) {
        const float a = area[k];
        if (a == 0.0f || !std::isfinite(a)) continue;
        const bool last = k + 1 == area.size();
        // A run goes on while its area keeps its sign and does not shrink.
        const bool ends = last || std::fabs(area[k + 1]) < std::fabs(a) || (area[k + 1] > 0.0f) != (a > 0.0f);
        if (ends) labels.push_back({first_bar + static_cast<int>(k), a});
    }
    return labels;
}

namespace {

// Needs vertices in ascending bar order. With ends at bars 10, 40 and 90 and a window of 50 to 80,
// it keeps 40 and 90, so the line crossing the window is drawn although neither end lies inside;
// 10 is dropped.
std::vector<Vertex> WindowVertices(const std::vector<Vertex>& all, int first, int last) {
    std::vector<Vertex> out;
    for (size_t k = 0; k < all.size(); ++k) {
        const bool inside = all[k].bar >= first && all[k].bar <= last;
        const bool before_edge = all[k].bar < first && k + 1 < all.size() && all[k + 1].bar >= first;
        const bool after_edge = all[k].bar > last && k > 0 && all[k - 1].bar <= last;
        if (inside || before_edge || after_edge) out.push_back(all[k]);
    }
    return out;
}

int CountMarks(const std::vector<float>& marks) {
    int count = 0;
    for (float m : marks) count += m != 0.0f;
    return count;
}

}  // namespace

// Without bars the model keeps its defaults, whose last_bar of -1 marks an empty window. Output
// series shorter than the bars are tolerated: missing marks and zones are absent, and missing MACD
// values become zero.
ChartModel BuildChartModel(const std::vector<HostBar>& bars, const StructureSeries& s, const ChartOptions& options) {
    ChartModel model;
    const int n = static_cast<int>(bars.size());
    if (n == 0) return model;
    model.last_bar = n - 1;
    // The size test comes before the subtraction, so the start cannot go negative. Of 1000 bars
    // with last 250, the window is 750 to 999.
    model.first_bar = options.last == 0 || options.last >= bars.size() ? 0 : n - static_cast<int>(options.last);

    float low = bars[static_cast<size_t>(model.first_bar)].Low, high = bars[static_cast<size_t>(model.first_bar)].High;
    for (int k = model.first_bar; k <= model.last_bar; ++k) {
        const HostBar& b = bars[static_cast<size_t>(k)];
        model.candles.push_back({k, b.Open, b.High, b.Low, b.Close, b.Volume});
        low = std::min(low, b.Low);
        high = std::max(high, b.High);
    }
    for (const Vertex& v : VerticesFromMarks(bars, s.fractals))
        if (v.bar >= model.first_bar) model.fractals.push_back({v.bar, v.top, v.price});
    model.strokes = WindowVertices(VerticesFromMarks(bars, s.strokes), model.first_bar, model.last_bar);
    model.segments = WindowVertices(VerticesFromMarks(bars, s.segments), model.first_bar, model.last_bar);
    // Zones are built from the whole series before the window cut, so one that began earlier keeps
    // its real first bar. The overlap filter also runs first, which makes zone_count leave out the
    // zones it removes.
    std::vector<ZoneBand> zones = ZonesFromEdges(s.zone_high, s.zone_low);
    if (options.overlapping_zones_only) std::erase_if(zones, [](const ZoneBand& z) { return !ZoneOverlaps(z); });
    for (const ZoneBand& z : zones) {
        if (z.last_bar < model.first_bar) continue;
        model.zones.push_back(z);
        // Both edges enter both limits, because a zone's upper edge may lie below its lower one.
        low = std::min({low, z.lower, z.upper});
        high = std::max({high, z.lower, z.upper});
    }
    // A flat window would give a range of zero height. A constant price of 10 becomes 9.5 to 10.5,
    // and 9.46 to 10.54 after the padding.
    if (!(high > low)) {
        high = high + 0.5f;
        low = low - 0.5f;
    }
    const float pad = (high - low) * 0.04f;
    model.price_low = low - pad;
    model.price_high = high + pad;

    const int shown = model.last_bar - model.first_bar + 1;
    // At width 1200 this allows 1116 / 95 = 11 ticks, and 250 bars plus 2 of right padding make a
    // bar about 4.4 pixels wide. The bar width has to include that padding to match the drawn
    // positions.
    model.ticks = DateTicks(bars, model.first_bar, model.last_bar, options.zone, std::max(2, (options.width - 84) / 95),
                            ChartPlotWidth(options) / (shown + kChartRightPadBars));

    model.fractal_count = CountMarks(s.fractals);
    model.stroke_end_count = CountMarks(s.strokes);
    model.segment_end_count = CountMarks(s.segments);
    model.zone_count = static_cast<int>(zones.size());

    model.has_macd = options.macd_panel;
    if (model.has_macd) {
        for (int k = model.first_bar; k <= model.last_bar; ++k) {
            const size_t i = static_cast<size_t>(k);
            // Short series are filled with zeros so that both lists stay parallel to the candles.
            model.macd.push_back(i < s.macd.size() ? s.macd[i] : 0.0f);
            model.macd_area.push_back(i < s.macd_area.size() ? s.macd_area[i] : 0.0f);
        }
        model.area_labels = AreaRunTotals(model.macd_area, model.first_bar);
    }
    return model;
}

}  // namespace tarvel::tool
