// zg, zd, tongji, buy2_2, macds and macdsnum through tarvel.dll, on turning
// points that kxian marks (they read whatever marks the stage before left).
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "windows/dll_host.h"

namespace wintest {
namespace {

constexpr float kSentinel = -777.0f;

// Legs of (bars, step) in tenths of a price unit from a mid of 10.0; every
// bar spans the mid plus and minus 0.5 and closes at its high.
std::vector<Bar> Legs(std::initializer_list<std::pair<int, int>> legs) {
    std::vector<int> mids = {100};
    for (auto [count, step] : legs)
        for (int i = 0; i < count; ++i) mids.push_back(mids.back() + step);
    std::vector<Bar> bars;
    int32_t time = 1262332800;
    for (int mid : mids) {
        const float high = static_cast<float>(mid + 5) / 10.0f, low = static_cast<float>(mid - 5) / 10.0f;
        bars.push_back({time, low, high, low, high, 1000.0f});
        time += 86400;
    }
    return bars;
}

// 43 bars: kxian marks tops at 5 (14.5), 14 (16.1), 24 (18.5), 34 (19.5)
// and bottoms at 9 (11.1), 18 (12.7), 29 (14.5), 38 (16.1).
std::vector<Bar> Zigzag() { return Legs({{5, 8}, {4, -6}, {5, 8}, {4, -6}, {6, 8}, {5, -6}, {5, 8}, {4, -6}, {4, 8}}); }

std::vector<float> Values(size_t n, std::initializer_list<std::pair<size_t, float>> values, float fill = 0.0f) {
    std::vector<float> out(n, fill);
    for (auto [k, v] : values) out[k] = v;
    return out;
}

std::vector<float> Span(size_t n, size_t first, size_t last, float value) {
    std::vector<float> out(n, 0.0f);
    for (size_t k = first; k <= last; ++k) out[k] = value;
    return out;
}

TEST(ZonesThroughTheDll, KxianMarksTheZigzag) {
    RawRecord record(Zigzag(), 8);
    ASSERT_EQ(record.Call("kxian"), 1);
    EXPECT_EQ(record.result(), Values(43, {{5, 1}, {14, 1}, {24, 1}, {34, 1}, {9, -1}, {18, -1}, {29, -1}, {38, -1}}));
}

TEST(ZonesThroughTheDll, ZgAndZdDrawOneZone) {
    // One kind-1 section over the whole series: the zone opens from bottom 9
    // to top 14 (ZG min(14.5, 16.1), ZD max(11.1, 12.7)); the bottom at 29
    // touches ZG and keeps it going to top 24; the bottom at 38 leaves it.
    RawRecord record(Zigzag(), 8);
    ASSERT_EQ(record.Call("kxian"), 1);
    record.SetParam(1, Values(43, {{0, 1.0f}}));
    record.ResetResult();
    EXPECT_EQ(record.Call("zg"), 0);
    EXPECT_EQ(record.result(), Span(43, 9, 24, 14.5f));
    record.ResetResult();
    EXPECT_EQ(record.Call("zd"), 0);
    EXPECT_EQ(record.result(), Span(43, 9, 24, 12.7f));

    // On 30 of the 43 bars the turning points end at bar 27: the zone stops
    // at top 14, and nothing past bar 29 is written.
    record.SetBarCount(30);
    record.ResetResult();
    EXPECT_EQ(record.Call("zg"), 0);
    std::vector<float> expected = Span(30, 9, 14, 14.5f);
    expected.resize(43, kSentinel);
    EXPECT_EQ(record.result(), expected);
}

TEST(ZonesThroughTheDll, ZgWithoutParam1WritesNothingAndZdDrawsNoStaleZones) {
    RawRecord record(Zigzag(), 8);
    ASSERT_EQ(record.Call("kxian"), 1);
    record.SetParam(1, Values(43, {{0, 1.0f}}));
    ASSERT_EQ(record.Call("zg"), 0);
    record.SetParamNull(1);
    record.ResetResult();
    EXPECT_EQ(record.Call("zg"), 0);
    EXPECT_EQ(record.result(), std::vector<float>(43, kSentinel));
    EXPECT_EQ(record.Call("zd"), 0);
    EXPECT_EQ(record.result(), std::vector<float>(43, 0.0f));
}

TEST(ZonesThroughTheDll, TongjiFindsTheTurningPointOfEachRun) {
    // -1 over 10..12: no bottom inside, bottom 9 (11.1) lower than 18 (12.7).
    // 1 over 20..22: top 24 (18.5) higher than 14 (16.1). -1 over 28..30:
    // the bottom at 29 inside.
    RawRecord record(Zigzag(), 8);
    ASSERT_EQ(record.Call("kxian"), 1);
    std::vector<float> signal(43, 0.0f);
    for (size_t k = 10; k <= 12; ++k) signal[k] = -1;
    for (size_t k = 20; k <= 22; ++k) signal[k] = 1;
    for (size_t k = 28; k <= 30; ++k) signal[k] = -1;
    record.SetParam(1, signal);
    record.ResetResult();
    EXPECT_EQ(record.Call("tongji"), 0);
    EXPECT_EQ(record.result(), Values(43, {{9, -1}, {24, 1}, {29, -1}}));
}

TEST(ZonesThroughTheDll, Buy2_2OnARisingStaircase) {
    // Tops every 9 bars from bar 5 to 59 and bottoms from 9 to 54, each
    // bottom above the high of the top two back; the fall after the top at
    // 59 closes at T1's high (34.5) at bar 65.
    const std::vector<Bar> bars = Legs({{5, 12}, {4, -6}, {5, 12}, {4, -6}, {5, 12}, {4, -6}, {5, 12}, {4, -6},
                                        {5, 12}, {4, -6}, {5, 12}, {4, -6}, {5, 12}, {8, -6}});
    ASSERT_EQ(bars.size(), size_t{68});
    RawRecord record(bars, 8);
    ASSERT_EQ(record.Call("kxian"), 1);
    record.ResetResult();
    EXPECT_EQ(record.Call("buy2_2"), 0);
    EXPECT_EQ(record.result(), Values(68, {{65, 1}, {66, 1}, {67, 1}}));

    // A line above 1.01 times the lowest close (33.3 at bar 67) drops bar 67.
    record.SetParam(1, Values(68, {{67, 34.0f}}));
    record.ResetResult();
    EXPECT_EQ(record.Call("buy2_2"), 0);
    EXPECT_EQ(record.result(), Values(68, {{65, 1}, {66, 1}}));

    // Fewer than 55 bars: only zeros.
    record.SetBarCount(54);
    record.ResetResult();
    EXPECT_EQ(record.Call("buy2_2"), 0);
    std::vector<float> expected(54, 0.0f);
    expected.resize(68, kSentinel);
    EXPECT_EQ(record.result(), expected);
}

TEST(ZonesThroughTheDll, MacdsWithoutMarksLeavesTheHighsForMacdsnum) {
    // Five bars hold no fractal, so macds writes nothing and macdsnum gives
    // the highs times 100, truncated from the extended-precision product:
    // 0.29f and 100.07f lie just below 0.29 and 100.07.
    const std::vector<Bar> bars = {{1262332800, 0.1f, 0.29f, 0.1f, 0.2f, 1},
                                   {1262419200, 0.2f, 0.874f, 0.2f, 0.5f, 1},
                                   {1262505600, 0.3f, 12.345f, 0.3f, 5, 1},
                                   {1262592000, 0.4f, 100.07f, 0.4f, 50, 1},
                                   {1262678400, 0.5f, 200.0f, 0.5f, 150, 1}};
    RawRecord record(bars, 8);
    ASSERT_EQ(record.Call("kxian"), 1);
    record.SetParam(1, {1, -1, 2, -2, 3});
    record.ResetResult();
    EXPECT_EQ(record.Call("macds"), 0);
    EXPECT_EQ(record.result(), std::vector<float>(5, kSentinel));
    EXPECT_EQ(record.Call("macdsnum"), 1);
    EXPECT_EQ(record.result(), (std::vector<float>{28, 87, 1234, 10006, 20000}));
}

TEST(ZonesThroughTheDll, StatusesWithANullRecord) {
    EXPECT_EQ(ByName("zg")(nullptr), 0);
    EXPECT_EQ(ByName("zd")(nullptr), 0);
    EXPECT_EQ(ByName("tongji")(nullptr), 0);
    EXPECT_EQ(ByName("buy2_2")(nullptr), 0);
    EXPECT_EQ(ByName("macds")(nullptr), 0);
    EXPECT_EQ(ByName("macdsnum")(nullptr), 1);
}

}  // namespace
}  // namespace wintest
