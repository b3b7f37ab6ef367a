/*
 * Checks the stages that build on kxian's turning points, and fenxing on its own. Each chained
 * test runs kxian first, then bi, then duan or duan2, on one record, and refills the result with
 * sentinels in between. An element that a stage leaves unwritten therefore shows up as -777 and
 * cannot pass for an earlier stage's mark.
 */
#include <gtest/gtest.h>

#include "support/worked_examples.h"
#include "windows/dll_host.h"

namespace wintest {
namespace {

std::vector<Bar> FromHighLow(const std::vector<std::pair<float, float>>& prices) {
    std::vector<Bar> bars;
    int32_t time = 1262332800;
    for (auto [high, low] : prices) {
        bars.push_back({time, low, high, low, high, 1000.0f});
        time += 86400;
    }
    return bars;
}

// Positions not listed must be exactly 0; a mark of 1 stands for a top and -1 for a bottom.
std::vector<float> MarksAt(size_t n, std::initializer_list<std::pair<size_t, float>> marks) {
    std::vector<float> out(n, 0.0f);
    for (auto [k, v] : marks) out[k] = v;
    return out;
}

std::vector<Bar> TwentyTwoBars() { return FromHighLow(tarvel::examples::TwentyTwoBars()); }

// Mids from 10.00 moving 0.80 a bar in legs of 5 up, 5 down, 6 up, 5 down,
// 6 up, 8 down, 5 up, 8 down, 5 up, 8 down; each bar 0.50 either side.
std::vector<Bar> SixtyTwoBars() {
    // The legs add up to 61 steps, which with the starting bar makes 62 bars. They turn at bars 5,
    // 10, 16, 21, 27, 35, 40, 48 and 53.
    const int legs[] = {5, -5, 6, -5, 6, -8, 5, -8, 5, -8};
    std::vector<std::pair<float, float>> prices;
    // Prices are counted in whole hundredths so that no rounding error builds up: five steps of 80
    // take 1000 to 1400, and bar 5 gets the high 14.50 and the low 13.50.
    int32_t mid = 1000;
    prices.push_back({(mid + 50) / 100.0f, (mid - 50) / 100.0f});
    for (int leg : legs)
        for (int k = 0; k < (leg > 0 ? leg : -leg); ++k) {
            mid += leg > 0 ? 80 : -80;
            prices.push_back({(mid + 50) / 100.0f, (mid - 50) / 100.0f});
        }
    return FromHighLow(prices);
}

class StrokesThroughTheDll : public ::testing::TestWithParam<int> {};

TEST_P(StrokesThroughTheDll, BiKeepsTheStrokeFrom11To16) {
    RawRecord record(TwentyTwoBars(), static_cast<uint8_t>(GetParam()));
    ASSERT_EQ(record.Call("kxian"), 1);
    EXPECT_EQ(record.result(), MarksAt(22, {{4, 1.0f}, {7, -1.0f}, {11, 1.0f}, {16, -1.0f}}));
    record.ResetResult();
    EXPECT_EQ(record.Call("bi"), 1);
    // The marks at 4 and 7, three bars apart, are gone; 11 and 16, five apart, remain.
    EXPECT_EQ(record.result(), MarksAt(22, {{11, 1.0f}, {16, -1.0f}}));
}

TEST_P(StrokesThroughTheDll, SegmentsOfTheSixtyTwoBars) {
    for (const char* pass : {"duan", "duan2"}) {
        RawRecord record(SixtyTwoBars(), static_cast<uint8_t>(GetParam()));
        record.Call("kxian");
        record.ResetResult();
        EXPECT_EQ(record.Call("bi"), 1);
        EXPECT_EQ(record.result(), MarksAt(62, {{5, 1.0f}, {16, 1.0f}, {27, 1.0f}, {40, 1.0f}, {53, 1.0f},
                                                {10, -1.0f}, {21, -1.0f}, {35, -1.0f}, {48, -1.0f}}));
        record.ResetResult();
        EXPECT_EQ(record.Call(pass), 1);
        // Of the nine stroke ends only the top at 27 is left, the highest of the series with a mid
        // of 15.60.
        EXPECT_EQ(record.result(), MarksAt(62, {{27, 1.0f}})) << pass;
    }
}

INSTANTIATE_TEST_SUITE_P(PeriodCodes, StrokesThroughTheDll, ::testing::Values(3, 8));

TEST(StrokesThroughTheDll, ShorterRecordGetsOnlyItsOwnElements) {
    RawRecord record(TwentyTwoBars(), 8);
    record.Call("kxian");
    record.ResetResult();
    // The buffers still hold 22 elements, but the record now claims 6. kxian marked bar 4 in the
    // full run, yet bi must write 0 there and leave elements 6 to 21 alone.
    record.SetBarCount(6);
    EXPECT_EQ(record.Call("bi"), 1);
    std::vector<float> expected(22, -777.0f);
    for (int k = 0; k < 6; ++k) expected[k] = 0.0f;
    EXPECT_EQ(record.result(), expected);
}

TEST(FenxingThroughTheDll, NewestBottomWritesTheNewestElementOnly) {
    // Mids fall 2.00 a bar to bar 5, then rise 1.00 a bar; bars span 0.50
    // either side. The bottom's neighbours have highs 102.5 and 101.5.
    std::vector<std::pair<float, float>> prices;
    for (int k = 0; k < 10; ++k) {
        // Mids around the bottom are 102 at bar 4, 100 at bar 5 and 101 at bar 6.
        const float mid = k <= 5 ? 110.0f - 2.0f * k : 100.0f + (k - 5);
        prices.push_back({mid + 0.5f, mid - 0.5f});
    }
    RawRecord record(FromHighLow(prices), 8);
    EXPECT_EQ(record.Call("fenxing"), 0);
    std::vector<float> expected(10, -777.0f);
    // The value is the higher of the two neighbours' highs, and it goes to the last bar, not to
    // the bottom at bar 5.
    expected[9] = 102.5f;
    EXPECT_EQ(record.result(), expected);

    // The bottom at bar 5 is still in the series, so the length alone keeps fenxing from writing.
    prices.pop_back();  // 9 bars are too few
    RawRecord short_record(FromHighLow(prices), 8);
    EXPECT_EQ(short_record.Call("fenxing"), 0);
    EXPECT_EQ(short_record.result(), std::vector<float>(9, -777.0f));
}

}  // namespace
}  // namespace wintest
