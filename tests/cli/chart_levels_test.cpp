// The chart of several levels: where a coarser level's ends and zones land
// on the finest candles, how many bars of each level are shown, the stacked
// SVG, and what --levels does not combine with.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "chart_levels.h"
#include "tool_runner.h"

namespace tarvel::tool {
namespace {

using cli_test::CountOf;

HostBar Bar(float high, float low) {
    HostBar bar{};
    bar.High = high;
    bar.Low = low;
    bar.Open = bar.Close = (high + low) / 2;
    return bar;
}

// Finest bars of two input bars each (0-1, 2-3, ...) and a coarser level
// whose bars each hold three of them.
struct TwoLevels {
    LevelStructure finest, coarse;
    TwoLevels() {
        finest.level = FindResampleLevel("5min");
        coarse.level = FindResampleLevel("15min");
        const float highs[] = {10, 12, 11, 9, 13, 13};
        const float lows[] = {8, 7, 9, 6, 8, 6};
        for (size_t k = 0; k < 6; ++k) {
            finest.bars.bars.push_back(Bar(highs[k], lows[k]));
            finest.bars.first.push_back(2 * k);
            finest.bars.last.push_back(2 * k + 1);
        }
        coarse.bars.bars = {Bar(12, 7), Bar(13, 6)};
        coarse.bars.first = {0, 6};
        coarse.bars.last = {5, 11};
    }
};

TEST(LevelsChart, CoarseEndsLandOnTheFinestBarThatMadeTheExtreme) {
    const TwoLevels l;
    struct Case {
        int coarse_bar;
        float price;
        bool top;
        int finest_bar;
    };
    const Case cases[] = {
        {0, 12, true, 1},   // the high of the span, made by its second bar
        {0, 7, false, 1},   // the low too
        {1, 13, true, 4},   // two bars share the high: the first of them
        {1, 6, false, 3},   // the low made by the first bar of the span
        {1, 12.5f, true, 5},  // a price no bar made: the span's last bar
    };
    for (const Case& c : cases)
        EXPECT_EQ(FinestBarOfEnd(l.finest, l.coarse, c.coarse_bar, c.price, c.top), c.finest_bar)
            << "coarse bar " << c.coarse_bar << " price " << c.price;
    EXPECT_EQ(FirstFinestBar(l.finest, l.coarse, 1), 3);
    EXPECT_EQ(LastFinestBar(l.finest, l.coarse, 0), 2);
    EXPECT_EQ(LastFinestBar(l.finest, l.coarse, 1), 5);
}

TEST(LevelsChart, EveryPaneShowsTheSpanOfTheNewestFinestBars) {
    const TwoLevels l;
    LevelsResult result;
    result.levels = {l.finest, l.coarse};
    EXPECT_EQ(LevelWindows(result, 0), (std::vector<size_t>{6, 2}));
    EXPECT_EQ(LevelWindows(result, 3), (std::vector<size_t>{3, 1}));   // the newest coarse bar holds them
    EXPECT_EQ(LevelWindows(result, 4), (std::vector<size_t>{4, 2}));   // one reaches into the older one
    EXPECT_EQ(LevelWindows(result, 99), (std::vector<size_t>{6, 2}));
}

// A daily pane beside minute panes often holds a handful of days: its
// axis names them by date, with no clock.
TEST(LevelsChart, AFewDaysAreLabelledByDate) {
    std::vector<HostBar> days(5);
    for (size_t k = 0; k < days.size(); ++k) days[k].Time = 1735084800 - 8 * 3600 + static_cast<int32_t>(k) * 86400;
    const std::vector<AxisTick> ticks = DateTicks(days, 0, 4, TimeZone::Fixed(8 * 60), 12);
    ASSERT_EQ(ticks.size(), 4u);  // 2024-12-25 local midnight on: a tick at each new day
    EXPECT_EQ(ticks[0].label, "2024-12-26");
    for (const AxisTick& tick : ticks) EXPECT_EQ(tick.label.find(':'), std::string::npos) << tick.label;
}

TEST(LevelsChartCommand, SvgStacksOnePanePerLevelCoarsestOnTop) {
    cli_test::ScratchDir dir;
    const std::string bars = std::string(TARVEL_SOURCE_DIR) + "/data/minute/SMP001.csv";
    const auto run = cli_test::RunTool({"chart", "--bars", bars, "--levels", "daily,5min,30min", "--tz", "+08:00",
                                        "-o", dir.Path("l.svg"), "--height", "900"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string svg = cli_test::ReadFile(dir.Path("l.svg"));
    EXPECT_EQ(CountOf(svg, "<?xml"), 1u);
    EXPECT_EQ(CountOf(svg, "class=\"level-pane\""), 3u);
    const size_t daily = svg.find(">SMP001  daily  2024-12-25 .. 2024-12-31</text>");
    const size_t thirty = svg.find(">SMP001  30min  2024-12-25 10:00 .. 2024-12-31 15:00</text>");
    const size_t five = svg.find(">SMP001  5min  2024-12-25 09:35 .. 2024-12-31 15:00</text>");
    ASSERT_NE(five, std::string::npos) << svg.substr(0, 4000);
    EXPECT_LT(daily, thirty);
    EXPECT_LT(thirty, five);
    EXPECT_NE(svg.find("data-pane=\"2\" y=\"600\""), std::string::npos);
    // Each pane clips to its own frame: every id is defined once and every
    // reference names one of them.
    std::set<std::string> ids;
    const std::regex id("id=\"([^\"]+)\""), url("url\\(#([^)]+)\\)");
    for (auto m = std::sregex_iterator(svg.begin(), svg.end(), id); m != std::sregex_iterator(); ++m)
        EXPECT_TRUE(ids.insert((*m)[1]).second) << "id " << (*m)[1] << " defined twice";
    EXPECT_EQ(ids.size(), 6u);
    for (auto m = std::sregex_iterator(svg.begin(), svg.end(), url); m != std::sregex_iterator(); ++m)
        EXPECT_TRUE(ids.count((*m)[1])) << "url(#" << (*m)[1] << ") names no clip path";
}

TEST(LevelsChartCommand, PageHoldsEveryLevelAndTheNesting) {
    cli_test::ScratchDir dir;
    const std::string bars = std::string(TARVEL_SOURCE_DIR) + "/data/daily/SMP001.csv";
    const auto run = cli_test::RunTool({"chart", "--bars", bars, "--levels", "daily,weekly,monthly", "--tz", "+08:00",
                                        "-o", dir.Path("l.html")});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string page = cli_test::ReadFile(dir.Path("l.html"));
    EXPECT_EQ(page.find("src=\"http"), std::string::npos);  // opens offline
    EXPECT_EQ(CountOf(page, "{\"timeframe\":"), 3u);
    // monthly stroke 1 holds weekly strokes 11..15 and weekly segment 1 (as tarvel levels finds)
    EXPECT_NE(page.find("{\"level\":2,\"kind\":\"stroke\",\"index\":1,\"strokes\":[11,15],\"segments\":[1,1]}"),
              std::string::npos);
}

TEST(LevelsChartCommand, RefusesWhatDoesNotCombine) {
    cli_test::ScratchDir dir;
    const std::string bars = std::string(TARVEL_SOURCE_DIR) + "/data/minute/SMP001.csv";
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"--levels", "5min,30min", "-o", dir.Path("r.html"), "--replay"}, "--replay is not taken with --levels"},
        {{"--levels", "5min,30min", "-o", dir.Path("m.svg"), "--macd"}, "--macd is not taken with --levels"},
        {{"--levels", "5min,30min", "-o", dir.Path("p.svg"), "--period", "1min"}, "each level takes its own code"},
        {{"--levels", "5min,2min", "-o", dir.Path("b.svg")}, "--levels: "},
        {{"--period", "1min", "-o", dir.Path("s.svg"), "--drop-outside"}, "are taken with --levels"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"chart", "--bars", bars, "--tz", "+08:00"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = cli_test::RunTool(args);
        EXPECT_EQ(run.status, 2) << c.says;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    EXPECT_FALSE(cli_test::FileExists(dir.Path("r.html")));
    EXPECT_FALSE(cli_test::FileExists(dir.Path("m.svg")));
}

}  // namespace
}  // namespace tarvel::tool
