// The time-of-day lookup works out each bar's second of the day with one
// 32-bit division and compares it with the clock's minute as a span
// (BarAtClock). This test checks it against the plain form, BarAtClockPlain
// (the local time in 64 bits, then hours and minutes by division), and the
// export's search against both: all find the same bar on generated
// series: bar times over the whole 32-bit range (before 1970 too), zones
// from far west to far east and beyond any real one, every clock value of
// both sessions and the ones in them that name no time (975, 1460).
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "screens/time_of_day.h"
#include "support/bars.h"
#include "support/fake_platform.h"

namespace tarvel {
namespace {

TEST(TimeOfDayEquivalence, OneDivisionABarFindsTheBarOfThePlainClockArithmetic) {
    testing::FakePlatform platform;
    auto state = testing::FreshState();
    std::mt19937 random(4417);
    const int32_t biases[] = {-480, 0, 300, -330, -840, 720, 1, -1, 100000, -100000,
                              std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()};
    int64_t found = 0;
    for (int series = 0; series < 600; ++series) {
        const int32_t n = 1 + static_cast<int32_t>(random() % 700);
        std::vector<HostBar> bars(static_cast<size_t>(n));
        // Minute bars from a random start (anywhere in the 32-bit range),
        // now and then a jump, a repeat or a step back.
        int64_t time = static_cast<int64_t>(static_cast<int32_t>(random()));
        for (HostBar& bar : bars) {
            const uint32_t kind = random() % 50;
            time += kind == 0 ? static_cast<int64_t>(random() % 200000) : kind == 1 ? 0 : kind == 2 ? -3600 : 60;
            if (time > std::numeric_limits<int32_t>::max() || time < std::numeric_limits<int32_t>::min())
                time = static_cast<int32_t>(random());
            bar = HostBar{};
            bar.Time = static_cast<int32_t>(time);
        }
        testing::RecordFixture fixture(bars, TARVEL_PERIOD_1MIN);
        platform.bias_minutes = biases[size_t(series) % std::size(biases)];
        for (int32_t clock = 931; clock <= 1500; ++clock) {
            if (!IsTradingClock(clock)) continue;
            const int64_t bias_seconds = static_cast<int64_t>(platform.bias_minutes) * 60;
            const int32_t want = BarAtClockPlain(fixture.record, clock, bias_seconds);
            ASSERT_EQ(BarAtClock(fixture.record, clock, bias_seconds), want)
                << "series " << series << " clock " << clock << " bias " << platform.bias_minutes;
            ASSERT_EQ(FindBarAtTimeOfDay(state->host, fixture.record, clock), want)
                << "series " << series << " clock " << clock << " bias " << platform.bias_minutes;
            found += want != 0;
        }
    }
    EXPECT_GT(found, 10000) << "the series must carry the clocks looked for";
}

}  // namespace
}  // namespace tarvel
