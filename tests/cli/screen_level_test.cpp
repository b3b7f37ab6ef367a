// screen --level: the columns a chain reads (col:NAME) and the index file
// are taken at the level too, where their meaning there is known, and
// refused where it is not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bars_error.h"
#include "screen.h"
#include "tool_runner.h"

namespace tarvel::tool {
namespace {

using cli_test::RunTool;
using cli_test::ScratchDir;

const std::string kSource = TARVEL_SOURCE_DIR;
const TimeZone kChina = TimeZone::Fixed(8 * 60);

BarSeries FiveMinutesOfBars() {
    BarSeries series;
    BarsReadOptions read;
    read.text_columns = {"amount", "signal"};
    ReadBarsFromBytes("date,open,high,low,close,volume,amount,signal\n"
                      "2024-12-02 09:31,10,10.2,9.9,10.1,100,1000.5,1\n"
                      "2024-12-02 09:32,10.1,10.4,10,10.3,200,2000.25,0\n"
                      "2024-12-02 09:35,10.3,10.3,9.6,9.8,400,4000,-1\n"
                      "2024-12-02 09:36,9.8,9.9,9.7,9.9,800,8000,1\n",
                      "bars.csv", kChina, read, series);
    return series;
}

ResampleOptions FiveMinutes() {
    ResampleOptions options;
    options.level = FindResampleLevel("5min");
    return options;
}

TEST(ScreenAtALevel, PricesVolumeAndAmountColumnsAreReadAtTheLevel) {
    BarSeries bars = FiveMinutesOfBars();
    ResampleBarSeries(bars, kChina, FiveMinutes(), 0, {"close", "volume", "amount"});
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(std::string(bars.time_text[0]), "2024-12-02 09:35");
    EXPECT_EQ(std::string(bars.time_text[1]), "2024-12-02 09:40");
    // The prices and the volume as the resampled bars hold them; the amount summed.
    EXPECT_EQ(bars.NumericColumn(bars.FindColumn("close")), (std::vector<float>{9.8f, 9.9f}));
    EXPECT_EQ(bars.NumericColumn(bars.FindColumn("high")), (std::vector<float>{10.4f, 9.9f}));
    EXPECT_EQ(bars.NumericColumn(bars.FindColumn("volume")), (std::vector<float>{700, 800}));
    EXPECT_EQ(bars.NumericColumn(bars.FindColumn("amount")), (std::vector<float>{7000.75f, 8000}));

    // --newest keeps the newest bars of the level, the amount's too.
    BarSeries newest = FiveMinutesOfBars();
    ResampleBarSeries(newest, kChina, FiveMinutes(), 1, {"amount"});
    EXPECT_EQ(newest.NumericColumn(newest.FindColumn("amount")), (std::vector<float>{8000}));
}

TEST(ScreenAtALevel, AColumnWithoutAMeaningAtTheLevelIsRefused) {
    BarSeries bars = FiveMinutesOfBars();
    try {
        ResampleBarSeries(bars, kChina, FiveMinutes(), 0, {"close", "signal"});
        FAIL() << "a column that is neither a price, the volume nor the amount was read at the level";
    } catch (const InputError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("bars.csv: the column 'signal' is read at 5min bars"), std::string::npos) << message;
        EXPECT_NE(message.find("resample the files with it yourself"), std::string::npos) << message;
    }
}

// The index is resampled as the files are: a daily bar meets the index's
// day (before, it was looked up among the index's minutes at the day's
// midnight, which lies before them all), and every level gives what
// screening the resampled files against the resampled index gives.
TEST(ScreenAtALevel, TheIndexIsTakenAtTheLevel) {
    ScratchDir dir;
    for (const char* level : {"daily", "15min"}) {
        SCOPED_TRACE(level);
        const std::string folder = dir.Path(level);
        dir.Write(std::string(level) + "/README", "the resampled files\n");
        for (const char* file : {"SMP001.csv", "SMP002.csv"}) {
            const cli_test::ToolRun run = RunTool({"resample", "--bars", kSource + "/data/minute/" + file, "--to",
                                                   level, "--tz", "+08:00", "-q", "-o", folder + "/" + file});
            ASSERT_EQ(run.status, 0) << run.err;
        }
        const std::string index = dir.Path(std::string("index-") + level + ".csv");
        const cli_test::ToolRun made = RunTool({"resample", "--bars", kSource + "/data/index-minute.csv", "--to",
                                                level, "--tz", "+08:00", "-q", "-o", index});
        ASSERT_EQ(made.status, 0) << made.err;
        const std::vector<std::string> chain = {"screen", "kxian,bi,buy2_2", "--param1", "buy2_2=index:close",
                                                "--tz", "+08:00", "--all", "-q", "--glob", "SMP00[12].csv"};
        std::vector<std::string> at_level = chain, resampled = chain;
        at_level.insert(at_level.end(), {"--bars", kSource + "/data/minute", "--level", level, "--index",
                                         kSource + "/data/index-minute.csv"});
        resampled.insert(resampled.end(), {"--bars", folder, "--period", level, "--index", index});
        const cli_test::ToolRun a = RunTool(at_level), b = RunTool(resampled);
        EXPECT_EQ(a.status, b.status) << a.err;
        EXPECT_EQ(a.out, b.out);
        EXPECT_NE(a.out.find("SMP002,"), std::string::npos) << a.out << a.err;
    }
}

}  // namespace
}  // namespace tarvel::tool
