// The weekly big-order sums skip the records newer than each bar in one
// look-up when the file is in time order (SumWeekly). This test checks it,
// and the exports, against the plain form, SumWeeklyPlain, which walks down
// from the newest record for every bar: all give the same sums, bit for
// bit, on thousands of generated files in time order, with equal times, and
// out of order.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "bigorder/big_order_file.h"
#include "bigorder/read_big_order_series.h"
#include "host/export_table.h"
#include "host/fpu_guard.h"
#include "support/bars.h"
#include "support/fake_platform.h"

namespace tarvel {
namespace {

using testing::FileRecord;

constexpr int32_t kBias = -480;
constexpr int32_t kDay = 86400;

TEST(WeeklySumEquivalence, OneLookUpGivesTheSumsOfTheWalkFromTheNewestRecord) {
    testing::FakePlatform fake;
    testing::FakeStorage storage;
    std::mt19937 random(9301);
    auto state = testing::FreshState();
    state->host.LocalTimeZone.Bias = kBias;
    uint8_t folder[255] = {3, '/', 'd', '/'};
    state->bigorder.DataFolderView = folder;
    const ExportFunction functions[3] = {ddx, ddy, ddz};
    const BigOrderField fields[3] = {BigOrderField::kDdx, BigOrderField::kDdy, BigOrderField::kDdz};
    int64_t nonzero = 0;
    for (int series = 0; series < 3000; ++series) {
        // Daily records over a stretch of days, some days missing, some twice.
        std::vector<FileRecord> records;
        int32_t day = 1704153600 + static_cast<int32_t>(random() % 50) * kDay;
        const int32_t count = static_cast<int32_t>(random() % 120);
        for (int32_t k = 0; k < count; ++k) {
            day += random() % 4 == 0 ? 0 : static_cast<int32_t>(1 + random() % 3) * kDay;
            const float scale = random() % 3 == 0 ? 1e7f : 0.37f;  // large figures make rounding matter
            records.push_back({day + static_cast<int32_t>(random() % 3) * 3600,
                               scale * static_cast<float>(random() % 1000) - scale * 400.0f,
                               static_cast<float>(random() % 100) * 0.01f, static_cast<float>(k)});
        }
        if (random() % 6 == 0 && count > 1)  // now and then a file out of order
            std::swap(records[random() % size_t(count)], records[random() % size_t(count)]);
        storage.files["/d/600000.dat"].bytes = testing::BigOrderFileBytes(records);

        // Weekly bars over the same stretch, mostly in order.
        const int32_t n = 1 + static_cast<int32_t>(random() % 60);
        std::vector<HostBar> bars(static_cast<size_t>(n));
        int32_t local = 1704153600 + static_cast<int32_t>(random() % 20) * kDay;
        for (HostBar& bar : bars) {
            std::memset(&bar, 0, sizeof bar);
            local += random() % 10 == 0 ? -static_cast<int32_t>(random() % 3) * kDay : 7 * kDay;
            bar.Time = local + static_cast<int32_t>(random() % 5) * 3600 + kBias * 60;
        }
        testing::RecordFixture fixture(bars, TARVEL_PERIOD_WEEKLY);
        for (int field = 0; field < 3; ++field) {
            ASSERT_EQ(fixture.Call(functions[field], *state), 0);
            // Both forms on the same file read whole (the export reads it
            // through a window of records instead).
            ASSERT_TRUE(LoadBigOrderFile(state->bigorder, "/d/600000.dat"));
            std::vector<float> plain(static_cast<size_t>(n)), fast(static_cast<size_t>(n));
            HostCallRecord record = fixture.record;
            const FpuPrecisionGuard fpu;  // at the exports' precision
            record.Result = plain.data();
            SumWeeklyPlain(state->bigorder, record, fields[field], kBias);
            record.Result = fast.data();
            SumWeekly(state->bigorder, record, fields[field], kBias);
            for (int32_t i = 0; i < n; ++i) {
                const float expected = plain[size_t(i)];
                ASSERT_EQ(std::memcmp(&fixture.result[size_t(i)], &expected, sizeof expected), 0)
                    << "series " << series << " bar " << i << " field " << field;
                ASSERT_EQ(std::memcmp(&fast[size_t(i)], &expected, sizeof expected), 0)
                    << "series " << series << " bar " << i << " field " << field;
                nonzero += expected != 0.0f;
            }
        }
    }
    EXPECT_GT(nonzero, 50000);
}

}  // namespace
}  // namespace tarvel
