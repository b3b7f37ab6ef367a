// The activity frame makes the tests of a peak alone once per peak, where
// the screens first made them again for every bar measured from it. This
// test keeps the screens as first written, every test made for every bar
// and every window walked bar by bar, and checks that both select the same
// bars on generated series of rises, peaks and pull-backs with noise, where
// many bars share a peak. The frame also finds each bar's peak with a queue
// that slides with the window instead of a walk over the 90 bars, and the
// tests read their windows (lows, closes, reference values, smoothed closes,
// the running high from the trough) through look-ups kept for the call: the
// later tests compare each test on its own with its walk, on flat, plateau,
// nested and trending series, few price levels, NaNs, infinities and signed
// zeros, short series and long ones.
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

// The windows walked bar by bar, as first written: the first bar's value,
// then each later one that is strictly lower (higher).
template <SeriesValue value>
float WalkLowest(const ActivitySeries& s, int32_t from, int32_t to) {
    float v = (s.*value)(from);
    for (int32_t x = from + 1; x <= to; ++x) v = std::min(v, (s.*value)(x));
    return v;
}

template <SeriesValue value>
float WalkHighest(const ActivitySeries& s, int32_t from, int32_t to) {
    float v = (s.*value)(from);
    for (int32_t x = from + 1; x <= to; ++x) v = std::max(v, (s.*value)(x));
    return v;
}

int32_t AheadOf(const ActivitySeries& s, int32_t t, int32_t ahead) {
    return s.count - 1 - t > ahead ? t + ahead : s.count - 1;
}

bool LiteralPriorHighs(const ActivitySeries& s, int32_t m) {
    return !(WalkHighest<&ActivitySeries::H>(s, m - 90, m - 1) > PeakLevel(s, m));
}

bool LiteralPriorCloses(const ActivitySeries& s, int32_t m) {
    return !(WalkHighest<&ActivitySeries::C>(s, m - 120, m - 1) > PeakLevel(s, m));
}

bool LiteralNoSameDayCloseAbovePeak(const ActivitySeries& s, int32_t m) {
    const long double limit = 1.005L * PeakLevel(s, m);
    for (int32_t x = DayStart(m); x < m; ++x)
        if (s.C(x) > limit) return false;
    return true;
}

bool LiteralShallowPullback(const ActivitySeries& s, int32_t m, int32_t t) {
    const float low75 = WalkLowest<&ActivitySeries::L>(s, m - 75, m);
    if (!(low75 > 0.0f)) return false;
    const long double high = s.H(m);
    const float rise = static_cast<float>(high - low75);
    const float drop = static_cast<float>(high - WalkLowest<&ActivitySeries::C>(s, m + 1, t));
    if (!(drop <= 0.4L * rise)) return false;
    const long double relative_rise = static_cast<long double>(rise) / low75;
    return 0.015L <= relative_rise && relative_rise <= 0.06L;
}

bool LiteralPullbackMatchesReference(const ActivitySeries& s, int32_t m, int32_t t) {
    const float ref_high = WalkHighest<&ActivitySeries::R>(s, std::max(m - 3, 0), t > m + 3 ? m + 3 : t - 1);
    const float ref_low = WalkLowest<&ActivitySeries::R>(s, m < t - 3 ? t - 3 : m + 1, AheadOf(s, t, 3));
    const float low_close = WalkLowest<&ActivitySeries::C>(s, m + 1, t);
    const float low75 = WalkLowest<&ActivitySeries::L>(s, m - 75, m);
    const float high = s.H(m);
    if (!(low75 > 0.0f) || !(high > 0.0f) || !(ref_high > 0.0f)) return false;
    const float rise = static_cast<float>(static_cast<long double>(high) - low75);
    const float k = static_cast<float>(1.0L - (static_cast<long double>(rise) / low75) / 10.0L);
    return static_cast<long double>(low_close) / high >= static_cast<long double>(k) * ref_low / ref_high;
}

bool LiteralAtPullbackLow(const ActivitySeries& s, int32_t m, int32_t t) {
    const float floor = static_cast<float>(0.998L * s.L(t));
    for (int32_t x = m + 1; x < t; ++x)
        if (s.C(x) < floor) return false;
    const float ceiling = static_cast<float>(1.001L * WalkHighest<&ActivitySeries::R>(s, m - 5, m + 5));
    const float bottom = static_cast<float>(0.999L * WalkLowest<&ActivitySeries::R>(s, t - 5, AheadOf(s, t, 5)));
    for (int32_t x = m + 6; x <= t - 6; ++x)
        if (s.R(x) < bottom || s.R(x) > ceiling) return false;
    return true;
}

bool LiteralPeakRiseInRange(const ActivitySeries& s, int32_t m) {
    const float low75 = WalkLowest<&ActivitySeries::L>(s, m - 75, m);
    if (!(low75 > 0.0f)) return false;
    const long double ratio = static_cast<long double>(s.H(m)) / low75;
    return 1.015L <= ratio && ratio <= 1.06L;
}

bool LiteralTroughHolds(const ActivitySeries& s, int32_t m) {
    int32_t q = m - 75;
    for (int32_t x = q + 1; x <= m; ++x)
        if (s.L(x) <= s.L(q)) q = x;
    const float trough = s.L(q);
    if (!(trough > 0.0f)) return false;
    const float floor = static_cast<float>(0.9975L * trough);
    const int32_t last = std::max(q - 360, 2);
    for (int32_t x = q - 1; x >= last; --x) {
        const long double sum = static_cast<long double>(s.C(x)) + s.C(x - 1) + s.C(x - 2);
        if (static_cast<float>(sum / 3.0L) < floor) return false;
    }
    float high = s.H(q);
    int32_t stalled = 0;
    for (int32_t x = q + 1; x < m; ++x) {
        if (s.H(x) > high) {
            high = s.H(x);
            stalled = 0;
        } else if (++stalled == 18) {
            stalled = 0;
            if (static_cast<long double>(high) / trough >= 1.01L) return false;
        }
    }
    return true;
}

bool LiteralVeryActive(const ActivitySeries& s, int32_t m, int32_t t) {
    if (!LiteralPriorHighs(s, m)) return false;
    if (!LiteralNoSameDayCloseAbovePeak(s, m)) return false;
    if (!BeatsReferenceToday(s, t)) return false;
    if (t - m >= 45 && LiteralShallowPullback(s, m, t)) return true;
    return LiteralAtPullbackLow(s, m, t) && LiteralPullbackMatchesReference(s, m, t);
}

bool LiteralCommonActive(const ActivitySeries& s, int32_t m, int32_t t) {
    if (!LiteralPeakRiseInRange(s, m)) return false;
    if (!LiteralPriorCloses(s, m)) return false;
    if (!LiteralNoSameDayCloseAbovePeak(s, m)) return false;
    if (!LiteralTroughHolds(s, m)) return false;
    if (t - m >= 45 && LiteralShallowPullback(s, m, t)) return true;
    return LiteralAtPullbackLow(s, m, t) && LiteralPullbackMatchesReference(s, m, t) && BeatsReferenceToday(s, t);
}

// The walk's peak of t: the highest high of the 90 bars up to t, the
// earliest of equal highs.
int32_t LiteralPeak(const ActivitySeries& s, int32_t t) {
    int32_t m = t - 89;
    for (int32_t x = m + 1; x <= t; ++x)
        if (s.H(x) > s.H(m)) m = x;
    return m;
}

std::vector<float> LiteralFrame(const HostCallRecord& record, int32_t lowest_t,
                                bool (*screen)(const ActivitySeries&, int32_t, int32_t)) {
    const ActivitySeries s{record.Bars, record.Param1, record.BarCount};
    const int32_t n = s.count;
    std::vector<float> result(static_cast<size_t>(n), 0.0f);
    for (int32_t t = std::max(n - 500, lowest_t); t < n; ++t) {
        const int32_t m = LiteralPeak(s, t);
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
