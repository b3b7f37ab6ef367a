// The chart drawn from outputs fed in directly: strokes, segments and
// zones as the real bi, duan, zg and zd would write them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "chart_html.h"
#include "chart_model.h"
#include "tool_runner.h"

namespace tarvel::tool {
namespace {

using cli_test::CountOf;

std::vector<HostBar> Bars(size_t n, int32_t step = 86400) {
    std::vector<HostBar> bars(n);
    for (size_t k = 0; k < n; ++k) {
        bars[k] = HostBar{};
        // Times are 32-bit seconds starting at midnight UTC. With daily steps the sum fits up to k
        // = 6224; the longest series used here, 3650 bars, stays below that.
        bars[k].Time = 1609718400 + static_cast<int32_t>(k) * step;  // from 2021-01-04
        bars[k].Low = 10.0f + static_cast<float>(k % 7);
        bars[k].High = bars[k].Low + 1.5f;
        bars[k].Open = bars[k].Low + 0.25f;
        // Odd bars close 1.25 above their low and even bars 0.5 above it. Both are over the open
        // at 0.25, so every candle from here closes higher than it opened, whatever its index.
        bars[k].Close = k % 2 ? bars[k].High - 0.25f : bars[k].Low + 0.5f;
    }
    return bars;
}

// Spreads a short list of (bar, mark) pairs into a series with one value per bar, where 1 is a
// top, -1 a bottom and 0 no mark. Bars must lie in 0 to n - 1, as the index is not checked; a bar
// listed twice keeps its last mark.
std::vector<float> Marks(size_t n, std::initializer_list<std::pair<int, float>> at) {
    std::vector<float> marks(n, 0.0f);
    for (auto [bar, mark] : at) marks[static_cast<size_t>(bar)] = mark;
    return marks;
}

// A structure with nothing in it: each series has n zeros, matching the bars one to one. Tests
// then fill in just the series they are about, and those left at zero stand for no marks, no zones
// and no MACD.
StructureSeries Structure(size_t n) {
    StructureSeries s;
    s.fractals = s.strokes = s.segments = s.zone_high = s.zone_low = s.macd = s.macd_area =
        std::vector<float>(n, 0.0f);
    return s;
}

// The price of an end comes from its own bar and the sign of the mark alone. Here the top at bar 2
// sits at 13.5 and the bottom at bar 5 at 15, so the bottom is the higher of the two and is still
// accepted as it is.
TEST(ChartModel, EndsSitAtTheHighOfATopAndTheLowOfABottom) {
    const auto bars = Bars(12);
    const auto v = VerticesFromMarks(bars, Marks(12, {{2, 1}, {5, -1}, {9, 1}}));
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].bar, 2);
    EXPECT_EQ(v[0].price, bars[2].High);
    EXPECT_TRUE(v[0].top);
    EXPECT_EQ(v[1].price, bars[5].Low);
    EXPECT_FALSE(v[1].top);
}

// A zone is a stretch of neighbouring bars on which both edges keep their values, and a zero on
// both ends it. The eleven bars split into 1-3, 6, 7-8 and 9-10.
TEST(ChartModel, ZonesAreRunsOfEqualEdges) {
    //                 0  1   2   3   4  5  6   7   8   9  10
    const std::vector<float> zg = {0, 12, 12, 12, 0, 0, 12, 13, 13, 9, 9};
    const std::vector<float> zd = {0, 11, 11, 11, 0, 0, 11, 11, 11, 10, 10};
    const auto zones = ZonesFromEdges(zg, zd);
    ASSERT_EQ(zones.size(), 4u);
    EXPECT_EQ(zones[0].first_bar, 1);
    EXPECT_EQ(zones[0].last_bar, 3);
    EXPECT_EQ(zones[1].first_bar, 6);  // same edges as zone 0 but not joined to it
    EXPECT_EQ(zones[1].last_bar, 6);
    // Between bars 6 and 7 the upper edge moves from 12 to 13 while the lower one stays at 11 and
    // no zero lies between. A change in one edge is therefore enough to start a new zone.
    EXPECT_EQ(zones[2].first_bar, 7);  // a later zone over the neighbouring bars
    EXPECT_EQ(zones[2].last_bar, 8);
    EXPECT_EQ(zones[2].upper, 13.0f);
    EXPECT_EQ(zones[3].upper, 9.0f);  // an upper edge below the lower one is still a zone
    EXPECT_EQ(zones[3].lower, 10.0f);
}

// The structure covers all 40 bars but just the newest 15 are drawn. Lines and zones that cross
// the left edge must be kept whole, or the chart would begin with a gap where a stroke or zone is
// under way.
TEST(ChartModel, WindowKeepsTheEndsBesideItAndTheZonesReachingIntoIt) {
    const size_t n = 40;
    const auto bars = Bars(n);
    StructureSeries s = Structure(n);
    s.fractals = Marks(n, {{3, 1}, {8, -1}, {20, 1}, {31, -1}, {35, 1}});
    s.strokes = Marks(n, {{3, 1}, {8, -1}, {20, 1}, {31, -1}, {35, 1}});
    s.segments = Marks(n, {{3, 1}, {31, -1}});
    for (int k = 5; k <= 9; ++k) s.zone_high[k] = 30.0f, s.zone_low[k] = 29.0f;    // before the window
    for (int k = 18; k <= 26; ++k) s.zone_high[k] = 14.0f, s.zone_low[k] = 2.0f;   // reaches into it
    ChartOptions options;
    options.last = 15;  // bars 25..39
    const ChartModel m = BuildChartModel(bars, s, options);
    EXPECT_EQ(m.first_bar, 25);
    EXPECT_EQ(m.last_bar, 39);
    EXPECT_EQ(m.candles.size(), 15u);
    // The end at bar 20 stays because the stroke from 20 to 31 crosses bar 25, the first one
    // drawn. Those at 3 and 8 belong to strokes that finish by bar 20, so they are dropped.
    ASSERT_EQ(m.strokes.size(), 3u);  // 20 leads into the window; 31 and 35 inside
    EXPECT_EQ(m.strokes[0].bar, 20);
    EXPECT_EQ(m.strokes[2].bar, 35);
    // How far back the leading end lies does not matter: the segment from 3 to 31 crosses the
    // edge, so its start is kept 22 bars before the window.
    ASSERT_EQ(m.segments.size(), 2u);
    EXPECT_EQ(m.segments[0].bar, 3);
    // Fractals are single points with no line leading in, so the one at bar 20 is left out and
    // those at 31 and 35 remain.
    ASSERT_EQ(m.fractals.size(), 2u);
    ASSERT_EQ(m.zones.size(), 1u);
    EXPECT_EQ(m.zones[0].first_bar, 18);
    // The bars' own lows never go below 10, so a scale reaching down to 2 can come from nothing
    // but the zone.
    EXPECT_LE(m.price_low, 2.0f);  // the zone's edges are on the scale
    EXPECT_GE(m.price_high, 14.0f);
    // The counts describe the whole series, not the window: five fractals although two are drawn,
    // and two zones although one is.
    EXPECT_EQ(m.fractal_count, 5);
    EXPECT_EQ(m.stroke_end_count, 5);
    EXPECT_EQ(m.segment_end_count, 2);
    EXPECT_EQ(m.zone_count, 2);
}

// DateTicks takes the bars, the first and last bar to label, the zone and the most ticks wanted,
// and picks the finest step that fits. Ticks fall where a new month, year or hour begins, so a
// series starting in the middle of one has no tick on its first bar.
TEST(ChartModel, DateTicksPickAReadableStep) {
    // Daily bars over about 15 months: 14 month starts are too many for 8
    // ticks, so every second month.
    const auto daily = Bars(450);
    const auto month_ticks = DateTicks(daily, 0, 449, TimeZone::Fixed(0), 8);
    // The 450 days run from 2021-01-04 to 2022-03-29. Every second month start from March gives
    // March, May, July, September, November, January and March again.
    ASSERT_EQ(month_ticks.size(), 7u);
    EXPECT_EQ(month_ticks[0].label, "Mar 2021");  // the first tick names its year
    EXPECT_EQ(month_ticks[0].bar, 56);            // 2021-03-01 is 56 days after 2021-01-04
    // The year is left out while it is the same as the previous tick's, and comes back with
    // January 2022.
    EXPECT_EQ(month_ticks[1].label, "May");
    EXPECT_EQ(month_ticks[5].label, "Jan 2022");
    // Ten years of daily bars: years.
    const auto decade = DateTicks(Bars(3650), 0, 3649, TimeZone::Fixed(0), 11);
    // The last bar is 2031-01-01, so the year starts are 2022 to 2031. The year 2021 gets no tick
    // because its first day is before the first bar.
    EXPECT_EQ(decade.size(), 10u);
    EXPECT_EQ(decade[0].label, "2022");
    // One-minute bars over a day: hours, labelled in the zone's local time.
    const auto minutes = DateTicks(Bars(240, 60), 0, 239, TimeZone::Fixed(8 * 60), 5);
    ASSERT_FALSE(minutes.empty());
    // The bars start at 00:00 UTC, which is 08:00 at UTC+8. The hours that begin after the first
    // bar are 09:00, 10:00 and 11:00, and the first label also carries the date.
    ASSERT_EQ(minutes.size(), 3u);  // 08:00 to 11:59 local
    EXPECT_EQ(minutes[0].label, "01-04 09:00");
    EXPECT_EQ(minutes[1].label, "10:00");
}

// The area series accumulates within a run of one sign, so the value at a run's last bar is its
// total. A run ends at a zero or straight at a change of sign, as from 6 to -1 here.
TEST(ChartModel, MacdRunTotalsAtTheLastBarOfEachRun) {
    const std::vector<float> area = {0, 1, 3, 6, -1, -4, -4, 2, 0};
    // The second argument is the bar number of the first value, so index 3 is reported as bar 103.
    // This lets a windowed slice of the series keep its bar numbers from the full chart.
    const auto totals = AreaRunTotals(area, 100);
    ASSERT_EQ(totals.size(), 3u);
    EXPECT_EQ(totals[0].bar, 103);
    EXPECT_EQ(totals[0].area, 6.0f);
    // The repeated -4 at indexes 5 and 6 belongs to one run, and the later bar is the one
    // reported.
    EXPECT_EQ(totals[1].bar, 106);
    EXPECT_EQ(totals[2].bar, 107);
}

TEST(ChartSvg, DrawsEveryElementOfTheStructure) {
    const size_t n = 30;
    const auto bars = Bars(n);
    StructureSeries s = Structure(n);
    s.fractals = Marks(n, {{4, 1}, {9, -1}, {15, 1}, {21, -1}, {26, 1}});
    s.strokes = Marks(n, {{4, 1}, {9, -1}, {15, 1}, {21, -1}, {26, 1}});
    s.segments = Marks(n, {{4, 1}, {21, -1}});
    for (int k = 9; k <= 15; ++k) s.zone_high[k] = 15.0f, s.zone_low[k] = 13.5f;
    for (size_t k = 0; k < n; ++k) s.macd[k] = k < 15 ? 0.5f : -0.5f;
    ChartOptions options;
    options.macd_panel = true;
    options.title = "A & B <test>";
    const std::string svg = RenderSvg(BuildChartModel(bars, s, options), options);
    // Searching backwards from position 0 can match there alone, so this checks that the text
    // starts with the XML declaration.
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("</svg>\n"), std::string::npos);
    EXPECT_EQ(CountOf(svg, "<g class=\"candle "), n);
    // Including data-bar= in the pattern counts marks tied to a bar. The tops are at 4, 15 and 26,
    // the bottoms at 9 and 21.
    EXPECT_EQ(CountOf(svg, "class=\"fractal top\" data-bar="), 3u);
    EXPECT_EQ(CountOf(svg, "class=\"fractal bottom\" data-bar="), 2u);
    EXPECT_NE(svg.find("class=\"strokes\" clip-path=\"url(#price-clip)\" data-bars=\"4 9 15 21 26\""), std::string::npos);
    EXPECT_NE(svg.find("class=\"segments\" clip-path=\"url(#price-clip)\" data-bars=\"4 21\""), std::string::npos);
    EXPECT_NE(svg.find("class=\"zone\" data-start=\"9\" data-end=\"15\" data-zg=\"15\" data-zd=\"13.5\""), std::string::npos);
    // The title is free text from the caller, so its &, < and > must be escaped or the SVG would
    // not be well-formed XML.
    EXPECT_NE(svg.find("A &amp; B &lt;test&gt;"), std::string::npos);
    EXPECT_NE(svg.find("<g class=\"legend\""), std::string::npos);
    EXPECT_NE(svg.find("<g class=\"macd\">"), std::string::npos);
    EXPECT_GE(CountOf(svg, "class=\"tick label\""), 1u);
    // Up and down colours: red up, green down unless --western.
    EXPECT_NE(svg.find(".up{fill:#d73027"), std::string::npos);
    // The series still holds MACD values for this second drawing, so the missing panel below is
    // due to the option and not to a lack of data.
    options.western_colors = true;
    options.macd_panel = false;
    const std::string western = RenderSvg(BuildChartModel(bars, s, options), options);
    EXPECT_NE(western.find(".up{fill:#1a9850"), std::string::npos);
    EXPECT_EQ(western.find("<g class=\"macd\">"), std::string::npos);
}

// One-minute bars of trading days, 09:31-11:30 and 13:01-15:00 in UTC+8:
// the day boundary and the midday break put distant clock times side by side.
std::vector<HostBar> MinuteBars(int days) {
    std::vector<HostBar> bars;
    // Local midnight at UTC+8 is eight hours before midnight UTC, so minutes of the local day can
    // be added to it directly.
    const int32_t first_day = 1609718400 - 8 * 3600;  // 2021-01-04 00:00 local
    for (int day = 0; day < days; ++day) {
        for (int minute = 9 * 60 + 31; minute <= 15 * 60; ++minute) {
            // Leaves out 11:31 to 13:00. Each day then has 120 bars before the break and 120 after
            // it, with 11:30 and 13:01 next to each other.
            if (minute > 11 * 60 + 30 && minute <= 13 * 60) continue;
            HostBar b{};
            b.Time = first_day + day * 86400 + minute * 60;
            b.Low = 10.0f + static_cast<float>(bars.size() % 11);
            b.High = b.Low + 1.0f;
            b.Open = b.Low + 0.25f;
            b.Close = b.High - 0.25f;
            b.Volume = 100.0f + static_cast<float>(bars.size() % 5);
            bars.push_back(b);
        }
    }
    return bars;
}

// Collects the number in the first capture group of each match, in document order. The pattern
// needs such a group, and its text must be a number because stod throws otherwise. No match gives
// an empty list, so callers check the size before they index it.
std::vector<double> Attributes(const std::string& text, const std::string& pattern) {
    std::vector<double> values;
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        values.push_back(std::stod((*it)[1].str()));
    return values;
}

// Ticks are placed by bar number while labels come from clock times, so times far apart can be
// close on the page. Several widths are tried because the tick step depends on the room there is.
TEST(ChartSvg, DateLabelsNeverOverlapAcrossTheMiddayBreakAndTheDayBoundary) {
    const auto bars = MinuteBars(3);
    const int n = static_cast<int>(bars.size());
    const TimeZone zone = TimeZone::Fixed(8 * 60);
    for (int width : {640, 1200, 2400, 4800}) {
        ChartOptions options;
        options.zone = zone;
        options.width = width;
        // Zero means all bars, here 720. The width of one bar worked out below divides by all of
        // them, so a shorter window would make the measured gaps wrong.
        options.last = 0;
        StructureSeries s = Structure(bars.size());
        const ChartModel m = BuildChartModel(bars, s, options);
        ASSERT_GE(m.ticks.size(), 2u) << width;
        const double bar_px = ChartPlotWidth(options) / (n + kChartRightPadBars);
        for (size_t k = 0; k < m.ticks.size(); ++k) {
            const std::string& label = m.ticks[k].label;
            const int day = zone.UtcToLocal(bars[static_cast<size_t>(m.ticks[k].bar)].Time).day;
            // Comparing the day of the month is enough here, because the three days fall within
            // one month.
            const bool new_day = k == 0 || day != zone.UtcToLocal(bars[static_cast<size_t>(m.ticks[k - 1].bar)].Time).day;
            if (label.find(':') != std::string::npos && new_day) {
                // A label with date and clock, such as 01-04 09:00, has 11 characters; a bare
                // 10:00 has 5.
                EXPECT_EQ(label.size(), 11u) << width << ": '" << label << "' opens a day and names it";
            }
            if (k == 0) continue;
            const double gap = (m.ticks[k].bar - m.ticks[k - 1].bar) * bar_px;
            // Allows 3.3 pixels for each character of both labels, which is half of each label at
            // 6.6 pixels a character. Two 11-character labels need 72.6 pixels between their
            // ticks, and one of 11 beside one of 5 needs 52.8.
            const double room = 3.3 * static_cast<double>(label.size() + m.ticks[k - 1].label.size());
            EXPECT_GE(gap, room) << width << ": '" << m.ticks[k - 1].label << "' and '" << label << "'";
        }
    }
}

// The legend follows the content of the model and the options: segments, zones and the MACD have
// no data or no panel here, so their entries must be missing.
TEST(ChartSvg, LegendListsOnlyWhatIsDrawn) {
    const size_t n = 30;
    const auto bars = Bars(n);
    StructureSeries s = Structure(n);
    s.fractals = s.strokes = Marks(n, {{4, 1}, {9, -1}, {15, 1}});  // no segments, no zones
    ChartOptions options;
    const std::string svg = RenderSvg(BuildChartModel(bars, s, options), options);
    // Cuts the text at the legend so that words elsewhere in the SVG cannot satisfy the checks. If
    // there were no legend, substr would throw and fail the test.
    const std::string legend = svg.substr(svg.find("<g class=\"legend\""));
    for (const char* drawn : {">up bar<", ">down bar<", ">top fractal<", ">bottom fractal<", ">stroke<", ">volume<"})
        EXPECT_NE(legend.find(drawn), std::string::npos) << drawn;
    for (const char* absent : {">segment<", "pivot zone<", ">MACD 12/26/9<", "MACD area"})
        EXPECT_EQ(legend.find(absent), std::string::npos) << absent;
}

// A zone whose upper edge lies below its lower one is no consolidation: it is
// drawn as an outline apart from the others, and the legend says what it means.
TEST(ChartSvg, ZonesWithoutOverlapAreDrawnApart) {
    const size_t n = 30;
    const auto bars = Bars(n);
    StructureSeries s = Structure(n);
    // Neither 46.1 nor 0.732 is exact as a float, and 46.1f widened to double reads about
    // 46.0999985. The attributes must still show the short form.
    for (size_t k = 3; k <= 6; ++k) s.zone_high[k] = 46.1f, s.zone_low[k] = 0.732f;  // overlapping strokes
    for (size_t k = 10; k <= 14; ++k) s.zone_high[k] = 9, s.zone_low[k] = 10;   // upper below lower
    ChartOptions options;
    options.last = 0;
    const std::string svg = RenderSvg(BuildChartModel(bars, s, options), options);
    // The quote right after zone keeps the no-overlap class from matching, so the two kinds of
    // zone are counted apart.
    EXPECT_EQ(CountOf(svg, "<rect class=\"zone\" data-start=\"3\""), 1u);
    EXPECT_EQ(CountOf(svg, "data-zg=\"46.1\" data-zd=\"0.732\""), 1u);  // each edge's shortest text
    EXPECT_EQ(CountOf(svg, "<rect class=\"zone no-overlap\" data-start=\"10\""), 1u);
    const std::string legend = svg.substr(svg.find("<g class=\"legend\""));
    EXPECT_NE(legend.find(">upper edge below lower: no overlap<"), std::string::npos);
    EXPECT_NE(legend.find("pivot zone<"), std::string::npos);

    // --overlapping-zones-only: only the consolidation is drawn, and the legend no longer explains the outline.
    options.overlapping_zones_only = true;
    const std::string only = RenderSvg(BuildChartModel(bars, s, options), options);
    EXPECT_EQ(CountOf(only, "<rect class=\"zone\" data-start=\"3\""), 1u);
    EXPECT_EQ(CountOf(only, "<rect class=\"zone no-overlap\" data-start"), 0u);
    EXPECT_EQ(only.find("upper edge below lower"), std::string::npos);
}

TEST(ChartSvg, VolumePanelLastPriceTagAndRoomAfterTheNewestBar) {
    const size_t n = 40;
    auto bars = Bars(n);
    // This is the one volume set, so it alone decides the 5M on the scale. The bars left at zero
    // still get a rectangle each, which is why the count below is n.
    bars.back().Volume = 5e6f;
    StructureSeries s = Structure(n);
    ChartOptions options;
    const std::string svg = RenderSvg(BuildChartModel(bars, s, options), options);
    EXPECT_EQ(CountOf(svg.substr(svg.find("<g class=\"volume-panel\"")), " volume\" x="), n);
    EXPECT_NE(svg.find(">5M</text>"), std::string::npos);  // the volume scale
    // The newest bar has low 14 and closes at 15.25. Just the whole part, 15, is compared, and
    // with no closing quote in the pattern the decimals may follow.
    EXPECT_NE(svg.find("<g class=\"last-price\" data-close=\"" + std::to_string(static_cast<int>(bars.back().Close))),
              std::string::npos);
    // The newest candle's body ends clear of the panel's right edge.
    const auto frame_x = Attributes(svg, "<rect class=\"frame\" x=\"([0-9.]+)\"");
    const auto frame_w = Attributes(svg, "<rect class=\"frame\" x=\"[0-9.]+\" y=\"[0-9.]+\" width=\"([0-9.]+)\"");
    const auto wick_x = Attributes(svg, "data-bar=\"39\"><line x1=\"([0-9.]+)\"");
    ASSERT_FALSE(frame_x.empty());
    ASSERT_EQ(wick_x.size(), 1u);
    // The plot is divided into the bars plus the padding slots, so one step is the width of a
    // slot. The newest wick must be at least the full padding away from the frame's right side.
    const double step = ChartPlotWidth(options) / (n + kChartRightPadBars);
    EXPECT_GE(frame_x[0] + frame_w[0] - wick_x[0], step * kChartRightPadBars);
}

TEST(ChartSvg, MacdLabelsAreDrawnOverTheBarsAndInsideThePanel) {
    const size_t n = 60;
    const auto bars = Bars(n);
    StructureSeries s = Structure(n);
    for (size_t k = 0; k < n; ++k) {
        s.macd[k] = k < 30 ? 1.0f : -1.0f;
        // The area grows from 1 to 30 over the first run and from -2 to -60 over the second, so
        // each run has its largest size at its last bar, where the label goes. That puts the
        // labels close to the panel's edges.
        s.macd_area[k] = k < 30 ? static_cast<float>(k + 1) : -static_cast<float>(k - 29) * 2.0f;
    }
    ChartOptions options;
    options.macd_panel = true;
    const std::string svg = RenderSvg(BuildChartModel(bars, s, options), options);
    const std::string panel = svg.substr(svg.find("<g class=\"macd\">"));
    // SVG paints later elements over earlier ones, so the caption has to come after the last
    // histogram bar in the text. The two escaped bytes are the plus-minus sign in UTF-8.
    EXPECT_GT(panel.find("MACD 12/26/9 \xC2\xB1"), panel.rfind("<rect class=\"down\""));
    const auto top = Attributes(panel, "<rect class=\"frame\" x=\"[0-9.]+\" y=\"([0-9.]+)\"");
    const auto height = Attributes(panel, "<rect class=\"frame\" x=\"[0-9.]+\" y=\"[0-9.]+\" width=\"[0-9.]+\" height=\"([0-9.]+)\"");
    const auto label_y = Attributes(panel, "class=\"area-total label halo\" data-bar=\"[0-9]+\" x=\"[0-9.]+\" y=\"([0-9.]+)\"");
    // Starting the search at the MACD group leaves out the frames of the panels before it, so
    // exactly one must be found.
    ASSERT_EQ(top.size(), 1u);
    ASSERT_FALSE(label_y.empty());
    for (double y : label_y) {
        EXPECT_GE(y - 8, top[0]);  // a 9-pixel label with its top inside
        EXPECT_LE(y, top[0] + height[0]);
    }
}

// A label of a run's area stays clear of the tallest histogram bar under it,
// even where the area line runs through the bars.
TEST(ChartSvg, MacdAreaLabelsStayClearOfTheHistogramBars) {
    const size_t n = 60;
    const auto bars = Bars(n);
    StructureSeries s = Structure(n);
    for (size_t k = 0; k < n; ++k) {
        // Bar 29 is both the tallest of the positive run and its last bar, so the run's label
        // falls right above the tallest bar, the hardest place to keep clear.
        s.macd[k] = k < 30 ? (k == 29 ? 6.0f : 1.0f) : (k == 50 ? -8.0f : -1.0f);
        s.macd_area[k] = k < 30 ? 10.0f : -20.0f;
    }
    ChartOptions options;
    options.macd_panel = true;
    const std::string svg = RenderSvg(BuildChartModel(bars, s, options), options);
    const std::string panel = svg.substr(svg.find("<g class=\"macd\">"));
    // The area line crosses the run's tallest bar half way up.
    const auto tallest = Attributes(panel, "<rect class=\"up\" x=\"[0-9.]+\" y=\"([0-9.]+)\"");
    const auto label_y = Attributes(panel, "class=\"area-total label halo\" data-bar=\"29\" x=\"[0-9.]+\" y=\"([0-9.]+)\"");
    ASSERT_EQ(label_y.size(), 1u);
    ASSERT_FALSE(tallest.empty());
    // In SVG y grows downwards, so the smallest y is the top of the tallest bar and a label above
    // it has a smaller value still.
    EXPECT_LT(label_y[0], *std::min_element(tallest.begin(), tallest.end()));  // the text's baseline above the bar
}

// Compact dates in the file (20240102) are shown as dates in the title.
TEST(ChartCommand, TitleShowsDatesWhateverFormTheFileWroteThemIn) {
    cli_test::ScratchDir dir;
    const std::string bars = dir.Path("compact.csv");
    {
        // The inner block closes the stream, which flushes the rows to disk before the tool opens
        // the file.
        std::ofstream out(bars);
        out << "trade_date,open,high,low,close,vol\n";
        for (int day = 2; day <= 9; ++day)
            out << "2024010" << day << ",10,11,9,10.5,100\n";
    }
    const auto svg = cli_test::RunTool({"chart", "--bars", bars, "-o", dir.Path("c.svg"), "--tz", "+08:00"});
    ASSERT_EQ(svg.status, 0) << svg.err;
    EXPECT_NE(cli_test::ReadFile(dir.Path("c.svg")).find(">compact  daily  2024-01-02 .. 2024-01-09</text>"),
              std::string::npos);
}

// The title names the security as run, structure and screen do: the file's code column before the file name.
TEST(ChartCommand, TitleNamesTheCodeOfTheFile) {
    cli_test::ScratchDir dir;
    const std::string bars = dir.Path("export.csv");
    {
        std::ofstream out(bars);
        out << "ts_code,trade_date,open,high,low,close,vol\n";
        // Days stop at 9 because the text before them already ends in a zero; a two-digit day
        // would make a date of nine digits.
        for (int day = 2; day <= 9; ++day) out << "600519.SH,2024010" << day << ",10,11,9,10.5,100\n";
    }
    ASSERT_EQ(cli_test::RunTool({"chart", "--bars", bars, "-o", dir.Path("c.svg"), "--tz", "+08:00"}).status, 0);
    EXPECT_NE(cli_test::ReadFile(dir.Path("c.svg")).find(">600519.SH  daily  "), std::string::npos);
    // A code given on the command line wins over the column in the file, which in turn wins over
    // the file name.
    ASSERT_EQ(cli_test::RunTool({"chart", "--bars", bars, "-o", dir.Path("d.svg"), "--code", "X1"}).status, 0);
    EXPECT_NE(cli_test::ReadFile(dir.Path("d.svg")).find(">X1  daily  "), std::string::npos);
}

TEST(ChartCommand, FormatFollowsTheExtensionAndTheTitleNamesTheDrawnRange) {
    cli_test::ScratchDir dir;
    const std::string bars = std::string(TARVEL_SOURCE_DIR) + "/data/daily/SMP001.csv";
    const auto svg = cli_test::RunTool({"chart", "--bars", bars, "-o", dir.Path("c.svg"), "--last", "10"});
    ASSERT_EQ(svg.status, 0) << svg.err;
    EXPECT_NE(cli_test::ReadFile(dir.Path("c.svg")).find(">SMP001  daily  2024-12-18 .. 2024-12-31</text>"),
              std::string::npos);

    const auto png = cli_test::RunTool({"chart", "--bars", bars, "-o", dir.Path("c.png")});
    ASSERT_EQ(png.status, 0) << png.err;
    // The first eight bytes of a PNG file are its fixed signature, so this shows that an image was
    // written and not SVG text under another name.
    EXPECT_EQ(cli_test::ReadFile(dir.Path("c.png")).substr(0, 8), "\x89PNG\r\n\x1a\n");
    // Without rsvg-convert, .png is refused and nothing is written.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", dir.path().c_str(), 1);
    const auto no_converter = cli_test::RunTool({"chart", "--bars", bars, "-o", dir.Path("d.png")});
    ::setenv("PATH", path.c_str(), 1);
    // The checks wait until PATH is restored, so that a failure here cannot leave later tests with
    // the scratch directory as their search path.
    EXPECT_EQ(no_converter.status, 2);
    EXPECT_NE(no_converter.err.find("rsvg-convert"), std::string::npos) << no_converter.err;
    EXPECT_FALSE(cli_test::FileExists(dir.Path("d.png")));

    const auto jpg = cli_test::RunTool({"chart", "--bars", bars, "-o", dir.Path("c.jpg")});
    EXPECT_EQ(jpg.status, 2);
    EXPECT_NE(jpg.err.find(".svg, .html or .png"), std::string::npos) << jpg.err;

    const auto html = cli_test::RunTool({"chart", "--bars", bars, "-o", dir.Path("c.html"), "--macd", "--western"});
    ASSERT_EQ(html.status, 0) << html.err;
    const std::string page = cli_test::ReadFile(dir.Path("c.html"));
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(page.find("Lightweight Charts"), std::string::npos);  // the library is inlined: no fetch
    EXPECT_EQ(page.find("src=\"http"), std::string::npos);
    EXPECT_NE(page.find("\"up\":\"#1a9850\""), std::string::npos);
    EXPECT_EQ(CountOf(page, "</script>"), 4u);  // nothing inlined closes its script early
}

// SMP004 has five zones whose upper edge lies below their lower one: the
// option leaves them out of the SVG and of the HTML page's data alike.
TEST(ChartCommand, OverlappingZonesOnlyLeavesOutTheZonesWithoutOverlap) {
    cli_test::ScratchDir dir;
    const std::string bars = std::string(TARVEL_SOURCE_DIR) + "/data/daily/SMP004.csv";
    const std::string outline = "<rect class=\"zone no-overlap\" data-start";
    for (const bool only : {false, true}) {
        // The output path must stay at index 6, because it is replaced below to write the page
        // with the same arguments. The optional flag is therefore added at the end.
        std::vector<std::string> args = {"chart", "--bars", bars, "--last", "0", "-o", dir.Path("c.svg")};
        if (only) args.push_back("--overlapping-zones-only");
        ASSERT_EQ(cli_test::RunTool(args).status, 0);
        const std::string svg = cli_test::ReadFile(dir.Path("c.svg"));
        EXPECT_EQ(CountOf(svg, outline), only ? 0u : 5u);
        // The zone count in the text follows the option as well: 14 in all, less the 5 without
        // overlap, leaves 9.
        EXPECT_NE(svg.find(only ? "stroke zones 9<" : "stroke zones 14<"), std::string::npos);
        if (!HtmlChartAvailable()) continue;
        args[6] = dir.Path("c.html");
        ASSERT_EQ(cli_test::RunTool(args).status, 0);
        EXPECT_EQ(CountOf(cli_test::ReadFile(dir.Path("c.html")), "{\"first_bar\":"), only ? 9u : 14u);
    }
}

// Only a page asked for with --replay carries the replay rows, and its
// stroke ends are the rows `tarvel replay` logs from the first drawn bar:
// bar, price, the bar it was first shown at and the bar it ended (-1: shown).
TEST(ChartCommand, ReplayRowsAreInThePageOnlyUnderReplay) {
    cli_test::ScratchDir dir;
    const std::string bars = std::string(TARVEL_SOURCE_DIR) + "/data/daily/SMP001.csv";
    for (const char* ext : {"c.svg", "c.png"}) {
        const auto refused = cli_test::RunTool({"chart", "--bars", bars, "-o", dir.Path(ext), "--replay"});
        EXPECT_EQ(refused.status, 2);
        EXPECT_NE(refused.err.find("write -o NAME.html"), std::string::npos) << refused.err;
        EXPECT_FALSE(cli_test::FileExists(dir.Path(ext)));
    }
    // The refusals above are checked first since they need no chart library; all that follows
    // writes a page and does.
    if (!HtmlChartAvailable()) GTEST_SKIP() << "built without the browser chart library";
    ASSERT_EQ(cli_test::RunTool({"chart", "--bars", bars, "-o", dir.Path("plain.html"), "--last", "300"}).status, 0);
    EXPECT_EQ(cli_test::ReadFile(dir.Path("plain.html")).find("\"replay\":"), std::string::npos);

    const auto html = cli_test::RunTool({"chart", "--bars", bars, "-o", dir.Path("r.html"), "--last", "300", "--replay"});
    ASSERT_EQ(html.status, 0) << html.err;
    const std::string page = cli_test::ReadFile(dir.Path("r.html"));
    ASSERT_NE(page.find("\"replay\":{\"first\":1189,"), std::string::npos);  // 1489 bars, the newest 300 drawn
    const size_t from = page.find("\"strokeEnds\":["), to = page.find("],\"segmentEnds\"");
    // A missing start gives npos, the largest value, which can never be less than the end, so the
    // test stops before cutting out the rows.
    ASSERT_LT(from, to);
    const std::string rows = page.substr(from, to - from);
    std::vector<std::string> in_page;
    // The four fields of a row are in the order described above. The price may have a sign or an
    // exponent, and the last field may be -1.
    const std::regex row(R"(\[(\d+),([-0-9.e]+),(\d+),(-?\d+)\])");
    for (auto m = std::sregex_iterator(rows.begin(), rows.end(), row); m != std::sregex_iterator(); ++m)
        in_page.push_back((*m)[1].str() + "," + (*m)[2].str() + "," + (*m)[3].str() + "," + (*m)[4].str());

    // The log starts at 1189, the first bar drawn in the page. Another start would list different
    // ends and the two lists could not match.
    const auto log = cli_test::RunTool({"replay", "kxian,bi", "--bars", bars, "--from", "1189"});
    ASSERT_EQ(log.status, 0) << log.err;
    std::vector<std::string> logged;
    std::istringstream lines(log.out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cell;
        std::istringstream cells(line);
        for (std::string c; std::getline(cells, c, ',');) cell.push_back(c);
        // The size is tested first, so the cells read here and below, up to number 10, exist.
        // Short lines and rows of other kinds are passed over.
        if (cell.size() < 11 || cell[0] != "bi" || cell[1] != "stroke_end") continue;
        // Builds the same text as for the page rows, with an empty end cell written as -1. Prices
        // are compared as text, so both outputs must write a number the same way.
        logged.push_back(cell[2] + "," + cell[7] + "," + cell[8] + "," + (cell[10].empty() ? "-1" : cell[10]));
    }
    // Two empty lists would also be equal, so this makes sure there were rows to compare.
    EXPECT_GT(logged.size(), 60u);
    EXPECT_EQ(in_page, logged);
}

}  // namespace
}  // namespace tarvel::tool
