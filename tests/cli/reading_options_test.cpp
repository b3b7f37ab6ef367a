// Every command that reads bars takes the same reading options and each
// one has its effect there: a table of options, each with a file that shows
// it, run through run, structure, chart and screen.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "host_reason.h"
#include "tool_runner.h"

namespace tarvel::cli_test {
namespace {

const std::string kSource = TARVEL_SOURCE_DIR;

// Daily bars from 2021-01-04 on, one a day, with a zig-zag the structure
// exports find turning points in; `time` writes bar k's time cell.
std::string DailyBars(size_t count, const std::function<std::string(size_t)>& time, const std::string& title = "") {
    std::string text = title.empty() ? std::string() : title + "\n";
    text += "time,open,high,low,close\n";
    for (size_t k = 0; k < count; ++k) {
        const int swing = static_cast<int>(k % 9) - 4;
        const float mid = 20.0f + static_cast<float>(swing < 0 ? -swing : swing);
        char line[128];
        std::snprintf(line, sizeof line, ",%.2f,%.2f,%.2f,%.2f\n", mid, mid + 1.0f, mid - 1.0f, mid + 0.5f);
        text += time(k) + line;
    }
    return text;
}

// Minute bars as epoch seconds: more bars than the days up to 2038 hold.
std::string EpochMinute(size_t k) { return std::to_string(1609459200 + 60 * static_cast<long>(k)); }

std::string IsoDay(size_t k) {
    const long day = 18631 + static_cast<long>(k);  // 2021-01-04 in days since 1970-01-01
    // Civil date from days (Howard Hinnant's algorithm).
    const long z = day + 719468, era = z / 146097, doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365, doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153, d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
    const long y = yoe + era * 400 + (m <= 2);
    char text[64];
    std::snprintf(text, sizeof text, "%04ld-%02ld-%02ld", y, m, d);
    return text;
}

enum class Outcome { kServed, kBadInput, kRefused };

const char* Name(Outcome outcome) {
    return outcome == Outcome::kServed ? "served" : outcome == Outcome::kBadInput ? "bad input" : "refused";
}

struct Command {
    const char* name;
    // The command's arguments on a file (one-file commands) or its folder (screen).
    std::function<std::vector<std::string>(const std::string& file, const std::string& folder, const ScratchDir&)> args;
};

const Command kCommands[] = {
    {"run", [](const std::string& file, const std::string&, const ScratchDir&) {
         return std::vector<std::string>{"run", "kxian,bi", "--bars", file};
     }},
    {"structure", [](const std::string& file, const std::string&, const ScratchDir&) {
         return std::vector<std::string>{"structure", "--bars", file};
     }},
    {"chart", [](const std::string& file, const std::string&, const ScratchDir& dir) {
         return std::vector<std::string>{"chart", "--bars", file, "-o", dir.Path("chart.svg")};
     }},
    {"screen", [](const std::string&, const std::string& folder, const ScratchDir&) {
         return std::vector<std::string>{"screen", "kxian,bi", "--bars", folder, "--all"};
     }},
};

Outcome OutcomeOf(const ToolRun& run) {
    if (run.status == 2) return Outcome::kBadInput;
    // A screen tells a refused security in its table and goes on.
    if (run.status == 4 || run.out.find(",refused,") != std::string::npos) return Outcome::kRefused;
    return Outcome::kServed;
}

struct OptionCase {
    const char* option;
    std::function<std::string()> bars;  // the file that shows the option's effect
    std::vector<std::string> args;      // the option as given
    Outcome without, with;
    const char* quiet_needle;  // with -q only: a note without the option, none with it
};

const std::vector<OptionCase>& OptionCases() {
    static const std::vector<OptionCase> cases = {
        {"--time-format", [] { return DailyBars(30, [](size_t k) { const std::string d = IsoDay(k);
                                                                  return d.substr(8, 2) + "/" + d.substr(5, 2) + "/" + d.substr(0, 4); }); },
         {"--time-format", "%d/%m/%Y"}, Outcome::kBadInput, Outcome::kServed, nullptr},
        {"--sort", [] { return DailyBars(30, [](size_t k) { return IsoDay(k % 2 == 0 ? k + 1 : k - 1); }); },
         {"--sort"}, Outcome::kBadInput, Outcome::kServed, nullptr},
        // 02:30 on 2021-03-14 does not exist in New York (the clocks skip it).
        {"--tz", [] { return DailyBars(80, [](size_t k) { return IsoDay(k) + " 02:30"; }); },
         {"--tz", "America/New_York"}, Outcome::kServed, Outcome::kBadInput, nullptr},
        {"--period", [] { return DailyBars(30, IsoDay); }, {"--period", "256"}, Outcome::kServed, Outcome::kBadInput,
         nullptr},
        {"--newest", [] { return DailyBars(40002, EpochMinute); }, {"--newest", "40001"}, Outcome::kRefused,
         Outcome::kServed, nullptr},
        {"-q", [] { return DailyBars(30, IsoDay, "Daily bars of a sample security"); }, {"-q"}, Outcome::kServed,
         Outcome::kServed, "note: "},
    };
    return cases;
}

TEST(ReadingOptions, EveryCommandThatReadsBarsTakesEachWithItsEffect) {
    for (const OptionCase& c : OptionCases()) {
        ScratchDir dir;
        const std::string file = dir.Write("bars/600001.csv", c.bars());
        for (const Command& command : kCommands) {
            SCOPED_TRACE(std::string(command.name) + " " + c.option);
            std::vector<std::string> args = command.args(file, dir.Path("bars"), dir);
            const ToolRun without = RunTool(args);
            EXPECT_EQ(Name(OutcomeOf(without)), std::string(Name(c.without))) << without.err;
            args.insert(args.end(), c.args.begin(), c.args.end());
            const ToolRun with = RunTool(args);
            EXPECT_EQ(Name(OutcomeOf(with)), std::string(Name(c.with))) << with.err;
            if (c.quiet_needle != nullptr) {
                EXPECT_NE(without.err.find(c.quiet_needle), std::string::npos) << without.err;
                EXPECT_EQ(with.err, "");
            }
        }
    }
}

// --code names one security; a screen's files are each their own, so it
// has no --code. Standard input is a bars file for every one-file command.
TEST(ReadingOptions, CodeAndStandardInputForOneFileCommands) {
    ScratchDir dir;
    const std::string bars = DailyBars(30, IsoDay);
    const std::string file = dir.Write("bars/600001.csv", bars);
    for (const Command& command : kCommands) {
        SCOPED_TRACE(command.name);
        std::vector<std::string> args = command.args(file, dir.Path("bars"), dir);
        args.insert(args.end(), {"--code", "600000"});
        const bool one_file = std::string(command.name) != "screen";
        EXPECT_EQ(RunTool(args).status, one_file ? 0 : 2);
        if (!one_file) continue;
        std::vector<std::string> piped = command.args("-", "", dir);
        const ToolRun from_stdin = RunTool(piped, bars);
        EXPECT_EQ(from_stdin.status, 0) << from_stdin.err;
    }
    // The chart's title names the code.
    ASSERT_EQ(RunTool({"chart", "--bars", file, "--code", "600000", "-o", dir.Path("c.svg")}).status, 0);
    EXPECT_NE(ReadFile(dir.Path("c.svg")).find("600000"), std::string::npos);
}

// --newest keeps the newest bars before any export runs: the results are
// those of a file holding only them, and a screen's chart pages agree.
TEST(ReadingOptions, NewestGivesWhatAFileOfTheNewestBarsGives) {
    ScratchDir dir;
    const std::string whole = DailyBars(300, IsoDay);
    const std::string file = dir.Write("whole.csv", whole);
    std::vector<std::string> lines = Lines(whole);
    std::string tail = lines[0] + "\n";
    for (size_t k = lines.size() - 120; k < lines.size(); ++k) tail += lines[k] + "\n";
    const std::string newest = dir.Write("newest.csv", tail);
    const std::vector<std::string> chain = {"run", "kxian,bi,duan,zg,zd", "-q", "--bars"};
    auto run = [&](const std::string& path, std::vector<std::string> extra) {
        std::vector<std::string> args = chain;
        args.push_back(path);
        args.insert(args.end(), extra.begin(), extra.end());
        return RunTool(args);
    };
    const ToolRun trimmed = run(file, {"--newest", "120"});
    ASSERT_EQ(trimmed.status, 0) << trimmed.err;
    EXPECT_EQ(trimmed.out, run(newest, {}).out);
    EXPECT_EQ(Lines(trimmed.out).size(), 121u);
    EXPECT_EQ(run(file, {"--newest", "1000"}).out, run(file, {}).out);  // more than the file has: every bar
    EXPECT_EQ(run(file, {"--newest", "0"}).status, 2);
    EXPECT_EQ(RunTool({"structure", "--bars", file, "--newest", "120"}).out,
              RunTool({"structure", "--bars", newest}).out);
}

// The refusal of a series longer than the export takes names --newest.
TEST(ReadingOptions, TooLongASeriesIsToldTheTrimThatFits) {
    ScratchDir dir;
    const std::string file = dir.Write("long.csv", DailyBars(40002, EpochMinute));
    const ToolRun structure = RunTool({"structure", "--bars", file, "-q"});
    EXPECT_EQ(structure.status, 4);
    EXPECT_NE(structure.err.find("(--newest 40001 keeps the newest 40001 bars)"), std::string::npos) << structure.err;
    const ToolRun run = RunTool({"run", "kxian", "--bars", file, "-q", "-o", dir.Path("out.csv")});
    EXPECT_EQ(run.status, 4);
    EXPECT_NE(run.err.find("--newest 40001 keeps the newest 40001 bars"), std::string::npos) << run.err;
}

// Where the library's reason names a record field the tool or the Python
// package fills, their users read the option or the keyword.
TEST(HostReason, RecordFieldsBecomeTheHostsOptionsAndKeywords) {
    using tool::Host;
    using tool::HostReason;
    struct Case {
        std::string library, tool, python;
    };
    const Case cases[] = {
        {"Param1Start is -1: parameter 1 carries no market index series; pass the index closes in Param1 with "
         "Param1Start 0",
         "Param1Start is -1: parameter 1 carries no market index series; pass the index bars with --index FILE",
         "Param1Start is -1: parameter 1 carries no market index series; pass the index bars with index= (a DataFrame "
         "or a bars file)"},
        {"Param4 is null: pass the mode", "no --param4: pass the mode", "no param4=: pass the mode"},
        {"the bar at Param2's clock time 1000 (bar 0) must come before the bar at Param3's 930 (bar 0)",
         "the bar at --param2's clock time 1000 (bar 0) must come before the bar at --param3's 930 (bar 0)",
         "the bar at param2's clock time 1000 (bar 0) must come before the bar at param3's 930 (bar 0)"},
        {"Param1 holds no section start (1 or -1) before the last two bars: mark where each section of zones begins",
         "Param1 holds no section start (1 or -1) before the last two bars: mark where each section of zones begins "
         "(--param1 zg=section:1: one section from the first bar)",
         "Param1 holds no section start (1 or -1) before the last two bars: mark where each section of zones begins "
         "(param1={'zg': 'section:1'}: one section from the first bar)"},
        {"kxian holds at most 40001 bars; this series has 60000 (keep the newest 40001)",
         "kxian holds at most 40001 bars; this series has 60000 (--newest 40001 keeps the newest 40001 bars)",
         "kxian holds at most 40001 bars; this series has 60000 (newest=40001 keeps the newest 40001 bars)"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HostReason(c.library, Host::kTool, 40001, 100), c.tool);
        EXPECT_EQ(HostReason(c.library, Host::kPython, 40001, 100), c.python);
    }
    // A series longer than the export takes: the trim that fits.
    EXPECT_EQ(HostReason("newkxian takes at most 5000 bars and the record has 5001", Host::kTool, 5000, 5001),
              "newkxian takes at most 5000 bars and the record has 5001 (--newest 5000 keeps the newest 5000 bars)");
    EXPECT_EQ(HostReason("newkxian takes at most 5000 bars", Host::kTool, 5000, 5000), "newkxian takes at most 5000 bars");
}

// The tool end to end: an intraday screen without --index.
TEST(HostReason, TheToolNamesIndexWhereTheLibraryNamesParam1Start) {
    const ToolRun run = RunTool({"run", "tickstrong1", "--bars", kSource + "/data/minute/SMP001.csv", "--period",
                                 "1min", "--param2", "1000", "--param3", "1400", "-q"});
    EXPECT_EQ(run.status, 4);
    EXPECT_NE(run.err.find("pass the index bars with --index FILE"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Param1Start 0"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace tarvel::cli_test
