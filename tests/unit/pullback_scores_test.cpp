#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "screens/pullback_scores.h"
#include "support/bars.h"

namespace tarvel {
namespace {

using testing::RecordFixture;

constexpr float kUntouched = RecordFixture::kUntouched;

struct Ohlc {
    float open, high, low, close, volume;
};

// A daily series with one run-up into a high at bar `peak`, in prices that
// make every ratio exact:
//   flat bars before:  open = close = 8, high 8.125, low 7.875, volume 1000
//   peak - 2:          8 -> 8.25, high 9       (high / base = 1.125)
//   peak - 1:          8.25 -> 8.5, high 9.28125 (1.125)
//   peak:              8.5 -> 9.0625, high 9.5625 (1.125), volume 4000
//   held bars after:   open = close = 9.125, high 9.25, low 9, volume 1000
// The run-up adds 0.125 three times: with N = 3 the score is
// 0.375 / 3 * 200 = 25, with N = 2 0.25 / 2 * 200 = 25, with N = 4 18.75.
std::vector<Ohlc> PeakSeries(int32_t n, int32_t peak) {
    std::vector<Ohlc> bars(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) {
        Ohlc& b = bars[static_cast<size_t>(k)];
        if (k < peak - 2) b = {8.0f, 8.125f, 7.875f, 8.0f, 1000.0f};
        else if (k == peak - 2) b = {8.0f, 9.0f, 8.0f, 8.25f, 1000.0f};
        else if (k == peak - 1) b = {8.25f, 9.28125f, 8.25f, 8.5f, 1000.0f};
        else if (k == peak) b = {8.5f, 9.5625f, 8.5f, 9.0625f, 4000.0f};
        else b = {9.125f, 9.25f, 9.0f, 9.125f, 1000.0f};
    }
    return bars;
}

struct Parameters {
    float span;      // N
    float min_age;   // M
    float lookback;  // K
};

class PullbackScores : public ::testing::Test {
protected:
    // Runs the screen on the series with N, M, K and, unless null, E.
    std::vector<float> Run(ExportFunction screen, const std::vector<Ohlc>& series, Parameters p,
                           const float* pullback = nullptr, int32_t* status = nullptr) {
        std::vector<HostBar> bars(series.size());
        for (size_t k = 0; k < series.size(); ++k) {
            std::memset(&bars[k], 0, sizeof bars[k]);
            bars[k].Time = 1262332800 + static_cast<int32_t>(k) * 86400;
            bars[k].Open = series[k].open;
            bars[k].High = series[k].high;
            bars[k].Low = series[k].low;
            bars[k].Close = series[k].close;
            bars[k].Volume = series[k].volume;
        }
        RecordFixture fixture(bars, 8);
        for (auto& v : fixture.param[0]) v = p.span;
        for (auto& v : fixture.param[1]) v = p.min_age;
        for (auto& v : fixture.param[2]) v = p.lookback;
        if (pullback != nullptr)
            for (auto& v : fixture.param[3]) v = *pullback;
        else
            fixture.record.Param4 = nullptr;
        const int32_t s = fixture.Call(screen, *state);
        if (status != nullptr) *status = s;
        else EXPECT_EQ(s, 0);
        return fixture.result;
    }
    // score at bars first..last, 0 elsewhere.
    static std::vector<float> ScoresAt(size_t n, int32_t first, int32_t last, float score) {
        std::vector<float> out(n, 0.0f);
        for (int32_t k = first; k <= last; ++k) out[static_cast<size_t>(k)] = score;
        return out;
    }
    std::unique_ptr<LibraryState> state = testing::FreshState();
};

// With M = 3 and K = 10 the high at `peak` is the peak of bars peak + 2 to
// peak + 9; every one of them that is evaluated scores 25.
TEST_F(PullbackScores, OnlyTheNewestSixtyBarsAndThoseFromTheFirstEvaluatedBarScore) {
    struct Case {
        ExportFunction screen;
        int32_t n, peak;
        Parameters p;
        int32_t first, last;  // bars that score 25
    };
    const Case cases[] = {
        // n = 200: bars 140..199 only.
        {activenum, 200, 130, {3, 3, 30}, 140, 159},
        {strongbuy3, 200, 130, {3, 3, 30}, 140, 159},
        // activenum starts at K + N when that is later: 15 + 3 = 18.
        {activenum, 40, 12, {3, 3, 15}, 18, 26},
        // strongbuy3 never starts before bar 35.
        {strongbuy3, 80, 30, {3, 3, 10}, 35, 39},
        {activenum, 100, 60, {3, 3, 10}, 62, 69},
        {strongbuy3, 100, 60, {3, 3, 10}, 62, 69},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.screen, PeakSeries(c.n, c.peak), c.p),
                  ScoresAt(static_cast<size_t>(c.n), c.first, c.last, 25.0f))
            << c.n << " bars, peak " << c.peak;
    }
}

TEST_F(PullbackScores, NoBarLeftAfterTheFirstEvaluatedBarGivesAllZeros) {
    const auto result = Run(activenum, PeakSeries(40, 12), {3, 3, 45});  // K + N = 48 > 39
    EXPECT_EQ(result, std::vector<float>(40, 0.0f));
}

TEST_F(PullbackScores, ActivenumAppliesTheVolumeTestsOnlyWithSpanThree) {
    auto series = PeakSeries(100, 60);
    series[60].volume = 1000.0f;  // no volume bar: t = 0
    EXPECT_EQ(Run(activenum, series, {3, 3, 10}), std::vector<float>(100, 0.0f));
    EXPECT_EQ(Run(activenum, series, {2, 3, 10}), ScoresAt(100, 62, 69, 25.0f));
    EXPECT_EQ(Run(activenum, series, {4, 3, 10}), ScoresAt(100, 62, 69, 18.75f));
    EXPECT_EQ(Run(strongbuy3, series, {2, 3, 10}), std::vector<float>(100, 0.0f));
}

TEST_F(PullbackScores, VolumeBarBelowTenFailsTheBar) {
    // activenum on 40 bars with K = 10, N = 3 starts at bar 13.
    EXPECT_EQ(Run(activenum, PeakSeries(40, 10), {3, 3, 10}), ScoresAt(40, 13, 19, 25.0f));
    EXPECT_EQ(Run(activenum, PeakSeries(40, 9), {3, 3, 10}), std::vector<float>(40, 0.0f));
    // strongbuy3 on 60 bars starts at bar 35; K = 30 reaches back to the peak.
    EXPECT_EQ(Run(strongbuy3, PeakSeries(60, 10), {3, 3, 30}), ScoresAt(60, 35, 39, 25.0f));
    EXPECT_EQ(Run(strongbuy3, PeakSeries(60, 9), {3, 3, 30}), std::vector<float>(60, 0.0f));
}

// Volume spike tests at the volume bar t: t / 1.8 >= the bar before it, the
// step-up over the 5 bars before (strongbuy3), and the five-bar mean.
TEST_F(PullbackScores, VolumeBarIsTheFirstOfTheFourBarsEndingAtTheHigh) {
    auto series = PeakSeries(100, 60);
    // The jump sits on the bar before the high: t = 59 passes as well.
    series[60].volume = 1000.0f;
    series[59].volume = 1900.0f;
    EXPECT_EQ(Run(activenum, series, {3, 3, 10}), ScoresAt(100, 62, 69, 25.0f));
    series[59].volume = 1700.0f;  // under 1.8 times its neighbour: no volume bar
    EXPECT_EQ(Run(activenum, series, {3, 3, 10}), std::vector<float>(100, 0.0f));
    // Three bars before the high is the last place looked at; four is too far.
    series[59].volume = 1000.0f;
    series[57].volume = 1900.0f;
    EXPECT_EQ(Run(activenum, series, {3, 3, 10}), ScoresAt(100, 62, 69, 25.0f));
    series[57].volume = 1000.0f;
    series[56].volume = 1900.0f;
    EXPECT_EQ(Run(activenum, series, {3, 3, 10}), std::vector<float>(100, 0.0f));
    // A bar among the five before t within 10 % of it fails strongbuy3 only.
    series = PeakSeries(100, 60);
    series[56].volume = 3700.0f;
    EXPECT_EQ(Run(strongbuy3, series, {3, 3, 10}), std::vector<float>(100, 0.0f));
    EXPECT_EQ(Run(activenum, series, {3, 3, 10}), ScoresAt(100, 62, 69, 25.0f));
    // Five-bar mean (4000 + 2000 + 3 * 3000) / 5 = 3000 above 4000 / 1.4.
    series = PeakSeries(100, 60);
    for (int32_t k = 56; k <= 58; ++k) series[static_cast<size_t>(k)].volume = 3000.0f;
    series[59].volume = 2000.0f;
    EXPECT_EQ(Run(activenum, series, {3, 3, 10}), std::vector<float>(100, 0.0f));
}

// A bar scored in this call blocks the later bars whose high lies one to
// three bars after it. A second, higher high at bar 64 follows the scored
// bars 62 and 63.
TEST_F(PullbackScores, RecentSignalBlocksLaterBars) {
    auto blocked = PeakSeries(100, 60);
    blocked[62] = {9.125f, 9.5f, 9.0f, 9.25f, 1000.0f};
    blocked[63] = {9.25f, 9.5625f, 9.125f, 9.375f, 1000.0f};  // equal to the first high
    blocked[64] = {9.375f, 10.25f, 9.375f, 10.0f, 8000.0f};
    for (size_t k = 65; k < 100; ++k) blocked[k] = {10.0f, 10.125f, 9.875f, 10.0f, 1000.0f};
    auto free = blocked;
    free[60].volume = 1000.0f;  // the first high no longer scores

    for (ExportFunction screen : {activenum, strongbuy3}) {
        const auto with_signal = Run(screen, blocked, {3, 3, 10});
        EXPECT_EQ(with_signal[62], 25.0f);
        EXPECT_EQ(with_signal[63], 25.0f);
        for (size_t k = 64; k < 100; ++k) EXPECT_EQ(with_signal[k], 0.0f) << k;

        const auto without = Run(screen, free, {3, 3, 10});
        EXPECT_EQ(without[62], 0.0f);
        EXPECT_GT(without[66], 0.1f);
    }
    // Without volume tests (activenum, N = 2) nothing blocks.
    EXPECT_GT(Run(activenum, blocked, {2, 3, 10})[66], 0.1f);
}

// With K = 3 only bar 62 scores for the first high (bar 60). A second high
// `gap` bars after bar 62 is blocked at a gap of 3, not at 4.
TEST_F(PullbackScores, SignalBlocksUpToThreeBarsAhead) {
    struct Case {
        int32_t gap;
        bool blocked;
    };
    for (Case c : {Case{3, true}, Case{4, false}}) {
        const size_t second = static_cast<size_t>(62 + c.gap);
        auto series = PeakSeries(100, 60);
        series[second - 2] = {9.125f, 9.5f, 9.0f, 9.25f, 1000.0f};
        series[second - 1] = {9.25f, 9.5625f, 9.125f, 9.375f, 1000.0f};
        series[second] = {9.375f, 10.25f, 9.375f, 10.0f, 8000.0f};
        for (size_t k = second + 1; k < 100; ++k) series[k] = {10.0f, 10.125f, 9.875f, 10.0f, 1000.0f};
        for (ExportFunction screen : {activenum, strongbuy3}) {
            const auto result = Run(screen, series, {3, 3, 3});
            EXPECT_EQ(result[62], 25.0f);
            for (size_t k = 63; k < second + 2; ++k) EXPECT_EQ(result[k], 0.0f) << k;
            if (c.blocked)
                EXPECT_EQ(result[second + 2], 0.0f) << c.gap;
            else
                EXPECT_GT(result[second + 2], 0.1f) << c.gap;
        }
    }
}

TEST_F(PullbackScores, EarliestOfEqualHighsIsThePeak) {
    auto series = PeakSeries(100, 60);
    series[62].high = 9.5625f;
    // Bar 62's peak is bar 60, two bars back: old enough for M = 3.
    EXPECT_EQ(Run(activenum, series, {2, 3, 10})[62], 25.0f);
}

TEST_F(PullbackScores, HigherHighShortlyBeforeThePeakFailsTheBar) {
    struct Case {
        ExportFunction screen;
        int32_t before;  // bars before the peak
        float high;
        float score;
    };
    const Case cases[] = {
        {activenum, 12, 9.625f, 0.0f},   {activenum, 13, 9.625f, 25.0f},
        {activenum, 12, 9.5625f, 25.0f},  // an equal high is allowed
        {strongbuy3, 30, 9.625f, 0.0f},  {strongbuy3, 31, 9.625f, 25.0f},
    };
    for (const Case& c : cases) {
        auto series = PeakSeries(100, 60);
        series[static_cast<size_t>(60 - c.before)].high = c.high;
        EXPECT_EQ(Run(c.screen, series, {3, 3, 10})[62], c.score) << c.before;
    }
}

TEST_F(PullbackScores, Strongbuy3WantsAShortUpperShadowOnTheHighBar) {
    struct Case {
        float close;  // of the high bar: open 8.5, high 9.5625
        float score;
    };
    for (Case c : {Case{9.03125f, 25.0f}, Case{9.0f, 0.0f}}) {
        auto series = PeakSeries(100, 60);
        series[60].close = c.close;
        EXPECT_EQ(Run(strongbuy3, series, {3, 3, 10})[62], c.score) << c.close;
        EXPECT_EQ(Run(activenum, series, {3, 3, 10})[62], 25.0f);
    }
}

// The high bar's lower third: 9.5625 / 3 + 2 * 8.5 / 3, rounded to 32 bits.
TEST_F(PullbackScores, Strongbuy3WantsLaterLowsAboveTheLowerThird) {
    const float level = 8.854167f;
    struct Case {
        float low;
        float score;
    };
    for (Case c : {Case{level, 25.0f}, Case{std::nextafter(level, 0.0f), 0.0f}}) {
        auto series = PeakSeries(100, 60);
        series[61].low = c.low;
        EXPECT_EQ(Run(strongbuy3, series, {3, 3, 10})[62], c.score) << c.low;
        EXPECT_EQ(Run(activenum, series, {3, 3, 10})[62], 25.0f);
    }
}

// The first bar after the high is judged by its low, later ones by the mean
// of two neighbouring lows; E = 0.1 puts the line at 0.9 * 9.5625 = 8.606.
TEST_F(PullbackScores, PullBacksAreMeasuredAgainstTheHigh) {
    struct Case {
        float low1, low2, low3;  // lows of bars 61, 62, 63
        float score;             // of bar 63
    };
    const Case cases[] = {
        {9.0f, 8.25f, 9.0f, 25.0f},  // 8.25 alone is too low; the means 8.625 are not
        {8.25f, 9.0f, 9.0f, 0.0f},   // the first pull-back alone
        {9.0f, 8.0f, 9.0f, 0.0f},    // means 8.5
    };
    const float e = 0.1f;
    for (const Case& c : cases) {
        auto series = PeakSeries(100, 60);
        series[61].low = c.low1;
        series[62].low = c.low2;
        series[63].low = c.low3;
        EXPECT_EQ(Run(activenum, series, {3, 3, 10}, &e)[63], c.score) << c.low1 << " " << c.low2;
    }
}

TEST_F(PullbackScores, AbsentParam4AllowsAnyPullBack) {
    auto series = PeakSeries(100, 60);
    for (size_t k = 61; k < 100; ++k) series[k].low = 0.5f;
    EXPECT_EQ(Run(activenum, series, {3, 3, 10}), ScoresAt(100, 62, 69, 25.0f));
    const float e = 0.5f;
    EXPECT_EQ(Run(activenum, series, {3, 3, 10}, &e), std::vector<float>(100, 0.0f));
}

// With M = 1 the peak may be the bar itself, and the first pull-back then
// reads the bar after it. When the high is the newest bar there is no such
// bar: that test is left out and the bar is judged on the others.
TEST_F(PullbackScores, HighOnTheNewestBarIsJudgedWithoutTheBarAfterIt) {
    const float e = 0.05f;  // the held bars' low 9 is 5.9 % under the high
    const auto newest = Run(activenum, PeakSeries(40, 39), {2, 1, 10}, &e);
    EXPECT_EQ(newest[39], 25.0f);
    const auto earlier = Run(activenum, PeakSeries(40, 30), {2, 1, 10}, &e);
    EXPECT_EQ(earlier[30], 0.0f);  // bar 31's low is read, and is too low
    const auto strong = Run(strongbuy3, PeakSeries(60, 59), {3, 0, 10}, &e);
    EXPECT_EQ(strong[59], 25.0f);
}

// N = 0: no bar of the run-up to score, so every bar scores 0 (the score is
// not divided by the span).
TEST_F(PullbackScores, SpanZeroScoresZero) {
    EXPECT_EQ(Run(activenum, PeakSeries(100, 60), {0, 3, 10}), std::vector<float>(100, 0.0f));
    EXPECT_EQ(Run(strongbuy3, PeakSeries(100, 60), {0, 3, 10}), std::vector<float>(100, 0.0f));
    EXPECT_EQ(Run(activenum, PeakSeries(100, 60), {0.9f, 3, 10}), std::vector<float>(100, 0.0f));
}

// Bonuses on the high bar (activenum: no body test): x1.2 for a close 18 %
// above the close three bars back, x1.1 for 9.8 % above the previous close,
// neither when the bar's high is under 1.01 times its low.
TEST_F(PullbackScores, BonusMultipliers) {
    struct Case {
        const char* what;
        std::function<void(std::vector<Ohlc>&)> shape;
        float score;
    };
    const Case cases[] = {
        {"none", [](std::vector<Ohlc>&) {}, 25.0f},
        {"9.8 % day", [](std::vector<Ohlc>& s) { s[60].close = 9.375f; }, 27.5f},
        {"both", [](std::vector<Ohlc>& s) { s[60].close = 9.5f; }, 33.0f},
        {"9.8 % on the first bar of the span",
         [](std::vector<Ohlc>& s) {
             s[58].close = 8.875f;
             s[59] = {8.875f, 9.984375f, 8.875f, 9.0f, 1000.0f};
             s[60] = {9.0f, 10.125f, 9.0f, 9.4f, 4000.0f};
         },
         27.5f},
        {"18 % over three days only",
         [](std::vector<Ohlc>& s) {
             s[58].close = 8.6875f;
             s[59] = {8.6875f, 9.7734375f, 8.6875f, 9.375f, 1000.0f};
             s[60] = {9.375f, 10.546875f, 9.375f, 9.5f, 4000.0f};
         },
         30.0f},
        // A gap up to a one-price bar: closes 11.8 % up, not above its open,
        // so it adds nothing to the sum and earns no bonus.
        {"one-price high bar",
         [](std::vector<Ohlc>& s) { s[60] = {9.5f, 9.5f, 9.5f, 9.5f, 4000.0f}; },
         static_cast<float>(0.25L / 3 * 200)},
    };
    for (const Case& c : cases) {
        auto series = PeakSeries(100, 60);
        c.shape(series);
        EXPECT_EQ(Run(activenum, series, {3, 3, 10})[62], c.score) << c.what;
    }
}

TEST_F(PullbackScores, RunUpWithoutARisingBarScoresZero) {
    auto series = PeakSeries(100, 60);
    for (int32_t k = 58; k <= 60; ++k) series[static_cast<size_t>(k)].open = series[static_cast<size_t>(k)].close;
    EXPECT_EQ(Run(activenum, series, {3, 3, 10}), std::vector<float>(100, 0.0f));
}

TEST_F(PullbackScores, RefusedCallsWriteNothing) {
    struct Case {
        const char* what;
        ExportFunction screen;
        int32_t n;
        uint8_t period;
        std::function<void(HostCallRecord&)> spoil;
    };
    auto none = [](HostCallRecord&) {};
    const Case cases[] = {
        {"activenum 34 bars", activenum, 34, 8, none},
        {"strongbuy3 59 bars", strongbuy3, 59, 8, none},
        {"one-minute bars", activenum, 100, 3, none},
        {"weekly bars", strongbuy3, 100, 9, none},
        {"period 0", activenum, 100, 0, none},
        {"negative count", activenum, 100, 8, [](HostCallRecord& r) { r.BarCount = -100; }},
        {"null bars", strongbuy3, 100, 8, [](HostCallRecord& r) { r.Bars = nullptr; }},
        {"null result", activenum, 100, 8, [](HostCallRecord& r) { r.Result = nullptr; }},
        {"null Param1", activenum, 100, 8, [](HostCallRecord& r) { r.Param1 = nullptr; }},
        {"null Param2", strongbuy3, 100, 8, [](HostCallRecord& r) { r.Param2 = nullptr; }},
        {"null Param3", strongbuy3, 100, 8, [](HostCallRecord& r) { r.Param3 = nullptr; }},
    };
    for (const Case& c : cases) {
        RecordFixture fixture(testing::BarsFromHighLow(std::vector<testing::HighLow>(
                                  static_cast<size_t>(c.n), {11, 9})),
                              c.period);
        for (auto& v : fixture.param[0]) v = 3;
        for (auto& v : fixture.param[1]) v = 3;
        for (auto& v : fixture.param[2]) v = 10;
        c.spoil(fixture.record);
        EXPECT_EQ(fixture.Call(c.screen, *state), -1) << c.what;
        EXPECT_EQ(fixture.result, std::vector<float>(static_cast<size_t>(c.n), kUntouched)) << c.what;
    }
    EXPECT_EQ(CallExport(activenum, *state, nullptr), -1);
    EXPECT_EQ(CallExport(strongbuy3, *state, nullptr), -1);
}

TEST_F(PullbackScores, LeastBarCountsAreAccepted) {
    int32_t status = 0;
    EXPECT_EQ(Run(activenum, PeakSeries(35, 20), {3, 3, 10}, nullptr, &status),
              ScoresAt(35, 22, 29, 25.0f));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Run(strongbuy3, PeakSeries(60, 40), {3, 3, 10}, nullptr, &status),
              ScoresAt(60, 42, 49, 25.0f));
    EXPECT_EQ(status, 0);
}

// Parameters far outside any sensible range only cut the windows to the
// bars that exist.
TEST_F(PullbackScores, ExtremeParametersStayInsideTheSeries) {
    for (ExportFunction screen : {activenum, strongbuy3}) {
        for (Parameters p : {Parameters{3, 3, 1e9f}, Parameters{1e9f, 3, 10}, Parameters{-1e9f, -1e9f, -1e9f},
                             Parameters{3, 1e9f, 10}, Parameters{NAN, NAN, NAN}}) {
            int32_t status = 99;
            const auto result = Run(screen, PeakSeries(100, 60), p, nullptr, &status);
            EXPECT_EQ(status, 0);
            for (float v : result) EXPECT_FALSE(std::isnan(v));
        }
    }
}

}  // namespace
}  // namespace tarvel
