// newbi: the MACD lines, the stroke filter, the last-mark check, its guard,
// and the whole export after newkxian.
#include <gtest/gtest.h>

#include <cstring>

#include "structure2/smooth_engine.h"
#include "support/bars.h"
#include "support/fake_platform.h"
#include "support/worked_examples.h"

#if defined(__i386__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace tarvel {
namespace {

using testing::BarsFromHighLow;
using testing::HighLow;
using testing::RecordFixture;

constexpr float kUntouched = RecordFixture::kUntouched;

std::vector<int> At(size_t n, std::initializer_list<std::pair<size_t, int>> values) {
    std::vector<int> out(n, 0);
    for (auto [k, v] : values) out[k] = v;
    return out;
}

std::vector<float> AtF(size_t n, std::initializer_list<std::pair<size_t, float>> values) {
    std::vector<float> out(n, 0.0f);
    for (auto [k, v] : values) out[k] = v;
    return out;
}

TEST(ComputeMacdLines, EachStepRoundsProductSumAndQuotient) {
    // Values with the three roundings per step; rounding each step only once
    // gives e.g. -0x1.1646p-4 for dif[1] and -0x1.3e06dcp-6 for dea[1].
    auto state = testing::FreshState();
    std::vector<HostBar> bars(4);
    const float closes[] = {22.81f, 21.89f, 11.34f, 22.4f};
    for (int k = 0; k < 4; ++k) bars[k].Close = closes[k];
    state->smooth.SmoothBarCount = 4;
    state->smooth.MacdDif[4] = 99.0f;
    ComputeMacdLines(state->smooth, bars.data(), 24, 12, 6);
    const float dif[] = {0.0f, -0x1.1648p-4f, -0x1.cc528p-1f, -0x1.6fc08p-1f};
    const float dea[] = {0.0f, -0x1.3e0924p-6f, -0x1.153d44p-2f, -0x1.982c0cp-2f};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(state->smooth.MacdDif[k], dif[k]) << k;
        EXPECT_EQ(state->smooth.MacdDea[k], dea[k]) << k;
    }
    EXPECT_EQ(state->smooth.MacdDif[4], 99.0f) << "only positions 0..N-1 are written";
}

// Marks and raw bars set by hand for FilterStrokes and ConfirmLastMark. A
// marked bar is given by its extreme (the high of a top, the low of a
// bottom) and spans 0.1 from there. Mirrored, every price p becomes 200 - p
// and every mark changes kind, which turns each top rule into its bottom rule.
struct MarkedBar {
    int32_t position;
    int16_t mark;
    float extreme;
};

class Strokes {
public:
    Strokes(int32_t n, std::vector<MarkedBar> marked, bool mirrored = false,
            HighLow plain = {100.4f, 100.1f})
        : state_(testing::FreshState()), bars_(static_cast<size_t>(n)), mirrored_(mirrored) {
        engine().SmoothBarCount = n;
        for (HostBar& bar : bars_) Set(bar, plain.high, plain.low);
        for (const MarkedBar& m : marked) {
            HostBar& bar = bars_[static_cast<size_t>(m.position)];
            if (m.mark == 1)
                Set(bar, m.extreme, m.extreme - 0.1f);
            else
                Set(bar, m.extreme + 0.1f, m.extreme);
            engine().SmoothBars[m.position].Mark = mirrored ? -m.mark : m.mark;
        }
    }
    SmoothEngine& engine() { return state_->smooth; }
    HostBar& bar(int32_t k) { return bars_[static_cast<size_t>(k)]; }
    void Filter(uint8_t code, uint32_t flag = 1) {
        FilterStrokes(engine(), bars_.data(), code, flag);
    }
    // The marks, in the unmirrored kinds.
    std::vector<int> Marks() {
        std::vector<int> out;
        for (size_t k = 0; k < bars_.size(); ++k) {
            const int mark = engine().SmoothBars[k].Mark;
            out.push_back(mirrored_ ? -mark : mark);
        }
        return out;
    }

private:
    void Set(HostBar& bar, float high, float low) {
        bar = HostBar{};
        bar.High = mirrored_ ? 200.0f - low : high;
        bar.Low = mirrored_ ? 200.0f - high : low;
        bar.Close = (bar.High + bar.Low) / 2;
    }
    std::unique_ptr<LibraryState> state_;
    std::vector<HostBar> bars_;
    bool mirrored_;
};

// A rising stroke of `length` bars from a bottom at bar 1 (low 100) to a top
// with the given high. The smallest top high that survives and the largest
// that does not pin each threshold to one float step.
struct ThresholdCase {
    uint8_t code;
    uint32_t flag;
    int32_t length;
    float survives;
    float weak;
};

void PrintTo(const ThresholdCase& c, std::ostream* os) {
    *os << "code " << int(c.code) << " flag " << c.flag << " L " << c.length;
}

class StrokeThreshold : public ::testing::TestWithParam<ThresholdCase> {};

TEST_P(StrokeThreshold, SmallestSurvivingMove) {
    const ThresholdCase& c = GetParam();
    const int32_t n = c.length + 3, k = c.length;
    for (float high : {c.survives, c.weak}) {
        Strokes s(n, {{1, -1, 100.0f}, {k, 1, high}});
        s.bar(k).Low = 100.2f;
        s.bar(1).High = 100.3f;
        s.Filter(c.code, c.flag);
        // A weak stroke: its bottom absorbs it, the top goes.
        EXPECT_EQ(s.Marks(), high == c.survives ? At(n, {{1, -1}, {size_t(k), 1}}) : At(n, {{1, -1}}))
            << "top high " << high;
    }
}

// T = C / (L + 1) rounded to a float, at least F, and 1.25 times that when
// SeriesFlag is 0; the move High / Low - 1 is rounded to a float.
INSTANTIATE_TEST_SUITE_P(
    Periods, StrokeThreshold,
    ::testing::Values(
        ThresholdCase{3, 1, 9, 0x1.907ae2p+6f, 0x1.907aep+6f},
        ThresholdCase{4, 1, 9, 0x1.9228f6p+6f, 0x1.9228f4p+6f},
        ThresholdCase{5, 1, 9, 0x1.92b334p+6f, 0x1.92b332p+6f},
        ThresholdCase{6, 1, 9, 0x1.94cccep+6f, 0x1.94ccccp+6f},
        ThresholdCase{7, 1, 9, 0x1.986668p+6f, 0x1.986666p+6f},
        // T = 0.045 (0.45 / 10 as a float): a move of exactly 4.5% survives.
        ThresholdCase{8, 1, 9, 104.5f, 0x1.a1fffep+6f},
        ThresholdCase{8, 0x80000000u, 9, 104.5f, 0x1.a1fffep+6f},
        // SeriesFlag 0: T = 1.25 x the float 0.045 = 0.05625000224, so a move
        // of 5.625% falls just short.
        ThresholdCase{8, 0, 9, 0x1.a68002p+6f, 105.625f},
        // 0.45 / 16 is below the floor 0.03, which is compared unrounded: a
        // move of 3%, rounded to a float just below 0.03, falls short.
        ThresholdCase{8, 1, 15, 0x1.9c0002p+6f, 103.0f},
        ThresholdCase{8, 0, 15, 103.75f, 0x1.9efffep+6f},
        ThresholdCase{9, 1, 9, 0x1.a5999ap+6f, 0x1.a59998p+6f},
        ThresholdCase{10, 1, 9, 121.0f, 0x1.e3fffep+6f},
        ThresholdCase{11, 1, 9, 250.0f, 0x1.f3fffep+7f},
        // Code 11, L = 4: T = 3, a rise needs a high 4 times the start low.
        ThresholdCase{11, 1, 4, 400.0f, 0x1.8ffffep+8f},
        ThresholdCase{12, 1, 9, 175.0f, 0x1.5dfffep+7f},
        // 13 and every other code: 0.33 and 0.02.
        ThresholdCase{13, 1, 9, 0x1.9d3334p+6f, 0x1.9d3332p+6f},
        ThresholdCase{2, 1, 9, 0x1.9d3334p+6f, 0x1.9d3332p+6f},
        ThresholdCase{14, 1, 9, 0x1.9d3334p+6f, 0x1.9d3332p+6f},
        ThresholdCase{0, 0, 5, 106.875f, 0x1.ab7ffep+6f},
        ThresholdCase{255, 1, 30, 0x1.980002p+6f, 102.0f}));

// A falling stroke from a top at bar 1 (high 100) to a bottom at bar L (low
// 90) is far too small for code 11, and the MACD lines cross at bar 2.
std::vector<int> FallWithCross(int32_t length, int32_t n, int32_t cross_at) {
    Strokes s(n, {{1, 1, 100.0f}, {length, -1, 90.0f}}, false, {10.5f, 9.5f});
    s.engine().MacdDif[cross_at - 1] = 1.0f;  // above the signal line, then on it
    s.Filter(11);
    return s.Marks();
}

TEST(FilterStrokes, MacdCrossSavesStrokesOfFiveBarsOrMore) {
    EXPECT_EQ(FallWithCross(5, 10, 2), At(10, {{1, 1}, {5, -1}}));
    EXPECT_EQ(FallWithCross(5, 10, 6), At(10, {{1, 1}, {5, -1}})) << "the last j is k + 1";
    EXPECT_EQ(FallWithCross(4, 10, 2), At(10, {{1, 1}})) << "4 bars: amplitude only";
}

TEST(FilterStrokes, MacdPositionsPastTheLastBarNeverCross) {
    // The stroke ends at N - 2; a cross at j = k + 1 = N - 1 would need the
    // lines at N, which hold an older series' values.
    Strokes s(8, {{1, 1, 100.0f}, {6, -1, 90.0f}}, false, {10.5f, 9.5f});
    s.engine().MacdDif[6] = 1.0f;
    s.engine().MacdDif[8] = -5.0f;
    s.Filter(11);
    EXPECT_EQ(s.Marks(), At(8, {{1, 1}}));

    // One bar more and the same lines are inside the series: the stroke stays.
    Strokes t(9, {{1, 1, 100.0f}, {6, -1, 90.0f}}, false, {10.5f, 9.5f});
    t.engine().MacdDif[6] = 1.0f;
    t.Filter(11);
    EXPECT_EQ(t.Marks(), At(9, {{1, 1}, {6, -1}}));
}

class RemovalRules : public ::testing::TestWithParam<bool> {};

TEST_P(RemovalRules, AStartAtLeastAsExtremeAsTheNextOneAbsorbsTheStroke) {
    // Top 20 to bottom 19.8 is weak; the top at 8 is no higher (equal) than
    // the top at 2, so the stroke's bottom and that top go, and 2 meets the
    // bottom at 11.
    Strokes s(14, {{2, 1, 20.0f}, {5, -1, 19.8f}, {8, 1, 20.0f}, {11, -1, 10.0f}}, GetParam());
    s.Filter(8);
    EXPECT_EQ(s.Marks(), At(14, {{2, 1}, {11, -1}}));
}

TEST_P(RemovalRules, AWeakerStartGoesAndTheMoreExtremeOfTheTwoEndsStays) {
    // Bottom 1 to top 15 survives (5% over 15 bars); top 15 to bottom 17 is
    // weak, and the top at 20 is higher: the top at 15 goes, and of the
    // bottoms at 1 and 17, now neighbours, the lower stays, 17 on a tie.
    struct Case {
        float end_low;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {100.0f, At(26, {{17, -1}, {20, 1}, {23, -1}})},
        {99.0f, At(26, {{17, -1}, {20, 1}, {23, -1}})},
        {101.0f, At(26, {{1, -1}, {20, 1}, {23, -1}})},
    };
    for (const Case& c : cases) {
        Strokes s(26,
                  {{1, -1, 100.0f}, {15, 1, 105.0f}, {17, -1, c.end_low}, {20, 1, 150.0f},
                   {23, -1, 50.0f}},
                  GetParam(), {102.0f, 101.0f});
        s.Filter(8);
        EXPECT_EQ(s.Marks(), c.expected) << "end low " << c.end_low;
    }
}

TEST_P(RemovalRules, BarZeroStandsInForAMissingMarkBefore) {
    // No bottom before the weak stroke's top: bar 0, unmarked but lower than
    // the stroke's end, is the other bottom, so the end bottom at 6 goes.
    Strokes s(14, {{3, 1, 20.0f}, {6, -1, 19.8f}, {9, 1, 30.0f}, {12, -1, 10.5f}}, GetParam(),
              {25.0f, 24.0f});
    s.bar(0) = HostBar{};
    s.bar(0).High = GetParam() ? 200.0f - 19.7f : 19.8f;
    s.bar(0).Low = GetParam() ? 200.0f - 19.8f : 19.7f;
    s.Filter(8);
    EXPECT_EQ(s.Marks(), At(14, {{9, 1}, {12, -1}}));
}

INSTANTIATE_TEST_SUITE_P(TopsAndBottoms, RemovalRules, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "bottom_first" : "top_first");
                         });

TEST(ConfirmLastMark, OnlyALaterBarBeyondTheLastMarkRemovesIt) {
    struct Case {
        const char* name;
        int16_t mark;
        float later_high, later_low;
        bool stays;
    };
    const Case cases[] = {
        {"top exceeded", 1, 12.01f, 9.5f, false},
        {"top equalled", 1, 12.0f, 9.5f, true},
        {"bottom undercut", -1, 10.5f, 7.99f, false},
        {"bottom equalled", -1, 10.5f, 8.0f, true},
    };
    for (const Case& c : cases) {
        Strokes s(10, {{5, c.mark, c.mark == 1 ? 12.0f : 8.0f}}, false, {10.5f, 9.5f});
        s.bar(8).High = c.later_high;
        s.bar(8).Low = c.later_low;
        ConfirmLastMark(s.engine(), &s.bar(0));
        EXPECT_EQ(s.Marks()[5], c.stays ? c.mark : 0) << c.name;
    }
}

TEST(ConfirmLastMark, TheMarkBeforeTheLastIsNotLookedAt) {
    Strokes s(10, {{3, 1, 15.0f}, {6, -1, 5.0f}}, false, {10.5f, 9.5f});
    s.bar(8).High = 20.0f;  // above the top at 3
    ConfirmLastMark(s.engine(), &s.bar(0));
    EXPECT_EQ(s.Marks(), At(10, {{3, 1}, {6, -1}}));
}

// The series of the end-to-end tests: a rise to bar 6, a shallow pull-back
// to bar 10, a rise to bar 17, a fall to bar 23 and a rise.
std::vector<HighLow> PullBackSeries() {
    std::vector<HighLow> out;
    for (float low : examples::PullBackLows()) out.push_back({low + 1.0f, low});
    return out;
}

TEST(Newbi, SeriesFlagZeroRemovesTheShallowPullBack) {
    // The pull-back from 17 to 15.45 is a 9.1% move over 5 bars: above
    // 0.45 / 6 = 7.5%, below 1.25 x 7.5%. With SeriesFlag 0 the top at 6
    // goes (the top at 17 is higher), and of bar 0 and the bottom at 10 the
    // lower, bar 0, stays unmarked.
    for (uint32_t flag : {1u, 0u}) {
        auto state = testing::FreshState();
        RecordFixture fixture(BarsFromHighLow(PullBackSeries()), 8);
        fixture.record.SeriesFlag = flag;
        fixture.Call(newkxian, *state);
        EXPECT_EQ(fixture.Call(newbi, *state), 0);
        EXPECT_EQ(fixture.result, flag ? AtF(31, {{6, 1}, {10, -1}, {17, 1}, {23, -1}})
                                       : AtF(31, {{17, 1}, {23, -1}}))
            << "SeriesFlag " << flag;
        EXPECT_EQ(state->smooth.SmoothBarCount, 31);
    }
}

TEST(Newbi, ItsAlternationPassReachesTheLastBar) {
    // Both strokes survive the filter (the second runs from a top to a top
    // on the last bar); the alternation pass, which newbi runs up to the
    // last bar, then keeps the higher top.
    auto state = testing::FreshState();
    std::vector<HighLow> prices(10, HighLow{10.5f, 9.5f});
    prices[2] = {8.1f, 8.0f};
    prices[5] = {13.0f, 12.9f};
    prices[9] = {14.0f, 5.0f};
    RecordFixture fixture(BarsFromHighLow(prices), 8);
    state->smooth.SmoothBars[2].Mark = -1;
    state->smooth.SmoothBars[5].Mark = 1;
    state->smooth.SmoothBars[9].Mark = 1;
    fixture.Call(newbi, *state);
    EXPECT_EQ(fixture.result, AtF(10, {{2, -1.0f}, {9, 1.0f}}));
}

TEST(Newbi, FirstCallAfterLoadGivesZeros) {
    auto state = testing::FreshState();
    RecordFixture fixture(BarsFromHighLow(PullBackSeries()), 8);
    EXPECT_EQ(fixture.Call(newbi, *state), 0);
    EXPECT_EQ(fixture.result, std::vector<float>(31, 0.0f));
}

TEST(Newbi, WorksOnTheMarksTheLastAcceptedNewkxianLeft) {
    testing::FakePlatform fake;
    auto state = testing::FreshState();
    RecordFixture series(BarsFromHighLow(PullBackSeries()), 8);
    series.record.SeriesFlag = 1;
    series.Call(newkxian, *state);
    RecordFixture too_short(BarsFromHighLow({{10, 9}, {11, 10}}), 8);
    too_short.Call(newkxian, *state);  // refused: the marks stay
    series.Call(newbi, *state);
    EXPECT_EQ(series.result, AtF(31, {{6, 1}, {10, -1}, {17, 1}, {23, -1}}));
}

TEST(Newbi, SeriesAboveTheLimitAndBadRecordsAreLeftAlone) {
    testing::FakePlatform fake;
    auto state = testing::FreshState();
    for (float& v : state->smooth.MacdDif) v = 42.0f;

    std::vector<HighLow> long_series(kSmoothBarLimit + 1, HighLow{10.5f, 9.5f});
    RecordFixture too_long(BarsFromHighLow(long_series), 8);
    EXPECT_EQ(too_long.Call(newbi, *state), 0);
    EXPECT_EQ(too_long.result, std::vector<float>(kSmoothBarLimit + 1, kUntouched));
    EXPECT_EQ(state->smooth.SmoothBarCount, kSmoothBarLimit + 1);
    EXPECT_EQ(state->smooth.MacdDif[0], 42.0f);
    EXPECT_TRUE(fake.alerts.empty()) << "newbi shows no box; newkxian has warned already";

    EXPECT_EQ(CallExport(newbi, *state, nullptr), 0);
    for (int32_t count : {-1, -40000}) {
        RecordFixture fixture(BarsFromHighLow(PullBackSeries()), 8);
        fixture.record.BarCount = count;
        EXPECT_EQ(fixture.Call(newbi, *state), 0);
        EXPECT_EQ(fixture.result, std::vector<float>(31, kUntouched)) << count;
    }
    RecordFixture no_bars(BarsFromHighLow(PullBackSeries()), 8);
    no_bars.record.Bars = nullptr;
    EXPECT_EQ(no_bars.Call(newbi, *state), 0);
    EXPECT_EQ(no_bars.result, std::vector<float>(31, kUntouched));
    RecordFixture no_result(BarsFromHighLow(PullBackSeries()), 8);
    no_result.record.Result = nullptr;
    EXPECT_EQ(no_result.Call(newbi, *state), 0);

    // An empty series: nothing is read, nothing written.
    HostCallRecord empty{};
    EXPECT_EQ(CallExport(newbi, *state, &empty), 0);
    EXPECT_EQ(state->smooth.MacdDif[0], 42.0f);

    std::vector<HighLow> at_limit(kSmoothBarLimit, HighLow{10.5f, 9.5f});
    RecordFixture accepted(BarsFromHighLow(at_limit), 8);
    accepted.Call(newbi, *state);
    EXPECT_EQ(accepted.result, std::vector<float>(kSmoothBarLimit, 0.0f));
    EXPECT_EQ(state->smooth.MacdDif[kSmoothBarLimit - 1], 0.0f);
    EXPECT_EQ(state->smooth.MacdDif[kSmoothBarLimit], 42.0f);
}

TEST(Newbi, OneAndTwoBarsReturnTheirMarksAsTheyAre) {
    auto state = testing::FreshState();
    state->smooth.SmoothBars[0].Mark = 1;
    state->smooth.SmoothBars[1].Mark = -1;
    RecordFixture two(BarsFromHighLow({{10, 9}, {11, 10}}), 8);
    EXPECT_EQ(two.Call(newbi, *state), 0);
    EXPECT_EQ(two.result, (std::vector<float>{1.0f, -1.0f}));
    RecordFixture one(BarsFromHighLow({{10, 9}}), 8);
    EXPECT_EQ(one.Call(newbi, *state), 0);
    EXPECT_EQ(one.result, (std::vector<float>{1.0f}));
}

#if defined(__i386__) || defined(__x86_64__)
// Runs newbi with the zero-divide exception unmasked on the x87 unit and in
// SSE, as some hosts do: a division by zero would stop the process.
std::vector<float> NewbiTrappingZeroDivide(LibraryState& state, RecordFixture& fixture) {
    uint16_t saved = 0;
    __asm__ volatile("fnstcw %0" : "=m"(saved) : : "memory");
    const uint16_t trapping = static_cast<uint16_t>(saved & ~0x0004u);
    const unsigned csr = _mm_getcsr();
    __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(trapping) : "memory");
    _mm_setcsr(csr & ~_MM_MASK_DIV_ZERO);
    fixture.Call(newbi, state);
    _mm_setcsr(csr);
    __asm__ volatile("fldcw %0" : : "m"(saved) : "memory");
    return fixture.result;
}

TEST(Newbi, ZeroPricesAtStrokeStartsDoNotDivideByZero) {
    auto state = testing::FreshState();
    // A bottom at a zero low: the rise from it is infinite and survives.
    std::vector<HighLow> prices(8, HighLow{1.5f, 1.0f});
    prices[1] = {0.5f, 0.0f};
    prices[5] = {2.0f, 1.9f};
    RecordFixture rising(BarsFromHighLow(prices), 8);
    for (HostBar& bar : rising.bars) bar.Close = 1.0f;  // flat MACD lines
    state->smooth.SmoothBars[1].Mark = -1;
    state->smooth.SmoothBars[5].Mark = 1;
    EXPECT_EQ(NewbiTrappingZeroDivide(*state, rising), AtF(8, {{1, -1.0f}, {5, 1.0f}}));

    // A top at a zero bar falling to a zero low: no measurable move, weak.
    prices.assign(8, HighLow{1.5f, 1.0f});
    prices[1] = {0.0f, 0.0f};
    prices[5] = {0.5f, 0.0f};
    RecordFixture falling(BarsFromHighLow(prices), 8);
    for (HostBar& bar : falling.bars) bar.Close = 1.0f;
    state->smooth.SmoothBars[1].Mark = 1;
    state->smooth.SmoothBars[5].Mark = -1;
    EXPECT_EQ(NewbiTrappingZeroDivide(*state, falling), AtF(8, {{5, -1.0f}}));
}
#endif

}  // namespace
}  // namespace tarvel
