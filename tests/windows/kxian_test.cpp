/*
 * Runs kxian through the DLL on a 14-bar worked example and compares the whole result buffer, so a
 * stray mark fails as surely as a missing one.
 */
#include <gtest/gtest.h>

#include "support/worked_examples.h"
#include "windows/dll_host.h"

namespace wintest {
namespace {

// Takes (high, low) pairs and makes daily bars, 86400 seconds apart, that open at the low and
// close at the high.
std::vector<Bar> FromHighLow(const std::vector<std::pair<float, float>>& prices) {
    std::vector<Bar> bars;
    int32_t time = 1262332800;
    for (auto [high, low] : prices) {
        bars.push_back({time, low, high, low, high, 1000.0f});
        time += 86400;
    }
    return bars;
}

std::vector<Bar> WorkedExample() { return FromHighLow(tarvel::examples::FractalExample()); }

class KxianThroughTheDll : public ::testing::TestWithParam<int> {};

TEST_P(KxianThroughTheDll, WorkedExampleMarksTopAndBottom) {
    RawRecord record(WorkedExample(), static_cast<uint8_t>(GetParam()));
    EXPECT_EQ(record.Call("kxian"), 1);
    std::vector<float> expected(14, 0.0f);
    expected[4] = 1.0f;
    expected[8] = -1.0f;
    EXPECT_EQ(record.result(), expected);
}

INSTANTIATE_TEST_SUITE_P(PeriodCodes, KxianThroughTheDll, ::testing::Values(3, 4, 8));

// The status is still 1 here, so only the intact sentinels show that nothing was written.
TEST(KxianThroughTheDll, NegativeBarCountWritesNothing) {
    RawRecord record(WorkedExample(), 8);
    record.SetBarCount(-5);
    EXPECT_EQ(record.Call("kxian"), 1);
    EXPECT_EQ(record.result(), std::vector<float>(14, -777.0f));
}

}  // namespace
}  // namespace wintest
