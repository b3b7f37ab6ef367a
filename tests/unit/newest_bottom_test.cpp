#include <gtest/gtest.h>

#include <optional>

#include "structure/structure_engine.h"
#include "support/bars.h"
#include "support/structure_fixture.h"

namespace tarvel {
namespace {

using testing::BarsFromHighLow;
using testing::EngineMarks;
using testing::FromCents;
using testing::HighLow;
using testing::PathFromTurns;
using testing::RecordFixture;
using testing::Turn;

struct FenxingCase {
    const char* name;
    std::vector<Turn> turns;                            // mids, half width 0.50
    std::vector<std::pair<int32_t, int32_t>> same_as;   // bar k copies bar j
    std::vector<std::pair<int32_t, HighLow>> replaced;  // bar k set outright
    std::optional<float> newest;                        // nothing when left untouched
};

class Fenxing : public ::testing::TestWithParam<FenxingCase> {};

TEST_P(Fenxing, WritesOnlyTheNewestElement) {
    const FenxingCase& c = GetParam();
    std::vector<HighLow> prices = PathFromTurns(c.turns, 50);
    for (auto [k, j] : c.same_as) prices[k] = prices[j];
    for (auto [k, bar] : c.replaced) prices[k] = bar;
    auto state = testing::FreshState();
    RecordFixture fixture(BarsFromHighLow(prices), 8);
    EXPECT_EQ(fixture.Call(fenxing, *state), 0);

    std::vector<float> expected(prices.size(), RecordFixture::kUntouched);
    if (c.newest) expected.back() = *c.newest;
    EXPECT_EQ(fixture.result, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Fenxing,
    ::testing::Values(
        FenxingCase{"NineBarsAreTooFew", {{0, 11000}, {5, 10000}, {8, 10300}}, {}, {}, std::nullopt},
        // Bottom at bar 5, the oldest bar the window reaches: the higher of
        // the two highs beside it.
        FenxingCase{"TenBarsLeftHighIsHigher", {{0, 11000}, {5, 10000}, {9, 10400}}, {}, {}, 102.5f},
        FenxingCase{"TenBarsRightHighIsHigher", {{0, 11000}, {5, 10000}, {9, 11200}}, {}, {}, 103.5f},
        FenxingCase{"BottomAtBar4IsOutsideTheWindow", {{0, 10800}, {4, 10000}, {11, 10700}}, {}, {}, std::nullopt},
        FenxingCase{"TwentyBarsReachBackToBar5", {{0, 11000}, {5, 10000}, {19, 11400}}, {}, {}, 102.5f},
        FenxingCase{"TwentyOneBarsStopAtBar6", {{0, 11000}, {5, 10000}, {20, 11500}}, {}, {}, std::nullopt},
        // Beside the newest bar the left high is taken, although the newest
        // bar's high is greater.
        FenxingCase{"BottomOnBarNMinus2", {{0, 11000}, {8, 10200}, {9, 10800}}, {}, {}, 103.5f},
        FenxingCase{"FlatBottomUpToBarNMinus2", {{0, 11000}, {7, 10300}, {9, 10900}}, {{8, 7}}, {}, 104.5f},
        FenxingCase{"LaterLowerLowGivesZero", {{0, 11000}, {6, 10000}, {8, 10200}, {9, 10300}}, {}, {{9, {99, 98}}},
                    0.0f},
        // The low four bars left of the candidate equals its low: the tests
        // are strict, so there is no bottom; a little higher, and there is.
        FenxingCase{"EqualFarLeftLowIsNoBottom",
                    {{0, 10600}, {1, 10500}, {2, 10400}, {3, 10300}, {4, 10000}, {5, 10300},
                     {6, 10250}, {7, 10150}, {8, 10000}, {9, 10200}, {10, 10400}, {11, 10600}},
                    {}, {}, std::nullopt},
        FenxingCase{"HigherFarLeftLowMakesABottom",
                    {{0, 10600}, {1, 10500}, {2, 10400}, {3, 10300}, {4, 10050}, {5, 10300},
                     {6, 10250}, {7, 10150}, {8, 10000}, {9, 10200}, {10, 10400}, {11, 10600}},
                    {}, {}, 102.5f},
        // Bars 6 to 8 share the bottom's low: the run counts once, and its
        // neighbours are bars 5 and 9.
        FenxingCase{"FlatBottomCountsOnce", {{0, 11000}, {6, 10000}, {8, 10000}, {11, 10300}}, {}, {},
                    FromCents(10217)},
        // The older, lower bottom at bar 6 is never looked at.
        FenxingCase{"OnlyTheNewestBottom", {{0, 11000}, {6, 10000}, {9, 10600}, {12, 10300}, {15, 10700}}, {}, {},
                    FromCents(10483)},
        // Bars 2 to 5 share the low: the left search stops at bar 1 and bar
        // 0 gives the values beyond it.
        FenxingCase{"LeftSearchEndsAtBar1", {{0, 10400}, {1, 10200}, {2, 10000}, {5, 10000}, {9, 10400}}, {}, {},
                    102.5f},
        // Bars 3 to 5 share the low, bars 2 and 1 give the first two left
        // lows, and bar 0, lower than the bottom, the third.
        FenxingCase{"ThirdLeftLowFromBar0",
                    {{0, 9900}, {1, 10300}, {2, 10200}, {3, 10000}, {5, 10000}, {9, 10400}}, {}, {}, std::nullopt},
        FenxingCase{"LeftSearchEndsAtBar1BelowBar0", {{0, 9900}, {1, 10200}, {2, 10000}, {5, 10000}, {9, 10400}},
                    {}, {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FenxingState, ReloadsTheBarsAndClearsEveryMark) {
    auto state = testing::FreshState();
    std::vector<HighLow> prices = PathFromTurns({{0, 10000}, {5, 10500}, {10, 9800}, {20, 10600}}, 50);
    RecordFixture fixture(BarsFromHighLow(prices), 8);
    fixture.Call(kxian, *state);
    ASSERT_NE(EngineMarks(state->structure), std::vector<int>(21, 0));
    fixture.Call(fenxing, *state);
    EXPECT_EQ(EngineMarks(state->structure), std::vector<int>(21, 0));
}

TEST(FenxingState, UnusableRecordWritesNothingAndEmptiesTheEngine) {
    auto state = testing::FreshState();
    std::vector<HighLow> prices = PathFromTurns({{0, 11000}, {5, 10000}, {9, 10400}}, 50);
    for (int32_t count : {-1, kWorkBarCapacity + 1}) {
        RecordFixture good(BarsFromHighLow(prices), 8);
        good.Call(kxian, *state);
        RecordFixture fixture(BarsFromHighLow(prices), 8);
        fixture.record.BarCount = count;
        EXPECT_EQ(fixture.Call(fenxing, *state), 0);
        EXPECT_EQ(fixture.result, std::vector<float>(10, RecordFixture::kUntouched)) << count;
        EXPECT_EQ(state->structure.WorkBarCount, 0) << count;
    }
    EXPECT_EQ(CallExport(fenxing, *state, nullptr), 0);
    RecordFixture no_result(BarsFromHighLow(prices), 8);
    no_result.record.Result = nullptr;
    EXPECT_EQ(no_result.Call(fenxing, *state), 0);
}

}  // namespace
}  // namespace tarvel
