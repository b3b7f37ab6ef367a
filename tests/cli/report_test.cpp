// screen --report: the index lists every row with its result and links the
// chart page of each passing security; the pages share one library copy.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "tool_runner.h"

namespace tarvel::cli_test {
namespace {

// Runs the tool's screen command on small markets built from sample bars, then compares the exit
// status, the printed rows and the written report pages with exact text. Each test works in a
// scratch folder of its own, and the pages are searched as plain text, so a change of markup or
// wording in the report shows up here. The later tests start the tool through one helper that
// holds a screen SMP004 passes; the earlier ones spell their arguments out. Tests that compare
// whole index pages set SOURCE_DATE_EPOCH before the first run and unset it after the last,
// because the page tells its run time.
const std::string kSource = TARVEL_SOURCE_DIR;

TEST(ScreenReport, IndexLinksAChartPagePerPassingSecurity) {
    ScratchDir dir;
    // A market of two: a sample that passes this screen under a code with
    // characters a file name and a page must not take as they are, and one
    // that does not pass.
    std::filesystem::create_directories(dir.Path("market"));
    std::filesystem::copy_file(kSource + "/data/daily/SMP004.csv", dir.Path("market/x&y.csv"));
    std::filesystem::copy_file(kSource + "/data/daily/SMP001.csv", dir.Path("market/SMP001.csv"));
    // With --all the failing row is printed too, and the rows gain the result and reason columns;
    // a run without it prints only code, value and time.
    const ToolRun run = RunTool({"screen", "kxian,bi,buy2_2", "--bars", dir.Path("market"), "--tz", "+08:00",
                                 "--param1", "buy2_2=macd", "--within", "50", "--all", "--report", dir.Path("report")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "code,result,value,time,reason\nSMP001,fail,0,2024-12-31,\nx&y,pass,1,2024-12-11,\n");

    const std::string index = ReadFile(dir.Path("report/index.html"));
    EXPECT_NE(index.find("<title>tarvel screen kxian,bi,buy2_2: 1 of 2 passed</title>"), std::string::npos);
    // Counts body rows only: header cells open with <th data-key=, so one match stands for one
    // security.
    EXPECT_EQ(CountOf(index, "<tr><td data-sort="), 2u);
    // One code takes three forms: x&y as it is in the printed rows, x&amp;y in the page's text and
    // sort key, and x_y in the file name and link.
    EXPECT_NE(index.find("<td data-sort=\"x&amp;y\"><a href=\"charts/x_y.html\">x&amp;y</a></td>"), std::string::npos)
        << index;
    EXPECT_NE(index.find("<td data-sort=\"SMP001\">SMP001</td>"), std::string::npos);  // no chart for a fail
    EXPECT_EQ(CountOf(index, "<th data-key="), 5u);

    const std::string page = ReadFile(dir.Path("report/charts/x_y.html"));
    EXPECT_NE(page.find("<script src=\"lightweight-charts.standalone.production.js\"></script>"), std::string::npos);
    // The search is case-sensitive, so the script tag's lightweight-charts does not match; only
    // the library's own text would. The next check finds that text in the shared copy, which shows
    // that the words searched for are the right ones.
    EXPECT_EQ(page.find("Lightweight Charts"), std::string::npos);  // not inlined again
    EXPECT_NE(ReadFile(dir.Path("report/charts/lightweight-charts.standalone.production.js")).find("Lightweight Charts"),
              std::string::npos);
    EXPECT_FALSE(FileExists(dir.Path("report/charts/SMP001.html")));

    // The page leads back to the index and marks the bar of the row's time
    // (2024-12-11 is bar 1474 of the sample: line 1476 under the header).
    EXPECT_NE(page.find("<a id=\"report-index\" href=\"../index.html\">"), std::string::npos);
    EXPECT_NE(page.find("<span id=\"pass-note\">passed at 2024-12-11 with 1 (the marked bar)</span>"), std::string::npos);
    EXPECT_NE(page.find(",\"pass\":{\"bar\":1474,\"label\":\"pass 1\"}"), std::string::npos);
    // A chart page of its own names no bar and no report.
    ASSERT_EQ(RunTool({"chart", "--bars", dir.Path("market/x&y.csv"), "--tz", "+08:00", "-o", dir.Path("own.html")}).status,
              0);
    const std::string own = ReadFile(dir.Path("own.html"));
    EXPECT_EQ(own.find("\"pass\":"), std::string::npos);
    EXPECT_EQ(own.find("id=\"report-nav\""), std::string::npos);
}

// The heading counts what the page lists: every file screened (with or
// without --all), and the entries --keep-going skipped apart, each with
// its reason.
TEST(ScreenReport, HeadingCountsEveryListedRowAndTheSkippedApart) {
    // Four entries, one for each outcome: SMP004 passes, SMP001 fails, broken.csv cannot be read
    // as bars and pipe.csv is not a regular file. The heading's 1 of 2 leaves the last two out of
    // its total.
    ScratchDir dir;
    std::filesystem::create_directories(dir.Path("market"));
    std::filesystem::copy_file(kSource + "/data/daily/SMP004.csv", dir.Path("market/SMP004.csv"));
    std::filesystem::copy_file(kSource + "/data/daily/SMP001.csv", dir.Path("market/SMP001.csv"));
    dir.Write("market/broken.csv", "not,bars\n1,2\n");
    ::mkfifo(dir.Path("market/pipe.csv").c_str(), 0600);
    const ToolRun run = RunTool({"screen", "kxian,bi,buy2_2", "--bars", dir.Path("market"), "--tz", "+08:00",
                                 "--param1", "buy2_2=macd", "--within", "50", "--keep-going", "--report",
                                 dir.Path("report")});
    // A run that skipped entries still writes its report but ends with 3, so a caller can tell it
    // from a full run, which ends with 0.
    ASSERT_EQ(run.status, 3) << run.err;
    EXPECT_EQ(run.out, "code,value,time\nSMP004,1,2024-12-11\n");  // standard output: passes only
    const std::string index = ReadFile(dir.Path("report/index.html"));
    EXPECT_NE(index.find("<h1>tarvel screen kxian,bi,buy2_2: 1 of 2 passed, 2 skipped</h1>"), std::string::npos)
        << index;
    // The skipped entries do not add to this count, since their rows open with a bare <tr><td>.
    // SMP001 is listed here although the printed rows leave it out.
    EXPECT_EQ(CountOf(index, "<tr><td data-sort="), 2u);
    EXPECT_NE(index.find("<tr><td data-sort=\"SMP001\">SMP001</td><td data-sort=\"fail\">"), std::string::npos);
    const size_t skipped = index.find("<table id=\"skipped\">");
    ASSERT_NE(skipped, std::string::npos) << index;
    // Cut down to this one table before counting: the settings rows of the page open with the same
    // <tr><td> and would be counted too.
    const std::string below = index.substr(skipped, index.find("</table>", skipped) - skipped);
    EXPECT_EQ(CountOf(below, "<tr><td>"), 2u) << below;
    EXPECT_NE(below.find("<tr><td>" + dir.Path("market/broken.csv") + "</td><td>" + dir.Path("market/broken.csv") + ":1: "),
              std::string::npos)
        << below;
    // A plain open of a FIFO for reading waits for a writer, and none ever comes here, so a tool
    // that opened it that way would hang this test.
    EXPECT_NE(below.find(dir.Path("market/pipe.csv") + ": a FIFO, not a bars file"), std::string::npos) << below;
}

// The page tells when the screen ran and the command that runs it again,
// quoted for a shell and escaped for the page: run from another folder, it
// writes the same page.
TEST(ScreenReport, RecordsTheCommandThatRunsTheScreenAgain) {
    ScratchDir dir;
    std::filesystem::create_directories(dir.Path("market"));
    std::filesystem::copy_file(kSource + "/data/daily/SMP004.csv", dir.Path("market/SMP004.csv"));
    ::setenv("SOURCE_DATE_EPOCH", "1800000000", 1);
    // The apostrophe and the space need shell quoting, and the angle brackets need it as well as
    // escaping in the page, so one name tries both layers.
    const std::string report = dir.Path("it's <here>");
    const ToolRun run = RunTool({"screen", "kxian,bi,buy2_2", "--bars", dir.Path("market"), "--tz", "+08:00",
                                 "--time-format", "%Y-%m-%d", "--param1", "buy2_2=macd", "--within", "50",
                                 "--min=-0.5", "--report", report});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string index = ReadFile(report + "/index.html");
    // 1800000000 seconds are 20833 whole days and 28800 seconds: day 20833 after 1970-01-01 is
    // 2027-01-15, and 28800 seconds are 08:00:00.
    EXPECT_NE(index.find("<p>Run at 2027-01-15 08:00:00 UTC;"), std::string::npos) << index;
    // The recorded command also spells out what this run left to defaults: both globs, the period
    // and the order. The globs are quoted so that the shell passes them on unexpanded. Inside the
    // quoted report path an apostrophe becomes '\'', which closes the quote, adds an escaped
    // apostrophe and opens the quote again.
    const std::string command =
        "tarvel screen kxian,bi,buy2_2 --bars " + dir.Path("market") +
        " --glob '*.csv' --glob '*.txt' --period daily --tz +08:00 --time-format %Y-%m-%d --param1 buy2_2=macd"
        " --within 50 --min=-0.5 --order-by code --report '" + dir.Path("it'\\''s <here>") + "'";
    std::string escaped;
    // Only the angle brackets are replaced, which is enough for this command: it holds no
    // ampersand, and the page keeps apostrophes as they are.
    for (char c : command) escaped += c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    EXPECT_NE(index.find("<pre id=\"command\">" + escaped + "</pre>"), std::string::npos) << index;
    EXPECT_NE(index.find("<tr><td>--param2</td><td><i>not given</i></td></tr>"), std::string::npos);

    // With the first report gone, the index read at the end can only come from the second run.
    std::filesystem::remove_all(report);
    const std::string tool_dir = std::filesystem::path(TARVEL_TOOL_PATH).parent_path().string();
    // Starting from / shows that the command does not lean on the folder of the first run. The
    // tool's folder goes first in PATH because the command calls the tool by its bare name.
    const std::string script = dir.Write("again.sh", "cd / && PATH='" + tool_dir + "':\"$PATH\" " + command + " >/dev/null\n");
    EXPECT_EQ(std::system(("sh " + script).c_str()), 0);
    ::unsetenv("SOURCE_DATE_EPOCH");
    // The same bytes are expected only because the shell inherited the fixed run time; it may be
    // unset only after the script has ended.
    EXPECT_EQ(ReadFile(report + "/index.html"), index);
}

TEST(ScreenReport, AFolderThatCannotBeMadeIsAnOutputError) {
    ScratchDir dir;
    // A regular file as the parent makes creating the report folder fail whatever the user's
    // permissions are, so the test also holds when run as root.
    const std::string blocker = dir.Write("blocker", "a file, not a folder");
    const ToolRun run = RunTool({"screen", "kxian,bi,buy2_2", "--bars", kSource + "/data/daily", "--tz", "+08:00",
                                 "--param1", "buy2_2=macd", "--within", "50", "--report", blocker + "/report"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("--report: cannot make the folder"), std::string::npos) << run.err;
}

// SMP004 passes this screen (a second-class buy within its newest 50 bars).
const std::vector<std::string> kPassingScreen = {"screen", "kxian,bi,buy2_2", "--tz", "+08:00", "--param1",
                                                 "buy2_2=macd", "--within", "50"};

// Runs the passing screen on a market and writes its report; extra options go last. Without --all
// among them, the printed rows are the passes only. The shared argument list is copied, so one
// test's options do not reach another.
ToolRun Screen(const std::string& bars, const std::string& report, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = kPassingScreen;
    args.insert(args.end(), {"--bars", bars, "--report", report});
    args.insert(args.end(), extra.begin(), extra.end());
    return RunTool(args);
}

// Every name in a folder, its subfolders' names with a '/'.
std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        names.push_back(std::filesystem::relative(entry.path(), dir).string());
    // Directory iteration has no fixed order, so the names are sorted to compare with a written
    // list. A dot sorts before letters, which puts report/.tarvel-report ahead of report/charts.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ScreenReport, ChartsReadTheFilesWithTheScreensTimeFormat) {
    ScratchDir dir;
    // SMP004 with its dates written day first: many (02/03/2020) read both ways.
    std::string text;
    for (const std::string& line : Lines(ReadFile(kSource + "/data/daily/SMP004.csv"))) {
        const size_t comma = line.find(',');
        const std::string date = line.substr(0, comma);
        // Only a field shaped like 2024-12-11 is turned round, here into 11/12/2024; the header's
        // first field stays as it is. Every line needs a comma, since substr throws when find gave
        // npos.
        text += (date.size() == 10 && date[4] == '-' ? date.substr(8, 2) + "/" + date.substr(5, 2) + "/" + date.substr(0, 4)
                                                      : date) +
                line.substr(comma) + "\n";
    }
    dir.Write("market/SMP004.csv", text);
    const ToolRun run = Screen(dir.Path("market"), dir.Path("report"), {"--time-format", "%d/%m/%Y"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The time is printed in the format the files were read with, so 2024-12-11 comes out day
    // first.
    EXPECT_EQ(run.out, "code,value,time\nSMP004,1,11/12/2024\n");
    const std::string index = ReadFile(dir.Path("report/index.html"));
    EXPECT_NE(index.find("<a href=\"charts/SMP004.html\">SMP004</a>"), std::string::npos) << index;
    EXPECT_NE(ReadFile(dir.Path("report/charts/SMP004.html")).find("SMP004"), std::string::npos);
}

TEST(ScreenReport, ANewReportReplacesTheOldOneWhole) {
    ScratchDir dir;
    for (const char* code : {"A", "B"})
        dir.Write(std::string("market/") + code + ".csv", ReadFile(kSource + "/data/daily/SMP004.csv"));
    // The folder out does not exist yet, so this run also has to make the report's parent.
    ASSERT_EQ(Screen(dir.Path("market"), dir.Path("out/report")).status, 0);
    EXPECT_TRUE(FileExists(dir.Path("out/report/charts/B.html")));
    // B no longer passes: its chart goes with the old report.
    const ToolRun run = Screen(dir.Path("market"), dir.Path("out/report"), {"--glob", "A.csv"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Lists the parent folder rather than the report, so a build folder left beside the report
    // would fail the check as surely as a stale B.html inside it.
    EXPECT_EQ(Names(dir.Path("out")),
              (std::vector<std::string>{"report", "report/.tarvel-report", "report/charts", "report/charts/A.html",
                                        "report/charts/lightweight-charts.standalone.production.js",
                                        "report/index.html"}));
    EXPECT_NE(ReadFile(dir.Path("out/report/index.html")).find(": 1 of 1 passed</title>"), std::string::npos);
}

TEST(ScreenReport, ReplacesOnlyAFolderAScreenWrote) {
    ScratchDir dir;
    std::filesystem::create_directories(dir.Path("market"));
    std::filesystem::copy_file(kSource + "/data/daily/SMP004.csv", dir.Path("market/SMP004.csv"));
    ::setenv("SOURCE_DATE_EPOCH", "1800000000", 1);  // one run time in every index
    // This report serves twice: the symbolic link below points at it, and its index is the model
    // for the reports written later in the test.
    ASSERT_EQ(Screen(dir.Path("market"), dir.Path("kept")).status, 0);
    const std::string kept_index = ReadFile(dir.Path("kept/index.html"));
    dir.Write("notes/plan.txt", "mine");
    dir.Write("file.html", "mine");
    ::mkfifo(dir.Path("fifo").c_str(), 0600);
    // The link leads to a genuine report, so a check of the contents alone would accept it; it has
    // to be refused for being a link.
    std::filesystem::create_directory_symlink(dir.Path("kept"), dir.Path("link"));
    std::filesystem::create_symlink("/dev/null", dir.Path("null"));
    // Each expected text starts with the target's name because the scratch path is put in front of
    // the whole sentence: notes holds plan.txt is searched for as the full path of notes followed
    // by the rest.
    const struct {
        const char* target;
        const char* why;
    } refused[] = {
        {"notes", "notes holds plan.txt, which a screen report does not"},
        {"file.html", "file.html is a regular file, not a report folder"},
        {"fifo", "fifo is a FIFO, not a report folder"},
        {"link", "link is a symbolic link, which a report never replaces or follows"},
        {"null", "null is a symbolic link"},
    };
    for (const auto& c : refused) {
        const ToolRun run = Screen(dir.Path("market"), dir.Path(c.target));
        EXPECT_EQ(run.status, 1) << c.target;
        EXPECT_EQ(run.out, "") << c.target;  // told before the screen runs
        EXPECT_NE(run.err.find(std::string("--report: ") + dir.Path(c.why)), std::string::npos) << run.err;
    }
    EXPECT_EQ(ReadFile(dir.Path("notes/plan.txt")), "mine");
    EXPECT_EQ(ReadFile(dir.Path("file.html")), "mine");
    EXPECT_TRUE(std::filesystem::is_fifo(dir.Path("fifo")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.Path("link")));
    // Unchanged contents here show that nothing was written through the link.
    EXPECT_EQ(ReadFile(dir.Path("kept/index.html")), kept_index);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.Path("null")));

    // An empty folder, and a report of a tool that wrote no mark file (with
    // what a kill left of its index), are replaced.
    std::filesystem::create_directories(dir.Path("empty"));
    // No .tarvel-report is written here, so the folder can be accepted only by the names it holds:
    // index.html, its temporary sibling and charts.
    dir.Write("unmarked/index.html", "old");
    dir.Write("unmarked/charts/X.html", "old");
    dir.Write("unmarked/index.html.tmp.Ab12Cd", "left by a killed run");
    for (const char* target : {"empty", "unmarked"}) {
        const ToolRun run = Screen(dir.Path("market"), dir.Path(target));
        EXPECT_EQ(run.status, 0) << run.err;
        // The new report, which differs from the kept one only in the folder it names.
        std::string index = ReadFile(dir.Path(target) + "/index.html");
        EXPECT_EQ(CountOf(index, dir.Path(target) + "<"), 2u) << index;  // in the command and the settings
        // The < after the path ties each match to the end of the text before a tag. Only the path
        // is replaced, so .../empty< becomes .../kept<, which no longer matches, and the loop ends
        // after both places are done.
        for (size_t at = index.find(dir.Path(target) + "<"); at != std::string::npos; at = index.find(dir.Path(target) + "<"))
            index.replace(at, dir.Path(target).size(), dir.Path("kept"));
        EXPECT_EQ(index, kept_index) << target;
        EXPECT_FALSE(FileExists(dir.Path(target) + "/charts/X.html"));
        EXPECT_FALSE(FileExists(dir.Path(target) + "/index.html.tmp.Ab12Cd"));
    }
    ::unsetenv("SOURCE_DATE_EPOCH");
}

// Four build folders lie beside the target: a is half built, b belongs to a report of another
// name, c is locked as a running build and d holds a file no report has. A run has to remove a and
// b and leave c and d.
TEST(ScreenReport, RemovesWhatAKilledRunLeftButNotALiveBuildOrSomeoneElsesFiles) {
    ScratchDir dir;
    std::filesystem::create_directories(dir.Path("market"));
    std::filesystem::copy_file(kSource + "/data/daily/SMP004.csv", dir.Path("market/SMP004.csv"));
    const std::string abandoned = dir.Write("out/.report.tarvel-build-00000000000a/charts/SMP004.html", "half");
    dir.Write("out/.report.tarvel-build-00000000000a/.tarvel-report", "");
    dir.Write("out/.other.tarvel-build-00000000000b/index.html", "an old report swapped out, then killed");
    dir.Write("out/.report.tarvel-build-00000000000c/.tarvel-report", "");  // a run that still builds
    dir.Write("out/.report.tarvel-build-00000000000d/diary.txt", "not a report");
    const int live = ::open(dir.Path("out/.report.tarvel-build-00000000000c").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(live, 0);
    // The lock stands in for a live run. It belongs to the open descriptor and the system drops it
    // when its holder dies, so a killed run's folder is found unlocked. It must be held until the
    // screen has ended, or c would look abandoned like a.
    ASSERT_EQ(::flock(live, LOCK_EX), 0);
    const ToolRun run = Screen(dir.Path("market"), dir.Path("out/report"));
    ::close(live);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> top;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path("out")))
        top.push_back(entry.path().filename().string());
    std::sort(top.begin(), top.end());
    // c stays although its contents look like a report, because of the lock; d stays although
    // nobody locks it, because of diary.txt.
    EXPECT_EQ(top, (std::vector<std::string>{".report.tarvel-build-00000000000c", ".report.tarvel-build-00000000000d",
                                             "report"}));
}

}  // namespace
}  // namespace tarvel::cli_test
