// tarvel run, end to end: the built binary against the exports called
// directly through libtarvel.so, and its answers to bad input.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "csv_bars.h"
#include "series.h"
#include "tarvel/tarvel.h"
#include "tool_runner.h"

namespace tarvel::cli_test {
namespace {

using tool::BarSeries;

// TARVEL_SOURCE_DIR is a macro that must be defined as a string when this file is compiled.
// kBarsFixtures further down is built from this string at start-up, so this definition has to stay
// above it: globals of one source file are initialized in the order they are written.
const std::string kSource = TARVEL_SOURCE_DIR;

// The fractal example of the library: a rise to bar 4, a fall to bar 8 and
// a rise to the newest bar 13 give a top at 4 and a bottom at 8.
std::vector<std::pair<float, float>> WorkedExample() {
    // Fourteen pairs, bars 0 to 13, the first number of each pair one above the second. The first
    // numbers climb from 10 to 14 at bar 4, drop to 10.5 at bar 8 and end at 15, so the tests
    // below can expect 1 at bar 4, -1 at bar 8 and 0 elsewhere. Changing the count or the turning
    // points breaks those expectations.
    return {{10, 9},     {11, 10},     {12, 11},     {13, 12},   {14, 13}, {13.5, 12.5}, {12.5, 11.5},
            {11.5, 10.5}, {10.5, 9.5}, {11, 10},     {12, 11},   {13, 12}, {14.5, 13.5}, {15, 14}};
}

// The exported functions of libtarvel.so, the process-wide state behind
// them: calling them is what a charting host does.
class Library {
public:
    // RTLD_NOW resolves the library's symbols at load, so an unresolved function fails here and
    // not in the middle of a call; RTLD_LOCAL keeps its names out of later symbol lookups. A
    // failed load leaves a null handle, which Get turns into null exports that CallDirectly
    // reports by name.
    Library() : handle_(dlopen(TARVEL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL)) {}
    ~Library() {
        // Pointers handed out by Get are valid only while the library is loaded, so the Library
        // object has to outlive every call made through them. The null check covers a load that
        // failed.
        if (handle_ != nullptr) dlclose(handle_);
    }
    using Export = int32_t (*)(const HostCallRecord*);
    // Looks an export up by its plain name at run time; an unknown name gives null, the same
    // answer as a library that did not load. The cast from dlsym's void pointer to a function
    // pointer is the one POSIX provides for.
    Export Get(const std::string& name) const {
        return handle_ == nullptr ? nullptr : reinterpret_cast<Export>(dlsym(handle_, name.c_str()));
    }

private:
    void* handle_;
};

// One export to call, with param[0] to param[3] standing for Param1 to Param4. The pointers are
// borrowed: the vectors must live until CallDirectly has run and hold one value per bar. A null
// entry means the parameter is not given. Because only the address is kept, a vector may still be
// filled after it has been entered here.
struct DirectCall {
    std::string name;
    const std::vector<float>* param[4] = {nullptr, nullptr, nullptr, nullptr};
};

// The tool's CSV turned on its side: header keeps the time column at index 0, while columns leaves
// it out, so export c has its name at header[c + 1] and its values at columns[c].
struct Parsed {
    std::vector<std::string> header;
    std::vector<std::vector<float>> columns;  // one per export
};

// Splits the header by commas to learn how many exports there are, then appends the cells of each
// row to the columns they belong to. Cells are taken as plain text without quoting, and a row must
// not have more cells than the header.
Parsed ParseRunCsv(const std::string& text) {
    Parsed p;
    const auto lines = Lines(text);
    EXPECT_GE(lines.size(), 2u);
    // The EXPECT above records the failure but does not stop, and an ASSERT is not possible in a
    // function that returns a value. Without this return an empty output would be indexed at
    // lines[0].
    if (lines.size() < 2) return p;
    size_t start = 0;
    // The loop runs one step past the last character so that the end of the line closes the last
    // cell like a comma. For "time,kxian" the comma at 4 yields "time" and sets start to 5, and
    // the end at 10 yields "kxian".
    for (size_t at = 0; at <= lines[0].size(); ++at) {
        if (at == lines[0].size() || lines[0][at] == ',') {
            p.header.push_back(lines[0].substr(start, at - start));
            start = at + 1;
        }
    }
    // The header loop pushes at least one cell even for an empty line, so the subtraction cannot
    // wrap below zero. The cell taken off is the time.
    p.columns.resize(p.header.size() - 1);
    for (size_t row = 1; row < lines.size(); ++row) {
        const std::string& line = lines[row];
        size_t field = 0;
        start = 0;
        for (size_t at = 0; at <= line.size(); ++at) {
            if (at == line.size() || line[at] == ',') {
                // Cell 0 is the time and is not a number to compare; cell 1 goes to column 0, and
                // so on.
                if (field > 0) {
                    float v = 0;
                    // An empty cell parses as nothing and leaves v at 0, so each column keeps one
                    // value per row even for a refused export. Such a zero is not a result:
                    // ExpectSameAsDirect skips refused calls before it compares values.
                    std::from_chars(line.data() + start, line.data() + at, v);
                    p.columns[field - 1].push_back(v);
                }
                ++field;
                start = at + 1;
            }
        }
    }
    return p;
}

// Compares the bytes and not the values: 0.0f and -0.0f count as different, and two NaNs with the
// same bits count as equal, where == would say the opposite in both cases. This holds the tool's
// printed text to reproducing the float exactly.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Calls the exports in order with the process-wide state, each record laid
// out as the tool promises: zeros where a parameter has no value, a null
// Param4, Param1Start 0 with a parameter 1 and -1 without.
std::vector<std::vector<float>> CallDirectly(const Library& lib, const BarSeries& bars, uint8_t period,
                                             const char* code, uint32_t series_flag,
                                             const std::vector<DirectCall>& calls, std::vector<int32_t>& statuses) {
    // Statuses are appended and never cleared, so two successive calls of this function, with the
    // same library kept loaded, build one list in call order. Later exports can depend on what
    // earlier ones left in the library, so the order of calls is part of the input.
    const size_t n = bars.size();
    // One buffer of zeros serves each absent Param1 to Param3. It is as long as the series because
    // the record has a single BarCount for its arrays.
    const std::vector<float> zeros(n, 0.0f);
    std::vector<std::vector<float>> results;
    for (const DirectCall& call : calls) {
        auto fn = lib.Get(call.name);
        EXPECT_NE(fn, nullptr) << call.name;
        std::vector<float> result(n, 0.0f);
        HostCallRecord record;
        // Clears the whole record, so a field that is not assigned below reaches the export as
        // zero and not as leftover stack contents.
        std::memset(&record, 0, sizeof record);
        record.StockCode = code;
        record.SeriesFlag = series_flag;
        record.BarCount = static_cast<int32_t>(n);
        record.Bars = bars.bars.data();
        record.Param1Start = call.param[0] != nullptr ? 0 : -1;
        record.Param1 = call.param[0] != nullptr ? call.param[0]->data() : zeros.data();
        record.Param2 = call.param[1] != nullptr ? call.param[1]->data() : zeros.data();
        record.Param3 = call.param[2] != nullptr ? call.param[2]->data() : zeros.data();
        record.Param4 = call.param[3] != nullptr ? call.param[3]->data() : nullptr;
        record.Result = result.data();
        record.PeriodCode = period;
        // A missing export gets -999 so that statuses stays in step with calls. The value differs
        // from -1 on purpose of the checks below: it is not taken for a refusal, and the EXPECT_NE
        // above has already failed the test.
        statuses.push_back(fn != nullptr ? fn(&record) : -999);
        // The record's Result pointer is used only during the call, so the vector can be moved out
        // afterwards.
        results.push_back(std::move(result));
    }
    return results;
}

// The run's data rows against the direct calls, and its --status file
// (export,status,reason) against their statuses.
void ExpectSameAsDirect(const ToolRun& run, const std::string& status_file, const std::vector<DirectCall>& calls,
                        const std::vector<std::vector<float>>& direct, const std::vector<int32_t>& statuses) {
    bool any_refused = false;
    // One -1 among the statuses is enough for exit status 4, even when the other exports were
    // served; without any, the run must end with 0.
    for (int32_t s : statuses) any_refused = any_refused || s == -1;
    ASSERT_EQ(run.status, any_refused ? 4 : 0) << run.err;
    const Parsed parsed = ParseRunCsv(run.out);
    // The ASSERTs guard the indexing in the loop below. When one fails it leaves this helper only,
    // and the calling test carries on with its next statement.
    ASSERT_EQ(parsed.columns.size(), calls.size());
    const auto status_lines = Lines(ReadFile(status_file));
    // One line per export after the heading, so call c is at status_lines[c + 1].
    ASSERT_EQ(status_lines.size(), calls.size() + 1);
    EXPECT_EQ(status_lines[0], "export,status,reason");
    for (size_t c = 0; c < calls.size(); ++c) {
        EXPECT_EQ(parsed.header[c + 1], calls[c].name);
        ASSERT_EQ(parsed.columns[c].size(), direct[c].size()) << calls[c].name;
        // rfind with position 0 finds the text only at the very start, which makes it a
        // starts-with check. The comma after the number matters: "kxian,1," does not match a line
        // beginning "kxian,10,". The reason behind it is left to the tests that are about
        // refusals.
        EXPECT_EQ(status_lines[c + 1].rfind(calls[c].name + "," + std::to_string(statuses[c]) + ",", 0), 0u)
            << status_lines[c + 1];
        if (statuses[c] == -1) continue;  // a refused call's cells are empty
        size_t differ = 0;
        // Counts the differing bars first, so that a wrong column gives one message with a total
        // and not one for each bar.
        for (size_t k = 0; k < direct[c].size(); ++k) differ += !SameBits(parsed.columns[c][k], direct[c][k]);
        EXPECT_EQ(differ, 0u) << calls[c].name << " differs at " << differ << " bars";
    }
}

// Runs thirteen exports in one tool call with each kind of parameter source, then rebuilds the
// same parameters by hand for the direct calls. Options without an export name apply to the whole
// chain, those written name=value to one export, and the vectors below mirror that.
TEST(RunCommand, StructureChainMatchesCallingTheExportsDirectly) {
    const std::string file = kSource + "/data/daily/SMP001.csv";
    // The offset is in minutes: 480 is 8 times 60, the same zone as the --tz +08:00 of the run.
    // Both sides must read the bars alike, or the records would differ before an export is called.
    const BarSeries bars = tool::ReadBarsCsv(file, tool::TimeZone::Fixed(480));
    const size_t n = bars.size();
    ScratchDir dir;
    const ToolRun run = RunTool({"run", "kxian,bi,duan,zg,zd,tongji,buy2_2,macds,macdsnum,fenxing,newkxian,newbi,activenum",
                                 "--bars", file, "--tz", "+08:00", "--series-flag", "1", "--status", dir.Path("s.csv"),
                                 "--param1", "zg=section:1", "--param1", "tongji=-@kxian", "--param1", "buy2_2=open",
                                 "--param1", "macds=macd", "--param1", "activenum=3", "--param2", "5",
                                 "--param3", "20", "--param4", "activenum=1.5"});

    Library lib;
    std::vector<float> section(n, 0.0f), fives(n, 5.0f), twenties(n, 20.0f), threes(n, 3.0f), limit(n, 1.5f);
    // The hand-made form of zg=section:1: a 1 on the first bar and 0 on the others. This indexing
    // needs the sample to have at least one bar.
    section[0] = 1.0f;
    // negated_kxian starts empty although calls[5] takes its address below. That works because
    // CallDirectly asks for data() only when it makes the call, after the vector has been filled.
    std::vector<float> opens(n), negated_kxian;
    for (size_t k = 0; k < n; ++k) opens[k] = bars.bars[k].Open;
    const std::vector<float> macd = tool::MacdHistogram(tool::Closes(bars.bars));

    std::vector<DirectCall> calls;
    for (const char* name : {"kxian", "bi", "duan", "zg", "zd", "tongji", "buy2_2", "macds", "macdsnum", "fenxing",
                             "newkxian", "newbi", "activenum"}) {
        DirectCall c;
        c.name = name;
        // Set for each export, as --param2 5 and --param3 20 carry no export name.
        c.param[1] = &fives;
        c.param[2] = &twenties;
        calls.push_back(c);
    }
    // These indices are positions in the name list above: 3 is zg, 5 tongji, 6 buy2_2, 7 macds and
    // 12 activenum. Adding or moving a name means changing them, and the split at 5 as well.
    calls[3].param[0] = &section;
    calls[5].param[0] = &negated_kxian;
    calls[6].param[0] = &opens;
    calls[7].param[0] = &macd;
    calls[12].param[0] = &threes;
    calls[12].param[3] = &limit;
    // tongji's parameter is kxian's output negated: call kxian first.
    std::vector<int32_t> statuses;
    std::vector<std::vector<float>> direct;
    {
        // The split falls just before tongji: calls 0 to 4 are kxian to zd, and calls 5 to 12 the
        // rest. The copies in first and rest hold the same parameter pointers as calls, so filling
        // negated_kxian between the two batches is seen by the second.
        std::vector<DirectCall> first(calls.begin(), calls.begin() + 5);
        direct = CallDirectly(lib, bars, 8, "SMP001", 1, first, statuses);
        for (float v : direct[0]) negated_kxian.push_back(-v);
        std::vector<DirectCall> rest(calls.begin() + 5, calls.end());
        auto more = CallDirectly(lib, bars, 8, "SMP001", 1, rest, statuses);
        // Joins the second batch on, so that direct[c], statuses[c] and calls[c] speak of the same
        // export again.
        direct.insert(direct.end(), more.begin(), more.end());
    }
    ExpectSameAsDirect(run, dir.Path("s.csv"), calls, direct, statuses);
    // The real kxian finds fractals on the sample, so the comparison has teeth.
    size_t marks = 0;
    // Equality alone would also hold if both sides gave only zeros; more than 20 non-zero marks
    // rule that out.
    for (float v : direct[0]) marks += v != 0.0f;
    EXPECT_GT(marks, 20u);
}

// The rows are written in blocks: a series of several blocks comes out
// whole, each row in its place, in CSV to standard output and in JSON to a file.
TEST(RunCommand, ALongSeriesComesOutWholeRowByRow) {
    ScratchDir dir;
    std::string text = "timestamp,open,high,low,close\n";
    const int n = 40001;  // the most kxian takes; several blocks of rows
    for (int k = 0; k < n; ++k) {
        // Makes a jagged but repeatable price. The first part runs from -100 to 99 and the second
        // adds 0 to 66, so cents stays between 9900 and 10165. For k = 1 it is 37 - 100 + 3 = -60,
        // giving 9940: open 99.40, high 100, low 98, close 99. The high and low are whole units
        // around the open, so each bar is consistent.
        const int swing = (k * 37) % 200 - 100 + (k % 23) * 3;
        const int cents = 10000 + swing;
        // The times are 60 seconds apart to agree with --period 1min. The largest, 1500000000 + 60
        // * 40000 = 1502400000, still fits a 32-bit int.
        text += std::to_string(1500000000 + 60 * k) + "," + std::to_string(cents / 100) + "." +
                std::to_string(cents % 100) + "," + std::to_string(cents / 100 + 1) + "," +
                std::to_string(cents / 100 - 1) + "," + std::to_string(cents / 100) + "\n";
    }
    const std::string file = dir.Write("long.csv", text);
    const ToolRun run = RunTool({"run", "kxian", "--bars", file, "--period", "1min", "--status", dir.Path("s.csv")});
    const BarSeries bars = tool::ReadBarsCsv(file, tool::TimeZone::Fixed(0));
    ASSERT_EQ(bars.size(), static_cast<size_t>(n));
    Library lib;
    std::vector<DirectCall> calls(1);
    calls[0].name = "kxian";
    std::vector<int32_t> statuses;
    // The arguments repeat what the run was given: period code 3 for one-minute bars, the stem of
    // long.csv as the code, and series flag 0 as no --series-flag was passed.
    const std::vector<std::vector<float>> direct = CallDirectly(lib, bars, 3, "long", 0, calls, statuses);
    ExpectSameAsDirect(run, dir.Path("s.csv"), calls, direct, statuses);
    size_t marks = 0;
    for (float v : direct[0]) marks += v != 0.0f;
    EXPECT_GT(marks, 100u);

    const ToolRun json = RunTool({"run", "kxian", "--bars", file, "--period", "1min", "--format", "json", "-o",
                                  dir.Path("out.json")});
    ASSERT_EQ(json.status, 0) << json.err;
    const std::vector<std::string> lines = Lines(ReadFile(dir.Path("out.json")));
    const std::vector<std::string> csv = Lines(run.out);
    // JSON has an opening and a closing bracket line around the rows, CSV only a heading: 40003
    // lines against 40002. Row k is therefore at index k + 1 in both.
    ASSERT_EQ(lines.size(), static_cast<size_t>(n) + 2);
    ASSERT_EQ(csv.size(), static_cast<size_t>(n) + 1);
    EXPECT_EQ(lines.front(), "[");
    EXPECT_EQ(lines.back(), "]");
    for (int k = 0; k < n; ++k) {
        // {"time": "T", "kxian": V} against the CSV's T,V
        const std::string& row = lines[static_cast<size_t>(k) + 1];
        const std::string& cells = csv[static_cast<size_t>(k) + 1];
        // Compares the text of the value and not a parsed number, so both formats must print it in
        // the same way. The last object has no comma after it. ASSERT stops at the first wrong
        // row, as one misplaced row would otherwise fail thousands of times.
        const size_t comma = cells.find(',');
        const std::string expected = "  {\"time\": \"" + cells.substr(0, comma) + "\", \"kxian\": " +
                                     cells.substr(comma + 1) + (k + 1 < n ? "}," : "}");
        ASSERT_EQ(row, expected) << "row " << k;
    }
}

TEST(RunCommand, IndexParameterMatchesCallingTheScreensDirectly) {
    const std::string file = kSource + "/data/minute/SMP001.csv";
    const std::string index_file = kSource + "/data/index-minute.csv";
    ScratchDir dir;
    // No --param1 is given: with --index the screens get the index closes as their parameter 1,
    // which is why the direct calls below put index_close in param[0]. This run also has to come
    // before TZ is changed, so that the tool does not start under the altered environment.
    const ToolRun run = RunTool({"run", "tickstrong1,tickstrong2,tickstrongnew,VeryActive,CommonActive", "--bars", file,
                                 "--status", dir.Path("s.csv"),
                                 "--index", index_file, "--period", "1min", "--tz", "+08:00", "--param2", "1000",
                                 "--param3", "1400", "--param4", "1430"});
    const BarSeries bars = tool::ReadBarsCsv(file, tool::TimeZone::Fixed(480));
    const BarSeries index = tool::ReadBarsCsv(index_file, tool::TimeZone::Fixed(480));
    // The record carries one BarCount for the bars and the parameters, so an index series of
    // another length could not be passed as Param1 for the direct calls.
    ASSERT_EQ(index.size(), bars.size());
    const std::vector<float> index_close = tool::Closes(index.bars);
    const size_t n = bars.size();
    // Clock times written as hour times 100 plus minute: 1000 is 10:00 and 1400 is 14:00. They are
    // repeated on each bar because a parameter is an array as long as the series.
    std::vector<float> p2(n, 1000.0f), p3(n, 1400.0f), p4(n, 1430.0f);
    std::vector<DirectCall> calls;
    for (const char* name : {"tickstrong1", "tickstrong2", "tickstrongnew", "VeryActive", "CommonActive"}) {
        DirectCall c;
        c.name = name;
        c.param[0] = &index_close;
        c.param[1] = &p2;
        c.param[2] = &p3;
        c.param[3] = &p4;
        calls.push_back(c);
    }
    // The tool looks clock times up in the zone of --tz; a host calling the
    // library directly gets the machine's zone, so run it in UTC+8 here.
    const char* saved_tz = std::getenv("TZ");
    // The text is copied before setenv runs, since the pointer from getenv may no longer lead to
    // the old value afterwards. From here on saved_tz serves only to tell whether TZ was set at
    // all.
    const std::string saved = saved_tz ? saved_tz : "";
    // The sign in a POSIX TZ string is reversed: UTC-8 means eight hours east of Greenwich, the
    // +08:00 of the run.
    setenv("TZ", "UTC-8", 1);
    Library lib;
    std::vector<int32_t> statuses;
    const auto direct = CallDirectly(lib, bars, 3, "SMP001", 0, calls, statuses);
    // A variable that was not set is removed again and not left empty, since an empty TZ is not
    // the same as none. tzset then makes the C library take up the restored zone, so later tests
    // in this process are not affected.
    if (saved_tz) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
    tzset();
    ExpectSameAsDirect(run, dir.Path("s.csv"), calls, direct, statuses);
}

// The same bars must give the same marks for the three periods tried. Each period is run twice,
// without and with --status, to show that asking for the status file does not change standard
// output.
TEST(RunCommand, FractalExampleUnderEveryThresholdFamily) {
    ScratchDir dir;
    const std::string file = dir.Write("ex.csv", BarsCsv(WorkedExample()));
    for (const char* period : {"1min", "4", "daily"}) {
        const ToolRun run = RunTool({"run", "kxian", "--bars", file, "--period", period, "--tz", "UTC"});
        ASSERT_EQ(run.status, 0) << run.err;
        const auto lines = Lines(run.out);
        // Data only: the header and one row per bar, nothing after them.
        ASSERT_EQ(lines.size(), 15u);
        EXPECT_EQ(lines[0], "time,kxian");
        for (size_t k = 0; k < 14; ++k) {
            // Bar k has the date January k + 4, so the top at bar 4 falls on 2021-01-08 and the
            // bottom at bar 8 on 2021-01-12. The leading zero is needed up to bar 5, the 9th; bar
            // 6 is already the 10th.
            const std::string value = k == 4 ? "1" : k == 8 ? "-1" : "0";
            EXPECT_EQ(lines[k + 1], "2021-01-" + std::string(k + 4 < 10 ? "0" : "") + std::to_string(k + 4) + "," + value)
                << period;
        }
        // The status of kxian=1 goes to --status FILE.
        const ToolRun with_status =
            RunTool({"run", "kxian", "--bars", file, "--period", period, "--tz", "UTC", "--status", dir.Path("s.csv")});
        EXPECT_EQ(with_status.out, run.out);
        EXPECT_EQ(ReadFile(dir.Path("s.csv")), "export,status,reason\nkxian,1,\n");
    }
    // The same bars from standard input, as JSON: the CSV's columns in the
    // same order, one object per bar.
    const ToolRun json = RunTool({"run", "kxian", "--bars", "-", "--format", "json", "--tz", "+08:00"},
                                 BarsCsv(WorkedExample()));
    ASSERT_EQ(json.status, 0) << json.err;
    const auto rows = Lines(json.out);
    ASSERT_EQ(rows.size(), 16u);
    EXPECT_EQ(rows[0], "[");
    EXPECT_EQ(rows[5], "  {\"time\": \"2021-01-08\", \"kxian\": 1},");
    EXPECT_EQ(rows[9], "  {\"time\": \"2021-01-12\", \"kxian\": -1},");
    EXPECT_EQ(rows[14], "  {\"time\": \"2021-01-17\", \"kxian\": 0}");
    EXPECT_EQ(rows[15], "]");
}

TEST(RunCommand, BadInputGetsOneLineNamingFileAndLineAndStatus2) {
    ScratchDir dir;
    std::vector<std::pair<float, float>> forty;
    for (int k = 0; k < 40; ++k) forty.push_back({20.0f + k % 5, 19.0f + k % 5});
    std::string bad_number = BarsCsv(forty);
    {
        auto lines = Lines(bad_number);
        lines[36] = "2021-02-11,20,12.x,19,20,1000";  // line 37 of the file
        bad_number.clear();
        for (const auto& l : lines) bad_number += l + "\n";
    }
    const std::string bad_file = dir.Write("bad-number.csv", bad_number);
    const std::string no_close = dir.Write("no-close.csv", "date,open,high,low,volume\n2021-01-04,1,2,0.5,10\n");
    const std::string empty = dir.Write("empty.csv", "");
    const std::string good = dir.Write("good.csv", BarsCsv(WorkedExample()));
    // Each case is a command line and the start of its message; only the start is compared, so the
    // tool may add advice after it. The cases share the files written above, and several of them
    // use the good file so that the option is the only thing wrong.
    struct Case {
        std::vector<std::string> args;
        std::string message;  // the start of the one line on standard error
    } cases[] = {
        {{"run", "kxian", "--bars", no_close}, no_close + ":1: missing column 'close'"},
        {{"run", "kxian", "--bars", bad_file}, bad_file + ":37: cannot read high '12.x'"},
        {{"run", "kxian", "--bars", no_close, "--time-format", "%d"}, "--time-format: no %Y (or %s) in it"},
        {{"run", "kxain", "--bars", good}, "tarvel: unknown export 'kxain' (did you mean kxian?)"},
        {{"run", "kxian", "--bars", empty}, empty + ":1: empty file"},
        {{"run", "kxian", "--bars", dir.Path("none.csv")}, "tarvel: " + dir.Path("none.csv") + ": cannot open file"},
        {{"run", "kxian", "--bars", good, "--period", "yearly"}, "tarvel: --period: expected 1min, 5min, 15min, 30min, 60min, daily, weekly, monthly"},
        {{"run", "kxian", "--bars", good, "--param1", "nope"}, "tarvel: --param1 'nope': " + good + " has no column 'nope'"},
        {{"run", "kxian,tongji", "--bars", good, "--param1", "tongji=@bi"}, "tarvel: --param1 '@bi': bi is not in the chain"},
        {{"run", "tickstrong1", "--bars", good, "--param1", "index"}, "tarvel: --param1 'index': needs --index FILE"},
        {{"run", "kxian", "--bars", good, "--param1", "inf"}, "tarvel: --param1 'inf': not a finite number"},
        {{"run", "kxian,tongji", "--bars", good, "--param1=--@kxian"},
         "tarvel: --param1 '--@kxian': expected @EXPORT or -@EXPORT, with one minus at most"},
        {{"run", "kxian", "--bars", good, "--param1", "macd:2147483647:26:9"},
         "tarvel: --param1 'macd:2147483647:26:9': the fast span 2147483647 is longer than the 14 bars: pass spans of "
         "1 to 14"},
        {{"structure", "--bars", good, "--tongji", "macd:2147483647:26:9"},
         "tarvel: --tongji 'macd:2147483647:26:9': the fast span 2147483647 is longer than the 14 bars"},
        {{"run", "kxian", "--bars", good, "--tz", "Nowhere/Town"}, "tarvel: --tz: unknown time zone 'Nowhere/Town'"},
        {{"chart", "--bars", bad_file, "-o", dir.Path("c.svg")}, bad_file + ":37: cannot read high '12.x'"},
        {{"screen", "kxian", "--bars", dir.Path("none")}, "tarvel: --bars: " + dir.Path("none") + " is not a folder"},
        {{"run", "ddx", "--bars", good, "--data-folder", dir.Path("none")},
         "tarvel: --data-folder: " + dir.Path("none") + " is not a folder"},
    };
    for (const Case& c : cases) {
        const ToolRun run = RunTool(c.args);
        EXPECT_EQ(run.status, 2) << c.message;
        // Nothing may reach standard output when the input is bad, so that a program reading it
        // through a pipe does not take half a result for a whole one.
        EXPECT_EQ(run.out, "") << c.message;
        EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
    }
    // The chart case above named this file as its output; failing on the bars must not create it.
    EXPECT_FALSE(FileExists(dir.Path("c.svg")));
    // Usage errors from the option parser have status 2 as well.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"run", "kxian"}, {"run", "kxian", "--bars", good, "--frobnicate"}, {},
          {"run", "kxian", "--bars", good, "--format", "xml"}, {"nosuch"}})
        EXPECT_EQ(RunTool(args).status, 2);
}

TEST(RunCommand, OutFileIsReplacedWholeOrNotAtAll) {
    ScratchDir dir;
    const std::string good = dir.Write("good.csv", BarsCsv(WorkedExample()));
    const std::string bad = dir.Write("bad.csv", "date,open,high,low,close,volume\n2021-01-04,1,2,x,1,1\n");
    // The known old text shows whether a failed run touched the file: after the bad bars it must
    // read back unchanged, and after the good ones it must equal what the same run writes to
    // standard output.
    const std::string out = dir.Write("out.csv", "old contents\n");
    EXPECT_EQ(RunTool({"run", "kxian", "--bars", bad, "-o", out}).status, 2);
    EXPECT_EQ(ReadFile(out), "old contents\n");
    const ToolRun to_stdout = RunTool({"run", "kxian", "--bars", good});
    const ToolRun to_file = RunTool({"run", "kxian", "--bars", good, "--out", out});
    EXPECT_EQ(to_file.status, 0);
    EXPECT_EQ(to_file.out, "");
    EXPECT_EQ(ReadFile(out), to_stdout.out);
    // A folder that does not exist: status 1, nothing left behind.
    EXPECT_EQ(RunTool({"run", "kxian", "--bars", good, "-o", dir.Path("no/such/out.csv")}).status, 1);
    size_t files = 0;
    // The iterator does not go into subfolders and only regular files are counted, so a leftover
    // temporary file beside the output would make the total 4.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 3u);  // good.csv, bad.csv, out.csv: no temporary file
}

TEST(Subcommands, EveryOneHasHelp) {
    for (const char* command : {"", "run", "chart", "screen", "demo", "list"}) {
        std::vector<std::string> args;
        // The empty name stands for the tool itself, where --help is the only argument; passing ""
        // on would be an argument of its own.
        if (*command) args.push_back(command);
        args.push_back("--help");
        const ToolRun run = RunTool(args);
        EXPECT_EQ(run.status, 0) << command;
        EXPECT_NE(run.out.find("Usage: tarvel"), std::string::npos) << command;
    }
    // One layout: examples of the command itself, then its exit statuses.
    const std::vector<std::vector<std::string>> commands = {
        {}, {"run"}, {"chart"}, {"structure"}, {"screen"}, {"demo"}, {"list"},
        {"dat"}, {"dat", "write"}, {"dat", "dump"}, {"dat", "folder"}};
    // Taken by value because --help is appended to it. The name is put together first, so {"dat",
    // "write"} gives "tarvel dat write" without the option.
    for (std::vector<std::string> command : commands) {
        std::string name = "tarvel";
        for (const std::string& word : command) name += " " + word;
        command.push_back("--help");
        const std::string help = RunTool(command).out;
        // Looks for the heading followed directly by a line that begins with the command's own
        // name, so help that shows another command's examples does not pass. The statuses text
        // likewise fixes the wording of 0 and the start of 1, and leaves the rest free.
        const size_t examples = help.find("\nExamples:\n  " + name);
        const size_t statuses = help.find("\nExit status:\n  0 done, 1 ");
        EXPECT_NE(examples, std::string::npos) << name << "\n" << help;
        EXPECT_NE(statuses, std::string::npos) << name << "\n" << help;
        EXPECT_LT(examples, statuses) << name;
    }
    const ToolRun list = RunTool({"list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(Lines(list.out).size(), 25u);
    EXPECT_NE(list.out.find("24  kxian"), std::string::npos);
}

}  // namespace
}  // namespace tarvel::cli_test

namespace tarvel::cli_test {
namespace {

// --data-folder points the big-order exports at a folder of the user's own;
// a code with no file there is refused (-1): empty cells, the reason on
// standard error, exit status 4.
TEST(RunCommand, BigOrderExportsReadTheGivenDataFolder) {
    ScratchDir dir;
    // Two records at local midnight of 2024-01-02 and 2024-01-03 (UTC+8 clock
    // seconds): ddx 1.5 and -2.25.
    std::string records;
    // Appends one 16-byte record: a 32-bit time at offset 0, then three floats at 4, 8 and 12, in
    // the machine's byte order. Copying field by field fixes the layout without depending on how a
    // struct would be padded.
    auto put = [&records](int32_t time, float ddx, float ddy, float ddz) {
        char bytes[16];
        std::memcpy(bytes, &time, 4);
        std::memcpy(bytes + 4, &ddx, 4);
        std::memcpy(bytes + 8, &ddy, 4);
        std::memcpy(bytes + 12, &ddz, 4);
        records.append(bytes, 16);
    };
    // The time is the local clock read as if it were UTC: 1704153600 is midnight of 2024-01-02 in
    // UTC, while that midnight in UTC+8 is really 28800 seconds earlier. The second record is
    // 86400 seconds later, the next day.
    put(1704153600, 1.5f, 0.5f, 7.0f);
    put(1704240000, -2.25f, 0.25f, 8.0f);
    // The file's name is the code, here the same as the stem of 600001.csv, so the first run finds
    // it without --code.
    dir.Write("dat/600001.dat", records);
    const std::string bars = dir.Write("600001.csv",
                                       "date,open,high,low,close,volume\n2024-01-02,1,2,1,2,10\n"
                                       "2024-01-03,2,3,2,3,10\n2024-01-04,3,4,3,4,10\n");
    const ToolRun run = RunTool({"run", "ddx,ddz", "--bars", bars, "--tz", "+08:00", "--data-folder", dir.Path("dat")});
    ASSERT_EQ(run.status, 0) << run.err;
    // ddy is not asked for, so 1.5,7 shows that each export picks its own field of the record. The
    // third day has no record: it gets 0 in both columns and the run still succeeds, unlike a code
    // without a file.
    EXPECT_EQ(Lines(run.out)[1], "2024-01-02,1.5,7");
    EXPECT_EQ(Lines(run.out)[2], "2024-01-03,-2.25,8");
    EXPECT_EQ(Lines(run.out)[3], "2024-01-04,0,0");

    // --code takes the place of the code from the file's name, and the folder holds nothing for
    // 600002. The bars are the same as before, so the code alone causes the refusal.
    const ToolRun missing = RunTool({"run", "ddx", "--bars", bars, "--tz", "+08:00", "--code", "600002",
                                     "--data-folder", dir.Path("dat"), "--status", dir.Path("s.csv")});
    EXPECT_EQ(missing.status, 4) << missing.err;
    EXPECT_EQ(Lines(missing.out), (std::vector<std::string>{"time,ddx", "2024-01-02,", "2024-01-03,", "2024-01-04,"}));
    ASSERT_EQ(Lines(missing.err).size(), 1u) << missing.err;
    EXPECT_EQ(missing.err.rfind("tarvel: ddx refused the series: ", 0), 0u) << missing.err;
    EXPECT_EQ(Lines(ReadFile(dir.Path("s.csv")))[1].rfind("ddx,-1,", 0), 0u);
}

}  // namespace
}  // namespace tarvel::cli_test

namespace tarvel::cli_test {
namespace {

// The intraday screens look clock times up in the zone given by --tz, not in
// the machine's (RunTool runs the tool with TZ=UTC): the UTC+8 samples find
// their 10:00 and 14:00 bars and the screen gives a verdict (status 0).
TEST(RunCommand, IntradayScreensUseTheZoneOfTz) {
    const ToolRun run = RunTool({"run", "tickstrong1", "--bars", kSource + "/data/minute/SMP001.csv", "--index",
                                 kSource + "/data/index-minute.csv", "--period", "1min", "--param2", "1000",
                                 "--param3", "1400", "--tz", "+08:00"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Standard error must be empty, not just free of refusals: a clock time that could not be used
    // would leave a library warning here.
    EXPECT_EQ(run.err, "");
}

// The library's warnings are printed in English among the tool's lines.
TEST(RunCommand, LibraryWarningsAreToldInEnglish) {
    const std::string bars = kSource + "/data/minute/SMP001.csv";
    const ToolRun bad_clock = RunTool({"run", "tickstrong1", "--bars", bars, "--index", kSource + "/data/index-minute.csv",
                                       "--period", "1min", "--param2", "900", "--param3", "1400", "--tz", "+08:00"});
    // 900 lies before 931 and so outside both ranges, while 1400 is inside the second. The whole
    // text is compared, so the warning must be the only line and must begin with the bars file.
    EXPECT_EQ(bad_clock.err, bars + ": library warning: a clock time in a parameter lies outside 931..1130 and "
                                    "1301..1500; measured from the first bar\n");
    // A parameter 1 start of -1 is how a record says that it has no parameter 1. The check
    // searches for the line and does not compare the whole text, so other lines may stand beside
    // it.
    const ToolRun no_index = RunTool({"run", "tickstrong1", "--bars", bars, "--period", "1min", "--param1-start", "-1",
                                      "--param2", "1000", "--param3", "1400", "--tz", "+08:00"});
    EXPECT_NE(no_index.err.find(bars + ": library warning: no market index series (pass --index FILE)\n"),
              std::string::npos) << no_index.err;
}

}  // namespace
}  // namespace tarvel::cli_test

namespace tarvel::cli_test {
namespace {

const std::string kBarsFixtures = kSource + "/tests/fixtures/bars/";

// A refused export gets empty cells, one line on standard error that names
// it and says why, and exit status 4; the served ones keep their values.
TEST(RunCommand, RefusalIsToldWithItsReasonAndExitStatus4) {
    ScratchDir dir;
    // The bars are daily and no --period is given, which VeryActive refuses and kxian does not.
    const ToolRun run = RunTool({"run", "kxian,VeryActive", "--bars", kSource + "/data/daily/SMP001.csv", "--tz",
                                 "+08:00", "--status", dir.Path("s.csv")});
    EXPECT_EQ(run.status, 4);
    const auto lines = Lines(run.out);
    ASSERT_GT(lines.size(), 2u);
    EXPECT_EQ(lines[0], "time,kxian,VeryActive");
    // VeryActive is the last column, so its empty cell makes each row end in a comma. The check
    // depends on the order in which the exports are listed.
    for (size_t k = 1; k < lines.size(); ++k) EXPECT_EQ(lines[k].back(), ',') << lines[k];
    ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_EQ(run.err.rfind("tarvel: VeryActive refused the series: ", 0), 0u) << run.err;
    const auto status = Lines(ReadFile(dir.Path("s.csv")));
    ASSERT_EQ(status.size(), 3u);
    EXPECT_EQ(status[1], "kxian,1,");
    EXPECT_EQ(status[2].rfind("VeryActive,-1,", 0), 0u);
    // The reason is the library's, recorded where the export refused.
    EXPECT_NE(run.err.find("one-minute bars (period code 3)"), std::string::npos) << run.err;
    EXPECT_NE(status[2].find("one-minute bars (period code 3)"), std::string::npos) << status[2];
}

// Exports whose status is fixed refuse too: their reason, not their status,
// tells (bi returns 1 with no bars loaded; zg 0 without a section start).
TEST(RunCommand, FixedStatusExportsThatCannotServeAreRefusals) {
    const std::string file = kSource + "/data/daily/SMP001.csv";
    // bi is run without kxian before it, and the reason must name kxian. The -q option silences
    // notes but not refusals, which still have to appear.
    const ToolRun bi = RunTool({"run", "bi", "--bars", file, "-q"});
    EXPECT_EQ(bi.status, 4);
    EXPECT_EQ(bi.err.rfind("tarvel: bi refused the series: ", 0), 0u) << bi.err;
    EXPECT_NE(bi.err.find("kxian"), std::string::npos) << bi.err;
    // A constant 0 for zg means that no bar starts a section. The other exports in the chain do
    // not save the run: one refusal is enough for status 4.
    const ToolRun zg = RunTool({"run", "kxian,bi,zg,zd", "--bars", file, "--param1", "zg=0", "-q"});
    EXPECT_EQ(zg.status, 4);
    EXPECT_NE(zg.err.find("tarvel: zg refused the series: "), std::string::npos) << zg.err;
    EXPECT_NE(zg.err.find("section"), std::string::npos) << zg.err;
    // The refusal names the option that mends it, not the record field.
    EXPECT_NE(zg.err.find("--param1 zg=section:1"), std::string::npos) << zg.err;
}

// The natural chain: zg without a section source takes one section from the
// first bar, says so, and gives what --param1 zg=section:1 gives.
TEST(RunCommand, ZgWithoutASectionSourceTakesOneSectionFromTheFirstBar) {
    const std::string file = kSource + "/data/daily/SMP001.csv";
    const ToolRun natural = RunTool({"run", "kxian,bi,duan,zg,zd", "--bars", file, "--tz", "+08:00"});
    EXPECT_EQ(natural.status, 0) << natural.err;
    EXPECT_NE(natural.err.find("tarvel: note: zg has no --param1: it takes one section from the first bar"),
              std::string::npos)
        << natural.err;
    // The same chain with the default written out. Its standard error must be empty, since the
    // note is only for a choice the user did not make, and its output must equal the natural run's
    // byte for byte.
    const ToolRun spelt =
        RunTool({"run", "kxian,bi,duan,zg,zd", "--bars", file, "--tz", "+08:00", "--param1", "zg=section:1"});
    EXPECT_EQ(spelt.status, 0) << spelt.err;
    EXPECT_EQ(spelt.err, "");
    EXPECT_EQ(natural.out, spelt.out);
    EXPECT_NE(natural.out.find(",1,"), std::string::npos);  // fractal and stroke marks, not only zeros
    EXPECT_EQ(RunTool({"run", "kxian,bi,duan,zg,zd", "--bars", file, "--tz", "+08:00", "-q"}).err, "");
    // A source given to every export reaches zg too, as before.
    const ToolRun global = RunTool({"run", "kxian,bi,zg,zd", "--bars", file, "--param1", "0", "-q"});
    EXPECT_EQ(global.status, 4) << global.err;
}

// Without --data-folder and with nothing published the tool calls no
// big-order export (the library would publish a folder for the whole
// machine): it refuses them, saying where it looked and what to pass.
TEST(RunCommand, BigOrderExportsWithoutAFolderPublishNothing) {
    // Linux shows POSIX shared memory objects as files under /dev/shm, so a plain file check tells
    // whether a folder is published. If one is already there, the case without any cannot be set
    // up and the test is skipped; the second check then shows that the run itself created none.
    const std::string object = "/dev/shm/brindle_memory_ddedata_path";
    if (FileExists(object)) GTEST_SKIP() << "a data folder is published on this machine";
    const ToolRun run = RunTool({"run", "ddx,ddetime", "--bars", kBarsFixtures + "comma.csv", "--tz", "+08:00"});
    EXPECT_EQ(run.status, 4);
    EXPECT_FALSE(FileExists(object));
    const auto err = Lines(run.err);
    ASSERT_EQ(err.size(), 2u) << run.err;
    EXPECT_EQ(err[0], "tarvel: ddx refused the series: no data folder: --data-folder was not given and none is "
                      "published (no shared object 'brindle_memory_ddedata_path'); pass --data-folder DIR or publish "
                      "one with 'tarvel dat folder DIR'");
    EXPECT_EQ(err[1].rfind("tarvel: ddetime refused the series: no data folder", 0), 0u);
}

TEST(RunCommand, CompactDatesAreDatesAndAmbiguousOnesNeedTimeFormat) {
    ScratchDir dir;
    // Eight digits could also be read as a plain number, so this fixes that they are taken as a
    // date. The output repeats the time as it was written in the file, 20230601, and does not turn
    // it into another form.
    const std::string compact = dir.Write("c.csv", "date,open,high,low,close\n20230601,1,2,0.5,1.5\n20230602,1,2,0.5,1.5\n");
    const ToolRun run = RunTool({"run", "kxian", "--bars", compact, "--tz", "UTC", "--format", "json"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Lines(run.out)[1], "  {\"time\": \"20230601\", \"kxian\": 0},");
    const ToolRun stamp = RunTool({"run", "kxian", "--bars", compact, "--tz", "UTC", "--status", dir.Path("s.csv")});
    EXPECT_EQ(stamp.status, 0);

    const std::string ambiguous = kBarsFixtures + "bad_ambiguous_date.csv";
    const ToolRun refused = RunTool({"run", "kxian", "--bars", ambiguous});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("or give --time-format"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("YYYYMMDD"), std::string::npos) << refused.err;
    // With the format given, the file that was just refused is read. The time again comes out in
    // the file's own spelling.
    const ToolRun formatted = RunTool({"run", "kxian", "--bars", ambiguous, "--time-format", "%d/%m/%Y", "--tz", "UTC"});
    ASSERT_EQ(formatted.status, 0) << formatted.err;
    EXPECT_EQ(Lines(formatted.out)[1], "01/06/2023,0");
}

TEST(RunCommand, NewestFirstIsReversedWithANoteAndSortTakesAnyOrder) {
    const ToolRun run = RunTool({"run", "kxian", "--bars", kBarsFixtures + "tushare.csv", "--tz", "+08:00"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The first row written is the oldest bar, so the output runs forward in time although the
    // file does not. The note goes to standard error and does not change the status.
    EXPECT_EQ(Lines(run.out)[1], "20230601,0");
    EXPECT_NE(run.err.find("tushare.csv:2: note: newest bar first: read in reverse"), std::string::npos) << run.err;
    EXPECT_EQ(RunTool({"run", "kxian", "--bars", kBarsFixtures + "tushare.csv", "-q"}).err, "");

    const ToolRun disorder = RunTool({"run", "kxian", "--bars", kBarsFixtures + "bad_disorder.csv"});
    EXPECT_EQ(disorder.status, 2);
    EXPECT_NE(disorder.err.find("--sort sorts them"), std::string::npos) << disorder.err;
    // The same file that was refused is accepted once sorting is asked for, and the rows come out
    // in ascending date order.
    const ToolRun sorted = RunTool({"run", "kxian", "--bars", kBarsFixtures + "bad_disorder.csv", "--sort"});
    ASSERT_EQ(sorted.status, 0) << sorted.err;
    EXPECT_EQ(Lines(sorted.out), (std::vector<std::string>{"time,kxian", "2023-06-01,0", "2023-06-02,0", "2023-06-05,0"}));
    // Sorting cannot decide between two bars of the same time, so duplicates stay an error even
    // with --sort.
    EXPECT_EQ(RunTool({"run", "kxian", "--bars", kBarsFixtures + "bad_duplicate.csv", "--sort"}).status, 2);
}

TEST(RunCommand, VolumeOnlyForTheExportsThatReadIt) {
    const std::string file = kBarsFixtures + "no_volume.csv";
    EXPECT_EQ(RunTool({"run", "kxian,bi", "--bars", file}).status, 0);
    // The same bars pass for kxian and bi above. A missing column counts as bad input, status 2,
    // and not as a refusal by the export, status 4; the message names the export that needs it.
    const ToolRun run = RunTool({"run", "kxian,activenum", "--bars", file, "--param1", "3"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, file + ": activenum reads the volume, and the file has no volume column (volume, vol or 成交量)\n");
}

TEST(RunCommand, PeriodThatDoesNotFitTheBarsSpacingGetsANote) {
    const std::string minute = kSource + "/data/minute/SMP001.csv";
    // No --period is passed, and the note shows that the tool then assumes daily. It is only
    // advice: the run still ends with 0.
    const ToolRun daily = RunTool({"run", "kxian", "--bars", minute, "--tz", "+08:00"});
    ASSERT_EQ(daily.status, 0) << daily.err;
    EXPECT_NE(daily.err.find("note: the bars are usually 1 minute apart, but the period is daily: for one-minute "
                             "bars pass --period 1min"),
              std::string::npos)
        << daily.err;
    EXPECT_EQ(RunTool({"run", "kxian", "--bars", minute, "--tz", "+08:00", "--period", "1min"}).err, "");
    const ToolRun one_minute =
        RunTool({"run", "kxian", "--bars", kSource + "/data/daily/SMP001.csv", "--tz", "+08:00", "--period", "1min"});
    EXPECT_NE(one_minute.err.find("--period 1min is for one-minute bars"), std::string::npos) << one_minute.err;
    // Weekly on daily bars points at daily alone, weekly on minute bars at 1min.
    const ToolRun weekly =
        RunTool({"run", "kxian", "--bars", kSource + "/data/daily/SMP001.csv", "--tz", "+08:00", "--period", "weekly"});
    EXPECT_NE(weekly.err.find("the period is weekly: for daily bars pass --period daily"), std::string::npos)
        << weekly.err;
    // The hint must name the one period that fits these bars, so a mention of 1min here would send
    // the user the wrong way.
    EXPECT_EQ(weekly.err.find("1min"), std::string::npos) << weekly.err;
    const ToolRun weekly_minutes = RunTool({"run", "kxian", "--bars", minute, "--tz", "+08:00", "--period", "weekly"});
    EXPECT_NE(weekly_minutes.err.find("for one-minute bars pass --period 1min"), std::string::npos)
        << weekly_minutes.err;
}

TEST(RunCommand, OneNamePerConcept) {
    const std::string file = kBarsFixtures + "comma.csv";
    // None of these spellings is an option, so each must end as a usage error. The "x" is there as
    // a value, so the failure is not about a missing one.
    for (const char* old : {"--dat-dir", "--dir", "--data", "--tz-offset"})
        EXPECT_EQ(RunTool({"run", "kxian", "--bars", file, old, "x"}).status, 2) << old;
    // The code the file names is the record's StockCode; --code wins.
    ScratchDir dir;
    // Sixteen zero bytes make one whole record. What counts is the file's name: it is found only
    // if the code is taken from inside the bars file, since the stem of that file is not the code.
    dir.Write("dat/000001.SZ.dat", std::string(16, '\0'));
    const ToolRun run =
        RunTool({"run", "ddetime", "--bars", kBarsFixtures + "tushare.csv", "--data-folder", dir.Path("dat")});
    EXPECT_EQ(run.status, 4) << run.err;  // fewer than 6 bars: refused, but after finding the file by its code
    const ToolRun named = RunTool({"run", "ddx", "--bars", kBarsFixtures + "tushare.csv", "--tz", "+08:00",
                                   "--data-folder", dir.Path("dat")});
    EXPECT_EQ(named.status, 0) << named.err;
    // The bars still name a code that has a file, so this refusal can only come from --code taking
    // precedence and finding none for 600000.
    const ToolRun other = RunTool({"run", "ddx", "--bars", kBarsFixtures + "tushare.csv", "--code", "600000",
                                   "--data-folder", dir.Path("dat")});
    EXPECT_EQ(other.status, 4);
}

}  // namespace
}  // namespace tarvel::cli_test
