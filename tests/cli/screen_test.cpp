// tarvel screen, chart and demo, end to end. The screens here use kxian
// as the screen: its fractal on the newest bar that can carry one (bar
// N - 5) is a result the fixtures control exactly.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "screen.h"
#include "tool_runner.h"

namespace tarvel::cli_test {
namespace {

// Builds small bar series whose turning points are known in advance, runs the command-line tool on
// them and compares exit status, standard output, standard error and written files with what the
// shapes dictate. PeakCsv, TroughCsv and RiseCsv make the series, Folder lays twelve of them out
// as a market, and Codes reduces a CSV result to its first column. The expected dates follow from
// the bar number: bar 0 is 2021-01-04 and each bar is one day later, so bar 15 is 2021-01-19 and
// bar 19 is 2021-01-23. Changing a series length or a turning bar therefore shifts the windows and
// dates expected in many tests.
const std::string kSource = TARVEL_SOURCE_DIR;

// 20 bars rising to a single peak at `peak` and falling after it: kxian
// marks a top there and nothing else. With peak = 15 the top is on the
// newest bar that can be a fractal.
std::string PeakCsv(int peak, int n = 20) {
    std::vector<std::pair<float, float>> bars;
    for (int k = 0; k < n; ++k) {
        // With peak = 15, bar 15 has high 25, bar 16 has 24 and bar 19 has 21. Highs and lows move
        // together by 1 per bar, so no bar lies inside its neighbour and the peak is the only
        // turn.
        const float high = k <= peak ? 10.0f + k : 10.0f + peak - (k - peak);
        bars.push_back({high, high - 1.0f});
    }
    return BarsCsv(bars);
}

// The mirror: a single bottom at `trough`.
std::string TroughCsv(int trough, int n = 20) {
    std::vector<std::pair<float, float>> bars;
    for (int k = 0; k < n; ++k) {
        // With trough = 15 the low falls from 40 to 25 at bar 15, then climbs back to 29 at bar
        // 19.
        const float low = k <= trough ? 40.0f - k : 40.0f - trough + (k - trough);
        bars.push_back({low + 1.0f, low});
    }
    return BarsCsv(bars);
}

// High and low both gain 1 on each bar, so there is no turn to mark. With n = 25 the series runs
// to 2021-01-28, five days past the 20-bar securities, which lets it serve as an index that covers
// them.
std::string RiseCsv(int n = 20) {
    std::vector<std::pair<float, float>> bars;
    for (int k = 0; k < n; ++k) bars.push_back({10.0f + k, 9.0f + k});
    return BarsCsv(bars);
}

// Twelve securities: P* pass (top on bar 15), T* have a bottom there, O*
// an older top (bar 10), R* no fractal at all.
struct Folder {
    ScratchDir dir;
    // Only these codes have a top on bar 15. The set is sorted, which is also the order in which
    // the tests expect the codes in the output.
    std::set<std::string> pass = {"P01", "P02", "P03", "P04", "P05"};
    Folder() {
        for (const std::string& code : pass) dir.Write("market/" + code + ".csv", PeakCsv(15));
        for (const char* code : {"T01", "T02"}) dir.Write(std::string("market/") + code + ".csv", TroughCsv(15));
        for (const char* code : {"O01", "O02"}) dir.Write(std::string("market/") + code + ".csv", PeakCsv(10));
        for (const char* code : {"R01", "R02", "R03"}) dir.Write(std::string("market/") + code + ".csv", RiseCsv());
        // This name does not match the default pattern, so it must never show up among the twelve,
        // neither as a row nor as a bad file.
        dir.Write("market/README", "not a bars file");
    }
    std::string path() const { return dir.Path("market"); }
};

// The first line is taken for the header and skipped, so a result with no hits gives an empty
// list. Each code is the text before the first comma, which holds for the plain table and for the
// one written with --all.
std::vector<std::string> Codes(const std::string& csv) {
    std::vector<std::string> codes;
    const auto lines = Lines(csv);
    for (size_t k = 1; k < lines.size(); ++k) codes.push_back(lines[k].substr(0, lines[k].find(',')));
    return codes;
}

TEST(ScreenCommand, FindsExactlyTheSecuritiesBuiltToPass) {
    Folder f;
    // A window of 5 on 20 bars covers bars 15 to 19, so the tops on bar 15 are just inside it. The
    // minimum of 1 keeps out the bottoms, whose value is -1.
    const ToolRun run = RunTool({"screen", "kxian", "--bars", f.path(), "--within", "5", "--min", "1", "--tz", "UTC"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Lines(run.out)[0], "code,value,time");
    EXPECT_EQ(Codes(run.out), (std::vector<std::string>{"P01", "P02", "P03", "P04", "P05"}));
    EXPECT_EQ(Lines(run.out)[1], "P01,1,2021-01-19");  // the top's value and its bar
    // Any non-zero value passes without --min: the bottoms come in with -1.
    const ToolRun any = RunTool({"screen", "kxian", "--bars", f.path(), "--within", "5"});
    EXPECT_EQ(Codes(any.out), (std::vector<std::string>{"P01", "P02", "P03", "P04", "P05", "T01", "T02"}));
    EXPECT_NE(any.out.find("T01,-1,2021-01-19"), std::string::npos);
    // Only the newest bar by default; a wider window reaches the older tops.
    EXPECT_EQ(Codes(RunTool({"screen", "kxian", "--bars", f.path()}).out), std::vector<std::string>{});
    // A window of 10 covers bars 10 to 19, so the tops of O01 and O02 on bar 10 are reached at its
    // very edge.
    EXPECT_EQ(Codes(RunTool({"screen", "kxian", "--bars", f.path(), "--within", "10", "--min", "1"}).out),
              (std::vector<std::string>{"O01", "O02", "P01", "P02", "P03", "P04", "P05"}));
}

TEST(ScreenCommand, SameAnswerOnOneThreadAndOnFour) {
    Folder f;
    // The window of 12 covers bars 8 to 19 and so holds every top and bottom in the folder. With
    // --all the securities that fail are printed too, so the comparison covers the order of all
    // twelve rows and not just the hits.
    const std::vector<std::string> args = {"screen", "kxian", "--bars", f.path(), "--within", "12", "--all"};
    auto with_jobs = [&](const char* jobs) {
        // Each run works on its own copy of the arguments, so the second does not carry the --jobs
        // of the first.
        std::vector<std::string> a = args;
        a.insert(a.end(), {"--jobs", jobs});
        return RunTool(a);
    };
    const ToolRun one = with_jobs("1"), four = with_jobs("4");
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, four.out);
    EXPECT_EQ(Lines(one.out).size(), 13u);  // header and all twelve
    // A security without a hit is reported with value 0 and the time of its newest bar, while a
    // hit carries the time of the bar it was found on.
    EXPECT_NE(one.out.find("R01,fail,0,2021-01-23"), std::string::npos);
    EXPECT_NE(one.out.find("O01,pass,1,2021-01-14"), std::string::npos);
}

TEST(ScreenCommand, ShardsCoverEveryFileExactlyOnce) {
    Folder f;
    // A multiset keeps duplicates, which is why both sizes are checked below. A file in two shards
    // would make 13 entries here, and one doubled while another is lost would still make 12, but
    // only 11 distinct codes.
    std::multiset<std::string> seen;
    for (const char* shard : {"0/5", "1/5", "2/5", "3/5", "4/5"}) {
        const ToolRun run = RunTool({"screen", "kxian", "--bars", f.path(), "--all", "--shard", shard});
        ASSERT_EQ(run.status, 0) << run.err;
        for (const std::string& code : Codes(run.out)) seen.insert(code);
    }
    EXPECT_EQ(seen.size(), 12u);
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 12u);
    // The shard number counts from 0 and must be below the shard count, so 5/5 is out of range. A
    // count of zero, a part that is not a number and a wrong separator are usage errors as well.
    for (const char* bad : {"5/5", "1/0", "x/2", "1-2"})
        EXPECT_EQ(RunTool({"screen", "kxian", "--bars", f.path(), "--shard", bad}).status, 2) << bad;
}

TEST(ScreenCommand, ShardSelectionUnit) {
    const std::vector<std::string> files = {"a", "b", "c", "d", "e", "f", "g"};
    // Shard 1/3 takes the positions that leave remainder 1 when divided by 3: 1 and 4, which are b
    // and e. Shard 7/8 of seven files has no position to take and gives an empty list, not an
    // error.
    EXPECT_EQ(tool::SelectShard(files, tool::ParseShard("1/3")), (std::vector<std::string>{"b", "e"}));
    EXPECT_EQ(tool::SelectShard(files, tool::ParseShard("0/1")), files);
    EXPECT_EQ(tool::SelectShard(files, tool::ParseShard("7/8")), std::vector<std::string>{});
}

TEST(ScreenCommand, BadFileStopsTheScreenUnlessKeepGoing) {
    Folder f;
    const std::string broken = f.dir.Write("market/X99.csv", "date,open,high,low,close,volume\n2021-01-04,1,2,1,q,5\n");
    const ToolRun strict = RunTool({"screen", "kxian", "--bars", f.path(), "--within", "5", "--min", "1"});
    EXPECT_EQ(strict.status, 2);
    // Five other files pass, yet nothing is printed: a screen that stops gives no partial result.
    // With --keep-going the same fault gives status 3 instead of 2, and the rows of the good files
    // stay.
    EXPECT_EQ(strict.out, "");
    EXPECT_NE(strict.err.find(broken + ":2: cannot read close 'q'"), std::string::npos) << strict.err;
    const ToolRun lenient =
        RunTool({"screen", "kxian", "--bars", f.path(), "--within", "5", "--min", "1", "--keep-going", "--jobs", "3"});
    EXPECT_EQ(lenient.status, 3);
    EXPECT_EQ(Codes(lenient.out), (std::vector<std::string>{"P01", "P02", "P03", "P04", "P05"}));
    EXPECT_NE(lenient.err.find(broken + ":2: cannot read close 'q'"), std::string::npos);
}

TEST(ScreenCommand, EntriesThatAreNotBarsFilesAreToldAndListed) {
    Folder f;
    ASSERT_EQ(::mkfifo(f.dir.Path("market/F01.csv").c_str(), 0600), 0);  // opening it would wait for a writer
    std::filesystem::create_directories(f.dir.Path("market/D01.csv"));
    std::filesystem::create_symlink("/dev/null", f.dir.Path("market/N01.csv"));
    std::filesystem::create_symlink("missing.csv", f.dir.Path("market/G01.csv"));
    // This link points at itself, so following it fails with the system's own error text, which
    // the expected reason quotes.
    std::filesystem::create_symlink("Y01.csv", f.dir.Path("market/Y01.csv"));
    std::filesystem::create_symlink("P01.csv", f.dir.Path("market/L01.csv"));  // a link to a bars file is read
    const std::string status = f.dir.Path("status.csv");
    const ToolRun run = RunTool({"screen", "kxian", "--bars", f.path(), "--within", "5", "--min", "1", "--keep-going",
                                 "--jobs", "3", "--status", status});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_EQ(Codes(run.out), (std::vector<std::string>{"L01", "P01", "P02", "P03", "P04", "P05"}));
    const struct {
        const char* code;
        const char* why;
    } skipped[] = {
        {"D01", "a folder"},
        {"F01", "a FIFO"},
        {"G01", "a symbolic link to nothing (its target is missing)"},
        {"N01", "a symbolic link to a character device"},
        {"Y01", "a symbolic link that cannot be followed (Too many levels of symbolic links)"},
    };
    const std::string table = ReadFile(status);
    for (const auto& s : skipped) {
        const std::string path = f.path() + "/" + s.code + ".csv";
        // The reason contains a comma, so the status table has to put it in quotes, while standard
        // error shows it bare.
        const std::string line = path + ": " + s.why + ", not a bars file (move it out of the folder or narrow --glob)";
        // Exactly one mention is required, so that three jobs working at once do not report an
        // entry twice.
        EXPECT_EQ(CountOf(run.err, line + "\n"), 1u) << run.err;
        EXPECT_NE(table.find(path + "," + s.code + ",bad-input,\"" + line + "\"\n"), std::string::npos) << table;
    }
    ASSERT_EQ(Lines(table).size(), 1u + 12u + 6u);  // the head, the twelve files, the link and the five skipped
    EXPECT_EQ(Lines(table)[0], "file,code,result,reason");
    EXPECT_NE(table.find(f.path() + "/P01.csv,P01,pass,\n"), std::string::npos);
    EXPECT_NE(table.find(f.path() + "/R01.csv,R01,fail,\n"), std::string::npos);

    // Without --keep-going the first such entry stops the screen, as a bad file does.
    const ToolRun strict = RunTool({"screen", "kxian", "--bars", f.path(), "--jobs", "1", "--status", status});
    EXPECT_EQ(strict.status, 2);
    EXPECT_EQ(strict.out, "");
    EXPECT_NE(strict.err.find(f.path() + "/D01.csv: a folder, not a bars file"), std::string::npos) << strict.err;
}

TEST(ScreenCommand, IndexFileInsideTheFolderIsNotScreenedAndMustCoverTheBars) {
    Folder f;
    const std::string index = f.dir.Write("market/INDEX.csv", RiseCsv(25));
    const ToolRun run = RunTool({"screen", "kxian", "--bars", f.path(), "--index", index, "--all", "--within", "5"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The header and twelve rows, as without the index file: it lies in the screened folder and
    // matches the pattern, but being named by --index takes it out of the screen.
    EXPECT_EQ(Lines(run.out).size(), 13u);
    EXPECT_EQ(run.out.find("INDEX"), std::string::npos);
    // An index that starts after the securities' first bar cannot be aligned.
    std::string late = RiseCsv(25);
    // Erases from just after the header's newline up to and including the next newline, which is
    // exactly one row. The index then starts on 2021-01-05, one day after the securities do.
    late.erase(late.find('\n') + 1, late.find('\n', late.find('\n') + 1) - late.find('\n'));  // drop its first bar
    const std::string late_index = f.dir.Write("late-index.csv", late);
    const ToolRun bad = RunTool({"screen", "kxian", "--bars", f.path(), "--index", late_index});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find(":2: bar '2021-01-04' is older than the first bar of " + late_index), std::string::npos)
        << bad.err;
}

TEST(ScreenCommand, JsonAndSortByValue) {
    Folder f;
    const ToolRun run = RunTool({"screen", "kxian", "--bars", f.path(), "--within", "5", "--order-by", "value", "--format", "json"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Searching backwards from position 0 can match only at the start, so this checks how the
    // output begins. The tops with value 1 come before the bottoms with -1, so ordering by value
    // puts the largest first.
    EXPECT_EQ(run.out.rfind("[\n  {\"code\": \"P01\", \"value\": 1, \"time\": \"2021-01-19\"", 0), 0u) << run.out;
    EXPECT_LT(run.out.find("\"P05\""), run.out.find("\"T01\""));
}

TEST(ChartCommand, DrawsTheFractalsOfAKnownSeries) {
    ScratchDir dir;
    // The highs climb to 14 at bar 4, fall to 10.5 at bar 8 and rise to 15 at the end, which gives
    // one top and one bottom. The final rise has no turn after it and so adds no fractal.
    const std::string bars = dir.Write("ex.csv", BarsCsv({{10, 9},     {11, 10},  {12, 11},     {13, 12},   {14, 13},
                                                          {13.5, 12.5}, {12.5, 11.5}, {11.5, 10.5}, {10.5, 9.5},
                                                          {11, 10},     {12, 11},  {13, 12},     {14.5, 13.5}, {15, 14}}));
    const std::string svg_path = dir.Path("ex.svg");
    // Here --last 0 means no limit, since all 14 candles are expected in the drawing.
    const ToolRun run = RunTool({"chart", "--bars", bars, "-o", svg_path, "--tz", "UTC", "--macd", "--last", "0",
                                 "--title", "worked example"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    const std::string svg = ReadFile(svg_path);
    EXPECT_EQ(CountOf(svg, "<g class=\"candle "), 14u);
    EXPECT_EQ(CountOf(svg, "class=\"fractal top\" data-bar=\"4\""), 1u);
    EXPECT_EQ(CountOf(svg, "class=\"fractal bottom\" data-bar=\"8\""), 1u);
    // Together with the two checks above, a sum of 2 rules out a fractal on any other bar.
    EXPECT_EQ(CountOf(svg, "class=\"fractal top\" data-bar=") + CountOf(svg, "class=\"fractal bottom\" data-bar="), 2u);
    EXPECT_NE(svg.find(">worked example</text>"), std::string::npos);
    EXPECT_NE(svg.find("<g class=\"legend\""), std::string::npos);
    EXPECT_NE(svg.find("<g class=\"macd\">"), std::string::npos);
    EXPECT_NE(svg.find("<polyline class=\"strokes\""), std::string::npos);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
    // --last keeps the newest bars only.
    ASSERT_EQ(RunTool({"chart", "--bars", bars, "-o", svg_path, "--last", "5"}).status, 0);
    const std::string window = ReadFile(svg_path);
    // Bars 9 to 13 remain of the 14. They keep their numbers from the full series instead of being
    // counted again from 0.
    EXPECT_EQ(CountOf(window, "<g class=\"candle "), 5u);
    EXPECT_EQ(CountOf(window, "data-bar=\"9\""), 1u);  // the first candle shown is bar 9
}

TEST(DemoCommand, ChartsTheBundledSampleAndSummarises) {
    ScratchDir dir;
    const std::string svg = dir.Path("demo.svg");
    const ToolRun run = RunTool({"demo", "-o", svg, "--samples", kSource + "/data"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("tarvel demo: SMP001, 1489 daily bars 2019-01-02 .. 2024-12-31"), std::string::npos) << run.out;
    for (const char* line : {"  fractals ", "  strokes ", "  segments ", "  zones "})
        EXPECT_NE(run.out.find(line), std::string::npos) << line;
    // The summary covers all 1489 bars, but the picture shows only 250 of them.
    EXPECT_EQ(CountOf(ReadFile(svg), "<g class=\"candle "), 250u);
    EXPECT_EQ(RunTool({"demo", "--samples", dir.Path("nothing"), "-o", svg}).status, 2);
    // --data-folder names the big-order folder everywhere; the demo's samples have their own option.
    EXPECT_EQ(RunTool({"demo", "--data-folder", kSource + "/data", "-o", svg}).status, 2);
}

}  // namespace
}  // namespace tarvel::cli_test

namespace tarvel::cli_test {
namespace {

TEST(ScreenCommand, NamesMatchInAnyCaseAndNoMatchIsAnError) {
    ScratchDir dir;
    dir.Write("m/A01.CSV", PeakCsv(15));
    dir.Write("m/B01.txt", PeakCsv(15));
    dir.Write("m/C01.Csv", PeakCsv(15));
    dir.Write("m/notes.md", "not bars");
    const ToolRun run = RunTool({"screen", "kxian", "--bars", dir.Path("m"), "--within", "5"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The default pattern takes both csv and txt names, and the code is the file name without its
    // extension, whatever case that has.
    EXPECT_EQ(Codes(run.out), (std::vector<std::string>{"A01", "B01", "C01"}));
    const ToolRun only_txt = RunTool({"screen", "kxian", "--bars", dir.Path("m"), "--within", "5", "--glob", "*.TXT"});
    EXPECT_EQ(Codes(only_txt.out), (std::vector<std::string>{"B01"}));
    const ToolRun none = RunTool({"screen", "kxian", "--bars", dir.Path("m"), "--glob", "*.json"});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, "tarvel: --bars: no file in " + dir.Path("m") +
                            " matches *.json (any case; --glob PATTERN picks other names)\n");
    ScratchDir empty;
    dir.Write("e/readme.md", "");
    EXPECT_EQ(RunTool({"screen", "kxian", "--bars", dir.Path("e")}).status, 2);
}

TEST(ScreenCommand, RefusedFilesShowTheirReason) {
    Folder f;
    const ToolRun run = RunTool({"screen", "VeryActive", "--bars", f.path(), "--all", "-j", "2"});
    // A refusal is a result and not a failure of the run: the status stays 0, and each of the
    // twelve files gets a row here and a line on standard error.
    ASSERT_EQ(run.status, 0) << run.err;
    const auto rows = Lines(run.out);
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_EQ(rows[0], "code,result,value,time,reason");
    for (size_t k = 1; k < rows.size(); ++k)
        EXPECT_NE(rows[k].find(",refused,0,2021-01-23,VeryActive refused the series: "), std::string::npos) << rows[k];
    EXPECT_EQ(Lines(run.err).size(), 12u) << run.err;
    EXPECT_NE(run.err.find("P01.csv: VeryActive refused the series: "), std::string::npos) << run.err;
}

TEST(ScreenCommand, TheFilesOwnCodeNamesTheSecurity) {
    ScratchDir dir;
    std::string csv = PeakCsv(15);
    std::string coded = "code," + csv.substr(0, csv.find('\n') + 1);
    // Puts the code in front of each row and copies the row with its newline. The loop needs every
    // row to end in one: if none were found, end + 1 would wrap to 0 and the copying would start
    // over.
    for (size_t at = csv.find('\n') + 1; at < csv.size();) {
        const size_t end = csv.find('\n', at);
        coded += "sz.600000," + csv.substr(at, end - at + 1);
        at = end + 1;
    }
    dir.Write("m/export-2024.csv", coded);
    const ToolRun run = RunTool({"screen", "kxian", "--bars", dir.Path("m"), "--within", "5"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The code column wins over the file name, which would otherwise have given export-2024.
    EXPECT_EQ(Codes(run.out), std::vector<std::string>{"sz.600000"});
}

}  // namespace
}  // namespace tarvel::cli_test
