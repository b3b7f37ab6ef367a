// ddx, ddy, ddz and ddetime over in-memory files and shared objects.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bigorder/big_order_file.h"
#include "bigorder/data_folder.h"
#include "platform/alert_texts.h"
#include "support/bars.h"
#include "support/fake_platform.h"

namespace tarvel {
namespace {

using testing::BigOrderFileBytes;
using testing::FakePlatform;
using testing::FakeStorage;
using testing::FileRecord;
using testing::RecordFixture;

// A freshly built fixture holds this value in its result elements, so an element that still equals
// it after a call was not written.
constexpr float kUntouched = RecordFixture::kUntouched;
// Counted in minutes, with UTC equal to local time plus the bias, so eight hours ahead of UTC is
// negative.
constexpr int32_t kBias = -480;         // UTC+8
// The file records carry local seconds like this one directly, while bar times are in UTC and have
// to be converted before the two can be compared.
constexpr int32_t kDay0 = 1704153600;   // 2024-01-02 00:00 on the local clock
constexpr int32_t kDay = 86400;
constexpr int32_t kWeek = 604800;

// The trailing slash is part of the value, because folder and file name are joined without adding
// a separator.
const std::string kDefaultFolder = "/opt/host/bin/data/ddedata/";

// Bars whose times, converted with the bias, fall on these local seconds.
std::vector<HostBar> BarsAtLocal(const std::vector<int32_t>& local_times) {
    // One bar per time, in the order given; the tests list times from oldest to newest.
    std::vector<HostBar> bars(local_times.size());
    for (size_t k = 0; k < bars.size(); ++k) {
        // Zeroes the fields that are not set below, so no test depends on leftover memory.
        std::memset(&bars[k], 0, sizeof bars[k]);
        // Local to UTC: for kDay0 this is 1704153600 - 480 * 60 = 1704124800, which the library
        // turns back into kDay0 by taking the bias off again.
        bars[k].Time = local_times[k] + kBias * 60;
        // The prices are flat filler; no expected value in these tests depends on them.
        bars[k].High = bars[k].Low = bars[k].Open = bars[k].Close = 10.0f;
    }
    return bars;
}

std::vector<float> Untouched(size_t n) { return std::vector<float>(n, kUntouched); }

// A host with a fresh library state whose platform holds files and shared
// objects in memory. Nobody has published a folder yet.
class BigOrderTest : public ::testing::Test {
protected:
    // The bias is set on the state itself, so the zone of the machine running the tests does not
    // matter.
    BigOrderTest() : state(testing::FreshState()) { state->host.LocalTimeZone.Bias = kBias; }

    // The key is folder, code and ".dat" joined as they stand, so a folder must end in a slash, or
    // be empty for a bare file name. Putting the same key again replaces only the bytes and keeps
    // the other settings of that file, such as whether it is readable.
    void PutFile(const std::string& code, const std::vector<FileRecord>& records,
                 const std::string& folder = kDefaultFolder) {
        storage.files[folder + code + ".dat"].bytes = BigOrderFileBytes(records);
    }

    // An object published by someone else (the collector): the length byte,
    // the folder, and the unused bytes filled with a marker.
    std::array<uint8_t, 255>& PublishFolder(const std::string& folder, uint8_t length_byte) {
        // Creates the object if it does not exist yet. The reference leads to the stored bytes, so
        // a caller that keeps it as a reference can change the object later, while a plain auto
        // takes a snapshot to compare with.
        auto& bytes = storage.objects[kDataFolderMappingName];
        bytes.fill(0xEE);
        // Passed separately from the folder so that a test can publish a length that disagrees
        // with the text.
        bytes[0] = length_byte;
        // No terminator is written. The folder may have at most 254 characters, the room left
        // after the length byte.
        std::memcpy(bytes.data() + 1, folder.data(), folder.size());
        return bytes;
    }

    // Makes one export call on a new record but on the test's shared library state, so a kept
    // folder view, the file buffer and the alert throttle carry over from one Run to the next.
    int32_t Run(ExportFunction function, const std::vector<int32_t>& local_times, uint8_t period,
                std::vector<float>* result, const char* code = "600000") {
        // A new fixture for each call means the result starts out untouched, whatever the caller's
        // vector held before.
        RecordFixture fixture(BarsAtLocal(local_times), period);
        fixture.record.StockCode = code;
        const int32_t status = fixture.Call(function, *state);
        *result = fixture.result;
        return status;
    }

    // Members are built in this order and destroyed in reverse, so both fakes exist before the
    // library state is created and outlive it.
    FakePlatform fake;
    FakeStorage storage;
    std::unique_ptr<LibraryState> state;
};

// --- daily bars ---------------------------------------------------------

struct DailyCase {
    // Becomes part of the test name, so it must be unique and hold only letters, digits or
    // underscores.
    const char* name;
    // Oldest first, as in the file. Each holds a time followed by the ddx, ddy and ddz figures.
    std::vector<FileRecord> records;
    std::vector<int32_t> bars;
    // One value per bar, at the same index; zero stands for a bar without a record.
    std::vector<float> expected;
};

class DailyMerge : public BigOrderTest, public ::testing::WithParamInterface<DailyCase> {};

TEST_P(DailyMerge, LaysRecordsOntoBarsOfTheSameLocalTime) {
    const DailyCase& c = GetParam();
    PutFile("600000", c.records);
    std::vector<float> result;
    // A bar without a match is still a success: the status stays 0 and the bar gets zero.
    EXPECT_EQ(Run(ddx, c.bars, TARVEL_PERIOD_DAILY, &result), 0);
    EXPECT_EQ(result, c.expected);
}

const int32_t d0 = kDay0, d1 = kDay0 + kDay, d2 = kDay0 + 2 * kDay, d3 = kDay0 + 3 * kDay,
              d4 = kDay0 + 4 * kDay;

// The expected values follow from walking bars and records from the newest end. With records 1 at
// d0 and 20 and 21 at d1, the bar at d1 meets 21 first and takes it; the bar at d0 then passes
// over 20, which is newer than itself, and takes 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, DailyMerge,
    ::testing::Values(
        DailyCase{"ExactMatchAndOneSecondOff",
                  {{d0, 1, 0, 0}, {d1, 2, 0, 0}, {d2, 3, 0, 0}},
                  {d0, d1 + 1, d2},
                  {1, 0, 3}},
        DailyCase{"RecordsNewerThanTheNewestBarAreSkipped",
                  {{d0, 1, 0, 0}, {d1, 2, 0, 0}, {d2, 3, 0, 0}, {d3, 4, 0, 0}, {d4, 5, 0, 0}},
                  {d0, d1},
                  {1, 2}},
        DailyCase{"BarsOlderThanTheFirstRecordGetZero",
                  {{d2, 3, 0, 0}, {d3, 4, 0, 0}},
                  {d0, d1, d2, d3},
                  {0, 0, 3, 4}},
        DailyCase{"TwoRecordsOfOneTimeGiveTheLaterOne",
                  {{d0, 1, 0, 0}, {d1, 20, 0, 0}, {d1, 21, 0, 0}},
                  {d0, d1},
                  {1, 21}},
        // The bar at d1 + 1 matches nothing; the record of d1 it was compared
        // with is not used up and goes to the older bar at d1.
        DailyCase{"AnUnmatchedBarLeavesTheRecordToTheNextOlderBar",
                  {{d0, 1, 0, 0}, {d1, 2, 0, 0}},
                  {d1, d1 + 1},
                  {2, 0}},
        DailyCase{"FileWithNoWholeRecordGivesZeros", {}, {d0, d1}, {0, 0}}),
    [](const ::testing::TestParamInfo<DailyCase>& info) { return std::string(info.param.name); });

TEST_F(BigOrderTest, DailyBarTimesConvertWithTheBiasCapturedAtLoad) {
    PutFile("600000", {{d0, 1, 0, 0}});
    fake.bias_minutes = 0;  // the machine's zone changes later: not seen
    std::vector<float> result;
    EXPECT_EQ(Run(ddx, {d0}, TARVEL_PERIOD_DAILY, &result), 0);
    EXPECT_EQ(result, std::vector<float>{1});

    // The bar still holds kDay0 - 28800, which now reads as 16:00 on the day before, so it no
    // longer equals the record's time.
    state->host.LocalTimeZone.Bias = 0;  // loaded in UTC: the same bar is 8 hours off
    EXPECT_EQ(Run(ddx, {d0}, TARVEL_PERIOD_DAILY, &result), 0);
    EXPECT_EQ(result, std::vector<float>{0});
}

// --- weekly bars --------------------------------------------------------

TEST_F(BigOrderTest, WeeklySumCoversTheSevenDaysEndingAtTheBar) {
    const int32_t bar = kDay0 + 2 * kWeek;
    // Apart from the 100, the figures are distinct powers of two, so a wrong sum tells which
    // record was wrongly added or dropped. Here 2 + 4 + 8 = 14; letting in the record exactly a
    // week old would give 15.
    PutFile("600000", {{bar - 2 * kWeek, 100, 0, 0},
                       {bar - kWeek, 1, 0, 0},      // exactly a week before: excluded
                       {bar - kWeek + 1, 2, 0, 0},  // one second inside
                       {bar - kDay, 4, 0, 0},
                       {bar, 8, 0, 0},              // the bar's own time: included
                       {bar + 1, 16, 0, 0}});       // after the bar: skipped
    std::vector<float> result;
    EXPECT_EQ(Run(ddx, {bar}, TARVEL_PERIOD_WEEKLY, &result), 0);
    EXPECT_EQ(result, std::vector<float>{14});
}

TEST_F(BigOrderTest, WeeklyBarsBeforeTheFirstRecordOrWithNoRecordInTheirWeekGetZero) {
    PutFile("600000", {{kDay0, 1, 0, 0}, {kDay0 + kDay, 2, 0, 0}});
    std::vector<float> result;
    // The first bar lies one second before any record. The second adds both records, 1 + 2 = 3.
    // The week of the third starts after kDay0 + 2 * kWeek, long after the last record, so nothing
    // is carried forward into it.
    EXPECT_EQ(Run(ddx, {kDay0 - 1, kDay0 + kDay, kDay0 + 3 * kWeek}, TARVEL_PERIOD_WEEKLY, &result), 0);
    EXPECT_EQ(result, (std::vector<float>{0, 3, 0}));
}

TEST_F(BigOrderTest, WeeklySumRoundsEachPartialSumToAFloat) {
    // Added from the newest record: 2^24 + 1 rounds back to 2^24 each time;
    // an unrounded sum would give 2^24 + 2.
    PutFile("600000", {{kDay0, 1, 0, 0}, {kDay0 + 1, 1, 0, 0}, {kDay0 + 2, 16777216.0f, 0, 0}});
    std::vector<float> result;
    // This fixes the order of addition too: starting from the oldest record, 1 + 1 = 2 and 2 +
    // 2^24 = 16777218, which a float can hold, so the result would differ.
    EXPECT_EQ(Run(ddx, {kDay0 + 3}, TARVEL_PERIOD_WEEKLY, &result), 0);
    EXPECT_EQ(result, std::vector<float>{16777216.0f});
}

// --- the file -----------------------------------------------------------

TEST_F(BigOrderTest, EachExportReadsItsOwnFigure) {
    // Three different figures, each exact in binary, so a mix-up between exports shows and plain
    // equality is enough.
    PutFile("600000", {{kDay0, 1.25f, -2.5f, 3.75f}});
    const struct {
        ExportFunction function;
        float expected;
    } cases[] = {{ddx, 1.25f}, {ddy, -2.5f}, {ddz, 3.75f}};
    for (const auto& c : cases) {
        std::vector<float> daily, weekly;
        EXPECT_EQ(Run(c.function, {kDay0}, TARVEL_PERIOD_DAILY, &daily), 0);
        // With a single record in the week, the weekly sum is that record's figure, so one
        // expected value serves both periods.
        EXPECT_EQ(Run(c.function, {kDay0}, TARVEL_PERIOD_WEEKLY, &weekly), 0);
        EXPECT_EQ(daily, std::vector<float>{c.expected});
        EXPECT_EQ(weekly, std::vector<float>{c.expected});
    }
}

TEST_F(BigOrderTest, PartialRecordAtTheEndIsIgnored) {
    // Five bytes after the last whole record, starting like a record of the
    // newest bar's time.
    std::string bytes = BigOrderFileBytes({{d0, 1, 0, 0}, {d1, 2, 0, 0}});
    // Built as a whole record and then cut, so the tail starts with a real time, d2. If it were
    // taken for a record, the bar at d2 would find a match.
    const std::string tail = BigOrderFileBytes({{d2, 99, 0, 0}});
    bytes += tail.substr(0, 5);
    // Two whole records of 16 bytes and five more make 37; the division by 16 must round down to
    // two.
    ASSERT_EQ(bytes.size(), 16u * 2 + 5);
    storage.files[kDefaultFolder + "600000.dat"].bytes = bytes;
    std::vector<float> daily, weekly;
    EXPECT_EQ(Run(ddx, {d0, d1, d2}, TARVEL_PERIOD_DAILY, &daily), 0);
    EXPECT_EQ(daily, (std::vector<float>{1, 2, 0}));
    EXPECT_EQ(Run(ddx, {d0, d1, d2}, TARVEL_PERIOD_WEEKLY, &weekly), 0);
    // The weekly sums grow as 1, then 1 + 2, and stay at 3 for the bar at d2, since the cut record
    // adds nothing there either.
    EXPECT_EQ(weekly, (std::vector<float>{1, 3, 3}));
}

TEST_F(BigOrderTest, MissingFileReturnsRefusalAndWritesNothing) {
    std::vector<float> result;
    EXPECT_EQ(Run(ddx, {d0, d1}, TARVEL_PERIOD_DAILY, &result), -1);
    EXPECT_EQ(result, Untouched(2));
    // A missing file is reported by the status alone; alerts are kept for trouble with the shared
    // object that holds the folder.
    EXPECT_TRUE(fake.alerts.empty());
}

TEST_F(BigOrderTest, FileThatCannotBeReadCountsAsMissing) {
    PutFile("600000", {{d0, 1, 0, 0}});
    // The file is still listed with its bytes, but cannot be read, and the caller gets the same
    // refusal as for a file that is not there.
    storage.files[kDefaultFolder + "600000.dat"].readable = false;
    std::vector<float> result;
    EXPECT_EQ(Run(ddy, {d0}, TARVEL_PERIOD_DAILY, &result), -1);
    EXPECT_EQ(result, Untouched(1));
}

TEST_F(BigOrderTest, OtherPeriodCodesWriteNothing) {
    PutFile("600000", {{d0, 1, 0, 0}});
    // Codes other than daily and weekly, including both ends of the byte's range.
    for (uint8_t period : {0, 3, 7, 10, 255}) {
        std::vector<float> result;
        // The status is 0 even though nothing was written, so a caller cannot take 0 to mean that
        // the result was filled. The cast makes the message show a number instead of a character.
        EXPECT_EQ(Run(ddz, {d0}, period, &result), 0) << int(period);
        EXPECT_EQ(result, Untouched(1)) << int(period);
    }
}

TEST_F(BigOrderTest, ASmallerFileReplacesTheWholeBuffer) {
    PutFile("BIG", {{d0, 1, 0, 0}, {d1, 2, 0, 0}, {d2, 3, 0, 0}, {d3, 4, 0, 0}});
    PutFile("SMALL", {{d0, 7, 0, 0}});
    std::vector<float> result;
    EXPECT_EQ(Run(ddx, {d0, d1, d2, d3}, TARVEL_PERIOD_DAILY, &result, "BIG"), 0);
    // Taken after the bigger file was read, when the buffer already has room for 64 bytes; the 16
    // bytes of the smaller file then need no new allocation.
    const uint8_t* buffer = state->bigorder.BigOrderBuffer.data();
    EXPECT_EQ(Run(ddx, {d0, d1, d2, d3}, TARVEL_PERIOD_DAILY, &result, "SMALL"), 0);
    // Records left over from the bigger file would show here as 2, 3 and 4.
    EXPECT_EQ(result, (std::vector<float>{7, 0, 0, 0})) << "no record of the bigger file left over";
    EXPECT_EQ(state->bigorder.BigOrderBuffer.data(), buffer) << "the buffer is reused";
}

TEST_F(BigOrderTest, OnlyTheFirst255CharactersOfTheCodeNameTheFile) {
    const std::string code(300, 'A');
    // Only the shortened name exists, so looking for the full 300 characters would find no file
    // and return -1.
    PutFile(code.substr(0, 255), {{d0, 5, 0, 0}});
    std::vector<float> result;
    EXPECT_EQ(Run(ddx, {d0}, TARVEL_PERIOD_DAILY, &result, code.c_str()), 0);
    EXPECT_EQ(result, std::vector<float>{5});
}

// --- bad input ----------------------------------------------------------

TEST_F(BigOrderTest, CodesThatWouldLeaveTheFolderOpenNoFile) {
    // Files at every place these codes could reach, so that a read would show.
    for (const char* code : {"../600000", "..\\600000", "sub/600000", "sub\\600000", "C:600000", "a..b",
                             "..", "CON", "nul", "Com1", "LPT9.x", "AUX "}) {
        // A missing file returns -1 as well, so the status cannot prove a refusal. The list of
        // paths can, once it has been emptied for this code: a refused code must not reach storage
        // at all.
        storage.paths_used.clear();
        std::vector<float> result;
        EXPECT_EQ(Run(ddx, {d0}, TARVEL_PERIOD_DAILY, &result, code), -1) << code;
        EXPECT_EQ(result, Untouched(1)) << code;
        // The message is built only when the check fails, so the first element exists whenever it
        // is read.
        EXPECT_TRUE(storage.paths_used.empty()) << code << " looked at " << storage.paths_used[0];
    }
    // Look-alikes that stay inside: dots, a device name's prefix.
    for (const char* code : {"SH600000", "600000.SH", "CONSOLE", "COM", ".hidden"}) {
        // Each look-alike gets its own file, so status 0 and the value 3 prove that the name was
        // used as given.
        PutFile(code, {{d0, 3, 0, 0}});
        std::vector<float> result;
        EXPECT_EQ(Run(ddx, {d0}, TARVEL_PERIOD_DAILY, &result, code), 0) << code;
        EXPECT_EQ(result, std::vector<float>{3}) << code;
    }
}

TEST_F(BigOrderTest, BrokenRecordsAreRefusedUntouched) {
    PutFile("600000", {{d0, 1, 0, 0}});
    // A null record is refused before any field is read.
    EXPECT_EQ(CallExport(ddx, *state, nullptr), -1);
    EXPECT_EQ(CallExport(ddetime, *state, nullptr), -1);

    RecordFixture fixture(BarsAtLocal({d0, d1}), TARVEL_PERIOD_DAILY);
    fixture.record.StockCode = nullptr;
    EXPECT_EQ(fixture.Call(ddx, *state), -1);
    EXPECT_EQ(fixture.result, Untouched(2));

    fixture.Refresh();
    // A negative count must be refused before it is used as a size or an index.
    fixture.record.BarCount = -1;
    EXPECT_EQ(fixture.Call(ddx, *state), -1);
    // Repeated for weekly bars, and for ddetime below, so that the check is not tied to the daily
    // path.
    fixture.record.PeriodCode = TARVEL_PERIOD_WEEKLY;
    EXPECT_EQ(fixture.Call(ddy, *state), -1);
    EXPECT_EQ(fixture.Call(ddetime, *state), -1);
    EXPECT_EQ(fixture.result, Untouched(2));

    fixture.Refresh();
    fixture.record.Bars = nullptr;
    EXPECT_EQ(fixture.Call(ddz, *state), -1);
    EXPECT_EQ(fixture.result, Untouched(2));

    fixture.Refresh();
    // Zero bars is a valid request with nothing to do, so it returns 0, unlike the negative count
    // above.
    fixture.record.BarCount = 0;
    EXPECT_EQ(fixture.Call(ddx, *state), 0) << "nothing to write";
    EXPECT_EQ(fixture.result, Untouched(2));
}

// --- the data folder ----------------------------------------------------

TEST_F(BigOrderTest, FirstCallPublishesTheExecutablesFolder) {
    PutFile("600000", {{d0, 1, 0, 0}});
    std::vector<float> result;
    EXPECT_EQ(Run(ddx, {d0}, TARVEL_PERIOD_DAILY, &result), 0);
    EXPECT_EQ(result, std::vector<float>{1});
    // Checked first because the lookup below would create a missing entry and hide the failure.
    ASSERT_EQ(storage.objects.count(kDataFolderMappingName), 1u);
    const auto& bytes = storage.objects[kDataFolderMappingName];
    ASSERT_EQ(bytes[0], kDefaultFolder.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 1), bytes[0]), kDefaultFolder);
    // The bytes after the folder are cleared to the end of the object, so other readers see no
    // stray data.
    for (size_t k = 1 + kDefaultFolder.size(); k < bytes.size(); ++k) ASSERT_EQ(bytes[k], 0) << k;
    EXPECT_TRUE(fake.alerts.empty());
}

TEST_F(BigOrderTest, ExistingObjectIsUsedUnchangedAndNeverWritten) {
    const auto before = PublishFolder("/srv/collector/", 15);
    PutFile("600000", {{d0, 4, 0, 0}}, "/srv/collector/");
    PutFile("600000", {{d0, 9, 0, 0}});  // in the default folder: must not be read
    std::vector<float> result;
    for (int call = 0; call < 3; ++call) {
        EXPECT_EQ(Run(ddx, {d0}, TARVEL_PERIOD_DAILY, &result), 0);
        EXPECT_EQ(result, std::vector<float>{4});
    }
    // The comparison covers the marker bytes behind the folder, so even writing the same folder
    // again with a zeroed tail would show.
    EXPECT_EQ(storage.objects[kDataFolderMappingName], before);
    EXPECT_EQ(storage.opens, 1) << "opened once, then the view is kept";
    EXPECT_EQ(storage.creates, 0);
}

TEST_F(BigOrderTest, ObjectCreatedByAnotherProcessInTheMeantimeIsNotWritten) {
    // Opening fails, then the creation finds the object another process made.
    const auto before = PublishFolder("/srv/collector/", 15);
    // The object exists but cannot be opened, which is how the race looks from this process.
    storage.open_fails = true;
    PutFile("600000", {{d0, 4, 0, 0}}, "/srv/collector/");
    std::vector<float> result;
    EXPECT_EQ(Run(ddx, {d0}, TARVEL_PERIOD_DAILY, &result), 0);
    EXPECT_EQ(result, std::vector<float>{4});
    EXPECT_EQ(storage.objects[kDataFolderMappingName], before);
}

TEST_F(BigOrderTest, FolderIsReadAgainAtEveryCall) {
    // Must be a reference: the change further down has to reach the stored object and not a copy.
    auto& bytes = PublishFolder("/srv/one/", 9);
    PutFile("600000", {{d0, 1, 0, 0}}, "/srv/one/");
    PutFile("600000", {{d0, 2, 0, 0}}, "/srv/two/");
    std::vector<float> result;
    EXPECT_EQ(Run(ddx, {d0}, TARVEL_PERIOD_DAILY, &result), 0);
    EXPECT_EQ(result, std::vector<float>{1});
    // Both folders have nine characters, so the length byte remains right. The view is kept
    // between calls, but the text behind it has to be read afresh.
    std::memcpy(bytes.data() + 1, "/srv/two/", 9);  // another process moves the folder
    EXPECT_EQ(Run(ddx, {d0}, TARVEL_PERIOD_DAILY, &result), 0);
    EXPECT_EQ(result, std::vector<float>{2});
}

TEST_F(BigOrderTest, ZeroLengthByteMeansBareFileNames) {
    PublishFolder("/srv/ignored/", 0);
    PutFile("600000", {{d0, 6, 0, 0}}, "");
    std::vector<float> result;
    EXPECT_EQ(Run(ddx, {d0}, TARVEL_PERIOD_DAILY, &result), 0);
    EXPECT_EQ(result, std::vector<float>{6});
    // The folder text is still in the object; only the length of zero makes the library ignore it.
    EXPECT_EQ(storage.paths_used.back(), "600000.dat");
}

TEST_F(BigOrderTest, LengthByte255ReadsNoFurtherThanTheObject) {
    const std::string folder(254, 'x');
    // The object has 255 bytes, one for the length and 254 for text, so a length of 255 would
    // reach one byte past its end.
    PublishFolder(folder, 255);
    std::vector<float> result;
    // No file was put there, so -1 is expected; the path that was tried is what counts.
    EXPECT_EQ(Run(ddx, {d0}, TARVEL_PERIOD_DAILY, &result), -1);
    ASSERT_FALSE(storage.paths_used.empty());
    EXPECT_EQ(storage.paths_used.back(), folder + "600000.dat");
}

struct DefaultFolderCase {
    std::string executable;
    std::string published;
};

class DefaultFolder : public BigOrderTest, public ::testing::WithParamInterface<DefaultFolderCase> {};

TEST_P(DefaultFolder, IsTheExecutablesFolderWithDataDdedata) {
    // Set before the first call, since that call works out the folder and publishes it.
    storage.executable = GetParam().executable;
    std::vector<float> result;
    // The status is not checked: no data file exists here, and the folder is published before the
    // file is looked for.
    Run(ddx, {d0}, TARVEL_PERIOD_DAILY, &result);
    const auto& bytes = storage.objects[kDataFolderMappingName];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 1), bytes[0]), GetParam().published);
}

const std::string kLongFolder = "/" + std::string(248, 'p') + "/";  // 250 characters

// The folder is whatever stands up to and including the last slash of the executable's path,
// followed by "data/ddedata/". For the long path, 254 - 250 leaves room for four characters, so
// the published text ends in "data" with no closing slash.
INSTANTIATE_TEST_SUITE_P(
    Paths, DefaultFolder,
    ::testing::Values(DefaultFolderCase{"/opt/host/bin/host", "/opt/host/bin/data/ddedata/"},
                      DefaultFolderCase{"/host", "/data/ddedata/"},
                      DefaultFolderCase{"host", "data/ddedata/"},  // no separator
                      DefaultFolderCase{"", "data/ddedata/"},      // path unknown
                      // 250 + 13 characters: only the first 254 are published.
                      DefaultFolderCase{kLongFolder + "host", kLongFolder + "data"}));

TEST_F(BigOrderTest, NoObjectWarnsThrottledAndEveryCallTriesAgain) {
    storage.create_fails = true;
    // The file exists, so the refusal can only come from the lack of a folder.
    PutFile("600000", {{d0, 1, 0, 0}});
    std::vector<float> result;
    EXPECT_EQ(Run(ddx, {d0}, TARVEL_PERIOD_DAILY, &result), -1) << "no folder: every file is missing";
    EXPECT_EQ(result, Untouched(1));
    ASSERT_EQ(fake.alerts.size(), 1u);
    EXPECT_EQ(fake.alerts[0].text, kTextCannotCreateMapping);
    EXPECT_EQ(fake.alerts[0].style, 0u);

    fake.now += 5000;
    // A different export, to show that the throttle is shared by them and not kept for each one.
    EXPECT_EQ(Run(ddy, {d0}, TARVEL_PERIOD_DAILY, &result), -1);
    EXPECT_EQ(fake.alerts.size(), 1u) << "within ten seconds";
    EXPECT_EQ(storage.creates, 2) << "tried again";

    storage.create_fails = false;  // the next call gets its object
    // The earlier failures leave nothing behind that would block this call, and the throttle holds
    // back alerts only, not attempts.
    EXPECT_EQ(Run(ddx, {d0}, TARVEL_PERIOD_DAILY, &result), 0);
    EXPECT_EQ(result, std::vector<float>{1});
}

TEST_F(BigOrderTest, ObjectThatCannotBeMappedIsClosedAndWarned) {
    PublishFolder("/srv/collector/", 15);
    storage.map_fails = true;
    std::vector<float> result(8);
    EXPECT_EQ(Run(ddetime, {d0, d1, d2, d3, d4, d4 + 1, d4 + 2, d4 + 3}, TARVEL_PERIOD_DAILY, &result), -1);
    // ddetime clears its six elements before it looks for the folder, so a failure leaves zeros
    // there; the elements from the seventh on stay as they were.
    EXPECT_EQ(result, (std::vector<float>{0, 0, 0, 0, 0, 0, kUntouched, kUntouched}));
    EXPECT_EQ(storage.closes, 1);
    ASSERT_EQ(fake.alerts.size(), 1u);
    EXPECT_EQ(fake.alerts[0].text, kTextCannotViewMapping);
    EXPECT_EQ(fake.alerts[0].style, 0u);
    // No half-made view is kept, which a later call would otherwise take for a usable one.
    EXPECT_EQ(state->bigorder.DataFolderView, nullptr);
}

// --- ddetime ------------------------------------------------------------

TEST_F(BigOrderTest, DdetimeGivesTheLocalLastWriteTimeInSixElements) {
    PutFile("600000", {{d0, 1, 0, 0}});
    storage.files[kDefaultFolder + "600000.dat"].written = {2023, 12, 31, 23, 59, 59};
    std::vector<float> result;
    // The period is 0, which ddetime accepts, and only the number of bars matters to it, not their
    // times.
    EXPECT_EQ(Run(ddetime, {d0, d1, d2, d3, d4, d4 + 1, d4 + 2}, 0, &result), 0);
    EXPECT_EQ(result, (std::vector<float>{2023, 12, 31, 23, 59, 59, kUntouched}));

    EXPECT_EQ(Run(ddetime, {d0, d1, d2, d3, d4, d4 + 1}, 0, &result), 0) << "exactly six bars";
    EXPECT_EQ(result, (std::vector<float>{2023, 12, 31, 23, 59, 59}));

    // Six values do not fit into five elements, so the call is refused before even the clearing,
    // unlike a missing file, which leaves zeros.
    EXPECT_EQ(Run(ddetime, {d0, d1, d2, d3, d4}, 0, &result), -1) << "five bars";
    EXPECT_EQ(result, Untouched(5));
}

TEST_F(BigOrderTest, DdetimeOfAMissingOrUnreachableFileLeavesSixZeros) {
    std::vector<float> result;
    const std::vector<int32_t> seven{d0, d1, d2, d3, d4, d4 + 1, d4 + 2};
    EXPECT_EQ(Run(ddetime, seven, 0, &result), -1);
    EXPECT_EQ(result, (std::vector<float>{0, 0, 0, 0, 0, 0, kUntouched}));

    // Placed under the very key this code would form, so a lookup that got through would succeed
    // instead of failing by chance.
    PutFile("../600000", {{d0, 1, 0, 0}});
    storage.paths_used.clear();
    EXPECT_EQ(Run(ddetime, seven, 0, &result, "../600000"), -1);
    EXPECT_EQ(result, (std::vector<float>{0, 0, 0, 0, 0, 0, kUntouched}));
    EXPECT_TRUE(storage.paths_used.empty());

    RecordFixture fixture(BarsAtLocal(seven), 0);
    // There is nowhere to put the six values, so the call must return before it clears them.
    fixture.record.Result = nullptr;
    EXPECT_EQ(fixture.Call(ddetime, *state), -1);
}

}  // namespace
}  // namespace tarvel
