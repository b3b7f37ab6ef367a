// A 3 GB data file on disk, sparse, with a few hundred real records: ddx,
// ddy and ddz read only the records the bars can reach, a window at a time,
// whatever the file's length. The bytes read are counted through the
// platform layer.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "bigorder/big_order_file.h"
#include "bigorder/data_folder.h"
#include "host/export_table.h"
#include "platform/plain_forms.h"
#include "platform/platform.h"
#include "support/bars.h"
#include "support/fake_platform.h"
#include "support/posix_scratch.h"

namespace tarvel {
namespace {

using testing::FileRecord;

constexpr int32_t kBias = -480;
constexpr int32_t kDay0 = 1704153600;  // 2024-01-02 00:00 on the local clock
constexpr int32_t kDay = 86400;
constexpr int64_t kFileBytes = int64_t{3} << 30;
constexpr int32_t kRealRecords = 300;

uint64_t g_bytes_read = 0;
platform::Platform g_system;

int64_t CountedReadAt(platform::FileHandle file, uint64_t offset, void* buffer, uint64_t capacity) {
    const int64_t got = g_system.read_file_at(file, offset, buffer, capacity);
    if (got > 0) g_bytes_read += static_cast<uint64_t>(got);
    return got;
}

int64_t CountedRead(const char* path, void* buffer, uint64_t capacity) {
    const int64_t got = g_system.read_file(path, buffer, capacity);
    if (got > 0) g_bytes_read += static_cast<uint64_t>(got);
    return got;
}

// The file system's own platform, with every byte read from a file counted.
class CountingPlatform {
public:
    CountingPlatform() {
        g_system = platform::ActivePlatform();
        platform::Platform counting = g_system;
        counting.read_file_at = CountedReadAt;
        counting.read_file = CountedRead;
        previous_ = platform::SetActivePlatform(counting);
        g_bytes_read = 0;
    }
    ~CountingPlatform() { platform::SetActivePlatform(previous_); }

private:
    platform::Platform previous_;
};

void PutRecordsAt(int fd, int64_t offset, const std::vector<FileRecord>& records) {
    const std::string bytes = testing::BigOrderFileBytes(records);
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)), static_cast<ssize_t>(bytes.size()));
}

// One record a day from kDay0 on, ddx = day number.
std::vector<FileRecord> DailyRecords() {
    std::vector<FileRecord> records;
    for (int32_t k = 0; k < kRealRecords; ++k) records.push_back({kDay0 + k * kDay, float(k), 0.5f, 2.0f});
    return records;
}

std::vector<HostBar> BarsAtLocal(const std::vector<int32_t>& local_times) {
    std::vector<HostBar> bars(local_times.size());
    for (size_t k = 0; k < bars.size(); ++k) {
        std::memset(&bars[k], 0, sizeof bars[k]);
        bars[k].Time = local_times[k] + kBias * 60;
    }
    return bars;
}

class BigOrderLargeFile : public ::testing::Test {
protected:
    void SetUp() override {
        if (kPlainForms) GTEST_SKIP() << "the whole-file reader reads every byte by definition";
        state->host.LocalTimeZone.Bias = kBias;
        ASSERT_TRUE(UseOwnDataFolder(state->bigorder, folder.path()));
        fd = open((folder.path() + "SPARSE.dat").c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, kFileBytes), 0);
    }
    void TearDown() override {
        if (fd >= 0) close(fd);
    }

    int32_t Call(ExportFunction function, const std::vector<HostBar>& bars, uint8_t period,
                 std::vector<float>* result) {
        testing::RecordFixture fixture(bars, period);
        fixture.record.StockCode = "SPARSE";
        const int32_t status = fixture.Call(function, *state);
        *result = fixture.result;
        return status;
    }

    testing::TempFolder folder;
    std::unique_ptr<LibraryState> state = testing::FreshState();
    int fd = -1;
};

// As a collector that lays records from the end of a preallocated file:
// zeros (time 0, the oldest) first, the real records last.
TEST_F(BigOrderLargeFile, RecordsAtTheEndAreReadWithoutTheHoleBeforeThem) {
    PutRecordsAt(fd, kFileBytes - kRealRecords * 16, DailyRecords());
    const std::vector<HostBar> daily = BarsAtLocal({kDay0 - kDay, kDay0 + 100 * kDay, kDay0 + 100 * kDay + 7,
                                                    kDay0 + 299 * kDay, kDay0 + 400 * kDay});
    std::vector<float> result;
    CountingPlatform counting;
    EXPECT_EQ(Call(ddx, daily, TARVEL_PERIOD_DAILY, &result), 0);
    EXPECT_EQ(result, (std::vector<float>{0, 100, 0, 299, 0}));
    EXPECT_EQ(Call(ddz, BarsAtLocal({kDay0 + 50 * kDay, kDay0 + 299 * kDay}), TARVEL_PERIOD_WEEKLY, &result), 0);
    EXPECT_EQ(result, (std::vector<float>{14, 14})) << "seven records of 2.0 in each week";
    // The real records and the first zero record below them, a window at a
    // time: the reads end where the walks do, not at the file's start.
    EXPECT_LE(g_bytes_read, 4u * kRecordWindowCapacity * 16u);
}

// As a collector that preallocates and fills from the start: the real
// records first, then the hole. The newest "records" are zeros, stamped
// before every bar, so every walk ends at once.
TEST_F(BigOrderLargeFile, RecordsAtTheStartBeforeAHoleGiveZerosAfterAFewReads) {
    PutRecordsAt(fd, 0, DailyRecords());
    std::vector<float> result;
    CountingPlatform counting;
    EXPECT_EQ(Call(ddx, BarsAtLocal({kDay0, kDay0 + 5 * kDay}), TARVEL_PERIOD_DAILY, &result), 0);
    EXPECT_EQ(result, (std::vector<float>{0, 0}));
    EXPECT_EQ(Call(ddy, BarsAtLocal({kDay0, kDay0 + 5 * kDay}), TARVEL_PERIOD_WEEKLY, &result), 0);
    EXPECT_EQ(result, (std::vector<float>{0, 0}));
    EXPECT_LE(g_bytes_read, 4u * kRecordWindowCapacity * 16u);
}

}  // namespace
}  // namespace tarvel
