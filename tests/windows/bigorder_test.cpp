// ddx, ddy, ddz and ddetime through tarvel.dll: the DLL publishes this
// program's folder + "data\ddedata\" in the shared object and reads the
// data file it finds there.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "windows/dll_host.h"

namespace wintest {
namespace {

constexpr int32_t kDay0 = 1704153600;  // 2024-01-02 00:00 on the local clock
constexpr int32_t kDay = 86400;

// The result keeps its trailing backslash, so callers append names directly: C:\t\a.exe gives
// C:\t\. With no backslash in the path, npos + 1 wraps to 0 and the result is empty.
std::string ProgramFolder() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string text(path);
    return text.substr(0, text.find_last_of('\\') + 1);
}

// Minutes to add to local time to get UTC, negative east of Greenwich: UTC+8 gives -480. Bias
// alone leaves out any daylight saving shift.
int32_t LoadTimeBias() {
    TIME_ZONE_INFORMATION zone{};
    GetTimeZoneInformation(&zone);
    return zone.Bias;
}

// Four 4-byte fields without padding, 16 bytes in all. Resize writes an array of these straight to
// disk, so a new field would change the file layout.
struct FileRecord {
    int32_t time;
    float ddx, ddy, ddz;
};

// A data file beside this program, as the collector would leave it.
class DllBigOrder : public ::testing::Test {
protected:
    void SetUp() override {
        folder = ProgramFolder() + "data\\ddedata\\";
        CreateDirectoryA((ProgramFolder() + "data").c_str(), nullptr);
        CreateDirectoryA(folder.c_str(), nullptr);
        // The process id keeps test programs running at the same time from overwriting each
        // other's data file.
        code = "WT" + std::to_string(GetCurrentProcessId());
        path = folder + code + ".dat";
        const FileRecord records[] = {{kDay0, 1.5f, 10, 100}, {kDay0 + kDay, 2.5f, 20, 200},
                                      {kDay0 + 2 * kDay, 3.5f, 30, 300}};
        // 3 * 16 + 5 = 53 bytes. The five trailing bytes are too short for a record, and the
        // expected values leave no room for them to count.
        std::string bytes(sizeof records + 5, '\x7F');  // and a partial record
        for (size_t k = 0; k < 3; ++k) {
            std::memcpy(&bytes[k * 16], &records[k].time, 4);
            std::memcpy(&bytes[k * 16 + 4], &records[k].ddx, 4);
            std::memcpy(&bytes[k * 16 + 8], &records[k].ddy, 4);
            std::memcpy(&bytes[k * 16 + 12], &records[k].ddz, 4);
        }
        // Share mode 0 locks the file while this handle is open, so it has to be closed before the
        // DLL can read it.
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
        ASSERT_EQ(written, bytes.size());
    }

    void TearDown() override {
        DeleteFileA(path.c_str());
        // RemoveDirectoryA only removes an empty directory, so the file goes first, then the inner
        // folder, then the outer one. Folders that still hold other files stay.
        RemoveDirectoryA(folder.c_str());
        RemoveDirectoryA((ProgramFolder() + "data").c_str());
    }

    // Bars at these local times, as the host's UTC times.
    static std::vector<Bar> BarsAt(const std::vector<int32_t>& local_times) {
        std::vector<Bar> bars;
        // At UTC+8 the bias of -480 minutes moves each bar back by 28800 seconds. Prices and
        // volume are filler.
        for (int32_t t : local_times) bars.push_back({t + LoadTimeBias() * 60, 1, 1, 1, 1, 1});
        return bars;
    }

    std::string folder, code, path;
};

TEST_F(DllBigOrder, DailyBarsGetTheRecordOfTheirLocalTime) {
    // The third bar is one second past the second record and expects 0, so a daily bar must match
    // a record's time exactly. The first bar precedes the records and also gets 0, not the
    // sentinel.
    RawRecord record(BarsAt({kDay0 - kDay, kDay0, kDay0 + kDay + 1, kDay0 + 2 * kDay}), 8);
    record.SetStockCode(code.c_str());
    EXPECT_EQ(record.Call("ddx"), 0);
    EXPECT_EQ(record.result(), (std::vector<float>{0, 1.5f, 0, 3.5f}));
    record.ResetResult();
    EXPECT_EQ(record.Call("ddz"), 0);
    EXPECT_EQ(record.result(), (std::vector<float>{0, 100, 0, 300}));
}

TEST_F(DllBigOrder, WeeklyBarsSumTheirSevenDays) {
    // Each weekly bar sums its own day and the six before it. Day 2 takes all three records, 10 +
    // 20 + 30 = 60; day 7 reaches back to day 1, 20 + 30 = 50; day 30 finds none.
    RawRecord record(BarsAt({kDay0 + 2 * kDay, kDay0 + 7 * kDay, kDay0 + 30 * kDay}), 9);
    record.SetStockCode(code.c_str());
    EXPECT_EQ(record.Call("ddy"), 0);
    EXPECT_EQ(record.result(), (std::vector<float>{60, 50, 0}));
}

TEST_F(DllBigOrder, MissingFilesAndOtherPeriodsWriteNothing) {
    RawRecord record(BarsAt({kDay0}), 8);
    record.SetStockCode(code.c_str());
    record.SetStockCode("NO_SUCH_CODE");
    EXPECT_EQ(record.Call("ddx"), -1);
    EXPECT_EQ(record.result(), std::vector<float>{-777.0f});
    record.SetStockCode(("..\\ddedata\\" + code).c_str());  // the same file, reached through ".."
    EXPECT_EQ(record.Call("ddy"), -1);
    EXPECT_EQ(record.result(), std::vector<float>{-777.0f});
    record.SetStockCode(code.c_str());
    // Here the file can be found, and an unsupported period still returns 0, unlike the -1 above.
    // Only the untouched sentinel shows that nothing was computed.
    record.SetPeriod(4);
    EXPECT_EQ(record.Call("ddz"), 0);
    EXPECT_EQ(record.result(), std::vector<float>{-777.0f});
}

TEST_F(DllBigOrder, PublishesThisProgramsFolderInTheSharedObject) {
    RawRecord record(BarsAt({kDay0}), 8);
    record.SetStockCode(code.c_str());
    ASSERT_EQ(record.Call("ddx"), 0);
    // A named mapping disappears with its last handle or view, so opening it here also shows that
    // it outlives the ddx call.
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, "brindle_memory_ddedata_path");
    ASSERT_NE(mapping, nullptr);
    const auto* bytes = static_cast<const unsigned char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(bytes, nullptr);
    // The object starts with a one-byte length, followed by the text. The path is cut at 254
    // characters: a folder of 300 would give a length byte of 254 and its first 254 characters.
    const std::string expected = folder.size() > 254 ? folder.substr(0, 254) : folder;
    EXPECT_EQ(bytes[0], expected.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 1), bytes[0]), expected);
    UnmapViewOfFile(bytes);
    CloseHandle(mapping);
}

TEST_F(DllBigOrder, DdetimeGivesTheFilesLocalWriteTime) {
    // Stamp the file, then expect the system's own local conversion of it.
    SYSTEMTIME utc{};
    utc.wYear = 2023;
    utc.wMonth = 12;
    utc.wDay = 31;
    utc.wHour = 15;
    utc.wMinute = 59;
    utc.wSecond = 59;
    FILETIME stamp{}, local{};
    SystemTimeToFileTime(&utc, &stamp);
    // FILE_WRITE_ATTRIBUTES is enough for SetFileTime, and OPEN_EXISTING keeps the records in
    // place.
    HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    SetFileTime(file, nullptr, nullptr, &stamp);
    CloseHandle(file);
    // This conversion uses the zone's current daylight saving state, not the one in force on the
    // stamped date, so the expected hour can differ by season.
    FileTimeToLocalFileTime(&stamp, &local);
    SYSTEMTIME fields{};
    FileTimeToSystemTime(&local, &fields);

    // The six date and time fields go into the first six results, one per bar. The seventh bar
    // must keep its sentinel.
    RawRecord record(BarsAt({0, 1, 2, 3, 4, 5, 6}), 8);
    record.SetStockCode(code.c_str());
    EXPECT_EQ(record.Call("ddetime"), 0);
    EXPECT_EQ(record.result(),
              (std::vector<float>{float(fields.wYear), float(fields.wMonth), float(fields.wDay),
                                  float(fields.wHour), float(fields.wMinute), float(fields.wSecond), -777.0f}));

    // Five bars cannot hold six fields, so the call fails without writing a partial date.
    RawRecord five(BarsAt({0, 1, 2, 3, 4}), 8);
    five.SetStockCode(code.c_str());
    EXPECT_EQ(five.Call("ddetime"), -1);
    EXPECT_EQ(five.result(), std::vector<float>(5, -777.0f));
}

// A long preallocated file with its real records at the end, as a sparse
// file: the DLL reads the records the bars need, a window at a time. Files
// beyond what the 32-bit whole-file read could ever buffer (2 GiB - 1
// bytes) still count as missing, as they always have.
class DllBigOrderLargeFile : public DllBigOrder {
protected:
    // Replaces the small file from SetUp. The size should be a multiple of 16, or the two final
    // records would not start on a record boundary. A failed ASSERT leaves only this helper, not
    // the calling test.
    void Resize(int64_t size) {
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        LARGE_INTEGER end{};
        end.QuadPart = size;
        ASSERT_TRUE(SetFilePointerEx(file, end, nullptr, FILE_BEGIN));
        ASSERT_TRUE(SetEndOfFile(file));
        end.QuadPart = size - 32;  // two records at the very end
        ASSERT_TRUE(SetFilePointerEx(file, end, nullptr, FILE_BEGIN));
        const FileRecord records[] = {{kDay0, 1.5f, 10, 100}, {kDay0 + kDay, 2.5f, 20, 200}};
        DWORD written = 0;
        WriteFile(file, records, sizeof records, &written, nullptr);
        CloseHandle(file);
        ASSERT_EQ(written, sizeof records);
    }
};

TEST_F(DllBigOrderLargeFile, AFileOfOneAndAHalfGibIsServed) {
    Resize(int64_t{3} << 29);
    RawRecord record(BarsAt({kDay0 - kDay, kDay0, kDay0 + kDay}), 8);
    record.SetStockCode(code.c_str());
    EXPECT_EQ(record.Call("ddx"), 0);
    EXPECT_EQ(record.result(), (std::vector<float>{0, 1.5f, 2.5f}));
    // The week ending on day 1 covers both records at the end of the file: 100 + 200 = 300.
    RawRecord weekly(BarsAt({kDay0 + kDay}), 9);
    weekly.SetStockCode(code.c_str());
    EXPECT_EQ(weekly.Call("ddz"), 0);
    EXPECT_EQ(weekly.result(), (std::vector<float>{300}));
}

TEST_F(DllBigOrderLargeFile, AFileBeyondTwoGibCountsAsMissing) {
    // The 64-bit operand is needed because 1 << 31 does not fit a 32-bit int. The size is
    // 2147483680 bytes, and a record for the requested day is present, so the -1 comes from the
    // size alone.
    Resize((int64_t{1} << 31) + 32);
    RawRecord record(BarsAt({kDay0}), 8);
    record.SetStockCode(code.c_str());
    EXPECT_EQ(record.Call("ddx"), -1);
    EXPECT_EQ(record.result(), std::vector<float>{-777.0f});
}

}  // namespace
}  // namespace wintest
