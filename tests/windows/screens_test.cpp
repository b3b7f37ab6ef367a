#include <gtest/gtest.h>

#include <cmath>

#include "windows/dll_host.h"

namespace wintest {
namespace {

// The DLL asks the system for the zone at every lookup: the bars are
// stamped at the trading clock times of that same zone (its standard bias),
// so the test holds whatever zone Wine runs in.
int32_t ZoneBiasMinutes() {
    TIME_ZONE_INFORMATION zone{};
    GetTimeZoneInformation(&zone);
    return zone.Bias;
}

// One trading day (2024-03-15) of one-minute bars, 09:31..11:30 and
// 13:01..15:00 local standard time, all prices 10.
std::vector<Bar> TradingDay() {
    const int32_t midnight_utc = 1710460800;
    const int32_t bias_seconds = ZoneBiasMinutes() * 60;
    std::vector<Bar> bars;
    for (int32_t slot = 0; slot < 240; ++slot) {
        const int32_t minute = slot < 120 ? 9 * 60 + 31 + slot : 13 * 60 + 1 + (slot - 120);
        bars.push_back({midnight_utc + minute * 60 + bias_seconds, 10, 10, 10, 10, 1000});
    }
    return bars;
}

std::vector<float> Constant(size_t n, float value) { return std::vector<float>(n, value); }

// 10:00 is bar 29, 10:30 bar 59. The stock holds 1000 on bars 9..29 (bars
// 0..8 close at early_close) and falls to low_close (from bar 54); the index
// halves from 2048 to index_low.
RawRecord FallingDay(float low_close, float index_low, float mode, float early_close = 1000.0f) {
    std::vector<Bar> bars = TradingDay();
    std::vector<float> index(bars.size());
    for (int32_t k = 0; k < 240; ++k) {
        float close = k < 9 ? early_close : 1000.0f;
        if (k >= 54) close = low_close;
        else if (k > 29) close = 1000.0f - static_cast<float>((k - 29) * 20);
        bars[static_cast<size_t>(k)].close = close;
        float level = 2048.0f;
        if (k >= 54) level = index_low;
        else if (k > 49) level = 2048.0f - static_cast<float>((k - 49) * 200);
        index[static_cast<size_t>(k)] = level;
    }
    RawRecord record(bars, 3);
    record.SetParam(1, index);
    record.SetParam(2, Constant(240, 1000.0f));
    record.SetParam(3, Constant(240, 1030.0f));
    record.SetParam(4, Constant(240, mode));
    return record;
}

bool OnlyNewestWritten(const RawRecord& record) {
    for (size_t k = 0; k + 1 < record.result().size(); ++k)
        if (record.result()[k] != -777.0f) return false;
    return true;
}

TEST(ScreensThroughTheDll, Tickstrong1PassesAtExactly1002TimesTheIndexRatio) {
    RawRecord pass = FallingDay(501.0f, 1024.0f, 0.0f);
    EXPECT_EQ(pass.Call("tickstrong1"), 0);
    EXPECT_EQ(pass.result().back(), 1.0f);
    EXPECT_TRUE(OnlyNewestWritten(pass));

    RawRecord fail = FallingDay(std::nextafter(501.0f, 0.0f), 1024.0f, 0.0f);
    EXPECT_EQ(fail.Call("tickstrong1"), 0);
    EXPECT_EQ(fail.result().back(), 0.0f);
}

TEST(ScreensThroughTheDll, TickstrongNewModeTruncatesTowardZero) {
    // Stock 500/1000 against the index's 1026/2048: only the 0.2 % allowance
    // lets it pass. The bars before the high close 2 % lower.
    struct Case {
        float mode;
        float verdict;
    };
    for (Case c : {Case{1.7f, 0.0f}, Case{0.0f, 1.0f}, Case{-1.0f, 1.0f}}) {
        RawRecord record = FallingDay(500.0f, 1026.0f, c.mode, 980.0f);
        EXPECT_EQ(record.Call("tickstrongnew"), 0) << c.mode;
        EXPECT_EQ(record.result().back(), c.verdict) << c.mode;
    }
    // Without the run-up (the high is its own base) no mode passes.
    RawRecord flat_start = FallingDay(500.0f, 1026.0f, 0.0f);
    EXPECT_EQ(flat_start.Call("tickstrongnew"), 0);
    EXPECT_EQ(flat_start.result().back(), 0.0f);
}

TEST(ScreensThroughTheDll, IntradayRefusals) {
    RawRecord same_clock = FallingDay(501.0f, 1024.0f, 0.0f);
    same_clock.SetParam(3, Constant(240, 1000.0f));
    EXPECT_EQ(same_clock.Call("tickstrong1"), -1);
    EXPECT_EQ(same_clock.result().back(), 0.0f);

    RawRecord no_param4 = FallingDay(501.0f, 1024.0f, 1100.0f);
    no_param4.SetParamNull(4);
    EXPECT_EQ(no_param4.Call("tickstrong2"), -1);
    EXPECT_EQ(no_param4.result().back(), -777.0f);
    EXPECT_EQ(no_param4.Call("tickstrongnew"), -1);
    EXPECT_EQ(no_param4.result().back(), -777.0f);

    RawRecord negative = FallingDay(501.0f, 1024.0f, 0.0f);
    negative.SetBarCount(-240);
    EXPECT_EQ(negative.Call("tickstrong1"), -1);
    EXPECT_EQ(negative.result().back(), -777.0f);
}

// Daily bars with one run-up into a high at bar 60 (see the native tests):
// each ratio exact, every bar from 62 to 69 scores 25 with N = 3, M = 3,
// K = 10.
RawRecord PeakRecord(uint8_t period) {
    std::vector<Bar> bars;
    for (int32_t k = 0; k < 100; ++k) {
        const int32_t time = 1262332800 + k * 86400;
        if (k < 58) bars.push_back({time, 8.0f, 8.125f, 7.875f, 8.0f, 1000.0f});
        else if (k == 58) bars.push_back({time, 8.0f, 9.0f, 8.0f, 8.25f, 1000.0f});
        else if (k == 59) bars.push_back({time, 8.25f, 9.28125f, 8.25f, 8.5f, 1000.0f});
        else if (k == 60) bars.push_back({time, 8.5f, 9.5625f, 8.5f, 9.0625f, 4000.0f});
        else bars.push_back({time, 9.125f, 9.25f, 9.0f, 9.125f, 1000.0f});
    }
    RawRecord record(bars, period);
    record.SetParam(1, Constant(100, 3.0f));
    record.SetParam(2, Constant(100, 3.0f));
    record.SetParam(3, Constant(100, 10.0f));
    record.SetParamNull(4);
    return record;
}

TEST(ScreensThroughTheDll, ScoringScreensScoreTheRunUp) {
    std::vector<float> expected(100, 0.0f);
    for (size_t k = 62; k <= 69; ++k) expected[k] = 25.0f;
    for (const char* screen : {"activenum", "strongbuy3"}) {
        RawRecord record = PeakRecord(8);
        EXPECT_EQ(record.Call(screen), 0) << screen;
        EXPECT_EQ(record.result(), expected) << screen;
    }
}

TEST(ScreensThroughTheDll, ScoringScreensRefuseOtherPeriodsAndSpanZeroScoresZero) {
    RawRecord minute = PeakRecord(3);
    EXPECT_EQ(minute.Call("activenum"), -1);
    EXPECT_EQ(minute.result(), std::vector<float>(100, -777.0f));

    RawRecord span_zero = PeakRecord(8);
    span_zero.SetParam(1, Constant(100, 0.0f));
    EXPECT_EQ(span_zero.Call("strongbuy3"), 0);
    EXPECT_EQ(span_zero.result(), std::vector<float>(100, 0.0f));
}

}  // namespace
}  // namespace wintest
