#include <gtest/gtest.h>

#include "support/minute_pattern.h"
#include "windows/dll_host.h"

namespace wintest {
namespace {

using minute_pattern::MinuteSeries;
using minute_pattern::PeakAndPullback;

RawRecord MakeRecord(const MinuteSeries& series, uint8_t period = 3) {
    std::vector<Bar> bars;
    for (int32_t k = 0; k < series.size(); ++k) {
        const auto& b = series.bars[static_cast<size_t>(k)];
        bars.push_back({MinuteSeries::TimeOf(k), b.close, b.high, b.low, b.close, 1000.0f});
    }
    RawRecord record(bars, period);
    record.SetParam(1, series.reference);
    return record;
}

std::vector<float> Ones(int32_t n, int32_t from, int32_t to) {
    std::vector<float> out(static_cast<size_t>(n), 0.0f);
    for (int32_t k = from; k <= to; ++k) out[static_cast<size_t>(k)] = 1.0f;
    return out;
}

std::vector<float> Zeros(int32_t n) { return std::vector<float>(static_cast<size_t>(n), 0.0f); }

const char* const kScreens[] = {"VeryActive", "CommonActive"};

TEST(ActivityThroughTheDll, RefusesOtherPeriodsAndShortSeries) {
    for (const char* screen : kScreens) {
        RawRecord daily = MakeRecord(PeakAndPullback(1000, 890), 8);
        EXPECT_EQ(daily.Call(screen), -1) << screen;
        EXPECT_EQ(daily.result(), std::vector<float>(1000, -777.0f)) << screen;
        RawRecord short_series = MakeRecord(PeakAndPullback(719, 610));
        EXPECT_EQ(short_series.Call(screen), -1) << screen;
        EXPECT_EQ(short_series.result(), std::vector<float>(719, -777.0f)) << screen;
        RawRecord no_reference = MakeRecord(PeakAndPullback(720, 610));
        no_reference.SetParamNull(1);
        EXPECT_EQ(no_reference.Call(screen), -1) << screen;
        EXPECT_EQ(no_reference.result(), std::vector<float>(720, -777.0f)) << screen;
    }
}

// A peak at bar 610 of 720, selected from 15 bars after it until it leaves
// the 90-bar window.
TEST(ActivityThroughTheDll, SelectsThePullBackFromAFreshPeak) {
    for (const char* screen : kScreens) {
        RawRecord record = MakeRecord(PeakAndPullback(720, 610));
        EXPECT_EQ(record.Call(screen), 0) << screen;
        EXPECT_EQ(record.result(), Ones(720, 625, 699)) << screen;
    }
}

// 800 bars: the trough's 360-bar walk would reach before bar 0; it stops
// at bar 2, and a low close at bar 0 is still seen.
TEST(ActivityThroughTheDll, CommonActiveOnAShortSeries) {
    MinuteSeries series = PeakAndPullback(800, 300);
    RawRecord record = MakeRecord(series);
    EXPECT_EQ(record.Call("CommonActive"), 0);
    EXPECT_EQ(record.result(), Ones(800, 315, 389));
    series.bars[0].close = 5.0f;
    RawRecord low_first_bar = MakeRecord(series);
    EXPECT_EQ(low_first_bar.Call("CommonActive"), 0);
    EXPECT_EQ(low_first_bar.result(), Zeros(800));
}

// A host that unmasks zero-divide, invalid-operation and overflow
// exceptions on the x87 unit: a series of zero prices and zero reference
// values screens to zeros without a single division by zero.
TEST(ActivityThroughTheDll, ZeroPricesNeverDivideByZero) {
    MinuteSeries zeros = PeakAndPullback(720, 610);
    for (auto& bar : zeros.bars) bar = {0.0f, 0.0f, 0.0f};
    for (float& r : zeros.reference) r = 0.0f;
    for (const char* screen : kScreens) {
        RawRecord record = MakeRecord(zeros);
        const uint16_t host_word = 0x1372, standard = 0x037F;
        uint16_t seen = 0;
        __asm__ volatile("fclex");
        __asm__ volatile("fldcw %0" : : "m"(host_word));
        const int32_t status = record.Call(screen);
        __asm__ volatile("fnstcw %0" : "=m"(seen));
        __asm__ volatile("fldcw %0" : : "m"(standard));
        EXPECT_EQ(status, 0) << screen;
        EXPECT_EQ(seen, host_word) << screen;
        EXPECT_EQ(record.result(), Zeros(720)) << screen;
    }
}

}  // namespace
}  // namespace wintest
