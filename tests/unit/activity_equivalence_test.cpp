// The activity frame makes the tests of a peak alone once per peak, where
// the screens' plain forms (activity_plain.cpp) make them again for every
// bar measured from it and walk every window bar by bar. This test checks
// that both select the same bars on generated series of rises, peaks and
// pull-backs with noise, where many bars share a peak. The frame also finds
// each bar's peak with a queue that slides with the window instead of a
// walk over the 90 bars, and the tests read their windows (lows, closes,
// reference values, smoothed closes, the running high from the trough)
// through look-ups kept for the call and memoise their rounded products and
// verdicts: the later tests compare each test on its own with its plain
// form, on flat, plateau, nested and trending series, few price levels,
// NaNs, infinities and signed zeros, short series and long ones.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>
#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "activity/activity_frame.h"
#include "activity/activity_plain.h"
#include "activity/activity_windows.h"
#include "activity/common_active.h"
#include "activity/pullback_tests.h"
#include "host/export_table.h"
#include "support/bars.h"
#include "support/minute_pattern.h"

namespace tarvel {
namespace {

// Both screens' plain forms over the whole series.
std::vector<float> PlainResult(const HostCallRecord& record, bool common) {
    const ActivitySeries s{record.Bars, record.Param1, record.BarCount};
    std::vector<float> result(static_cast<size_t>(s.count), -1.0f);
    PlainScreenBars(s, common ? kCommonActiveLowestBar : kVeryActiveLowestBar,
                    common ? PlainCommonActive : PlainVeryActive, result.data());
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
            PlainResult(fixture.record, common);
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
            PlainResult(fixture.record, common);
        ASSERT_EQ(fixture.result, expected) << "series " << series;
        for (float v : expected) selected += v != 0.0f;
    }
    EXPECT_GT(selected, 50) << "the screens must select bars on the rounded series";
    // The plain forms ran on NaNs outside the exports' floating-point guard:
    // leave no raised flag behind for tests that trap on them.
    std::feclearexcept(FE_ALL_EXCEPT);
}


// Adversarial series for the windows: every bar its own peak (flat and
// falling highs), long runs of equal values, bars inside the one before,
// trends, few price levels, with NaNs, infinities and signed zeros spread
// over highs, lows, closes and the reference.
enum class Shape { Flat, Plateau, Nested, Falling, Rising, FewLevels, Zigzag, Stairs, FlatSpikes, kCount };

// A plateau, a dip to the trough, then highs rising in stairs of 15 to 21
// bars (the stall of 18 bars around each stair's end) up to 2.5 %, and back.
void StairsAfterATrough(std::mt19937& random, std::vector<HostBar>& bars, float plateau) {
    const int32_t n = static_cast<int32_t>(bars.size());
    int32_t k = 0;
    while (k < n) {
        auto set = [&](float high, float low, float close) {
            if (k < n) bars[size_t(k)].High = high, bars[size_t(k)].Low = low, bars[size_t(k)].Close = close;
            ++k;
        };
        for (int32_t i = 0; i < 60 + static_cast<int32_t>(random() % 60); ++i)
            set(plateau + 0.01f, plateau - 0.005f, plateau);
        set(plateau + 0.01f, plateau - 0.01f, plateau);  // the trough
        for (int32_t stair = 1; stair <= 5; ++stair) {
            const int32_t length = 15 + static_cast<int32_t>(random() % 7);
            const float high = plateau * (1.0f + 0.005f * static_cast<float>(stair));
            for (int32_t i = 0; i < length; ++i) set(i == 0 ? high : high - 0.01f, plateau, plateau + 0.005f);
        }
        for (int32_t i = 0; i < 20; ++i) set(plateau + 0.01f, plateau - 0.005f, plateau);
    }
}

testing::RecordFixture AdversarialMinutes(std::mt19937& random, Shape shape, int32_t n, int32_t specials_every) {
    testing::RecordFixture fixture = GeneratedMinutes(random, n);
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 0.0f, -0.0f};
    const float base = 10.0f + static_cast<float>(random() % 5);
    const int32_t run = 40 + static_cast<int32_t>(random() % 400);
    if (shape == Shape::Stairs) StairsAfterATrough(random, fixture.bars, base);
    // Flat spikes: lows, closes and reference values each one value over
    // stretches of several hundred bars (some of them a special value),
    // with a higher high every so often: a bar's peak stays put while its
    // age grows, and the bars after it read nothing else that moves.
    const int32_t spike_every = 20 + static_cast<int32_t>(random() % 600);
    const int32_t stretch_length = 150 + static_cast<int32_t>(random() % 700);
    const int32_t low_stretch = 100 + static_cast<int32_t>(random() % 300);
    const int32_t reference_stretch = 100 + static_cast<int32_t>(random() % 300);
    std::vector<float> stretch_reference;
    for (int32_t k = 0; k <= n / reference_stretch; ++k)
        stretch_reference.push_back(random() % 6 == 0 ? specials[random() % 5]
                                                      : 3000.0f + static_cast<float>(random() % 3));
    for (int32_t k = 0; k < n; ++k) {
        HostBar& bar = fixture.bars[size_t(k)];
        const int32_t phase = k % run;
        float high = bar.High, low = bar.Low, close = bar.Close;
        switch (shape) {
            case Shape::Flat: high = base + 0.01f, low = base - 0.01f, close = base; break;
            case Shape::Plateau:
                high = base + 0.01f, low = k % 3 == 2 ? high : base - 0.01f, close = k % 5 == 0 ? base - 0.005f : base;
                break;
            case Shape::Nested: {
                const float width = 0.5f - 0.001f * static_cast<float>(phase);
                high = base + width, low = base - width, close = base + width / 2.0f;
                break;
            }
            case Shape::Falling:
                high = base + 1.0f - 0.001f * static_cast<float>(k % 1000), low = high - 0.02f - 0.01f * (k % 3),
                close = high - 0.01f;
                break;
            case Shape::Rising:
                high = base + 0.002f * static_cast<float>(phase), low = high - 0.03f, close = high - 0.01f * (k % 3);
                break;
            case Shape::FewLevels:
                high = std::round(high * 10.0f) / 10.0f, low = std::round(low * 10.0f) / 10.0f,
                close = std::round(close * 20.0f) / 20.0f;
                break;
            case Shape::Zigzag: {
                const float offset = 0.04f * static_cast<float>(k % 6 < 3 ? k % 6 : 6 - k % 6);
                high = base + offset + 0.01f, low = base + offset - 0.01f, close = base + offset;
                break;
            }
            case Shape::FlatSpikes: {
                const int32_t stretch = k / stretch_length;
                const float level = base + 0.25f * static_cast<float>(stretch % 3);
                low = stretch % 7 == 6 ? specials[stretch % 5] : level - 0.01f * static_cast<float>(k / low_stretch % 2);
                close = level + 0.2f;
                high = k % spike_every == 0 ? level + 0.21f + 0.02f * static_cast<float>(k % 8) : close;
                fixture.param[0][size_t(k)] = stretch_reference[size_t(k / reference_stretch)];
                if (k % kBarsPerDay == kBarsPerDay - 1) {  // a day's last bar, which the next day compares with
                    fixture.param[0][size_t(k)] += 0.5f * (static_cast<float>(random() % 3) - 1.0f);
                    close += 0.05f * (static_cast<float>(random() % 3) - 1.0f);
                }
                break;
            }
            case Shape::Stairs:
            case Shape::kCount: break;
        }
        if (shape != Shape::Stairs) bar.High = high, bar.Low = low, bar.Close = close;
        if (random() % 7 == 0 && shape != Shape::FlatSpikes)
            fixture.param[0][size_t(k)] = fixture.param[0][size_t(k ? k - 1 : 0)];
        if (specials_every > 0 && random() % static_cast<uint32_t>(specials_every) == 0) {
            const float special = specials[random() % 5];
            switch (random() % 4) {
                case 0: bar.High = special; break;
                case 1: bar.Low = special; break;
                case 2: bar.Close = special; break;
                default: fixture.param[0][size_t(k)] = special; break;
            }
        }
    }
    fixture.Refresh();
    return fixture;
}

// Both screens through the export against the plain frame, and each test on
// its own against its walk for every screened bar and its peak, once in the
// frame's order and once in a shuffled order (windows that move back).
TEST(ActivityEquivalence, LookUpsGiveTheWalksAnswersOnAdversarialSeries) {
    std::mt19937 random(9173);
    auto state = testing::FreshState();
    auto room = std::make_unique<ActivityState>();
    int64_t passed[8] = {}, failed_trough = 0, selected_on_flat_spikes[2] = {};
    const int32_t sizes[] = {720, 721, 959, 1025, 1026, 1027, 1400, 3000};
    for (int series = 0; series < 640; ++series) {
        const Shape shape = static_cast<Shape>(series % static_cast<int>(Shape::kCount));
        const int32_t n = series % 5 == 4 ? 720 + static_cast<int32_t>(random() % 1400) : sizes[random() % 8];
        const int32_t specials_every = series % 3 == 0 ? 0 : 10 + static_cast<int32_t>(random() % 300);
        testing::RecordFixture fixture = AdversarialMinutes(random, shape, n, specials_every);
        for (const bool common : {false, true}) {
            ASSERT_EQ(fixture.Call(common ? CommonActive : VeryActive, *state), 0);
            const std::vector<float> expected =
                PlainResult(fixture.record, common);
            ASSERT_EQ(fixture.result, expected) << "series " << series << (common ? " CommonActive" : " VeryActive");
            if (shape == Shape::FlatSpikes)
                for (float v : expected) selected_on_flat_spikes[common] += v != 0.0f;
        }

        const ActivitySeries s{fixture.record.Bars, fixture.record.Param1, n};
        std::vector<std::pair<int32_t, int32_t>> pairs;
        for (int32_t t = FirstScreenedBar(n, 165); t < n; ++t) {
            const int32_t m = PlainPeak(s, t);
            if (m <= t - 15) pairs.emplace_back(m, t);
        }
        for (const bool shuffled : {false, true}) {
            if (shuffled) std::shuffle(pairs.begin(), pairs.end(), random);
            ActivityScan scan = StartActivityScan(*room, s, FirstScreenedBar(n, 165));
            for (const auto& [m, t] : pairs) {
                const bool got[8] = {ShallowPullback(scan, m, t),     PullbackMatchesReference(scan, m, t),
                                     AtPullbackLow(scan, m, t),       PeakRiseInRange(scan, m),
                                     TroughHolds(scan, m),            NoSameDayCloseAbovePeak(scan, m),
                                     BeatsReferenceToday(scan, m, t), LowestCloseAfterPeak(scan, m, t) < s.H(m)};
                const bool want[8] = {PlainShallowPullback(s, m, t),     PlainPullbackMatchesReference(s, m, t),
                                      PlainAtPullbackLow(s, m, t),       PlainPeakRiseInRange(s, m),
                                      PlainTroughHolds(s, m),            PlainNoSameDayCloseAbovePeak(s, m),
                                      PlainBeatsReferenceToday(s, t),
                                      Lowest<&ActivitySeries::C>(s, m + 1, t) < s.H(m)};
                for (int k = 0; k < 8; ++k) {
                    ASSERT_EQ(got[k], want[k]) << "series " << series << " test " << k << " m " << m << " t " << t
                                               << (shuffled ? " shuffled" : "");
                    passed[k] += got[k];
                }
                failed_trough += shape == Shape::Stairs && !got[4];
                // The values themselves, bit for bit (a zero's sign included).
                const float lowest = LowestCloseAfterPeak(scan, m, t), walked = Lowest<&ActivitySeries::C>(s, m + 1, t);
                ASSERT_EQ(std::memcmp(&lowest, &walked, sizeof lowest) == 0 || (lowest != lowest && walked != walked), true)
                    << "series " << series << " m " << m << " t " << t;
                const float rise_low = RiseLowOf(scan, m), rise_walked = Lowest<&ActivitySeries::L>(s, m - 75, m);
                ASSERT_EQ(std::memcmp(&rise_low, &rise_walked, sizeof rise_low) == 0 ||
                              (rise_low != rise_low && rise_walked != rise_walked),
                          true)
                    << "series " << series << " m " << m;
            }
        }
    }
    for (int k = 0; k < 7; ++k) EXPECT_GT(passed[k], 0) << "test " << k << " never passed on the generated series";
    EXPECT_GT(failed_trough, 0) << "the stairs must make troughs fail";
    EXPECT_GT(selected_on_flat_spikes[0], 0) << "VeryActive must select bars on the flat spikes";
    EXPECT_GT(selected_on_flat_spikes[1], 0) << "CommonActive must select bars on the flat spikes";
    std::feclearexcept(FE_ALL_EXCEPT);
}

// A flat stretch where every bar's peak is the first of its 90 (equal highs,
// so every bar is 89 bars from its peak), closes at one level, and lows and
// reference values as given bar by bar.
testing::RecordFixture FlatMinutes(int32_t n, float high, float close, float (*low_at)(int32_t),
                                   float (*reference_at)(int32_t)) {
    std::vector<HostBar> bars(static_cast<size_t>(n));
    std::vector<float> reference(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) {
        HostBar& bar = bars[size_t(k)];
        bar = HostBar{};
        bar.Time = minute_pattern::MinuteSeries::TimeOf(k);
        bar.High = high;
        bar.Low = low_at(k);
        bar.Open = bar.Close = close;
        reference[size_t(k)] = reference_at(k);
    }
    testing::RecordFixture fixture(bars, TARVEL_PERIOD_1MIN);
    fixture.param[0] = reference;
    fixture.Refresh();
    return fixture;
}

// Everything a bar's tests read, through either reader, as bits.
template <typename Reads>
std::vector<uint32_t> EveryRead(const Reads& r) {
    const float reads[] = {r.peak_high(),
                           r.previous_close(),
                           r.previous_reference(),
                           r.low(),
                           r.close(),
                           r.reference(),
                           r.lowest_of_last_three_closes(),
                           r.rise_low(),
                           r.lowest_close_after_peak(),
                           r.lowest_close_between(),
                           r.highest_reference_near_peak(),
                           r.lowest_reference_near_bar(),
                           r.highest_reference_around_peak(),
                           r.lowest_reference_around_bar(),
                           r.lowest_reference_between(),
                           r.highest_reference_between()};
    std::vector<uint32_t> bits{static_cast<uint32_t>(r.age()), r.has_previous_day()};
    for (float v : reads) bits.push_back(BitsOf(v));
    return bits;
}

// On a series where every bar holds the same high, low, close and reference
// value, each bar is read from its FlatBarReads alone: every read must be
// the look-up's, bit for bit, NaNs, infinities and signed zeros included
// (a window of NaNs left out is empty).
TEST(ActivityEquivalence, FlatReadsGiveTheLookUpsReadsOnFlatSeries) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        float high, low, close, reference;
    };
    const Case cases[] = {{10.2f, 9.8f, 10.05f, 3000.0f}, {10.2f, 9.8f, nan, 3000.0f}, {10.2f, nan, 10.05f, nan},
                          {10.2f, -0.0f, 0.0f, -0.0f},    {nan, 9.8f, 10.05f, inf},    {inf, -inf, inf, -inf}};
    auto room = std::make_unique<ActivityState>();
    for (const Case& c : cases) {
        for (const int32_t n : {720, 725, 1100}) {  // windows after t cut at the newest bar, or not
            testing::RecordFixture fixture = FlatMinutes(n, c.high, c.close, [](int32_t) { return 0.0f; },
                                                         [](int32_t) { return 0.0f; });
            for (HostBar& bar : fixture.bars) bar.Low = c.low;
            for (float& v : fixture.param[0]) v = c.reference;
            fixture.Refresh();
            const ActivitySeries s{fixture.record.Bars, fixture.record.Param1, n};
            ActivityScan scan = StartActivityScan(*room, s, FirstScreenedBar(n, kVeryActiveLowestBar));
            for (int32_t t = FirstScreenedBar(n, kVeryActiveLowestBar); t < n; ++t) {
                const int32_t m = PlainPeak(s, t);
                ASSERT_TRUE(EveryWindowOneValue(scan, m, t)) << "t " << t;
                const FlatBarReads key = FlatBarReadsOf(s, m, t);
                ASSERT_EQ(EveryRead(FlatReads{.key = key, .memo_room = room->memos}),
                          EveryRead(LookUpReads{.scan = scan, .m = m, .t = t}))
                    << "high " << c.high << " low " << c.low << " close " << c.close << " reference " << c.reference
                    << " n " << n << " t " << t;
            }
        }
    }
    std::feclearexcept(FE_ALL_EXCEPT);
}

// A bar whose windows are each one value while every bar just outside them
// differs (lower and higher in turn): the check finds them one value, and
// every read from its FlatBarReads is still the look-up's, so no test reads
// a bar outside the windows the check covers. A change at either end of any
// window is found.
TEST(ActivityEquivalence, FlatReadsReadNoBarOutsideTheWindowsFoundOneValue) {
    constexpr int32_t kBars = 1000;
    auto room = std::make_unique<ActivityState>();
    for (const int32_t t : {700, 900, kBars - 3, kBars - 1}) {
        for (const int32_t age : {15, 44, 45, 89}) {
            const int32_t m = t - age, reach = std::min(t + 5, kBars - 1);
            const auto inside = [](int32_t x, int32_t from, int32_t to) { return from <= x && x <= to; };
            testing::RecordFixture fixture = FlatMinutes(kBars, 10.0f, 10.05f, [](int32_t) { return 9.8f; },
                                                         [](int32_t) { return 3000.0f; });
            for (int32_t x = 0; x < kBars; ++x) {
                HostBar& bar = fixture.bars[size_t(x)];
                if (!inside(x, m - 75, t)) bar.Low = x % 2 ? 9.0f : 10.5f;
                if (!inside(x, m + 1, t)) bar.Close = x % 2 ? 9.0f : 11.0f;
                if (!inside(x, m - 5, reach)) fixture.param[0][size_t(x)] = x % 2 ? 2900.0f : 3100.0f;
            }
            fixture.bars[size_t(m)].High = 10.2f;
            fixture.Refresh();
            const ActivitySeries s{fixture.record.Bars, fixture.record.Param1, kBars};
            ActivityScan scan = StartActivityScan(*room, s, FirstScreenedBar(kBars, kVeryActiveLowestBar));
            ASSERT_TRUE(EveryWindowOneValue(scan, m, t)) << "t " << t << " age " << age;
            EXPECT_EQ(EveryRead(FlatReads{.key = FlatBarReadsOf(s, m, t), .memo_room = room->memos}),
                      EveryRead(LookUpReads{.scan = scan, .m = m, .t = t}))
                << "t " << t << " age " << age;
            struct End {
                const char* what;
                int32_t bar;
                float* value;
            };
            const End ends[] = {{"first low", m - 75, &fixture.bars[size_t(m - 75)].Low},
                                {"t's low", t, &fixture.bars[size_t(t)].Low},
                                {"first close", m + 1, &fixture.bars[size_t(m + 1)].Close},
                                {"t's close", t, &fixture.bars[size_t(t)].Close},
                                {"first reference", m - 5, &fixture.param[0][size_t(m - 5)]},
                                {"last reference", reach, &fixture.param[0][size_t(reach)]}};
            for (const End& end : ends) {
                const float kept = *end.value;
                *end.value = std::nextafter(kept, 0.0f);
                ActivityScan afresh = StartActivityScan(*room, s, FirstScreenedBar(kBars, kVeryActiveLowestBar));
                EXPECT_FALSE(EveryWindowOneValue(afresh, m, t)) << end.what << " t " << t << " age " << age;
                *end.value = kept;
            }
        }
    }
}

// Stretches that are flat over everything a bar reads, where a bar far into
// the second one reads all the same prices as one in the first but its own
// low, or its own reference value, or a reference value just after it: its
// verdict must be its own, not the first stretch's.
TEST(ActivityEquivalence, FlatStretchesThatDifferOnlyInTheBarsOwnPricesKeepTheirOwnVerdicts) {
    constexpr int32_t kBars = 720;
    constexpr float kHigh = 10.2f;
    struct Case {
        const char* what;
        float close;
        float (*low_at)(int32_t);
        float (*reference_at)(int32_t);
        struct Bar {
            int32_t t;
            float very_active, common_active;
        } bars[3];
    };
    const Case cases[] = {
        // A rise of 2 % is too small for a drop of 0.15 to be shallow, one of
        // 4 % from a low of 9.8 is not; nothing else moves.
        {.what = "lows 10.0, then 9.8 from bar 400",
         .close = 10.05f,
         .low_at = [](int32_t k) { return k < 400 ? 10.0f : 9.8f; },
         .reference_at = [](int32_t) { return 3000.0f; },
         .bars = {{.t = 350, .very_active = 0.0f, .common_active = 0.0f},
                  {.t = 600, .very_active = 1.0f, .common_active = 1.0f},
                  {.t = 719, .very_active = 1.0f, .common_active = 1.0f}}},
        // The reference rises within the third day above its last value of
        // the day before: the stock no longer beats it.
        {.what = "reference 3000, then 3100 from bar 500",
         .close = 10.05f,
         .low_at = [](int32_t) { return 9.8f; },
         .reference_at = [](int32_t k) { return k < 500 ? 3000.0f : 3100.0f; },
         .bars = {{.t = 490, .very_active = 1.0f, .common_active = 1.0f},
                  {.t = 600, .very_active = 0.0f, .common_active = 1.0f},
                  {.t = 719, .very_active = 0.0f, .common_active = 1.0f}}},
        // A dip of the reference at bar 600 lets the pull-back of the bars
        // up to three before it match the reference, where on the flat it
        // does not.
        {.what = "reference 3000 with a dip to 2900 at bar 600",
         .close = 10.05f,
         .low_at = [](int32_t) { return 10.0f; },
         .reference_at = [](int32_t k) { return k == 600 ? 2900.0f : 3000.0f; },
         .bars = {{.t = 590, .very_active = 0.0f, .common_active = 0.0f},
                  {.t = 597, .very_active = 1.0f, .common_active = 1.0f},
                  {.t = 599, .very_active = 1.0f, .common_active = 1.0f}}},
    };
    auto state = testing::FreshState();
    for (const Case& c : cases) {
        testing::RecordFixture fixture = FlatMinutes(kBars, kHigh, c.close, c.low_at, c.reference_at);
        for (const bool common : {false, true}) {
            ASSERT_EQ(fixture.Call(common ? CommonActive : VeryActive, *state), 0) << c.what;
            const std::vector<float> expected =
                PlainResult(fixture.record, common);
            EXPECT_EQ(fixture.result, expected) << c.what << (common ? " CommonActive" : " VeryActive");
            for (const Case::Bar& bar : c.bars)
                EXPECT_EQ(fixture.result[size_t(bar.t)], common ? bar.common_active : bar.very_active)
                    << c.what << (common ? " CommonActive" : " VeryActive") << " bar " << bar.t;
        }
    }
}

}  // namespace
}  // namespace tarvel
