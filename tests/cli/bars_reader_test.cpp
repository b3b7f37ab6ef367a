// The bars reader on one small file per form people have: each reads to the
// bars of tests/fixtures/bars/cases.csv, each bad file gets the message of
// errors.csv. tests/python/test_bars.py reads the same files and tables
// through tarvel.read_bars, so the tool and Python are held to one answer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include "bars_reader.h"
#include "csv_bars.h"
#include "tool_runner.h"

// Handed to posix_spawn further down, so that the spawned tool gets this process's environment. It
// is declared here, outside the namespaces, because inside tarvel::tool it would name a different
// variable.
extern char** environ;

namespace tarvel::tool {
namespace {

using cli_test::Lines;
using cli_test::ReadFile;
using cli_test::RunTool;
using cli_test::ToolRun;
using cli_test::ScratchDir;

const std::string kFixtures = std::string(TARVEL_SOURCE_DIR) + "/tests/fixtures/bars/";

// Splits without any quoting rules, so a separator ends a field wherever it stands. Empty fields
// are kept: "a,,b," gives "a", "", "b" and "", and an empty line gives one empty field. The
// callers index the result directly and depend on that, since an empty last column must still be
// there.
std::vector<std::string> Split(const std::string& line, char sep) {
    std::vector<std::string> fields;
    size_t start = 0;
    // Runs one step past the last character, so that the end of the line closes the last field
    // just as a separator would.
    for (size_t at = 0; at <= line.size(); ++at)
        if (at == line.size() || line[at] == sep) {
            fields.push_back(line.substr(start, at - start));
            start = at + 1;
        }
    return fields;
}

// What one fixture file should read to, gathered from all of its rows in cases.csv.
struct Expected {
    std::string tz, code;
    std::vector<HostBar> bars;
    bool has_volume = true;
};

// cases.csv: file,tz,code,time,open,high,low,close,volume (empty: no volume column).
std::map<std::string, Expected> ExpectedCases() {
    std::map<std::string, Expected> cases;
    const auto lines = Lines(ReadFile(kFixtures + "cases.csv"));
    // Row 0 holds the column names.
    for (size_t k = 1; k < lines.size(); ++k) {
        const auto f = Split(lines[k], ',');
        // The first row of a file creates its entry and later rows find it again, so the bars pile
        // up in table order. The zone, code and volume flag are set anew by each row, so the last
        // row of a file decides them.
        Expected& e = cases[f[0]];
        e.tz = f[1];
        e.code = f[2];
        HostBar bar;
        // An empty field is skipped below, so its value stays the 0 set here.
        std::memset(&bar, 0, sizeof bar);
        bar.Time = std::stoi(f[3]);
        // In the order of columns 4 to 8 of the table, which the loop below relies on.
        float* fields[5] = {&bar.Open, &bar.High, &bar.Low, &bar.Close, &bar.Volume};
        for (int c = 0; c < 5; ++c) {
            if (!f[4 + c].empty()) {
                // EXPECT rather than ASSERT, because ASSERT returns without a value and so does
                // not compile in a function that returns a map.
                EXPECT_TRUE(ParseFloatText(f[4 + c], *fields[c])) << lines[k];
            }
        }
        e.has_volume = !f[8].empty();
        e.bars.push_back(bar);
    }
    return cases;
}

TEST(BarsReader, EveryFormReadsToTheSameBars) {
    const auto cases = ExpectedCases();
    // An empty table would let the loop below pass without checking anything.
    ASSERT_FALSE(cases.empty());
    for (const auto& [file, expected] : cases) {
        const BarSeries series = ReadBarsCsv(kFixtures + file, TimeZone::Parse(expected.tz), {}, true);
        // Stops on a different size, because the loop below indexes the expected bars by the size
        // of the series read.
        ASSERT_EQ(series.size(), expected.bars.size()) << file;
        EXPECT_EQ(series.code, expected.code) << file;
        EXPECT_EQ(series.has_volume, expected.has_volume) << file;
        for (size_t k = 0; k < series.size(); ++k) {
            const HostBar& got = series.bars[k];
            // The values are compared for exact equality, with no tolerance: the text must give
            // the very same float on both sides.
            const HostBar& want = expected.bars[k];
            EXPECT_EQ(got.Time, want.Time) << file << " bar " << k;
            EXPECT_EQ(got.Open, want.Open) << file << " bar " << k;
            EXPECT_EQ(got.High, want.High) << file << " bar " << k;
            EXPECT_EQ(got.Low, want.Low) << file << " bar " << k;
            EXPECT_EQ(got.Close, want.Close) << file << " bar " << k;
            EXPECT_EQ(got.Volume, want.Volume) << file << " bar " << k;
        }
    }
}

TEST(BarsReader, NotesSayWhatWasSkippedOrReversed) {
    const BarSeries titled = ReadBarsCsv(kFixtures + "cn_title_gbk.csv", TimeZone::Fixed(480), {}, true);
    EXPECT_EQ(titled.encoding, "GB18030");
    ASSERT_EQ(titled.notes.size(), 2u);
    EXPECT_NE(titled.notes[0].find("cn_title_gbk.csv:1: note: skipped a title line '平安银行(000001)"), std::string::npos)
        << titled.notes[0];
    EXPECT_NE(titled.notes[1].find("cn_title_gbk.csv:6: note: skipped a line after the last bar '数据来源:通达信'"),
              std::string::npos)
        << titled.notes[1];
    EXPECT_EQ(titled.column_names[0], "日期");
    const BarSeries newest_first = ReadBarsCsv(kFixtures + "tushare.csv", TimeZone::Fixed(480), {}, true);
    ASSERT_EQ(newest_first.notes.size(), 1u);
    EXPECT_NE(newest_first.notes[0].find("newest bar first: read in reverse"), std::string::npos);
    // Each element of line belongs to the bar at the same index, so it has to be turned round
    // together with the bars.
    EXPECT_EQ(newest_first.line.front(), 4u);  // the oldest bar is the file's last line
    EXPECT_EQ(ReadBarsCsv(kFixtures + "cn_utf8_bom.csv", TimeZone::Fixed(480), {}, true).encoding, "UTF-8 with BOM");
}

TEST(BarsReader, GbkFileAndItsUtf8TwinGiveTheSameRun) {
    const ToolRun gbk = RunTool({"run", "kxian,bi", "--bars", kFixtures + "cn_title_gbk.csv", "--tz", "+08:00"});
    const ToolRun utf8 = RunTool({"run", "kxian,bi", "--bars", kFixtures + "cn_title_utf8.csv", "--tz", "+08:00"});
    ASSERT_EQ(gbk.status, 0) << gbk.err;
    // The whole output is compared, so a name or number decoded differently in either file would
    // show.
    EXPECT_EQ(gbk.out, utf8.out);
    // Two empty outputs would be equal as well; the line count rules that out.
    EXPECT_EQ(Lines(gbk.out).size(), 4u);
}

TEST(BarsReader, BadFilesGetTheirLineAndReason) {
    const auto lines = Lines(ReadFile(kFixtures + "errors.csv"));
    // More than the heading row, so that at least one bad file is tried.
    ASSERT_GT(lines.size(), 1u);
    for (size_t k = 1; k < lines.size(); ++k) {
        // This table is split at tabs, so the expected messages may contain commas.
        const auto f = Split(lines[k], '\t');
        const std::string path = kFixtures + f[0];
        try {
            ReadBarsCsv(path, TimeZone::Fixed(480), {}, true);
            // Records the failure and goes on with the next file.
            ADD_FAILURE() << "no error for " << f[0];
        } catch (const InputError& error) {
            // rfind from position 0 gives 0 only when the message starts with this text. The table
            // therefore needs to hold just the beginning of a message, and whatever follows is
            // left open.
            EXPECT_EQ(std::string(error.what()).rfind(path + ":" + f[1], 0), 0u) << error.what();
        }
    }
}

// The price and volume columns keep no text: NumericColumn gives their
// numbers from the bars, read from the same cells by the same rules.
TEST(BarsReader, ThePriceColumnsComeFromTheBars) {
    for (const auto& [file, expected] : ExpectedCases()) {
        const BarSeries series = ReadBarsCsv(kFixtures + file, TimeZone::Fixed(480), {}, true);
        float HostBar::*const fields[5] = {&HostBar::Open, &HostBar::High, &HostBar::Low, &HostBar::Close,
                                           &HostBar::Volume};
        for (int v = 0; v < 5; ++v) {
            const int c = series.value_column[v];
            if (c < 0) continue;
            EXPECT_TRUE(series.column_text[static_cast<size_t>(c)].empty()) << file << " " << series.column_names[c];
            const std::vector<float> numbers = series.NumericColumn(c);
            for (size_t k = 0; k < series.size(); ++k) EXPECT_EQ(numbers[k], series.bars[k].*fields[v]) << file;
        }
    }
}

TEST(BarsReader, SortPutsAnyOrderInTimeButNeverMergesRepeatedTimes) {
    BarsReadOptions sort;
    sort.sort = true;
    const BarSeries sorted = ReadBarsCsv(kFixtures + "bad_disorder.csv", TimeZone::Fixed(480), sort, true);
    ASSERT_EQ(sorted.size(), 3u);
    EXPECT_EQ(sorted.time_text.Strings(), (std::vector<std::string>{"2023-06-01", "2023-06-02", "2023-06-05"}));
    EXPECT_EQ(sorted.line, (std::vector<uint32_t>{2, 4, 3}));
    EXPECT_THROW(ReadBarsCsv(kFixtures + "bad_duplicate.csv", TimeZone::Fixed(480), sort, true), InputError);
}

TEST(BarsReader, TitleOrSourceLinesOnlyAtTheEdges) {
    ScratchDir dir;
    const std::string header = "date,open,high,low,close\n";
    // A line as long as the header above it is not a title.
    const std::string wide = dir.Write("wide.csv", "a,b,c,d,e\n" + header + "2023-06-01,1,2,1,2\n");
    EXPECT_THROW(ReadBarsCsv(wide, TimeZone::Fixed(0), {}, true), InputError);
    // Zero prices and open outside the range are read, with one note each.
    const std::string odd = dir.Write("odd.csv", header + "2023-06-01,0,2,0,1\n2023-06-02,3,2,1,2\n2023-06-03,0,2,0,1\n");
    const BarSeries series = ReadBarsCsv(odd, TimeZone::Fixed(0), {}, true);
    // Bars 1 and 3 have an open and low of 0 and share one note, which gives the first one's line
    // and the count. Bar 2 opens at 3 above its high of 2 and gets the other.
    ASSERT_EQ(series.notes.size(), 2u);
    EXPECT_EQ(series.notes[0], odd + ":2: note: a price of 0 (the exports take it as a price) (2 bars, the first here)");
    EXPECT_EQ(series.notes[1], odd + ":3: note: open or close outside low..high");
}

TEST(BarsReader, AnOverlongLineEndsTheReadingWithoutHoldingIt) {
    ScratchDir dir;
    const std::string path = dir.Write("long.csv", "date,open,high,low,close\n" + std::string(3 << 20, '1') + "\n");
    try {
        ReadBarsCsv(path, TimeZone::Fixed(0), {}, true);
        ADD_FAILURE();
    } catch (const InputError& error) {
        EXPECT_EQ(std::string(error.what()), path + ":2: a line longer than 1 MiB: this is not a bars file with one bar "
                                                    "per line");
    }
}

// A bad second line is reported while the rest of the input has not even
// been written: the reader does not wait for the whole file.
TEST(BarsReader, BadLineIsReportedBeforeTheRestArrives) {
    // to_tool[0] is the end the tool reads as its standard input, to_tool[1] the end this test
    // writes to.
    int to_tool[2];
    ASSERT_EQ(::pipe(to_tool), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_tool[0], 0);
    // A child that kept a copy of the write end would hold its own input open and could never see
    // it end.
    posix_spawn_file_actions_addclose(&actions, to_tool[1]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string tool = TARVEL_TOOL_PATH;
    // posix_spawn wants an array of non-const pointers that ends in a null pointer, hence the
    // casts. The strings must outlive the call.
    std::vector<char*> argv = {const_cast<char*>(tool.c_str()), const_cast<char*>("run"), const_cast<char*>("kxian"),
                               const_cast<char*>("--bars"), const_cast<char*>("-"), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_tool[0]);
    // The x stands in the low column of the first bar.
    const std::string start = "date,open,high,low,close,volume\n2023-06-01,1,2,x,1,1\n";
    ASSERT_EQ(::write(to_tool[1], start.data(), start.size()), static_cast<ssize_t>(start.size()));
    // The pipe stays open: a reader that waits for the end never finishes.
    int status = 0;
    pid_t done = 0;
    // At most 100 waits of 50 ms, about five seconds. waitpid with WNOHANG returns 0 while the
    // tool still runs and its pid once it has ended.
    for (int tries = 0; tries < 100 && done == 0; ++tries) {
        done = ::waitpid(pid, &status, WNOHANG);
        if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // A tool that is still running is killed and reaped before the assertion below, which would
    // otherwise leave it behind. done stays 0, so the test still fails.
    if (done == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ::close(to_tool[1]);
    ASSERT_NE(done, 0) << "the tool waited for the rest of the input";
    // Ended by itself with status 2, not by a signal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
}

// A wide export (thousands of columns) costs no more than its bars: only the
// columns asked for keep their text.
TEST(BarsReader, OnlyTheColumnsInUseKeepTheirText) {
    BarsReadOptions options;
    const BarSeries plain = ReadBarsCsv(kFixtures + "wide.csv", TimeZone::Fixed(480), options, true);
    options.text_columns = {"C7"};
    const BarSeries asked = ReadBarsCsv(kFixtures + "wide.csv", TimeZone::Fixed(480), options, true);
    ASSERT_EQ(plain.column_names.size(), 4006u);
    const int c7 = plain.FindColumn("c7");
    size_t kept = 0;
    for (const auto& column : plain.column_text) kept += !column.empty();
    EXPECT_EQ(kept, 0u);  // the prices and volumes are in the bars
    EXPECT_TRUE(plain.column_text[static_cast<size_t>(c7)].empty());
    EXPECT_THROW(plain.NumericColumn(c7), InputError);
    EXPECT_EQ(asked.column_text[static_cast<size_t>(c7)].Strings(), (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(0, std::memcmp(plain.bars.data(), asked.bars.data(), plain.size() * sizeof(HostBar)));
}

// A name with a control character is quoted with C escapes, so that every
// message stays one line.
TEST(BarsReader, FileNamesWithControlCharactersAreQuotedInMessages) {
    ScratchDir dir;
    const std::string bad = dir.Write("a\nb.csv", "date,open,high,low,close\n2023-06-01,1,2,x,1\n");
    const std::string quoted = "\"" + dir.path() + "/a\\nb.csv\"";
    const struct {
        std::string path, message;
    } cases[] = {
        {bad, quoted + ":2: cannot read low 'x'"},
        {dir.Path("no\tfile.csv"), "tarvel: \"" + dir.path() + "/no\\tfile.csv\": cannot open file"},
        {dir.Write("plain \"name\".csv", "date,open\n"), dir.path() + "/plain \"name\".csv:1: missing column 'high'"},
    };
    for (const auto& c : cases) {
        try {
            ReadBarsCsv(c.path, TimeZone::Fixed(0), {}, true);
            ADD_FAILURE() << c.path;
        } catch (const InputError& error) {
            const std::string message = error.what();
            EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
}

// A last line without its line end is taken as it is, unless the file is
// still being written (open for writing elsewhere): then it may be cut short,
// and it is skipped with a note.
TEST(BarsReader, AnUnendedLastLineOfAFileStillBeingWrittenIsSkippedWithANote) {
    ScratchDir dir;
    const std::string path =
        dir.Write("growing.csv", "date,open,high,low,close,volume\n2023-06-01,1,2,1,1,100\n2023-06-02,1,2,1,1,12");
    const BarSeries whole = ReadBarsCsv(path, TimeZone::Fixed(0), {}, true);
    EXPECT_EQ(whole.size(), 2u);
    EXPECT_TRUE(whole.notes.empty());

    const int writer = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(writer, 0);
    const BarSeries cut = ReadBarsCsv(path, TimeZone::Fixed(0), {}, true);
    ::close(writer);
    EXPECT_EQ(cut.size(), 1u);
    ASSERT_EQ(cut.notes.size(), 1u);
    EXPECT_EQ(cut.notes[0], path + ":3: note: skipped the last line '2023-06-02,1,2,1,1,12': it has no line end and "
                                   "the file is still being written (it may be cut short)");
}

// A FIFO nobody writes to yet: the caller is told that the reading waits,
// and the bars come once a writer opens it.
TEST(BarsReader, AFifoWithoutAWriterSaysThatItWaits) {
    ScratchDir dir;
    const std::string fifo = dir.Path("bars.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> told{false};
    std::string note;
    BarsReadOptions options;
    options.waiting = [&](const std::string& text) {
        note = text;
        told = true;
    };
    // The writer comes when the reader has said it waits, or after five
    // seconds (a reader that says nothing is then not left waiting).
    std::thread writer([&] {
        for (int tries = 0; tries < 500 && !told; ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        const std::string text = "date,open,high,low,close\n2023-06-01,1,2,1,1\n";
        if (fd >= 0) {
            EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
            ::close(fd);
        }
    });
    BarSeries bars;
    EXPECT_NO_THROW(ReadBars(fifo, TimeZone::Fixed(0), options, bars));
    writer.join();
    EXPECT_TRUE(told);
    EXPECT_EQ(note, fifo + ": note: waiting for a writer on this FIFO (nothing is read until one opens it)");
    EXPECT_EQ(bars.size(), 1u);
}

// The tool says on standard error that it waits for a FIFO's writer; the
// writer here comes only once it has said so (or after five seconds).
TEST(BarsReader, TheToolSaysThatItWaitsForAFifosWriter) {
    ScratchDir dir;
    const std::string fifo = dir.Path("bars.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int from_tool[2];
    ASSERT_EQ(::pipe(from_tool), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, from_tool[1], 2);
    posix_spawn_file_actions_addclose(&actions, from_tool[0]);
    const std::string tool = TARVEL_TOOL_PATH;
    std::vector<char*> argv = {const_cast<char*>(tool.c_str()), const_cast<char*>("run"), const_cast<char*>("kxian"),
                               const_cast<char*>("--bars"), const_cast<char*>(fifo.c_str()),
                               const_cast<char*>("--tz"), const_cast<char*>("UTC"), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(from_tool[1]);
    ::fcntl(from_tool[0], F_SETFL, O_NONBLOCK);
    std::string said;
    for (int tries = 0; tries < 500 && said.find('\n') == std::string::npos; ++tries) {
        char buffer[512];
        const ssize_t got = ::read(from_tool[0], buffer, sizeof buffer);
        if (got > 0) said.append(buffer, static_cast<size_t>(got));
        else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const int writer = ::open(fifo.c_str(), O_WRONLY);
    const std::string text = "date,open,high,low,close\n2023-06-01,1,2,1,1\n";
    EXPECT_EQ(::write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(writer);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(from_tool[0]);
    EXPECT_EQ(said, fifo + ": note: waiting for a writer on this FIFO (nothing is read until one opens it)\n");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace tarvel::tool

namespace tarvel::tool {
namespace {

// Times written alike share one width and keep no offsets; the first text
// of another length switches the column to offsets. Reversing in place and
// reordering must give the same texts in both forms.
TEST(TextColumn, KeepsReversesAndReordersTextsOfAnyLengths) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"x"},
        {"2024-01-02", "2024-01-03", "2024-01-04"},
        {"9", "10", "100", ""},
        {"aa", "bb", "cc", "d", "eeee"},
        {"", "", "x", "yy"},
        {"same", "same", "longer one", "same"},
    };
    for (const std::vector<std::string>& texts : cases) {
        TextColumn column;
        for (const std::string& t : texts) column.push_back(t);
        ASSERT_EQ(column.size(), texts.size());
        EXPECT_EQ(column.Strings(), texts);
        if (!texts.empty()) {
            EXPECT_EQ(column.front(), texts.front());
            EXPECT_EQ(column.back(), texts.back());
        }
        TextColumn reversed = column;
        reversed.Reverse();
        EXPECT_EQ(reversed.Strings(), std::vector<std::string>(texts.rbegin(), texts.rend()));
        std::vector<size_t> order(texts.size());
        for (size_t k = 0; k < order.size(); ++k) order[k] = (k * 3 + 1) % order.size();
        if (texts.size() % 3 == 0) continue;  // (k * 3 + 1) mod n is a reordering only when 3 does not divide n
        TextColumn permuted = column;
        permuted.Permute(order);
        for (size_t k = 0; k < order.size(); ++k) EXPECT_EQ(permuted[k], texts[order[k]]);
        column.clear();
        EXPECT_TRUE(column.empty());
        column.push_back("after");
        EXPECT_EQ(column.Strings(), (std::vector<std::string>{"after"}));
    }
}

// A long input whose lines grow longer past the point where the reader
// judges how many bars are still to come (so that its first guess is too
// small), newest first: every bar keeps its time text and line number.
TEST(BarsReader, ALongNewestFirstFileKeepsEveryTimeAndLine) {
    const int n = 20000;
    const int32_t kOldest = 999990000;
    std::string text = "timestamp,open,high,low,close,volume\n";
    std::vector<std::string> times;
    for (int k = 0; k < n; ++k) {
        // Epoch seconds, newest first, from ten digits down to nine; later
        // lines carry longer volumes.
        const std::string time = std::to_string(kOldest + 60 * (n - 1 - k));
        times.push_back(time);
        text += time + ",10,11,9,10.5," + (k < n / 4 ? "1" : "123456789.5") + "\n";
        if (k == n / 2) text += "\n";  // a blank line: the line numbers after it move on by one
    }
    BarSeries series;
    ReadBarsFromBytes(text, "long.csv", TimeZone::Fixed(480), {}, series);
    ASSERT_EQ(series.size(), static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        const int file_row = n - 1 - k;  // the oldest bar is the file's last line
        ASSERT_EQ(series.time_text[k], times[file_row]) << k;
        ASSERT_EQ(series.line[k], static_cast<uint32_t>(file_row + 2 + (file_row > n / 2 ? 1 : 0))) << k;
        ASSERT_EQ(series.bars[k].Time, kOldest + 60 * k) << k;
        ASSERT_EQ(series.bars[k].Volume, file_row < n / 4 ? 1.0f : 123456789.5f) << k;
    }
}

// Keeping only the newest bars gives what reading all and trimming gives,
// for files read as they are, newest first or sorted, and holds no more
// than twice the bars kept however long the file.
TEST(BarsReader, KeepingTheNewestBarsIsReadingAllThenTrimming) {
    std::vector<std::pair<std::string, BarsReadOptions>> reads;
    for (const auto& [file, expected] : ExpectedCases()) reads.push_back({kFixtures + file, {}});
    BarsReadOptions sort;
    sort.sort = true;
    reads.push_back({kFixtures + "bad_disorder.csv", sort});
    reads.push_back({kFixtures + "wide.csv", {}});
    reads.back().second.text_columns = {"c7"};
    for (auto& [file, options] : reads) {
        const TimeZone zone = TimeZone::Fixed(480);
        const BarSeries all = ReadBarsCsv(file, zone, options, true);
        for (size_t keep : {size_t{1}, size_t{2}, size_t{3}, all.size(), all.size() + 5}) {
            BarsReadOptions trimmed = options;
            trimmed.keep_newest = keep;
            const BarSeries newest = ReadBarsCsv(file, zone, trimmed, true);
            const size_t n = std::min(keep, all.size()), first = all.size() - n;
            ASSERT_EQ(newest.size(), n) << file << " " << keep;
            EXPECT_EQ(0, std::memcmp(newest.bars.data(), all.bars.data() + first, n * sizeof(HostBar))) << file;
            const std::vector<std::string> times = all.time_text.Strings();
            EXPECT_EQ(newest.time_text.Strings(), std::vector<std::string>(times.begin() + first, times.end())) << file;
            EXPECT_EQ(newest.line, std::vector<uint32_t>(all.line.begin() + first, all.line.end())) << file;
            EXPECT_EQ(newest.notes, all.notes) << file << " " << keep;
            for (size_t c = 0; c < all.column_text.size(); ++c) {
                const std::vector<std::string> cells = all.column_text[c].Strings();
                if (cells.empty()) continue;
                EXPECT_EQ(newest.column_text[c].Strings(), std::vector<std::string>(cells.begin() + first, cells.end()));
            }
        }
    }
    // A long file, oldest and newest first: twice the kept bars at most,
    // and a bad line far past the kept ones is refused as without keeping.
    for (bool newest_first : {false, true}) {
        std::string text = "timestamp,open,high,low,close\n";
        const int n = 20000;
        for (int k = 0; k < n; ++k)
            text += std::to_string(1000000000 + 60 * (newest_first ? n - 1 - k : k)) + ",10,11,9,10\n";
        BarsReadOptions options;
        options.keep_newest = 100;
        BarSeries series;
        ReadBarsFromBytes(text, "long.csv", TimeZone::Fixed(480), options, series);
        ASSERT_EQ(series.size(), 100u);
        EXPECT_EQ(series.bars.back().Time, 1000000000 + 60 * (n - 1));
        EXPECT_EQ(series.line.back(), newest_first ? 2u : static_cast<uint32_t>(n + 1));
        EXPECT_LE(series.bars.capacity(), 200u);
        EXPECT_LE(series.line.capacity(), 200u);
        const std::string bad = text + (newest_first ? "1,10,11,9,x\n" : "2000000000,10,11,9,x\n");
        try {
            ReadBarsFromBytes(bad, "long.csv", TimeZone::Fixed(480), options, series);
            ADD_FAILURE() << "a bad last line was read";
        } catch (const InputError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "long.csv:" + std::to_string(n + 2) + ": cannot read close 'x': expected a finite number");
        }
    }
}

}  // namespace
}  // namespace tarvel::tool
