// The activity frame makes the tests of a peak alone once per peak, where
// the screens first made them again for every bar measured from it. This
// test keeps the screens as first written, every test made for every bar,
// and checks that both select the same bars on generated series of rises,
// peaks and pull-backs with noise, where many bars share a peak. The frame
// also finds each bar's peak with a queue that slides with the window
// instead of a walk over the 90 bars: the second test compares the two on
// highs of few levels (many equal highs) with NaNs and infinities among them.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>
#include <random>

#include "activity/activity_frame.h"
#include "activity/common_active.h"
#include "host/export_table.h"
#include "support/bars.h"
#include "support/minute_pattern.h"

namespace tarvel {
namespace {

bool LiteralVeryActive(const ActivitySeries& s, int32_t m, int32_t t) {
    if (HighestHigh(s, m - 90, m - 1) > PeakLevel(s, m)) return false;
    if (!NoSameDayCloseAbovePeak(s, m)) return false;
    if (!BeatsReferenceToday(s, t)) return false;
    if (t - m >= 45 && ShallowPullback(s, m, t)) return true;
    return AtPullbackLow(s, m, t) && PullbackMatchesReference(s, m, t);
}

bool LiteralCommonActive(const ActivitySeries& s, int32_t m, int32_t t) {
    if (!PeakRiseInRange(s, m)) return false;
    if (HighestClose(s, m - 120, m - 1) > PeakLevel(s, m)) return false;
    if (!NoSameDayCloseAbovePeak(s, m)) return false;
    if (!TroughHolds(s, m)) return false;
    if (t - m >= 45 && ShallowPullback(s, m, t)) return true;
    return AtPullbackLow(s, m, t) && PullbackMatchesReference(s, m, t) && BeatsReferenceToday(s, t);
}

std::vector<float> LiteralFrame(const HostCallRecord& record, int32_t lowest_t,
                                bool (*screen)(const ActivitySeries&, int32_t, int32_t)) {
    const ActivitySeries s{record.Bars, record.Param1, record.BarCount};
    const int32_t n = s.count;
    std::vector<float> result(static_cast<size_t>(n), 0.0f);
    for (int32_t t = std::max(n - 500, lowest_t); t < n; ++t) {
        int32_t m = t - 89;
        for (int32_t x = m + 1; x <= t; ++x)
            if (s.H(x) > s.H(m)) m = x;
        if (m > t - 15) continue;
        if (screen(s, m, t)) result[size_t(t)] = 1.0f;
    }
    return result;
}

// Rises of 1 % to 6 % into a peak, pull-backs of varying depth, flat spells,
// all with a little noise; the reference drifts a little.
testing::RecordFixture GeneratedMinutes(std::mt19937& random, int32_t n) {
    std::vector<HostBar> bars(static_cast<size_t>(n));
    std::vector<float> reference(static_cast<size_t>(n));
    double price = 10.0, ref = 3000.0;
    int32_t k = 0;
    while (k < n) {
        const int32_t rise = 20 + static_cast<int32_t>(random() % 40);
        const double gain = 0.01 + 0.01 * static_cast<double>(random() % 6);
        const int32_t pull = 30 + static_cast<int32_t>(random() % 120);
        const double drop = 0.002 * static_cast<double>(random() % 6);
        for (int32_t i = 0; i < rise + pull && k < n; ++i, ++k) {
            price *= i < rise ? 1.0 + gain / rise : 1.0 - drop / pull;
            const double noise = 0.0005 * (static_cast<double>(random() % 5) - 2.0);
            const double close = price * (1.0 + noise);
            HostBar& bar = bars[size_t(k)];
            bar = HostBar{};
            bar.Time = minute_pattern::MinuteSeries::TimeOf(k);
            bar.Close = static_cast<float>(close);
            bar.High = static_cast<float>(close * (1.0 + 0.001 * static_cast<double>(random() % 3)));
            bar.Low = static_cast<float>(close * (1.0 - 0.001 * static_cast<double>(random() % 3)));
            bar.Open = bar.Close;
            ref *= 1.0 + 0.0003 * (static_cast<double>(random() % 5) - 2.0);
            reference[size_t(k)] = static_cast<float>(ref);
        }
    }
    testing::RecordFixture fixture(bars, TARVEL_PERIOD_1MIN);
    fixture.param[0] = reference;
    fixture.Refresh();
    return fixture;
}

TEST(ActivityEquivalence, PeakTestsOncePerPeakSelectTheBarsOfTestsPerBar) {
    std::mt19937 random(2201);
    auto state = testing::FreshState();
    int64_t selected[2] = {0, 0};
    for (int series = 0; series < 400; ++series) {
        const int32_t n = 720 + static_cast<int32_t>(random() % 900);
        testing::RecordFixture fixture = GeneratedMinutes(random, n);
        const bool common = series % 2;
        ASSERT_EQ(fixture.Call(common ? CommonActive : VeryActive, *state), 0);
        const std::vector<float> expected =
            LiteralFrame(fixture.record, common ? 165 : 150, common ? LiteralCommonActive : LiteralVeryActive);
        ASSERT_EQ(fixture.result, expected) << "series " << series;
        for (float v : expected) selected[common] += v != 0.0f;
    }
    EXPECT_GT(selected[0], 200) << "VeryActive must select bars on the generated series";
    EXPECT_GT(selected[1], 50) << "CommonActive must select bars on the generated series";
}

TEST(ActivityEquivalence, SlidingPeakFindsThePeakOfTheWalkOnEqualAndNaNHighs) {
    std::mt19937 random(7411);
    auto state = testing::FreshState();
    int64_t selected = 0;
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 0.0f, -0.0f};
    for (int series = 0; series < 400; ++series) {
        const int32_t n = 720 + static_cast<int32_t>(random() % 900);
        testing::RecordFixture fixture = GeneratedMinutes(random, n);
        const int levels = 1 + static_cast<int>(random() % 3);  // cents, dimes or half-units
        const float step = levels == 1 ? 0.01f : levels == 2 ? 0.1f : 0.5f;
        const int32_t specials_every = 20 + static_cast<int32_t>(random() % 400);
        for (HostBar& bar : fixture.bars) {
            bar.High = std::round(bar.High / step) * step;
            if (random() % static_cast<uint32_t>(specials_every) == 0) bar.High = specials[random() % 5];
        }
        fixture.Refresh();
        const bool common = series % 2;
        ASSERT_EQ(fixture.Call(common ? CommonActive : VeryActive, *state), 0);
        const std::vector<float> expected =
            LiteralFrame(fixture.record, common ? 165 : 150, common ? LiteralCommonActive : LiteralVeryActive);
        ASSERT_EQ(fixture.result, expected) << "series " << series;
        for (float v : expected) selected += v != 0.0f;
    }
    EXPECT_GT(selected, 50) << "the screens must select bars on the rounded series";
    // The plain forms ran on NaNs outside the exports' floating-point guard:
    // leave no raised flag behind for tests that trap on them.
    std::feclearexcept(FE_ALL_EXCEPT);
}

}  // namespace
}  // namespace tarvel
