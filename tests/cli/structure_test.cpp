// The structure records: read back from the exports' outputs on a zigzag
// whose strokes and zone are known, on hand-made macds outputs, and on the
// bundled samples against the per-bar values `tarvel run` prints.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>

#include "structure.h"
#include "structure_tables.h"
#include "tool_runner.h"

namespace tarvel::tool {
namespace {

using cli_test::Lines;
using cli_test::RunTool;
using cli_test::ScratchDir;

const std::string kSource = TARVEL_SOURCE_DIR;
constexpr int32_t kDay = 86400;
constexpr int kLegBars = 8;

// Straight legs of kLegBars bars between the turning levels; each bar
// spans its leg's step widened by 0.1, so every turn makes a clean
// fractal at the last bar of a leg.
std::vector<HostBar> Zigzag(const std::vector<float>& levels) {
    std::vector<HostBar> bars;
    for (size_t leg = 0; leg + 1 < levels.size(); ++leg) {
        const double a = levels[leg], b = levels[leg + 1];
        for (int j = 0; j < kLegBars; ++j) {
            const double p0 = a + (b - a) * j / kLegBars, p1 = a + (b - a) * (j + 1) / kLegBars;
            HostBar bar{};
            bar.Time = 1609718400 + static_cast<int32_t>(bars.size()) * kDay;
            bar.Open = static_cast<float>(std::round(p0 * 100) / 100);
            bar.Close = static_cast<float>(std::round(p1 * 100) / 100);
            bar.High = static_cast<float>(std::round((std::max(p0, p1) + 0.1) * 100) / 100);
            bar.Low = static_cast<float>(std::round((std::min(p0, p1) - 0.1) * 100) / 100);
            bar.Volume = 1000.0f;
            bars.push_back(bar);
        }
    }
    return bars;
}

TEST(StructureRecords, ZigzagGivesEveryStrokeAndItsZone) {
    const auto bars = Zigzag({10, 20, 14, 22, 16, 24, 12, 30, 25, 28});
    StructureRequest request;
    const StructureSeries series = ComputeStructure(bars, request);
    ASSERT_TRUE(series.refused_export.empty());
    const StructureRecords r = BuildStructureRecords(bars, series, request);

    struct End {
        int bar;
        bool top;
        float price;
    };
    // Every leg's last bar turns; the last leg (25 -> 28) is still running.
    const End ends[] = {{7, true, 20.1f},  {15, false, 13.9f}, {23, true, 22.1f},  {31, false, 15.9f},
                        {39, true, 24.1f}, {47, false, 11.9f}, {55, true, 30.1f}, {63, false, 24.9f}};
    ASSERT_EQ(r.fractals.size(), std::size(ends));
    ASSERT_EQ(r.strokes.size(), std::size(ends) - 1);
    for (size_t k = 0; k < std::size(ends); ++k) {
        EXPECT_EQ(r.fractals[k].bar, ends[k].bar) << k;
        EXPECT_EQ(r.fractals[k].top, ends[k].top) << k;
        EXPECT_EQ(r.fractals[k].price, ends[k].price) << k;
        if (k == 0) continue;
        const MoveRecord& s = r.strokes[k - 1];
        EXPECT_EQ(s.level, 0);
        EXPECT_EQ(s.start_bar, ends[k - 1].bar) << k;
        EXPECT_EQ(s.start_price, ends[k - 1].price) << k;
        EXPECT_EQ(s.end_bar, ends[k].bar) << k;
        EXPECT_EQ(s.end_price, ends[k].price) << k;
        EXPECT_EQ(s.up, ends[k].top) << k;
        EXPECT_EQ(s.bars, kLegBars + 1) << k;
    }
    // One zone opens on the rise from the bottom at 15 and goes on while
    // the next bottoms stay under its upper edge; the bottom at 63 lies
    // above it, and no top follows to open another.
    ASSERT_EQ(r.zones.size(), 1u);
    EXPECT_EQ(r.zones[0].level, ZoneLevel::kStroke);
    EXPECT_EQ(r.zones[0].first_bar, 15);
    EXPECT_EQ(r.zones[0].last_bar, 39);
    EXPECT_EQ(r.zones[0].zg, 20.1f);  // the lower of the tops at 7 and 23
    EXPECT_EQ(r.zones[0].zd, 15.9f);  // the higher of the bottoms at 15 and 31
    EXPECT_TRUE(r.segments.empty());  // too few strokes for a segment
    EXPECT_TRUE(r.signals.empty());   // tongji and buy2_2 not asked for
}

TEST(StructureRecords, SignalsOfTongjiAndBuy22AtTheirBars) {
    const auto bars = Zigzag({10, 20, 14, 22, 16, 24, 12, 30, 25, 28});
    StructureRequest request;
    // A weak stretch around the bottom at 31 and a strong one around the top at 39.
    std::vector<float> signal(bars.size(), 0.0f);
    for (int k = 28; k <= 33; ++k) signal[static_cast<size_t>(k)] = -1.0f;
    for (int k = 36; k <= 41; ++k) signal[static_cast<size_t>(k)] = 1.0f;
    request.tongji_signal = signal;
    const StructureSeries series = ComputeStructure(bars, request);
    const StructureRecords r = BuildStructureRecords(bars, series, request);
    ASSERT_EQ(r.signals.size(), 2u);
    EXPECT_STREQ(r.signals[0].export_name, "tongji");
    EXPECT_EQ(r.signals[0].bar, 31);
    EXPECT_EQ(r.signals[0].value, -1.0f);
    EXPECT_EQ(r.signals[0].price, bars[31].Low);
    EXPECT_EQ(r.signals[1].bar, 39);
    EXPECT_EQ(r.signals[1].price, bars[39].High);
}

TEST(StructureRecords, MacdRunsStartWhereTheAreaIsNotCarriedOn) {
    struct Case {
        const char* name;
        std::vector<float> macd, area;
        std::vector<std::pair<int, int>> runs;  // start, end
        std::vector<bool> up;
        float reference;
    };
    const Case cases[] = {
        // Up from 2, down from 4, up from 7, up again from 8 (a new run of the
        // same sign starts from its own value), and a run start on the last
        // bar without a value of its sign (area 0, turned against the one before).
        {"mixed", {0.5f, -1, 2, 3, -1, -2, -0.5f, 4, 1, -3}, {0, 0, 2, 5, -1, -3, -3.5f, 4, 1, 0},
         {{2, 3}, {4, 6}, {7, 7}, {8, 8}, {9, 9}}, {true, false, true, true, false}, 1.0f},
        // Values of the other sign carry the area on unchanged.
        {"carried", {1, -2, 1, -1, -1, 2}, {1, 1, 2, -1, -2, -2}, {{0, 2}, {3, 5}}, {true, false}, 2.0f},
        // A single run: nothing completed before it, so the reference is its own area.
        {"single", {0, 0, 1, 2}, {0, 0, 1, 3}, {{2, 3}}, {true}, 3.0f},
        {"none", {1, 2, 3}, {0, 0, 0}, {}, {}, 0.0f},
    };
    for (const Case& c : cases) {
        std::vector<float> percent(c.area.size());
        for (size_t k = 0; k < c.area.size(); ++k)
            percent[k] = c.reference == 0.0f ? 0.0f : std::trunc(c.area[k] / c.reference * 100.0f);
        const auto runs = MacdAreaRuns(c.area, c.macd, percent);
        ASSERT_EQ(runs.size(), c.runs.size()) << c.name;
        for (size_t k = 0; k < runs.size(); ++k) {
            EXPECT_EQ(runs[k].start_bar, c.runs[k].first) << c.name << " run " << k;
            EXPECT_EQ(runs[k].end_bar, c.runs[k].second) << c.name << " run " << k;
            EXPECT_EQ(runs[k].up, c.up[k]) << c.name << " run " << k;
            const float area = c.area[static_cast<size_t>(c.runs[k].second)];
            EXPECT_EQ(runs[k].area, area) << c.name << " run " << k;
            EXPECT_EQ(runs[k].ratio, area / c.reference) << c.name << " run " << k;
            EXPECT_EQ(runs[k].percent, percent[static_cast<size_t>(c.runs[k].second)]) << c.name;
        }
    }
}

// The columns of one CSV text by header name.
std::map<std::string, std::vector<std::string>> CsvColumns(const std::string& text) {
    std::map<std::string, std::vector<std::string>> columns;
    const auto lines = Lines(text);
    if (lines.empty()) return columns;
    std::vector<std::string> names;
    std::stringstream header(lines[0]);
    for (std::string cell; std::getline(header, cell, ',');) names.push_back(cell);
    for (size_t k = 1; k < lines.size(); ++k) {
        std::stringstream row(lines[k]);
        size_t c = 0;
        for (std::string cell; std::getline(row, cell, ',') && c < names.size(); ++c) columns[names[c]].push_back(cell);
    }
    return columns;
}

class SampleStructure : public ::testing::TestWithParam<const char*> {};

// Strokes are the stroke ends less one, and every zone's edges are the
// zg/zd values on each of its bars, as `tarvel run` prints them.
TEST_P(SampleStructure, RecordsTraceToThePerBarValues) {
    const std::string bars = kSource + "/data/daily/" + GetParam() + ".csv";
    const auto strokes = RunTool({"structure", "--bars", bars, "--format", "csv", "--only", "strokes"});
    ASSERT_EQ(strokes.status, 0) << strokes.err;
    const auto zones = RunTool({"structure", "--bars", bars, "--format", "csv", "--only", "zones"});
    ASSERT_EQ(zones.status, 0) << zones.err;
    const auto segments = RunTool({"structure", "--bars", bars, "--format", "csv", "--only", "segments"});
    ASSERT_EQ(segments.status, 0) << segments.err;

    const auto marks = RunTool({"run", "kxian,bi", "--bars", bars});
    ASSERT_EQ(marks.status, 0) << marks.err;
    const auto bi = CsvColumns(marks.out)["bi"];
    std::string first_mark;
    size_t ends = 0;
    for (const std::string& v : bi) {
        if (v == "0") continue;
        if (first_mark.empty()) first_mark = v;
        ++ends;
    }
    ASSERT_GT(ends, 2u);
    EXPECT_EQ(CsvColumns(strokes.out)["start_bar"].size(), ends - 1);

    const auto duan = CsvColumns(RunTool({"run", "kxian,bi,duan", "--bars", bars}).out)["duan"];
    const size_t segment_ends = static_cast<size_t>(std::count_if(duan.begin(), duan.end(), [](auto& v) { return v != "0"; }));
    EXPECT_EQ(CsvColumns(segments.out)["start_bar"].size(), segment_ends > 0 ? segment_ends - 1 : 0);

    // zg's one section over the series is of the kind of the first stroke end.
    const auto edges = CsvColumns(RunTool({"run", "kxian,bi,zg,zd", "--bars", bars, "--param1",
                                           "zg=section:" + std::string(first_mark == "1" ? "1" : "-1")})
                                      .out);
    auto z = CsvColumns(zones.out);
    ASSERT_FALSE(z["first_bar"].empty());
    for (size_t k = 0; k < z["first_bar"].size(); ++k) {
        const int first = std::stoi(z["first_bar"][k]), last = std::stoi(z["last_bar"][k]);
        for (int bar = first; bar <= last; ++bar) {
            EXPECT_EQ(edges.at("zg")[static_cast<size_t>(bar)], z["zg"][k]) << "zone " << k << " bar " << bar;
            EXPECT_EQ(edges.at("zd")[static_cast<size_t>(bar)], z["zd"][k]) << "zone " << k << " bar " << bar;
        }
        EXPECT_EQ(edges.at("zg")[static_cast<size_t>(first - 1)] == z["zg"][k] &&
                      edges.at("zd")[static_cast<size_t>(first - 1)] == z["zd"][k],
                  false)
            << "zone " << k << " starts earlier";
        EXPECT_EQ(z["overlapping"][k], std::stof(z["zg"][k]) >= std::stof(z["zd"][k]) ? "true" : "false")
            << "zone " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleStructure, ::testing::Values("SMP001", "SMP002", "SMP003", "SMP004"));

// Whether the three strokes share a price range, at the edges' boundary cases.
// A series longer than the structure engine holds is refused before any
// call, and nothing is made for it: no column of a bar count it cannot
// take (a file of millions of bars would hold 8 bytes a bar of zeros).
TEST(StructureRecords, ASeriesTooLongForTheEngineHoldsNoColumn) {
    std::vector<HostBar> bars(40002);
    for (size_t k = 0; k < bars.size(); ++k) {
        bars[k].Time = static_cast<int32_t>(1600000000 + 60 * k);
        bars[k].Open = bars[k].Close = 10;
        bars[k].High = 11;
        bars[k].Low = 9;
    }
    StructureRequest request;
    request.period = 3;
    const StructureSeries s = ComputeStructure(bars, request);
    EXPECT_EQ(s.refused_export, "kxian");
    for (const std::vector<float>* column : {&s.fractals, &s.strokes, &s.segments, &s.zone_high, &s.zone_low,
                                             &s.macd, &s.macd_area, &s.macd_percent})
        EXPECT_TRUE(column->empty());
}

TEST(StructureRecords, ZoneOverlapsWhenTheUpperEdgeIsNotBelowTheLower) {
    struct Case {
        float zg, zd;
        bool overlapping;
    } cases[] = {{12.0f, 11.0f, true}, {11.5f, 11.5f, true}, {16.17f, 23.12f, false}, {9.999999f, 10.0f, false}};
    std::vector<float> upper, lower;
    for (const Case& c : cases) {  // each zone two bars, with a bar between zones
        upper.insert(upper.end(), {c.zg, c.zg, 0.0f});
        lower.insert(lower.end(), {c.zd, c.zd, 0.0f});
    }
    const auto zones = ZoneRecordsFromEdges(upper, lower, ZoneLevel::kStroke);
    ASSERT_EQ(zones.size(), std::size(cases));
    for (size_t k = 0; k < zones.size(); ++k) EXPECT_EQ(zones[k].overlapping, cases[k].overlapping) << "zone " << k;
}

// The exports keep zones without overlap; --overlapping-zones-only leaves
// exactly those out of the records (SMP001 has one, SMP004 five), at either level.
TEST(StructureCommand, OverlappingZonesOnlyLeavesOutTheZonesWithoutOverlap) {
    for (const auto& [sample, apart] : {std::pair{"SMP001", 1u}, std::pair{"SMP004", 5u}}) {
        const std::string bars = kSource + "/data/daily/" + sample + ".csv";
        const auto all = RunTool({"structure", "--bars", bars, "--format", "csv", "--only", "zones"});
        ASSERT_EQ(all.status, 0) << all.err;
        const auto only =
            RunTool({"structure", "--bars", bars, "--format", "csv", "--only", "zones", "--overlapping-zones-only"});
        ASSERT_EQ(only.status, 0) << only.err;
        std::string kept;
        size_t left_out = 0;
        for (const std::string& line : Lines(all.out)) {
            if (line.ends_with(",false")) ++left_out;
            else kept += line + "\n";
        }
        EXPECT_EQ(left_out, apart) << sample;
        EXPECT_EQ(only.out, kept) << sample;
    }
    const std::string bars = kSource + "/data/daily/SMP004.csv";
    const auto json = RunTool({"structure", "--bars", bars, "--only", "zones", "--level", "segment"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"overlapping\": true}"), std::string::npos) << json.out;
    const auto segment_only =
        RunTool({"structure", "--bars", bars, "--only", "zones", "--level", "segment", "--overlapping-zones-only"});
    EXPECT_EQ(segment_only.out.find("\"overlapping\": false"), std::string::npos) << segment_only.out;
}

TEST(StructureCommand, CsvWritesOneFilePerKindOrOneKind) {
    ScratchDir dir;
    const std::string bars = kSource + "/data/daily/SMP001.csv";
    const auto all = RunTool({"structure", "--bars", bars, "--format", "csv", "-o", dir.Path("out")});
    ASSERT_EQ(all.status, 0) << all.err;
    for (const char* kind : kStructureKinds) EXPECT_TRUE(cli_test::FileExists(dir.Path("out/") + kind + ".csv")) << kind;
    EXPECT_EQ(cli_test::ReadFile(dir.Path("out/zones.csv")),
              RunTool({"structure", "--bars", bars, "--format", "csv", "--only", "zones"}).out);

    const auto no_target = RunTool({"structure", "--bars", bars, "--format", "csv"});
    EXPECT_EQ(no_target.status, 2);
    EXPECT_NE(no_target.err.find("-o DIR, or --only KIND"), std::string::npos) << no_target.err;

    const auto json = RunTool({"structure", "--bars", bars});
    ASSERT_EQ(json.status, 0);
    for (const char* kind : kStructureKinds)
        EXPECT_NE(json.out.find(std::string(1, '"').append(kind).append("\": [")), std::string::npos) << kind;

    // Longer than the structure engine holds: kxian's fixed status cannot
    // say so, so the command refuses rather than print empty lists.
    std::string long_series = "time,open,high,low,close,volume\n";
    for (int k = 0; k < 40002; ++k) long_series += std::to_string(1600000000 + k * 60) + ",10,11,9,10.5,100\n";
    const auto too_long = RunTool({"structure", "--bars", dir.Write("long.csv", long_series), "--period", "1min"});
    EXPECT_EQ(too_long.status, 4);
    EXPECT_EQ(too_long.out, "");
    EXPECT_NE(too_long.err.find("kxian holds at most 40001 bars; this series has 40002"), std::string::npos)
        << too_long.err;

    const auto bad_column = RunTool({"structure", "--bars", bars, "--tongji", "col:signal"});
    EXPECT_EQ(bad_column.status, 2);
    EXPECT_NE(bad_column.err.find("has no column 'signal'"), std::string::npos) << bad_column.err;
}

// Output that cannot be written is told once, with one "tarvel: " in front.
TEST(OutputErrors, CarryOnePrefix) {
    ScratchDir dir;
    const std::string bars = kSource + "/data/daily/SMP001.csv";
    const std::string blocker = dir.Write("blocker", "a file, not a folder");
    std::filesystem::create_directories(dir.Path("taken.png"));  // a folder where the picture should go
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"structure", "--bars", bars, "--format", "csv", "-o", blocker + "/tables"},
         "tarvel: cannot make the folder " + blocker + "/tables: "},
        {{"chart", "--bars", bars, "-o", dir.Path("taken.png")}, "tarvel: cannot write " + dir.Path("taken.png") + ": "},
    };
    for (const auto& c : cases) {
        const auto run = RunTool(c.args);
        EXPECT_EQ(run.status, 1) << c.args[0];
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
        EXPECT_EQ(run.err.find("tarvel: tarvel:"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("Success"), std::string::npos) << run.err;  // the reason, not the clean-up's
    }
}

}  // namespace
}  // namespace tarvel::tool
