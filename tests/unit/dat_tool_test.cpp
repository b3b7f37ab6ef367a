// `tarvel dat`, run as its own process the way a user runs it, and the
// library reading what it wrote.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bigorder/bigorder_state.h"
#include "support/bars.h"
#include "support/fake_platform.h"
#include "support/posix_scratch.h"

namespace tarvel {
namespace {

using testing::RecordFixture;
using testing::ScratchObjectName;
using testing::TempFolder;

// One finished run of the tool. `status` is the exit code, or -1 when the pipe could not be opened
// or the process did not exit normally, so -1 can't be mistaken for a code the tool returned.
struct ToolRun {
    int status;
    std::string output;  // standard output, then standard error
};

// Each test gets its own object name and temporary folder, so nothing is published when a test
// starts and what one test writes is not seen by the next.
class DatTool : public ::testing::Test {
protected:
    void SetUp() override {
        tool = testing::ExecutableFolder() + "tarvel";
        // A skip raised in SetUp also keeps the test body from running.
        if (access(tool.c_str(), X_OK) != 0) GTEST_SKIP() << "the tarvel tool is not built";
    }

    // Runs `tarvel dat ARGS --shm-name <the test's object>`.
    ToolRun Dat(const std::string& args) {
        // The string goes through the shell, which splits `args` at spaces. The pipe carries
        // standard output alone, so standard error is sent to a file and appended afterwards.
        const std::string command =
            tool + " dat " + args + " --shm-name " + object.name() + " 2>" + scratch.path() + "stderr.txt";
        FILE* pipe = popen(command.c_str(), "r");
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
        // returning ToolRun can't do. Hence the separate null check below.
        EXPECT_NE(pipe, nullptr);
        ToolRun run{-1, {}};
        if (pipe == nullptr) return run;
        char chunk[4096];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) run.output.append(chunk, got);
        // The pipe is read to its end first, and pclose waits for the process, so stderr.txt is
        // complete when it is opened below. The value is a wait status with the exit code packed
        // inside it.
        const int status = pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream err(scratch.path() + "stderr.txt");
        run.output += std::string((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
        return run;
    }

    // The path is the same on every call, so one returned earlier names whatever text was written
    // last.
    std::string WriteCsv(const std::string& text) {
        const std::string path = scratch.path() + "in.csv";
        testing::WriteWholeFile(path, text);
        return path;
    }

    std::string ReadBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    std::string tool;
    ScratchObjectName object;
    TempFolder scratch;
};

TEST_F(DatTool, FolderShowsOrPublishesAndNeverRewrites) {
    ToolRun run = Dat("folder");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find("no data folder is published"), std::string::npos) << run.output;

    // The argument below has no trailing slash; the tool prints and publishes the folder with one.
    const std::string collector = scratch.path() + "collector/";
    run = Dat("folder " + scratch.path() + "collector");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, collector + "\n");
    EXPECT_TRUE(std::filesystem::is_directory(collector));
    uint32_t mode = 0;
    int64_t size = 0;
    ASSERT_TRUE(testing::ObjectModeAndSize(object.name(), mode, size));
    EXPECT_EQ(mode, 0600u);
    // One length byte and room for 254 characters.
    EXPECT_EQ(size, 255);
    const auto published = testing::ReadObject(object.name());
    EXPECT_EQ(published, testing::FolderBytes(collector));

    run = Dat("folder " + scratch.path() + "other");
    EXPECT_EQ(run.status, 2);
    // Standard output comes first in `output`, so the folder still in force leads and the
    // explanation from standard error follows.
    EXPECT_EQ(run.output.substr(0, collector.size() + 1), collector + "\n");
    EXPECT_NE(run.output.find("'tarvel dat folder --unpublish' removes it first"), std::string::npos) << run.output;
    EXPECT_EQ(testing::ReadObject(object.name()), published);

    run = Dat("folder");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, collector + "\n");

    run = Dat("folder --unpublish");
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(testing::ObjectModeAndSize(object.name(), mode, size));
}

TEST_F(DatTool, LibraryReadsTheCollectorsFolderAndLeavesTheObjectAlone) {
    ASSERT_EQ(Dat("folder " + scratch.path() + "collector").status, 0);
    const std::string csv = WriteCsv(
        "time,ddx,ddy,ddz\n"
        "2024-01-02,1.5,-2.25,3\n"
        "2024-01-03,4,5,6\n");
    // Without --data-folder the tool takes the folder published above.
    ToolRun run = Dat("write 600000 --from " + csv);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "2 records written to " + scratch.path() + "collector/600000.dat\n");

    const auto before = testing::ReadObject(object.name());
    testing::FakePlatform fake;
    auto state = testing::FreshState();
    // Minutes to add to local time to get UTC: -480 is UTC+8. Midnight of 2024-01-02 there is
    // 1704153600 - 28800 = 1704124800, the first bar's time.
    state->host.LocalTimeZone.Bias = -480;
    state->bigorder.DataFolderMappingName = object.c_str();
    // Daily bars at local midnight of 2024-01-02 and -03, as UTC times.
    RecordFixture fixture(testing::BarsFromHighLow({{1, 1}, {1, 1}}, 1704153600 - 8 * 3600), TARVEL_PERIOD_DAILY);
    EXPECT_EQ(fixture.Call(ddy, *state), 0);
    // The ddy column alone, one value a bar; the bars' prices play no part in the expected values.
    EXPECT_EQ(fixture.result, (std::vector<float>{-2.25f, 5.0f}));
    EXPECT_EQ(testing::ReadObject(object.name()), before);
    EXPECT_TRUE(fake.alerts.empty());
}

TEST_F(DatTool, WriteSortsAndDumpPrintsTheRecords) {
    const std::string csv = WriteCsv(
        "# exported by hand\n"
        "ddz,time,ddx,ddy\n"
        "3,2024-01-03 09:30,1,2\n"
        "6,1704153600,4,5\n"          // epoch seconds: 2024-01-02 00:00 UTC
        "\n"
        "9,2024-01-02T08:00:00,7,8\n"
        "0.1,2024-01-03 09:30:00,0.25,1e-3\n");
    std::filesystem::create_directory(scratch.path() + "files");
    // The offset matters to the epoch row: 1704153600 is midnight UTC and becomes 08:00 at +08:00.
    // The rows written as dates keep their clock time.
    ToolRun run = Dat("write SH600000 --data-folder " + scratch.path() + "files --from " + csv + " --tz=+08:00");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string file = scratch.path() + "files/SH600000.dat";
    // Four records of 16 bytes; the comment, the header and the blank line add none.
    EXPECT_EQ(std::filesystem::file_size(file), 4u * 16u);

    // Rows with equal times are all kept, in the order of the input: 4,5,6 stood before 7,8,9.
    const std::string expected =
        "time,ddx,ddy,ddz\n"
        "2024-01-02 08:00:00,4,5,6\n"
        "2024-01-02 08:00:00,7,8,9\n"
        "2024-01-03 09:30:00,1,2,3\n"
        "2024-01-03 09:30:00,0.25,0.001,0.1\n";  // each float's shortest text
    run = Dat("dump SH600000 --data-folder " + scratch.path() + "files");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, expected);

    // The dump reads back into the same bytes.
    const std::string bytes = ReadBytes(file);
    // Replaces in.csv, which `csv` still names. No --tz is needed this time, as every time is now
    // written as a date.
    WriteCsv(expected);
    ASSERT_EQ(Dat("write SH600000 --data-folder " + scratch.path() + "files --from " + csv).status, 0);
    EXPECT_EQ(ReadBytes(file), bytes);

    run = Dat("dump SH600000 --raw --data-folder " + scratch.path() + "files");
    // The header and the first row take 17 characters each and "1704182400," takes 11, 45 in all.
    // The raw time is 08:00 counted as if it were UTC: 1704153600 + 28800.
    EXPECT_EQ(run.output.substr(0, 45), "time,ddx,ddy,ddz\n1704182400,4,5,6\n1704182400,");
}

TEST_F(DatTool, RefusesBadCodesBadLinesAndAMissingFolder) {
    const std::string csv = WriteCsv("2024-01-02,1,2,3\n2024-01-03,x,2,3\n");
    std::filesystem::create_directory(scratch.path() + "files");
    ToolRun run = Dat("write ../600000 --data-folder " + scratch.path() + "files --from " + csv);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find("would leave the data folder"), std::string::npos) << run.output;
    // Where "../600000" would have landed, one level above the data folder.
    EXPECT_FALSE(std::filesystem::exists(scratch.path() + "600000.dat"));
    // A device name is refused by the library's own rule.
    run = Dat("write CON --data-folder " + scratch.path() + "files --from " + csv);
    EXPECT_EQ(run.status, 2) << run.output;

    // Bad input is status 2, like every other subcommand's.
    run = Dat("write 600000 --data-folder " + scratch.path() + "files --from " + csv);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find("in.csv:2: cannot read ddx 'x'"), std::string::npos) << run.output;
    // The good first line leaves no partial file behind.
    EXPECT_FALSE(std::filesystem::exists(scratch.path() + "files/600000.dat"));

    run = Dat("dump 600000");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find("no data folder is published"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("--data-folder"), std::string::npos) << run.output;

    // A folder that is not there is refused, never created without a word.
    const std::string good = WriteCsv("2024-01-02,1,2,3\n");
    // Unlike `folder`, which creates the directory it is given.
    run = Dat("write 600000 --data-folder " + scratch.path() + "nonexistent --from " + good);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find("does not exist"), std::string::npos) << run.output;
    EXPECT_FALSE(std::filesystem::exists(scratch.path() + "nonexistent"));
}

}  // namespace
}  // namespace tarvel
