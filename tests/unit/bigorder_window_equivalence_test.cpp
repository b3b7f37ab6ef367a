// ddx, ddy and ddz read a data file through a small window of records,
// from the newest record down to the oldest one the bars can reach. The
// whole-file reader defines the results: this test runs both on thousands
// of generated files of every shape (in time order, with equal times, out of
// order or partly so, holes of zeros, empty, cut inside a record, records
// before and after every bar) with windows of one record and up, weekly bars
// walking in groups of one and up, and checks that status and every result
// element agree bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bigorder/big_order_file.h"
#include "bigorder/read_big_order_series.h"
#include "support/bars.h"
#include "support/fake_platform.h"

namespace tarvel {
namespace {

using testing::FileRecord;

constexpr int32_t kBias = -480;
constexpr int32_t kDay = 86400;
constexpr int32_t kStart = 1262304000;  // 2010-01-01: a long file's stamps stay below 2038
const std::string kPath = "/d/600000.dat";

enum class Shape { InOrder, EqualTimes, OutOfOrder, FewSwaps, OldSwap, LeadingHole, TrailingHole, MiddleHole, Dense };
constexpr Shape kShapes[] = {Shape::InOrder,     Shape::EqualTimes,   Shape::OutOfOrder,
                             Shape::FewSwaps,    Shape::OldSwap,      Shape::LeadingHole,
                             Shape::TrailingHole, Shape::MiddleHole,  Shape::Dense};

float Figure(std::mt19937& random) {
    const float scale = random() % 3 == 0 ? 1e7f : 0.37f;  // large figures make the rounding of sums matter
    return scale * static_cast<float>(random() % 1000) - scale * 400.0f;
}

std::vector<FileRecord> MakeRecords(Shape shape, std::mt19937& random) {
    const int32_t count = random() % 8 == 0 ? static_cast<int32_t>(random() % 3)
                                            : static_cast<int32_t>(random() % (random() % 4 == 0 ? 3000 : 200));
    std::vector<FileRecord> records;
    int32_t time = kStart + static_cast<int32_t>(random() % 50) * kDay;
    for (int32_t k = 0; k < count; ++k) {
        if (shape == Shape::Dense) time += static_cast<int32_t>(random() % 4) * 3600;  // several a day
        else if (shape == Shape::EqualTimes && random() % 3 == 0) time += 0;
        else time += static_cast<int32_t>(1 + random() % 3) * kDay + (random() % 5 == 0 ? 3600 : 0);
        records.push_back({time, Figure(random), Figure(random), static_cast<float>(k)});
    }
    const size_t n = records.size();
    switch (shape) {
        case Shape::OutOfOrder:
            for (FileRecord& r : records) r.time = kStart + static_cast<int32_t>(random() % 400) * (kDay / 2);
            break;
        case Shape::FewSwaps:
            for (int s = 0; n > 1 && s < 3; ++s) std::swap(records[random() % n].time, records[random() % n].time);
            break;
        case Shape::OldSwap:  // in order but for two old records, far below the newest bars' weeks
            if (n > 7) std::swap(records[random() % (n / 4)].time, records[random() % (n / 4)].time);
            break;
        case Shape::LeadingHole:  // preallocated and filled from the end: zeros first
            for (size_t k = 0; k < n / 2; ++k) records[k] = {0, 0.0f, 0.0f, 0.0f};
            break;
        case Shape::TrailingHole:  // preallocated and filled from the start: zeros last
            for (size_t k = n - n / 3; k < n; ++k) records[k] = {0, 0.0f, 0.0f, 0.0f};
            break;
        case Shape::MiddleHole:
            for (size_t k = n / 3; k < n / 2; ++k) records[k] = {0, 0.0f, 0.0f, 0.0f};
            break;
        default: break;
    }
    if (n > 0 && random() % 20 == 0)  // extreme stamps now and then
        records[random() % n].time = random() % 2 ? INT32_MIN : INT32_MAX;
    return records;
}

// Bars mostly in time order, daily or weekly steps, many on a record's own
// time or a second off it, over a stretch that may begin before the first
// record and end after the last; now and then a step back in time.
std::vector<HostBar> MakeBars(const std::vector<FileRecord>& records, bool weekly, std::mt19937& random) {
    const int32_t n = 1 + static_cast<int32_t>(random() % 80);
    std::vector<HostBar> bars(static_cast<size_t>(n));
    int64_t local = kStart + static_cast<int32_t>(random() % 60) * kDay - 20 * kDay;
    for (HostBar& bar : bars) {
        std::memset(&bar, 0, sizeof bar);
        const int32_t step = weekly ? 7 * kDay : static_cast<int32_t>(1 + random() % 3) * kDay;
        local += random() % 15 == 0 ? -static_cast<int32_t>(random() % 4) * kDay : step;
        int64_t at = local;
        if (!records.empty() && random() % 3 == 0) {
            at = records[random() % records.size()].time;
            if (at > local && at < INT32_MAX - 100 * kDay) local = at;  // keep going forward from there
            at += static_cast<int32_t>(random() % 3) - 1;
        }
        bar.Time = static_cast<int32_t>(std::clamp<int64_t>(at + kBias * 60, INT32_MIN, INT32_MAX));
    }
    return bars;
}

struct Outcome {
    int32_t status;
    std::vector<float> result;
};

Outcome CallForm(int32_t (*form)(BigOrderState&, HostServices&, const HostCallRecord*, BigOrderField),
                 LibraryState& state, const std::vector<HostBar>& bars, uint8_t period, BigOrderField field) {
    testing::RecordFixture fixture(bars, period);
    const int32_t status = form(state.bigorder, state.host, &fixture.record, field);
    return {status, fixture.result};
}

TEST(BigOrderWindowEquivalence, WindowedReadsGiveTheResultsOfTheWholeFileRead) {
    testing::FakePlatform fake;
    testing::FakeStorage storage;
    std::mt19937 random(60417);
    auto state = testing::FreshState();
    state->host.LocalTimeZone.Bias = kBias;
    uint8_t folder[255] = {3, '/', 'd', '/'};
    state->bigorder.DataFolderView = folder;
    const BigOrderField fields[3] = {BigOrderField::kDdx, BigOrderField::kDdy, BigOrderField::kDdz};
    const uint32_t windows[] = {1, 2, 3, 7, 64, kRecordWindowCapacity};
    const uint32_t groups[] = {1, 2, 5, kWeeklyGroupBars};
    int64_t nonzero = 0;
    for (int series = 0; series < 4000; ++series) {
        const Shape shape = kShapes[series % std::size(kShapes)];
        const std::vector<FileRecord> records = MakeRecords(shape, random);
        std::string bytes = testing::BigOrderFileBytes(records);
        bytes.append(random() % 4 == 0 ? random() % 16 : 0, '\x5A');  // a partial record at the end
        storage.files[kPath].bytes = bytes;
        state->bigorder.WindowCapacity = windows[random() % std::size(windows)];
        state->bigorder.GroupCapacity = groups[random() % std::size(groups)];

        const bool weekly = random() % 2 == 0;
        const uint8_t period = random() % 25 == 0 ? 5 : weekly ? TARVEL_PERIOD_WEEKLY : TARVEL_PERIOD_DAILY;
        const std::vector<HostBar> bars = MakeBars(records, weekly, random);
        const BigOrderField field = fields[random() % 3];
        const Outcome whole = CallForm(ReadBigOrderSeriesWholeFile, *state, bars, period, field);
        const Outcome windowed = CallForm(ReadBigOrderSeriesWindowed, *state, bars, period, field);
        ASSERT_EQ(windowed.status, whole.status) << "series " << series;
        ASSERT_EQ(std::memcmp(windowed.result.data(), whole.result.data(), whole.result.size() * sizeof(float)), 0)
            << "series " << series << " shape " << static_cast<int>(shape) << " window "
            << state->bigorder.WindowCapacity << (weekly ? " weekly" : " daily");
        ASSERT_EQ(storage.open_files, 0) << "series " << series << ": the file is closed before the call returns";
        for (float value : whole.result) nonzero += value != 0.0f && value != testing::RecordFixture::kUntouched;
    }
    EXPECT_GT(nonzero, 20000) << "the generated bars meet their records often enough to compare figures";
}

// A file that fails while being read keeps none of what was read: every bar
// gets 0 and the call is refused, with the file closed.
TEST(BigOrderWindowEquivalence, AFileThatFailsWhileReadIsRefusedWithEveryBarZero) {
    testing::FakePlatform fake;
    testing::FakeStorage storage;
    auto state = testing::FreshState();
    state->host.LocalTimeZone.Bias = kBias;
    uint8_t folder[255] = {3, '/', 'd', '/'};
    state->bigorder.DataFolderView = folder;
    storage.files[kPath].bytes = testing::BigOrderFileBytes({{kStart, 1, 2, 3}, {kStart + kDay, 4, 5, 6}});
    storage.files[kPath].fails_reads = true;
    std::vector<HostBar> bars(2);
    std::memset(bars.data(), 0, bars.size() * sizeof(HostBar));
    bars[0].Time = kStart + kBias * 60;
    bars[1].Time = kStart + kDay + kBias * 60;
    for (const uint8_t period : {TARVEL_PERIOD_DAILY, TARVEL_PERIOD_WEEKLY}) {
        const Outcome outcome = CallForm(ReadBigOrderSeriesWindowed, *state, bars, period, BigOrderField::kDdx);
        EXPECT_EQ(outcome.status, -1) << int(period);
        EXPECT_EQ(outcome.result, (std::vector<float>{0, 0})) << int(period);
        EXPECT_EQ(storage.open_files, 0) << int(period);
        EXPECT_NE(RefusalText(state->host.refusal).find("could not be read to its end"), std::string_view::npos);
    }
}

}  // namespace
}  // namespace tarvel
