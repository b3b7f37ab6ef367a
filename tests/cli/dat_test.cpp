// tarvel dat write and dump: bad input leaves the data file as it was,
// writers of one code take turns, a writer killed at any moment leaves the
// old or the new file whole and nothing beside it, and dump's memory does
// not grow with the file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tool_runner.h"

extern char** environ;

namespace tarvel::cli_test {
namespace {

namespace fs = std::filesystem;

// What else is in a data folder: the names, sorted, as one line, of all
// but the data files and their lock files.
std::string Debris(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        const bool data = name.size() > 4 && name.compare(name.size() - 4, 4, ".dat") == 0;
        const bool lock = name.size() > 9 && name.compare(name.size() - 9, 9, ".dat.lock") == 0;
        if (!data && !lock) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names) text += name + " ";
    return text;
}

// count records one minute apart from 2024-01-01 00:00 UTC, figures that
// differ with salt.
std::string RecordsCsv(int count, int salt) {
    std::string text = "time,ddx,ddy,ddz\n";
    char line[96];
    for (int k = 0; k < count; ++k) {
        std::snprintf(line, sizeof line, "%d,%d.5,%d,-%d.25\n", 1704067200 + 60 * k, k + salt, salt, k % 97);
        text += line;
    }
    return text;
}

ToolRun WriteDat(const std::string& folder, const std::string& csv, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"dat", "write", "KEEP", "--from", csv, "--data-folder", folder, "--tz", "UTC"};
    args.insert(args.end(), more.begin(), more.end());
    return RunTool(args);
}

// Starts the tool without waiting for it; its output goes nowhere.
pid_t StartTool(const std::vector<std::string>& args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> text = {TARVEL_TOOL_PATH};
    text.insert(text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : text) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int WaitFor(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(DatWrite, BadInputLeavesTheDataFileAsItWas) {
    struct Case {
        const char* name;
        std::string csv;  // written to in/x.csv; the folder "in" itself when empty
        const char* message;
    };
    const Case cases[] = {
        {"a folder as the input", "", "in: a folder, not a CSV file"},
        {"no records", "time,ddx,ddy,ddz\n# nothing yet\n", "no records, so"},
        {"bytes that are no text", std::string(100000, '\0'), "x.csv:1: not text (byte 0x00)"},
        {"a line longer than any record", "2024-01-01,1,2,3," + std::string(5000, '7') + "\n",
         "x.csv:1: a line longer than 4096 bytes"},
        {"signed hour and minute", "2024-01-01,1,2,3\n2024-01-01 -1:-5,1,2,3\n",
         "x.csv:2: cannot read time '2024-01-01 -1:-5'"},
        {"signed year", "-024-01-01,1,2,3\n", "x.csv:1: cannot read time '-024-01-01'"},
        {"nan", "time,ddx,ddy,ddz\n2024-01-01,nan,2,3\n", "x.csv:2: cannot read ddx 'nan'"},
        {"inf", "2024-01-01,1,inf,3\n", "x.csv:1: cannot read ddy 'inf'"},
        {"-infinity", "2024-01-01,1,2,-infinity\n", "x.csv:1: cannot read ddz '-infinity'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        fs::create_directories(dir.Path("dd"));
        ASSERT_EQ(WriteDat(dir.Path("dd"), dir.Write("good.csv", RecordsCsv(3, 0))).status, 0);
        const std::string old_bytes = ReadFile(dir.Path("dd/KEEP.dat"));
        ASSERT_EQ(old_bytes.size(), 48u);
        const std::string input = c.csv.empty() ? (fs::create_directories(dir.Path("in")), dir.Path("in"))
                                                : dir.Write("in/x.csv", c.csv);
        const ToolRun run = WriteDat(dir.Path("dd"), input);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(ReadFile(dir.Path("dd/KEEP.dat")), old_bytes);
        EXPECT_EQ(Debris(dir.Path("dd")), "");
    }
}

TEST(DatWrite, AnEmptyInputReplacesTheFileOnlyWhenAsked) {
    ScratchDir dir;
    fs::create_directories(dir.Path("dd"));
    ASSERT_EQ(WriteDat(dir.Path("dd"), dir.Write("good.csv", RecordsCsv(3, 0))).status, 0);
    const ToolRun run = WriteDat(dir.Path("dd"), dir.Write("empty.csv", ""), {"--allow-empty"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "0 records written to " + dir.Path("dd") + "/KEEP.dat\n");
    EXPECT_EQ(ReadFile(dir.Path("dd/KEEP.dat")), "");
}

// A link planted where a fixed temporary name would be is never followed,
// and one planted as the lock file is refused rather than followed.
TEST(DatWrite, PlantedLinksAreNotFollowed) {
    ScratchDir dir;
    fs::create_directories(dir.Path("dd"));
    const std::string other = dir.Write("other.txt", "not yours");
    fs::create_symlink(other, dir.Path("dd/KEEP.dat.tmp"));
    ASSERT_EQ(WriteDat(dir.Path("dd"), dir.Write("good.csv", RecordsCsv(3, 0))).status, 0);
    EXPECT_EQ(ReadFile(other), "not yours");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.Path("dd/KEEP.dat"))));
    EXPECT_EQ(ReadFile(dir.Path("dd/KEEP.dat")).size(), 48u);

    fs::create_symlink(other, dir.Path("dd/LINKED.dat.lock"));
    const ToolRun run = RunTool({"dat", "write", "LINKED", "--from", dir.Path("good.csv"), "--data-folder",
                                 dir.Path("dd"), "--tz", "UTC"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("LINKED.dat.lock: cannot open the lock file"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(other), "not yours");
    EXPECT_FALSE(fs::exists(dir.Path("dd/LINKED.dat")));
}

// A data file that is a link: its file gets the records, the link stays,
// and the lock is taken beside the file, the one every writer of it shares.
TEST(DatWrite, ADataFileThatIsALinkIsWrittenThrough) {
    ScratchDir dir;
    fs::create_directories(dir.Path("dd"));
    fs::create_directories(dir.Path("elsewhere"));
    fs::create_symlink(dir.Path("elsewhere/SHARED.dat"), dir.Path("dd/KEEP.dat"));
    const ToolRun run = WriteDat(dir.Path("dd"), dir.Write("good.csv", RecordsCsv(3, 0)));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_symlink(dir.Path("dd/KEEP.dat")));
    EXPECT_EQ(ReadFile(dir.Path("elsewhere/SHARED.dat")).size(), 48u);
    EXPECT_TRUE(fs::exists(dir.Path("elsewhere/SHARED.dat.lock")));
    EXPECT_EQ(Debris(dir.Path("dd")), "");
    EXPECT_EQ(Debris(dir.Path("elsewhere")), "");
}

// The writing end of a FIFO once the reader has opened it; -1 when the
// reader ends (or 20 s pass) without doing so, rather than waiting forever.
int OpenFeed(const std::string& fifo, pid_t reader) {
    for (int attempt = 0; attempt < 20000; ++attempt) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            ::fcntl(fd, F_SETFL, 0);
            return fd;
        }
        int status = 0;
        if (errno != ENXIO || ::waitpid(reader, &status, WNOHANG) != 0) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1;
}

// Each writer reads its CSV from a FIFO; closing them all at once sends the
// writers into their replacement at the same moment.
TEST(DatWrite, WritersOfOneCodeAllSucceedOneAfterTheOther) {
    constexpr int kWriters = 4;
    ScratchDir dir;
    fs::create_directories(dir.Path("dd"));
    std::string csv[kWriters], bytes[kWriters], fifo[kWriters];
    for (int k = 0; k < kWriters; ++k) {
        csv[k] = RecordsCsv(1500, k);  // less than a pipe holds
        ASSERT_EQ(WriteDat(dir.Path("dd"), dir.Write("in.csv", csv[k])).status, 0);
        bytes[k] = ReadFile(dir.Path("dd/KEEP.dat"));
        fifo[k] = dir.Path("fifo" + std::to_string(k));
        ASSERT_EQ(::mkfifo(fifo[k].c_str(), 0600), 0);
    }
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        pid_t writers[kWriters];
        int feeds[kWriters];
        for (int k = 0; k < kWriters; ++k)
            writers[k] = StartTool({"dat", "write", "KEEP", "--from", fifo[k], "--data-folder", dir.Path("dd"),
                                    "--tz", "UTC"});
        for (int k = 0; k < kWriters; ++k) {
            feeds[k] = OpenFeed(fifo[k], writers[k]);
            ASSERT_GE(feeds[k], 0) << "writer " << k << " never opened its input";
            ASSERT_EQ(::write(feeds[k], csv[k].data(), csv[k].size()), static_cast<ssize_t>(csv[k].size()));
        }
        for (int feed : feeds) ::close(feed);
        for (pid_t writer : writers) EXPECT_EQ(WaitFor(writer), 0);
        const std::string now = ReadFile(dir.Path("dd/KEEP.dat"));
        EXPECT_NE(std::find(std::begin(bytes), std::end(bytes), now), std::end(bytes)) << now.size() << " bytes";
        EXPECT_EQ(Debris(dir.Path("dd")), "");
    }
}

// SIGKILL at random moments of a replacement: the data file is always the
// old or the new one whole. A kill can leave only a temporary of the
// writer's own unique names (the next writer removes it), never anything
// else; after the last write nothing but the file and its lock is there.
TEST(DatWrite, AWriterKilledAtAnyMomentLeavesOneWholeFileAndNoDebris) {
    ScratchDir dir;
    fs::create_directories(dir.Path("dd"));
    const std::string csv[2] = {dir.Write("a.csv", RecordsCsv(50000, 1)), dir.Write("b.csv", RecordsCsv(50000, 2))};
    std::string bytes[2];
    auto started = std::chrono::steady_clock::now();
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(WriteDat(dir.Path("dd"), csv[k]).status, 0);
        bytes[k] = ReadFile(dir.Path("dd/KEEP.dat"));
    }
    const auto one_run = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                               started) / 2;
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed) + ", one write " + std::to_string(one_run.count()) + " us");
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> moment(0, one_run.count() * 6 / 5);
    int killed = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const pid_t writer = StartTool({"dat", "write", "KEEP", "--from", csv[round % 2], "--data-folder",
                                        dir.Path("dd"), "--tz", "UTC"});
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        ::kill(writer, SIGKILL);
        if (WaitFor(writer) == 128 + SIGKILL) ++killed;
        const std::string now = ReadFile(dir.Path("dd/KEEP.dat"));
        ASSERT_TRUE(now == bytes[0] || now == bytes[1]) << now.size() << " bytes";
        for (const auto& entry : fs::directory_iterator(dir.Path("dd"))) {
            const std::string name = entry.path().filename().string();
            if (name == "KEEP.dat" || name == "KEEP.dat.lock") continue;
            EXPECT_EQ(name.rfind("KEEP.dat.tmp-", 0), 0u) << name;
            EXPECT_EQ(name.size(), std::string("KEEP.dat.tmp-").size() + 6) << name;  // unique, not shared
        }
    }
    EXPECT_GT(killed, 10);  // the moments fell inside the runs, not after them
    ASSERT_EQ(WriteDat(dir.Path("dd"), csv[0]).status, 0);
    EXPECT_EQ(ReadFile(dir.Path("dd/KEEP.dat")), bytes[0]);
    EXPECT_EQ(Debris(dir.Path("dd")), "");
}

// The output of a shell command line (standard error with it).
std::string ShellOutput(const std::string& command) {
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return "popen failed";
    std::string out;
    char chunk[256];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
    ::pclose(pipe);
    return out;
}

// A limit on the address space, where the build allows one (the address
// sanitizer reserves more than any such limit leaves).
std::string MemoryLimit() {
#if defined(__SANITIZE_ADDRESS__)
    return "";
#else
    return "ulimit -v 400000; ";
#endif
}

// Endless input that is no text ends at its first byte, not when memory
// runs out.
TEST(DatWrite, EndlessInputIsRefusedAtOnce) {
    ScratchDir dir;
    fs::create_directories(dir.Path("dd"));
    const std::string out = ShellOutput(MemoryLimit() + "timeout 60 '" + TARVEL_TOOL_PATH +
                                        "' dat write KEEP --from /dev/zero --data-folder '" + dir.Path("dd") +
                                        "' 2>&1; echo status $?");
    EXPECT_EQ(out, "tarvel: /dev/zero:1: not text (byte 0x00): expected a CSV of time, ddx, ddy, ddz\nstatus 2\n");
    EXPECT_EQ(Debris(dir.Path("dd")), "");
    EXPECT_FALSE(fs::exists(dir.Path("dd/KEEP.dat")));
}

// Records on both sides of a chunk boundary come out right, and bytes after
// the last whole record are reported.
TEST(DatDump, ReadsTheFileInChunksRecordByRecord) {
    ScratchDir dir;
    fs::create_directories(dir.Path("dd"));
    ASSERT_EQ(WriteDat(dir.Path("dd"), dir.Write("a.csv", RecordsCsv(5000, 3))).status, 0);
    { std::ofstream(dir.Path("dd/KEEP.dat"), std::ios::binary | std::ios::app) << "12345"; }
    const ToolRun run = RunTool({"dat", "dump", "KEEP", "--data-folder", dir.Path("dd"), "--raw"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 5001u);
    EXPECT_EQ(lines[0], "time,ddx,ddy,ddz");
    for (int k : {0, 4095, 4096, 4097, 4999}) {
        char expected[96];
        std::snprintf(expected, sizeof expected, "%d,%d.5,3,-%d.25", 1704067200 + 60 * k, k + 3, k % 97);
        EXPECT_EQ(lines[static_cast<size_t>(k) + 1], expected);
    }
    EXPECT_NE(run.err.find("5 trailing bytes after the last whole record ignored"), std::string::npos) << run.err;
}

// A sparse 2 GiB file under a 400 MB address-space limit: the first records
// come out (the pipe's end then stops the dump).
TEST(DatDump, MemoryDoesNotGrowWithTheFile) {
    if (MemoryLimit().empty()) GTEST_SKIP() << "no address-space limit in this build";
    ScratchDir dir;
    fs::create_directories(dir.Path("dd"));
    { std::ofstream(dir.Path("dd/BIG.dat"), std::ios::binary); }
    fs::resize_file(dir.Path("dd/BIG.dat"), 2ull << 30);
    EXPECT_EQ(ShellOutput(MemoryLimit() + "'" + TARVEL_TOOL_PATH + "' dat dump BIG --data-folder '" + dir.Path("dd") +
                          "' --raw 2>&1 | head -n 3"),
              "time,ddx,ddy,ddz\n0,0,0,0\n0,0,0,0\n");
}

}  // namespace
}  // namespace tarvel::cli_test
