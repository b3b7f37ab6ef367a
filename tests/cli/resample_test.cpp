// Resampling bars to longer periods: the session rules case by case
// against hand-built bars, and the tool on the bundled samples.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bars_reader.h"
#include "chain.h"
#include "resample.h"
#include "sessions.h"
#include "tool_runner.h"

namespace tarvel::tool {
namespace {

using cli_test::RunTool;
using cli_test::ScratchDir;

const TimeZone kChina = TimeZone::Fixed(8 * 60);

BarSeries ReadText(const std::string& rows, const std::string& header = "date,open,high,low,close,volume") {
    BarSeries series;
    BarsReadOptions read;
    read.text_columns = {"amount"};
    ReadBarsFromBytes(header + "\n" + rows, "bars.csv", kChina, read, series);
    return series;
}

ResampledBars ResampleText(const std::string& rows, const ResampleOptions& options, const std::string& header) {
    const BarSeries bars = ReadText(rows, header);
    std::vector<float> amount;
    const int column = bars.FindColumn("amount");
    if (column >= 0) amount = bars.NumericColumn(column);
    return Resample(bars.bars, column >= 0 ? &amount : nullptr, kChina, options,
                    [&](size_t k) { return bars.source + ":" + std::to_string(bars.line[k]); });
}

// The bars as the rows of a bars file would have them ("TIME,O,H,L,C,V").
std::string Rows(const ResampledBars& r) {
    std::string text;
    for (size_t k = 0; k < r.bars.size(); ++k) {
        const HostBar& b = r.bars[k];
        char line[160];
        std::snprintf(line, sizeof line, "%s,%g,%g,%g,%g,%g", r.time_text[k].c_str(), b.Open, b.High, b.Low, b.Close,
                      b.Volume);
        text += line;
        if (!r.amount.empty()) {
            text += ',';
            text += std::to_string(static_cast<long long>(r.amount[k]));
        }
        text += "\n";
    }
    return text;
}

struct Case {
    const char* what;
    const char* level;
    bool complete_only;
    const char* input;
    const char* expected;
    const char* sessions = nullptr;  // a session table instead of the A-share one
    const char* header = "date,open,high,low,close,volume";
};

const Case kCases[] = {
    {"the opening-auction bar joins the first minute, and does not count as one", "5min", true,
     "2024-12-02 09:30,10,10.1,9.9,10,500\n"
     "2024-12-02 09:31,10,10.2,9.8,10.1,10\n2024-12-02 09:32,10.1,10.3,10,10.2,10\n"
     "2024-12-02 09:33,10.2,10.2,10,10,10\n2024-12-02 09:34,10,10.1,9.7,9.9,10\n"
     "2024-12-02 09:35,9.9,10,9.8,9.95,10\n",
     "2024-12-02 09:35,10,10.3,9.7,9.95,550\n"},
    {"30-minute bars end at the midday break and start again after it", "30min", false,
     "2024-12-02 11:29,10,10.5,9.5,10.2,1\n2024-12-02 11:30,10.2,10.6,10.1,10.4,2\n"
     "2024-12-02 13:01,10.4,10.8,10.3,10.7,4\n2024-12-02 13:02,10.7,10.7,10.2,10.3,8\n",
     "2024-12-02 11:30,10,10.6,9.5,10.4,3\n2024-12-02 13:30,10.4,10.8,10.2,10.3,12\n"},
    {"60-minute bars end 10:30, 11:30, 14:00 and 15:00", "60min", false,
     "2024-12-02 10:30,10,10,10,10,1\n2024-12-02 10:31,11,11,11,11,2\n2024-12-02 13:01,12,12,12,12,4\n"
     "2024-12-02 14:00,13,13,13,13,8\n2024-12-02 14:01,14,14,14,14,16\n",
     "2024-12-02 10:30,10,10,10,10,1\n2024-12-02 11:30,11,11,11,11,2\n2024-12-02 14:00,12,13,12,13,12\n"
     "2024-12-02 15:00,14,14,14,14,16\n"},
    {"a missing minute gives a bar from the others", "5min", false,
     "2024-12-02 09:31,10,10.2,9.9,10.1,1\n2024-12-02 09:32,10.1,10.4,10,10.3,2\n"
     "2024-12-02 09:34,10.3,10.3,9.6,9.8,4\n2024-12-02 09:35,9.8,9.9,9.7,9.9,8\n",
     "2024-12-02 09:35,10,10.4,9.6,9.9,15\n"},
    {"a missing minute: --complete-only leaves the bar out", "5min", true,
     "2024-12-02 09:31,10,10.2,9.9,10.1,1\n2024-12-02 09:32,10.1,10.4,10,10.3,2\n"
     "2024-12-02 09:34,10.3,10.3,9.6,9.8,4\n2024-12-02 09:35,9.8,9.9,9.7,9.9,8\n",
     ""},
    {"a half-filled bucket gives a bar", "5min", false,
     "2024-12-02 11:26,10,10,10,10,1\n2024-12-02 11:27,11,11,11,11,2\n"
     "2024-12-02 11:28,12,12,12,12,4\n2024-12-02 11:29,13,13,13,13,8\n2024-12-02 11:30,14,14,14,14,16\n"
     "2024-12-02 13:01,15,15,15,15,32\n2024-12-02 13:02,16,16,16,16,64\n",
     "2024-12-02 11:30,10,14,10,14,31\n2024-12-02 13:05,15,16,15,16,96\n"},
    {"a half-filled bucket: --complete-only keeps the full ones", "5min", true,
     "2024-12-02 11:26,10,10,10,10,1\n2024-12-02 11:27,11,11,11,11,2\n"
     "2024-12-02 11:28,12,12,12,12,4\n2024-12-02 11:29,13,13,13,13,8\n2024-12-02 11:30,14,14,14,14,16\n"
     "2024-12-02 13:01,15,15,15,15,32\n2024-12-02 13:02,16,16,16,16,64\n",
     "2024-12-02 11:30,10,14,10,14,31\n"},
    {"a missing day gives no bar; days are labelled by their date", "daily", false,
     "2024-12-02 09:31,10,10.5,9.5,10,1\n2024-12-02 15:00,10,11,10,10.8,2\n"
     "2024-12-04 09:30,10.9,10.9,10.9,10.9,4\n2024-12-04 13:01,10.7,10.8,10.1,10.2,8\n",
     "2024-12-02,10,11,9.5,10.8,3\n2024-12-04,10.9,10.9,10.1,10.2,12\n"},
    {"a week across a holiday ends on its last trading day", "weekly", false,
     "2024-04-01,10,10.5,9.8,10.2,1\n2024-04-02,10.2,10.9,10.1,10.8,2\n2024-04-03,10.8,11,10.4,10.5,4\n"
     "2024-04-08,10.5,10.6,9.9,10,8\n2024-04-12,10,10.2,9.7,9.8,16\n",
     "2024-04-03,10,11,9.8,10.5,7\n2024-04-12,10.5,10.6,9.7,9.8,24\n"},
    {"weeks run Monday to Sunday, also across a year end", "weekly", false,
     "2024-12-27,10,10,10,10,1\n2024-12-30,11,11,11,11,2\n2025-01-03,12,12,12,12,4\n",
     "2024-12-27,10,10,10,10,1\n2025-01-03,11,12,11,12,6\n"},
    {"a month whose last day is a Saturday ends on the Friday", "monthly", false,
     "2024-08-29,10,10.4,9.9,10.3,1\n2024-08-30,10.3,10.6,10.2,10.5,2\n"
     "2024-09-02,10.5,10.5,9.6,9.7,4\n2024-09-03,9.7,9.9,9.5,9.8,8\n",
     "2024-08-30,10,10.6,9.9,10.5,3\n2024-09-03,10.5,10.5,9.5,9.8,12\n"},
    {"minute bars to months, labelled by the last trading day", "monthly", false,
     "2024-08-30 14:59,10,10.4,9.9,10.3,1\n2024-08-30 15:00,10.3,10.6,10.2,10.5,2\n"
     "2024-09-02 09:31,10.5,10.5,9.6,9.7,4\n",
     "2024-08-30,10,10.6,9.9,10.5,3\n2024-09-02,10.5,10.5,9.6,9.7,4\n"},
    {"the amount is summed with the volume", "15min", false,
     "2024-12-02 09:31,10,10,10,10,100,1000\n2024-12-02 09:45,10,10,10,10,200,2001\n",
     "2024-12-02 09:45,10,10,10,10,300,3001\n", nullptr, "date,open,high,low,close,volume,amount"},
    {"another market's table: a session shorter than the span gives a shorter last bar", "30min", false,
     "2024-12-02 09:01,10,10,10,10,1\n2024-12-02 10:01,11,11,11,11,2\n2024-12-02 10:15,12,12,12,12,4\n"
     "2024-12-02 10:31,13,13,13,13,8\n",
     "2024-12-02 09:30,10,10,10,10,1\n2024-12-02 10:15,11,12,11,12,6\n2024-12-02 11:00,13,13,13,13,8\n",
     "# a futures day\n09:00-10:15\n10:30-11:30\n13:30-15:00\n"},
};

TEST(Resample, CasesAgainstHandBuiltBars) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ResampleOptions options;
        options.level = FindResampleLevel(c.level);
        ASSERT_NE(options.level, nullptr);
        options.complete_only = c.complete_only;
        if (c.sessions != nullptr) options.sessions = ParseSessionTable(c.sessions, "sessions.txt");
        ResampledBars got;
        ASSERT_NO_THROW(got = ResampleText(c.input, options, c.header));
        EXPECT_EQ(Rows(got), c.expected);
    }
}

TEST(Resample, LabelsReadBackToTheTimesOfTheLabels) {
    ResampleOptions options;
    options.level = FindResampleLevel("30min");
    const ResampledBars got = ResampleText("2024-12-02 09:31,10,10,10,10,1\n2024-12-02 13:31,10,10,10,10,1\n", options,
                                           "date,open,high,low,close,volume");
    const BarSeries labels = ReadText("2024-12-02 10:00,1,1,1,1,1\n2024-12-02 14:00,1,1,1,1,1\n");
    ASSERT_EQ(got.bars.size(), 2u);
    EXPECT_EQ(got.bars[0].Time, labels.bars[0].Time);
    EXPECT_EQ(got.bars[1].Time, labels.bars[1].Time);
    EXPECT_EQ(got.first, (std::vector<size_t>{0, 1}));
}

TEST(Resample, BarsOnNoSessionAreRefusedOrDroppedOnRequest) {
    const std::string rows = "2024-12-02 11:30,10,10,10,10,1\n2024-12-02 12:00,10,10,10,10,1\n"
                             "2024-12-02 13:00,10,10,10,10,1\n2024-12-02 13:01,11,11,11,11,2\n";
    ResampleOptions options;
    options.level = FindResampleLevel("5min");
    try {
        ResampleText(rows, options, "date,open,high,low,close,volume");
        FAIL() << "a bar at noon was taken";
    } catch (const InputError& error) {
        EXPECT_EQ(std::string(error.what()).rfind("bars.csv:3: 2024-12-02 12:00 lies on no trading session", 0), 0u)
            << error.what();
        EXPECT_NE(std::string(error.what()).find("--drop-outside"), std::string::npos);
    }
    options.drop_outside = true;
    const ResampledBars got = ResampleText(rows, options, "date,open,high,low,close,volume");
    EXPECT_EQ(Rows(got), "2024-12-02 11:30,10,10,10,10,1\n2024-12-02 13:05,11,11,11,11,2\n");
    EXPECT_EQ(got.dropped, 2u);  // 12:00, and 13:00: the afternoon has no auction bar
}

TEST(Resample, RefusesWhatItCannotMake) {
    ResampleOptions options;
    options.level = FindResampleLevel("30min");
    // Daily bars have no minutes to make 30-minute bars of.
    EXPECT_THROW(ResampleText("2024-12-02,1,1,1,1,1\n2024-12-03,1,1,1,1,1\n", options, "date,open,high,low,close,volume"),
                 InputError);
    // 20-minute bars do not fit whole into 30-minute ones; 10-minute bars do.
    options.sessions = ParseSessionTable("09:00-15:00\n", "s");
    std::string twenty, ten;
    for (int k = 1; k <= 12; ++k) {
        twenty += "2024-12-02 " + ClockText(9 * 3600 + k * 1200) + ",1,1,1,1,1\n";
        ten += "2024-12-02 " + ClockText(9 * 3600 + k * 600) + ",1,1,1,1,1\n";
    }
    EXPECT_THROW(ResampleText(twenty, options, "date,open,high,low,close,volume"), InputError);
    options.complete_only = true;
    EXPECT_EQ(ResampleText(ten, options, "date,open,high,low,close,volume").bars.size(), 4u);
}

TEST(Resample, SessionTablesThatAreNotOneAreRefusedWithTheLine) {
    const std::pair<const char*, const char*> bad[] = {
        {"09:30-11:30\n11:00-15:00\n", "s:2: the session '11:00-15:00' opens before the one above it closes"},
        {"21:00-02:30\n", "s:1: the session '21:00-02:30' ends before it opens"},
        {"09:30-11:30 opening\n", "s:1: expected a session as HH:MM-HH:MM"},
        {"9:30-11:30\n", "s:1: expected a session as HH:MM-HH:MM"},
        {"# nothing\n", "s: no session in the table"},
    };
    for (const auto& [text, message] : bad) {
        SCOPED_TRACE(text);
        try {
            ParseSessionTable(text, "s");
            FAIL() << "accepted";
        } catch (const InputError& error) {
            EXPECT_EQ(std::string(error.what()).rfind(message, 0), 0u) << error.what();
        }
    }
}

TEST(Resample, LevelNamesArePeriodsOfTheOtherCommands) {
    const std::pair<const char*, int> codes[] = {{"1min", 3},  {"5min", 4},   {"15min", 5},  {"30min", 6},
                                                 {"60min", 7}, {"daily", 8},  {"weekly", 9}, {"monthly", 10}};
    for (const auto& [name, code] : codes) EXPECT_EQ(ParsePeriod(name), code) << name;
}

// The number columns of a bars file, row by row, parsed as floats (so
// that 12.70 and 12.7 are the same).
std::vector<std::vector<float>> Numbers(const BarSeries& bars) {
    std::vector<std::vector<float>> rows;
    for (const HostBar& b : bars.bars) rows.push_back({static_cast<float>(b.Time), b.Open, b.High, b.Low, b.Close, b.Volume});
    return rows;
}

TEST(Resample, DailySamplesToWeeklyGiveTheWeeklySamples) {
    for (const char* code : {"SMP001", "SMP002", "SMP003", "SMP004"}) {
        SCOPED_TRACE(code);
        const std::string daily = std::string(TARVEL_SOURCE_DIR) + "/data/daily/" + code + ".csv";
        const cli_test::ToolRun run = RunTool({"resample", "--bars", daily, "--to", "weekly", "--tz", "+08:00", "-q"});
        ASSERT_EQ(run.status, 0) << run.err;
        BarSeries got, expected;
        ReadBarsFromBytes(run.out, "out", kChina, BarsReadOptions{}, got);
        ReadBars(std::string(TARVEL_SOURCE_DIR) + "/data/weekly/" + code + ".csv", kChina, BarsReadOptions{}, expected);
        EXPECT_EQ(Numbers(got), Numbers(expected));
    }
}

TEST(Resample, ToolWritesTheFileAndNamesThePeriod) {
    ScratchDir dir;
    const std::string minute = std::string(TARVEL_SOURCE_DIR) + "/data/minute/SMP001.csv";
    const std::string out = dir.Path("30.csv");
    cli_test::ToolRun run = RunTool({"resample", "--bars", minute, "--to", "30min", "--tz", "+08:00", "-o", out});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("40 30min bars; read them with --period 30min (period code 6)"), std::string::npos) << run.err;
    const std::vector<std::string> lines = cli_test::Lines(cli_test::ReadFile(out));
    ASSERT_EQ(lines.size(), 41u);  // 8 a day for 5 days, and the header
    EXPECT_EQ(lines[0], "date,open,high,low,close,volume");
    EXPECT_EQ(lines[1].substr(0, 17), "2024-12-25 10:00,");
    EXPECT_EQ(lines[4].substr(0, 17), "2024-12-25 11:30,");
    EXPECT_EQ(lines[5].substr(0, 17), "2024-12-25 13:30,");

    run = RunTool({"resample", "--bars", minute, "--to", "30min", "--tz", "+08:00", "--period", "7"});
    EXPECT_NE(run.err.find("read them with --period 7 (period code 7)"), std::string::npos) << run.err;
    const std::string noon = dir.Write("noon.csv", "date,open,high,low,close\n2024-12-02 11:30,1,1,1,1\n"
                                                   "2024-12-02 12:00,1,1,1,1\n");
    run = RunTool({"resample", "--bars", noon, "--to", "30min", "-o", out});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("noon.csv:3: 2024-12-02 12:00 lies on no trading session"), std::string::npos) << run.err;
    EXPECT_EQ(cli_test::Lines(cli_test::ReadFile(out)).size(), 41u);  // the old file is left as it was
    run = RunTool({"resample", "--bars", noon, "--to", "30min", "--drop-outside"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "date,open,high,low,close\n2024-12-02 11:30,1,1,1,1\n");  // no volume column: none written
    EXPECT_NE(run.err.find("1 bars on no trading session left out"), std::string::npos) << run.err;
    run = RunTool({"resample", "--bars", minute, "--to", "2h", "--tz", "+08:00"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--to: expected one of 5min, 15min, 30min, 60min, daily, weekly, monthly"),
              std::string::npos) << run.err;
    for (const std::string& table : {dir.Path("none.txt"), dir.path(), std::string("/dev/zero")}) {
        run = RunTool({"resample", "--bars", minute, "--to", "5min", "--sessions", table});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.rfind("tarvel: --sessions: " + table + ": ", 0), 0u) << run.err;
    }
    // The amount column is summed and written after the volume.
    const std::string with_amount = dir.Write("amount.csv", "date,open,high,low,close,volume,amount\n"
                                                            "2024-12-02 09:31,1,2,1,2,10,100.5\n"
                                                            "2024-12-02 09:32,2,3,1,3,20,200.25\n");
    run = RunTool({"resample", "--bars", with_amount, "--to", "5min", "-q"});
    EXPECT_EQ(run.out, "date,open,high,low,close,volume,amount\n2024-12-02 09:35,1,3,1,3,30,300.75\n");
}

}  // namespace
}  // namespace tarvel::tool

namespace tarvel::tool {
namespace {

// Resampled bars read under a period for other bars get a note naming
// their own level.
TEST(Resample, TheSpacingNoteNamesTheLevelOfResampledBars) {
    ScratchDir dir;
    const std::string minute = std::string(TARVEL_SOURCE_DIR) + "/data/minute/SMP001.csv";
    const std::pair<const char*, const char*> cases[] = {
        {"5min", "daily"}, {"30min", "daily"}, {"60min", "daily"}, {"15min", "1min"}};
    for (const auto& [level, period] : cases) {
        SCOPED_TRACE(level);
        const std::string out = dir.Path(std::string(level) + ".csv");
        ASSERT_EQ(RunTool({"resample", "--bars", minute, "--to", level, "--tz", "+08:00", "-q", "-o", out}).status, 0);
        const cli_test::ToolRun run = RunTool({"run", "kxian", "--bars", out, "--tz", "+08:00", "--period", period});
        EXPECT_NE(run.err.find(std::string("pass --period ") + level), std::string::npos) << run.err;
        const cli_test::ToolRun right = RunTool({"run", "kxian", "--bars", out, "--tz", "+08:00", "--period", level});
        EXPECT_EQ(right.err.find("note: the bars are usually"), std::string::npos) << right.err;
    }
}

}  // namespace
}  // namespace tarvel::tool
