// The big-order reader on the real POSIX platform: shared-memory objects
// shared between processes, files on disk, file times.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bigorder/bigorder_state.h"
#include "platform/alert_texts.h"
#include "support/bars.h"
#include "support/fake_platform.h"
#include "support/posix_scratch.h"

namespace tarvel {
namespace {

using testing::BigOrderFileBytes;
using testing::FakePlatform;
using testing::RecordFixture;
using testing::ScratchObjectName;
using testing::TempFolder;

// Minutes added to a local time to get UTC, so -480 is a clock eight hours ahead. StateUsing gives
// the library the same value, and the two must agree or the bars fall on other days than the file
// records.
constexpr int32_t kBias = -480;
constexpr int32_t kDay0 = 1704153600;  // 2024-01-02 00:00 on the local clock
constexpr int32_t kDay = 86400;

// Builds one bar for each local time, in the order given. Fields other than Time are zeroed, since
// the tests here set nothing else.
std::vector<HostBar> BarsAtLocal(const std::vector<int32_t>& local_times) {
    std::vector<HostBar> bars(local_times.size());
    for (size_t k = 0; k < bars.size(); ++k) {
        std::memset(&bars[k], 0, sizeof bars[k]);
        // Bars carry UTC: kDay0, 1704153600, becomes 1704153600 - 28800 = 1704124800, which the
        // library has to turn back into local midnight to match a record.
        bars[k].Time = local_times[k] + kBias * 60;
    }
    return bars;
}

// A library instance of its own that looks for the test's object.
std::unique_ptr<LibraryState> StateUsing(const ScratchObjectName& object) {
    auto state = testing::FreshState();
    state->host.LocalTimeZone.Bias = kBias;
    state->bigorder.DataFolderMappingName = object.c_str();
    return state;
}

struct Call {
    int32_t status;
    std::vector<float> result;
};

// Runs one export over daily bars and returns its status with a copy of the output, because the
// fixture that holds the output ends with this function.
Call RunDaily(LibraryState& state, ExportFunction function, const char* code,
              const std::vector<int32_t>& local_times) {
    RecordFixture fixture(BarsAtLocal(local_times), TARVEL_PERIOD_DAILY);
    fixture.record.StockCode = code;
    const int32_t status = fixture.Call(function, state);
    return {status, fixture.result};
}

// The executable this process claims to be, for a host installed elsewhere.
const char* g_claimed_executable = nullptr;
// A plain function cannot capture a path, so it reads g_claimed_executable, which has to be set
// before the library asks. It returns the length without the terminator, or 0 if both do not fit:
// a 25-character path needs a capacity of 26.
uint32_t ClaimedExecutable(char* buffer, uint32_t capacity) {
    const size_t length = std::strlen(g_claimed_executable);
    if (length + 1 > capacity) return 0;
    std::memcpy(buffer, g_claimed_executable, length + 1);
    return static_cast<uint32_t>(length);
}

TEST(BigOrderSharedMemory, CreatedObjectIsOwnerOnlyAndHoldsTheExecutablesFolder) {
    FakePlatform fake;
    ScratchObjectName object;
    auto state = StateUsing(object);
    // The call fails because no file exists for this code, yet the folder must be published by
    // then, and without an alert.
    EXPECT_EQ(RunDaily(*state, ddx, "NO_SUCH_CODE", {kDay0}).status, -1);

    uint32_t mode = 0;
    int64_t size = 0;
    ASSERT_TRUE(testing::ObjectModeAndSize(object.name(), mode, size));
    EXPECT_EQ(mode, 0600u);
    EXPECT_EQ(size, 255);
    const auto bytes = testing::ReadObject(object.name());
    EXPECT_EQ(testing::FolderOf(bytes), testing::ExecutableFolder() + "data/ddedata/");
    // Byte 0 holds the folder's length and the text follows it. A 5-character folder fills bytes 1
    // to 5, so everything from byte 6 on must be zero.
    for (size_t k = 1 + bytes[0]; k < bytes.size(); ++k) ASSERT_EQ(bytes[k], 0) << k;
    EXPECT_TRUE(fake.alerts.empty());
}

TEST(BigOrderSharedMemory, SecondProcessUsesTheFolderTheFirstPublished) {
    ScratchObjectName object;
    // The first host is installed in a scratch folder, so that its data
    // folder (and the collector's file there) is the test's own.
    TempFolder install;
    const std::string first_executable = install.path() + "host";
    const std::string first_folder = install.path() + "data/ddedata/";
    std::string code = "T";
    // The process id keeps the file name distinct between test processes that run at the same
    // time.
    code += std::to_string(getpid());

    // The first host process makes the first big-order call and exits.
    const int first = testing::RunInChildProcess([&] {
        // The replaced platform stays inside the child process, so the parent and the second child
        // start from the real one. Being static, the copy lasts beyond this lambda.
        static platform::Platform installed = platform::ActivePlatform();
        g_claimed_executable = first_executable.c_str();
        installed.executable_path = ClaimedExecutable;
        platform::SetActivePlatform(installed);
        auto state = StateUsing(object);
        // -1 is the expected outcome here, as the collector's file is not written yet. What
        // matters is the object left behind.
        return RunDaily(*state, ddx, code.c_str(), {kDay0}).status == -1 ? 0 : 1;
    });
    ASSERT_EQ(first, 0);
    const auto published = testing::ReadObject(object.name());
    ASSERT_EQ(testing::FolderOf(published), first_folder);

    // The collector writes the security's file into that folder.
    std::filesystem::create_directories(first_folder);
    const std::string file = first_folder + code + ".dat";
    testing::WriteWholeFile(file, BigOrderFileBytes({{kDay0, 1.5f, 2.5f, 3.5f}, {kDay0 + kDay, 4, 5, 6}}));

    // The second host process runs from another folder.
    const int second = testing::RunInChildProcess([&] {
        static platform::Platform elsewhere = platform::ActivePlatform();
        // Had this process used its own folder, it would look under /tmp/elsewhere/ and miss the
        // file, so a status of 0 shows that the published folder won.
        g_claimed_executable = "/tmp/elsewhere/other-host";
        elsewhere.executable_path = ClaimedExecutable;
        platform::SetActivePlatform(elsewhere);
        auto state = StateUsing(object);
        const Call daily = RunDaily(*state, ddy, code.c_str(), {kDay0, kDay0 + kDay});
        // ddy yields the second value of each record, hence 2.5 and 5 for the two days.
        return daily.status == 0 && daily.result == std::vector<float>{2.5f, 5.0f} ? 0 : 1;
    });
    EXPECT_EQ(second, 0);
    EXPECT_EQ(testing::ReadObject(object.name()), published) << "the second process wrote nothing";
}

TEST(BigOrderSharedMemory, ZeroLengthByteMeansFileNamesInTheCurrentFolder) {
    ScratchObjectName object;
    TempFolder scratch;
    testing::CreateObject(object.name(), {});
    testing::WriteWholeFile(scratch.path() + "600000.dat", BigOrderFileBytes({{kDay0, 7, 8, 9}}));
    const int child = testing::RunInChildProcess([&] {
        // The working directory belongs to the whole process, so it is changed in a child. Exit
        // code 2 tells a failed chdir from a wrong result.
        if (chdir(scratch.path().c_str()) != 0) return 2;
        auto state = StateUsing(object);
        const Call call = RunDaily(*state, ddz, "600000", {kDay0});
        return call.status == 0 && call.result == std::vector<float>{9} ? 0 : 1;
    });
    EXPECT_EQ(child, 0);
    // An existing object with an empty folder counts as published: it is read as it stands and not
    // filled in.
    EXPECT_EQ(testing::ReadObject(object.name()), (std::array<uint8_t, 255>{}));
}

TEST(BigOrderSharedMemory, ObjectSmallerThan255BytesIsNotMapped) {
    FakePlatform fake;
    ScratchObjectName object;
    // The content is a valid folder, so the size of 10 bytes is the sole reason for the refusal.
    testing::CreateObject(object.name(), testing::FolderBytes("/tmp/"), 10);
    auto state = StateUsing(object);
    EXPECT_EQ(RunDaily(*state, ddx, "600000", {kDay0}).status, -1);
    ASSERT_EQ(fake.alerts.size(), 1u);
    EXPECT_EQ(fake.alerts[0].text, kTextCannotViewMapping);
    EXPECT_EQ(state->bigorder.DataFolderView, nullptr);
}

// A published folder with files on disk around it.
class BigOrderOnDisk : public ::testing::Test {
protected:
    // The data folder sits one level below the scratch root, which leaves room for files outside
    // it. The object is created before any library call, so the library finds this folder instead
    // of publishing its own.
    BigOrderOnDisk() {
        std::filesystem::create_directories(scratch.path() + "data");
        folder = scratch.path() + "data/";
        testing::CreateObject(object.name(), testing::FolderBytes(folder));
        state = StateUsing(object);
    }

    FakePlatform fake;
    ScratchObjectName object;
    TempFolder scratch;
    std::string folder;
    std::unique_ptr<LibraryState> state;
};

TEST_F(BigOrderOnDisk, ReadsWholeRecordsOfAFileOf16kPlus5Bytes) {
    std::string bytes = BigOrderFileBytes({{kDay0, 1, 0, 0}, {kDay0 + kDay, 2, 0, 0}});
    // Records are 16 bytes, so two of them and 5 bytes of a third make 37. 37 / 16 gives 2 whole
    // records and the tail is dropped: the third day gets 0, as a day without a record, and the
    // call still succeeds.
    bytes += BigOrderFileBytes({{kDay0 + 2 * kDay, 99, 0, 0}}).substr(0, 5);
    testing::WriteWholeFile(folder + "600000.dat", bytes);
    const Call call = RunDaily(*state, ddx, "600000", {kDay0, kDay0 + kDay, kDay0 + 2 * kDay});
    EXPECT_EQ(call.status, 0);
    EXPECT_EQ(call.result, (std::vector<float>{1, 2, 0}));
}

TEST_F(BigOrderOnDisk, NothingOutsideTheFolderAndNoFolderIsRead) {
    testing::WriteWholeFile(scratch.path() + "secret.dat", BigOrderFileBytes({{kDay0, 1, 0, 0}}));
    std::filesystem::create_directories(folder + "sub");
    testing::WriteWholeFile(folder + "sub/x.dat", BigOrderFileBytes({{kDay0, 1, 0, 0}}));
    std::filesystem::create_directories(folder + "DIR.dat");
    // Each code names something that exists on disk, and both files hold a record for the
    // requested day, so -1 comes from refusal and not from absence. DIR.dat has the right name but
    // is a directory. On failure the output keeps its initial value.
    for (const char* code : {"../secret", "sub/x", "DIR"}) {
        const Call call = RunDaily(*state, ddx, code, {kDay0});
        EXPECT_EQ(call.status, -1) << code;
        EXPECT_EQ(call.result, std::vector<float>{RecordFixture::kUntouched}) << code;
    }
}

TEST_F(BigOrderOnDisk, DdetimeGivesAFileStamped235959Local) {
    const std::string path = folder + "600000.dat";
    testing::WriteWholeFile(path, BigOrderFileBytes({{kDay0, 1, 0, 0}}));
    std::tm local{};
    local.tm_year = 2023 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 31;
    local.tm_hour = 23;
    local.tm_min = 59;
    local.tm_sec = 59;
    // -1 lets mktime work out daylight saving for that date. The year counts from 1900 and the
    // month from 0, so 11 is December.
    local.tm_isdst = -1;
    const time_t stamp = std::mktime(&local);
    // Access time comes first, then modification time; both get the same stamp.
    const timespec times[2] = {{stamp, 0}, {stamp, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

    // ddetime spreads one time stamp over six bars, from year to second, so the bar times
    // themselves serve just to provide six slots.
    const Call call = RunDaily(*state, ddetime, "600000", {0, 1, 2, 3, 4, 5});
    EXPECT_EQ(call.status, 0);
    EXPECT_EQ(call.result, (std::vector<float>{2023, 12, 31, 23, 59, 59}));
}

}  // namespace
}  // namespace tarvel
