// screen --report killed with SIGKILL at random moments: the report folder
// holds the whole old report or the whole new one after every kill, the
// only thing left beside it is a hidden build folder, and the next run that
// finishes removes that too.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "tool_runner.h"

extern char** environ;

namespace tarvel::cli_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kSource = TARVEL_SOURCE_DIR;

// Every file of a folder with its contents, by path inside it; folders as "/".
using Tree = std::map<std::string, std::string>;

Tree ReadTree(const std::string& dir) {
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(entry.path(), dir).string();
        tree[name] = entry.is_directory() ? "/" : ReadFile(entry.path().string());
    }
    return tree;
}

std::vector<std::string> ScreenArgs(const std::string& market, const std::string& report, const std::string& glob) {
    return {TARVEL_TOOL_PATH, "screen", "kxian,bi,buy2_2", "--bars", market, "--glob", glob, "--tz", "+08:00",
            "--param1", "buy2_2=macd", "--within", "50", "--jobs", "2", "--report", report};
}

// The first name whose presence or contents differ; empty when the trees are the same.
std::string FirstDifference(const Tree& a, const Tree& b) {
    for (const auto& [name, content] : a) {
        const auto other = b.find(name);
        if (other == b.end() || other->second != content) return name;
    }
    for (const auto& [name, content] : b)
        if (a.count(name) == 0) return name;
    return {};
}

pid_t Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

// Runs to the end; the exit status, and how long it took.
int RunWhole(const std::vector<std::string>& args, Clock::duration& took) {
    const Clock::time_point start = Clock::now();
    const pid_t pid = Spawn(args);
    int status = -1;
    if (pid > 0) ::waitpid(pid, &status, 0);
    took = Clock::now() - start;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The tools this test starts write one run time into every report.
struct FixedRunTime {
    FixedRunTime() { ::setenv("SOURCE_DATE_EPOCH", "1800000000", 1); }
    ~FixedRunTime() { ::unsetenv("SOURCE_DATE_EPOCH"); }
};

TEST(ScreenReportKill, EveryKillLeavesTheWholeOldOrTheWholeNewReport) {
    ScratchDir dir;
    // Sixty securities that pass: reports of ten and of sixty chart pages,
    // with different indexes.
    const std::string sample = ReadFile(kSource + "/data/daily/SMP004.csv");
    for (int k = 0; k < 60; ++k) dir.Write("market/S" + std::to_string(10 + k) + ".csv", sample);
    const std::string market = dir.Path("market");
    const std::string globs[2] = {"S1*.csv", "S*.csv"};  // ten files, sixty files

    // The two reports as whole runs write them, in the folder the kills hit
    // (the index names it) and at one run time (the index tells it).
    const FixedRunTime fixed_run_time;
    const std::string out = dir.Path("out");
    const std::string report = out + "/report";
    Tree whole[2];
    Clock::duration longest{};
    for (int r = 0; r < 2; ++r) {
        Clock::duration took{};
        ASSERT_EQ(RunWhole(ScreenArgs(market, report, globs[r]), took), 0);
        longest = std::max(longest, took);
        whole[r] = ReadTree(report);
    }
    ASSERT_NE(whole[0], whole[1]);

    Clock::duration took{};
    ASSERT_EQ(RunWhole(ScreenArgs(market, report, globs[0]), took), 0);
    int held = 0;  // which report the folder holds

    // Kills spread over a whole run and a little past its end; the same
    // moments on every run of the test (fixed seed).
    std::mt19937 random(20270103);
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(longest * 13 / 10);
    std::uniform_int_distribution<long> moment(0, std::max<long>(1, static_cast<long>(span.count())));
    const Clock::time_point start = Clock::now();
    int kills = 0, swapped = 0;
    // Forty kills, fewer only when a loaded machine makes them take longer than 20 s.
    for (; kills < 40 && Clock::now() - start < std::chrono::seconds(20); ++kills) {
        const int next = 1 - held;
        const pid_t pid = Spawn(ScreenArgs(market, report, globs[next]));
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);

        const Tree now = ReadTree(report);
        if (now == whole[next]) {
            held = next;
            ++swapped;
        } else {
            ASSERT_EQ(FirstDifference(now, whole[held]), "")
                << "after kill " << kills << " the report is neither the old nor the new one (differs from the new in "
                << FirstDifference(now, whole[next]) << ")";
        }
        for (const auto& entry : fs::directory_iterator(out)) {
            const std::string name = entry.path().filename().string();
            ASSERT_TRUE(name == "report" || name.rfind(".report.tarvel-build-", 0) == 0)
                << "after kill " << kills << ": " << name;
        }
    }
    std::printf("%d kills, %d of them after the swap\n", kills, swapped);

    // The next whole run leaves the new report and nothing else.
    ASSERT_EQ(RunWhole(ScreenArgs(market, report, globs[1 - held]), took), 0);
    EXPECT_EQ(FirstDifference(ReadTree(report), whole[1 - held]), "");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(out)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"report"});
}

}  // namespace
}  // namespace tarvel::cli_test
