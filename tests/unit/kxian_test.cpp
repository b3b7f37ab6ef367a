/*
 * Runs kxian on small hand-made price series and checks which bars get 1 for a top, -1 for a
 * bottom and 0 for neither. Most tests start from one worked example and change a bar or the
 * length, so the expected marks shift in a way that can be followed by hand. Others skip kxian,
 * fill the engine's bars and marks directly and call one later step on them. The engine state
 * outlives a call, so tests take a fresh one unless they check what a call leaves behind.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "structure/structure_engine.h"
#include "support/bars.h"
#include "support/worked_examples.h"

namespace tarvel {
namespace {

using testing::BarsFromHighLow;
using testing::HighLow;
using testing::RecordFixture;

// The worked example: a rise to bar 4, a fall to bar 8, a rise to bar 13.
std::vector<HighLow> WorkedExample() { return testing::HighLows(examples::FractalExample()); }

// The new state keeps an earlier run's bars and flags out of this one. The result has one value
// per bar.
std::vector<float> RunKxian(const std::vector<HighLow>& prices, uint8_t period) {
    auto state = testing::FreshState();
    RecordFixture fixture(BarsFromHighLow(prices), period);
    EXPECT_EQ(fixture.Call(kxian, *state), 1);
    return fixture.result;
}

// Every position must be below n; out[k] is not range-checked.
std::vector<float> MarksAt(size_t n, std::initializer_list<std::pair<size_t, float>> marks) {
    std::vector<float> out(n, 0.0f);
    for (auto [k, v] : marks) out[k] = v;
    return out;
}

class KxianWorkedExample : public ::testing::TestWithParam<uint8_t> {};

TEST_P(KxianWorkedExample, TopAtBar4BottomAtBar8) {
    EXPECT_EQ(RunKxian(WorkedExample(), GetParam()), MarksAt(14, {{4, 1.0f}, {8, -1.0f}}));
}

// ::testing is gtest's namespace; without the colons the name would resolve to tarvel::testing.
INSTANTIATE_TEST_SUITE_P(PeriodCodes, KxianWorkedExample, ::testing::Values(3, 4, 8));

TEST(Kxian, SeriesOfFiveOrFewerBarsGetOnlyZeros) {
    const std::vector<HighLow> prices = {{10, 9}, {12, 11}, {11, 10}, {10, 9}, {9, 8}};
    // The bound is inclusive, so lengths 0 to 5 all run, the empty series too. Bar 0 is never a
    // candidate and a mark needs four bars to its right, so six bars is the shortest series that
    // could have one.
    for (size_t n = 0; n <= prices.size(); ++n) {
        std::vector<HighLow> head(prices.begin(), prices.begin() + static_cast<long>(n));
        EXPECT_EQ(RunKxian(head, 8), std::vector<float>(n, 0.0f)) << n << " bars";
    }
}

TEST(Kxian, NewestPossibleFractalIsBarNMinus5) {
    std::vector<HighLow> prices = WorkedExample();
    // Leaves bars 5 to 8 to the right of the top, just the four it needs. The bottom at bar 8 is
    // now the last bar and loses its mark.
    prices.resize(9);  // bar 4 = N - 5
    EXPECT_EQ(RunKxian(prices, 3), MarksAt(9, {{4, 1.0f}}));
    prices.resize(8);  // bar 4 = N - 4: too few bars to its right
    EXPECT_EQ(RunKxian(prices, 3), MarksAt(8, {}));
}

TEST(Kxian, FirstOfEqualTopsKeepsTheMark) {
    std::vector<HighLow> prices = WorkedExample();
    // Later bars move up by one, so the bottom is expected at 9 instead of 8.
    prices.insert(prices.begin() + 5, HighLow{14, 13.5f});  // a second bar at the top's high
    EXPECT_EQ(RunKxian(prices, 8), MarksAt(15, {{4, 1.0f}, {9, -1.0f}}));
}

TEST(Kxian, MergedTopSitsOnTheBarWhoseOwnHighIsTheRunsHigh) {
    std::vector<HighLow> prices = WorkedExample();
    // Bar 4 (13.8 to 13.2) lies within the new bar 5 (14 to 13). The two merge, and the mark goes
    // to bar 5, which made the high of 14.
    prices[4] = {13.8f, 13.2f};                             // inside the next bar
    prices.insert(prices.begin() + 5, HighLow{14, 13});     // the outer bar makes the high
    EXPECT_EQ(RunKxian(prices, 8), MarksAt(15, {{5, 1.0f}, {9, -1.0f}}));
}

TEST(Kxian, ThresholdFollowsThePeriodCode) {
    struct Case {
        uint8_t code;
        float threshold;
    };
    // Codes 0 and 255 get the same 2.5 as code 12.
    for (Case c : {Case{3, 0.005f}, Case{11, 5.0f}, Case{12, 2.5f}, Case{0, 2.5f}, Case{255, 2.5f}}) {
        auto state = testing::FreshState();
        // Cleared first, so that finding it set afterwards shows the call armed it.
        state->structure.GapRuleArmed = false;
        RecordFixture fixture(BarsFromHighLow(WorkedExample()), c.code);
        fixture.Call(kxian, *state);
        EXPECT_EQ(state->structure.StrokeGapThreshold, c.threshold) << int(c.code);
        EXPECT_EQ(state->structure.EnginePeriodCode, c.code);
        EXPECT_TRUE(state->structure.GapRuleArmed);
    }
}

// CheckFractalSeparation on a hand-made engine state: a top at bar 2, a
// bottom at bar 7 whose high lies above the top's high, and a lower bottom
// at bar 10.
class Separation : public ::testing::Test {
protected:
    void SetUp() override {
        state = testing::FreshState();
        StructureEngine& e = state->structure;
        // No record is loaded here, so the count is set by hand. Each bar is {high, low, mark},
        // and bars not named below stay at 10 to 9 without a mark.
        e.WorkBarCount = 13;
        for (int k = 0; k < 13; ++k) e.WorkBars[k] = {10.0f, 9.0f, 0};
        e.WorkBars[1] = {9.5f, 8.8f, 0};
        e.WorkBars[2] = {10.0f, 9.0f, 1};  // top
        e.WorkBars[3] = {9.5f, 8.8f, 0};
        e.WorkBars[6] = {9.6f, 8.5f, 0};
        e.WorkBars[7] = {10.5f, 8.0f, -1};  // bottom, high above the top's
        e.WorkBars[8] = {9.6f, 8.5f, 0};
        e.WorkBars[10] = {9.0f, 7.5f, -1};  // lower bottom
    }
    std::vector<int> Marks() const {
        std::vector<int> out;
        for (int k = 0; k < state->structure.WorkBarCount; ++k) out.push_back(state->structure.WorkBars[k].Mark);
        return out;
    }
    // Sets code and threshold directly instead of letting kxian derive one from the other, so a
    // test can pair them freely.
    void Run(uint8_t code, float threshold) {
        state->structure.EnginePeriodCode = code;
        state->structure.StrokeGapThreshold = threshold;
        CheckFractalSeparation(state->structure);
    }
    std::unique_ptr<LibraryState> state;
};

TEST_F(Separation, BelowCode6TheTwoBarsAloneDecide) {
    // High[top] <= High[bottom]: the top fails; the two bottoms left in a row
    // keep the lower one.
    Run(5, 0.03f);
    EXPECT_EQ(Marks(), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0}));
}

TEST_F(Separation, FromCode6TheNeighboursDecide) {
    // The top stands above the bottom's neighbours (9.6) and the bottom below
    // the top's (8.8): both stay.
    Run(6, 0.045f);
    // Two bottoms in a row remain here. Only when the top between marks is removed, as in the code
    // 5 case, does the lower one displace the other.
    EXPECT_EQ(Marks(), (std::vector<int>{0, 0, 1, 0, 0, 0, 0, -1, 0, 0, -1, 0, 0}));
}

TEST_F(Separation, FromCode6AGapExcusesOneFailingSide) {
    // The bar left of the bottom jumps above the top (the top fails) with a
    // gap down to the bottom: (12.5 - 10.5) / 12.5 = 0.16.
    state->structure.WorkBars[6] = {13.0f, 12.5f, 0};
    Run(8, 0.15f);
    EXPECT_EQ(Marks(), (std::vector<int>{0, 0, 1, 0, 0, 0, 0, -1, 0, 0, -1, 0, 0}));
}

TEST_F(Separation, WithoutGapTheFailingSideGoes) {
    // The high of 10.2 passes the top's 10.0, so the top fails as in the gap case. But the bar's
    // low is still 8.5, below the bottom's high of 10.5, so there is no gap to excuse it.
    state->structure.WorkBars[6].High = 10.2f;
    Run(8, 0.15f);
    EXPECT_EQ(Marks(), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0}));
}

TEST_F(Separation, Code11ThresholdIsTooHighForAnyOrdinaryGap) {
    // The same gap of 0.16 that saves the top at threshold 0.15. Measured as a share of the price
    // it falls from, a gap down stays below 1 and cannot reach 5.
    state->structure.WorkBars[6] = {13.0f, 12.5f, 0};
    Run(11, 5.0f);
    EXPECT_EQ(Marks(), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0}));
}

TEST_F(Separation, MarksFewerThanFourBarsApartAreNeverRemoved) {
    StructureEngine& e = state->structure;
    e.WorkBars[7].Mark = 0;
    // The top's high of 10.0 is below this bar's 10.5, which would fail it under the rule for
    // codes below 6. Only the distance, 5 - 2 = 3, keeps the pair.
    e.WorkBars[5] = {10.5f, 8.0f, -1};  // three bars after the top
    Run(3, 0.005f);
    EXPECT_EQ(e.WorkBars[2].Mark, 1);
    EXPECT_EQ(e.WorkBars[5].Mark, -1);
}

TEST(ResolveRepeatedMarks, EqualExtremesKeepTheEarlierMark) {
    auto state = testing::FreshState();
    StructureEngine& e = state->structure;
    e.WorkBarCount = 10;
    for (int k = 0; k < 10; ++k) e.WorkBars[k] = {10, 9, 0};
    e.WorkBars[1] = {12, 9, 1};
    e.WorkBars[3] = {12, 9, 1};
    e.WorkBars[5] = {13, 9, 1};   // higher: takes over
    e.WorkBars[6] = {10, 7, -1};
    e.WorkBars[8] = {10, 7, -1};  // equal low: the earlier stays
    // The range covers every mark. Bar 3 only equals bar 1 and goes, bar 5 (13 over 12) then
    // replaces bar 1, and bar 8 only equals bar 6 and goes.
    ResolveRepeatedMarks(e, 1, 8);
    std::vector<int> marks;
    for (int k = 0; k < 10; ++k) marks.push_back(e.WorkBars[k].Mark);
    EXPECT_EQ(marks, (std::vector<int>{0, 0, 0, 0, 0, 1, -1, 0, 0, 0}));
}

TEST(KxianBadInput, NothingIsWrittenAndLaterStagesSeeAnEmptySeries) {
    auto state = testing::FreshState();
    RecordFixture good(BarsFromHighLow(WorkedExample()), 8);
    good.Call(kxian, *state);
    // The engine must hold bars first, or the zero count below would prove nothing.
    ASSERT_EQ(state->structure.WorkBarCount, 14);

    EXPECT_EQ(CallExport(kxian, *state, nullptr), 1);
    EXPECT_EQ(state->structure.WorkBarCount, 0);

    for (int32_t count : {-1, -40000, kWorkBarCapacity + 1}) {
        // Fills the engine again, so each bad count has to empty it by itself.
        good.Call(kxian, *state);
        RecordFixture fixture(BarsFromHighLow(WorkedExample()), 8);
        // The arrays still hold 14 bars, so the count must be refused before any bar is read or
        // result written.
        fixture.record.BarCount = count;  // lies about the arrays
        EXPECT_EQ(fixture.Call(kxian, *state), 1);
        EXPECT_EQ(fixture.result, std::vector<float>(14, RecordFixture::kUntouched)) << count;
        EXPECT_EQ(state->structure.WorkBarCount, 0) << count;
    }

    RecordFixture no_result(BarsFromHighLow(WorkedExample()), 8);
    no_result.record.Result = nullptr;
    EXPECT_EQ(no_result.Call(kxian, *state), 1);
    RecordFixture no_bars(BarsFromHighLow(WorkedExample()), 8);
    no_bars.record.Bars = nullptr;
    EXPECT_EQ(no_bars.Call(kxian, *state), 1);
    EXPECT_EQ(no_bars.result, std::vector<float>(14, RecordFixture::kUntouched));
}

TEST(Kxian, HandlesTheFullCapacity) {
    std::vector<HighLow> prices;
    for (int k = 0; k < kWorkBarCapacity; ++k) {
        // A wave of 20 bars: base climbs from 100 to 110 at k % 20 = 10, then falls back, so tops
        // sit at bars 10, 30 and so on, with bottoms at 20, 40 and so on.
        const float base = 100.0f + static_cast<float>((k % 20) < 10 ? k % 20 : 20 - k % 20);
        prices.push_back({base + 1, base});
    }
    auto state = testing::FreshState();
    RecordFixture fixture(BarsFromHighLow(prices), 8);
    fixture.Call(kxian, *state);
    EXPECT_EQ(state->structure.WorkBarCount, kWorkBarCapacity);
    EXPECT_EQ(fixture.result[10], 1.0f);
    EXPECT_EQ(fixture.result[20], -1.0f);
    // The last bar has nothing to its right and can never be marked.
    EXPECT_EQ(fixture.result[kWorkBarCapacity - 1], 0.0f);
}

}  // namespace
}  // namespace tarvel
