// screen --report: the index lists every row with its result and links the
// chart page of each passing security; the pages share one library copy.
#include <gtest/gtest.h>

#include <filesystem>

#include "tool_runner.h"

namespace tarvel::cli_test {
namespace {

const std::string kSource = TARVEL_SOURCE_DIR;

TEST(ScreenReport, IndexLinksAChartPagePerPassingSecurity) {
    ScratchDir dir;
    // A market of two: a sample that passes this screen under a code with
    // characters a file name and a page must not take as they are, and one
    // that does not pass.
    std::filesystem::create_directories(dir.Path("market"));
    std::filesystem::copy_file(kSource + "/data/daily/SMP004.csv", dir.Path("market/x&y.csv"));
    std::filesystem::copy_file(kSource + "/data/daily/SMP001.csv", dir.Path("market/SMP001.csv"));
    const ToolRun run = RunTool({"screen", "kxian,bi,buy2_2", "--bars", dir.Path("market"), "--tz", "+08:00",
                                 "--param1", "buy2_2=macd", "--within", "50", "--all", "--report", dir.Path("report")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "code,result,value,time,reason\nSMP001,fail,0,2024-12-31,\nx&y,pass,1,2024-12-11,\n");

    const std::string index = ReadFile(dir.Path("report/index.html"));
    EXPECT_NE(index.find("<title>tarvel screen kxian,bi,buy2_2: 1 of 2 passed</title>"), std::string::npos);
    EXPECT_EQ(CountOf(index, "<tr><td"), 2u);
    EXPECT_NE(index.find("<td data-sort=\"x&amp;y\"><a href=\"charts/x_y.html\">x&amp;y</a></td>"), std::string::npos)
        << index;
    EXPECT_NE(index.find("<td data-sort=\"SMP001\">SMP001</td>"), std::string::npos);  // no chart for a fail
    EXPECT_EQ(CountOf(index, "<th data-key="), 5u);

    const std::string page = ReadFile(dir.Path("report/charts/x_y.html"));
    EXPECT_NE(page.find("<script src=\"lightweight-charts.standalone.production.js\"></script>"), std::string::npos);
    EXPECT_EQ(page.find("Lightweight Charts"), std::string::npos);  // not inlined again
    EXPECT_NE(ReadFile(dir.Path("report/charts/lightweight-charts.standalone.production.js")).find("Lightweight Charts"),
              std::string::npos);
    EXPECT_FALSE(FileExists(dir.Path("report/charts/SMP001.html")));
}

TEST(ScreenReport, AFolderThatCannotBeMadeIsAnOutputError) {
    ScratchDir dir;
    const std::string blocker = dir.Write("blocker", "a file, not a folder");
    const ToolRun run = RunTool({"screen", "kxian,bi,buy2_2", "--bars", kSource + "/data/daily", "--tz", "+08:00",
                                 "--param1", "buy2_2=macd", "--within", "50", "--report", blocker + "/report"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("--report: cannot make the folder"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace tarvel::cli_test
