#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "structure/structure_engine.h"
#include "support/bars.h"
#include "support/engine_fill.h"

namespace tarvel {
namespace {

using testing::RecordFixture;

struct MacdRun {
    std::vector<float> area;     // macds
    std::vector<float> percent;  // macdsnum right after it
};

class MacdArea : public ::testing::Test {
protected:
    void SetUp() override { state = testing::FreshState(); }

    // An engine series of n bars with one leftover mark (so that macds has
    // something to replace) and the given segment ends.
    void Engine(int32_t n, const std::vector<int32_t>& tops, const std::vector<int32_t>& bottoms) {
        testing::FillEngine(state->structure, n, {testing::Top(1, 10)});
        testing::SetSegmentEnds(state->structure, tops, bottoms);
    }

    MacdRun Run(const std::vector<float>& macd) {
        RecordFixture fixture(testing::BarsFromHighLow(std::vector<testing::HighLow>(macd.size(), {10, 9})));
        fixture.param[0] = macd;
        fixture.Refresh();
        MacdRun run;
        EXPECT_EQ(fixture.Call(macds, *state), 0);
        run.area = fixture.result;
        fixture.result.assign(macd.size(), RecordFixture::kUntouched);
        EXPECT_EQ(fixture.Call(macdsnum, *state), 1);
        run.percent = fixture.result;
        return run;
    }

    std::unique_ptr<LibraryState> state;
};

TEST_F(MacdArea, RunsFromSegmentEndsAndRatioToTheLastCompletedRun) {
    // Top at 2: MACD first goes below zero at 3. Bottom at 6: first above
    // zero at 7. The falling run 3..6 adds the negative values, the rising
    // run 7..11 the positive ones; the reference is the falling run's total.
    Engine(12, {2}, {6});
    const MacdRun run = Run({1, 2, 3, -1, -2, -1, -0.5f, 2, 1, -1, 3, 1});
    EXPECT_EQ(run.area, (std::vector<float>{0, 0, 0, -1, -3, -4, -4.5f, 2, 3, 3, 6, 7}));
    EXPECT_EQ(testing::EngineMarks(state->structure, 12), (std::vector<int>{0, 0, 0, -1, 0, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(run.percent, (std::vector<float>{0, 0, 0, -22, -66, -88, -100, 44, 66, 66, 133, 155}));
    EXPECT_EQ(state->structure.WorkBars[8].High, static_cast<float>(3.0L / 4.5L));
}

TEST_F(MacdArea, RunStartsWithoutARunOfTheirOwnGetTheirOwnBarsArea) {
    // Top at 3 and bottom at 4 give run starts on neighbouring bars; the
    // bottom at 9 gives one on the last bar. Each is a run of one bar whose
    // area is that bar's value; the reference is the total of the run that
    // ended at bar 8.
    Engine(10, {3}, {4, 9});
    const MacdRun run = Run({0, 0, 0, -2, 5, 1, -3, 2, 0, 4});
    EXPECT_EQ(run.area, (std::vector<float>{0, 0, 0, -2, 5, 6, 6, 8, 8, 4}));
    EXPECT_EQ(run.percent, (std::vector<float>{0, 0, 0, -25, 62, 75, 75, 100, 100, 50}));
}

TEST_F(MacdArea, OneRunIsMeasuredAgainstItself) {
    // Only one run start: nothing completed before it, so the reference is
    // the area of the run so far. The top entry at bar 50, beyond this
    // series, is skipped; so is a negative one.
    Engine(6, {2, 50, -3}, {});
    const MacdRun run = Run({1, 1, 1, -1, -2, -1});
    EXPECT_EQ(run.area, (std::vector<float>{0, 0, 0, -1, -3, -4}));
    EXPECT_EQ(run.percent, (std::vector<float>{0, 0, 0, -25, -75, -100}));
}

TEST_F(MacdArea, TopAfterWhichMacdStaysPositiveHasNoArea) {
    // The run start goes to the last bar, where the value has the wrong
    // sign: every area is 0, the reference too, and every ratio is 0 rather
    // than 0/0.
    Engine(8, {2}, {});
    const MacdRun run = Run(std::vector<float>(8, 1.0f));
    EXPECT_EQ(testing::EngineMarks(state->structure, 8), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, -1}));
    EXPECT_EQ(run.area, std::vector<float>(8, 0.0f));
    EXPECT_EQ(run.percent, std::vector<float>(8, 0.0f));
    for (int32_t k = 0; k < 8; ++k) EXPECT_EQ(state->structure.WorkBars[k].High, 0.0f);
}

TEST_F(MacdArea, MarksWithoutSegmentEndsGiveZeros) {
    // Stroke marks left by bi, but no segment ends: no run starts at all.
    Engine(8, {}, {});
    const MacdRun run = Run({1, -1, 2, -2, 3, -3, 4, -4});
    EXPECT_EQ(run.area, std::vector<float>(8, 0.0f));
    EXPECT_EQ(run.percent, std::vector<float>(8, 0.0f));
}

TEST_F(MacdArea, AreasAreRoundedToFloatAfterEachAddition) {
    // 2^24 + 1 + 1: each addition rounds back to 2^24 in float; summed in
    // extended precision it would be 2^24 + 2.
    Engine(5, {}, {0});
    const MacdRun run = Run({16777216.0f, 1, 1, 0, 0});
    EXPECT_EQ(run.area, (std::vector<float>{16777216.0f, 16777216.0f, 16777216.0f, 16777216.0f, 16777216.0f}));
}

TEST_F(MacdArea, WithoutMarksNothingIsWrittenOrChanged) {
    testing::FillEngine(state->structure, 6, {}, 10.5f, 9.0f);
    testing::SetSegmentEnds(state->structure, {2}, {});
    const MacdRun run = Run({1, 1, -1, -1, 1, 1});
    EXPECT_EQ(run.area, std::vector<float>(6, RecordFixture::kUntouched));
    // macdsnum then gives the highs times 100.
    EXPECT_EQ(run.percent, std::vector<float>(6, 1050.0f));
    EXPECT_EQ(state->structure.WorkBars[2].Mark, 0);
}

TEST_F(MacdArea, RecordShorterThanTheEngineSeries) {
    // macds on 8 of the engine's 12 bars works as though the series ended
    // there: the bottom's run start at 7 is now on the last bar.
    Engine(12, {2}, {6});
    for (int32_t k = 8; k < 12; ++k) state->structure.WorkBars[k].High = 42.0f;
    const MacdRun run = Run({1, 2, 3, -1, -2, -1, -0.5f, 2});
    EXPECT_EQ(run.area, (std::vector<float>{0, 0, 0, -1, -3, -4, -4.5f, 2}));
    EXPECT_EQ(run.percent, (std::vector<float>{0, 0, 0, -22, -66, -88, -100, 44}));
    for (int32_t k = 8; k < 12; ++k) EXPECT_EQ(state->structure.WorkBars[k].High, 42.0f);

    // A longer record gets the engine's 12 values.
    Engine(12, {2}, {6});
    std::vector<float> macd = {1, 2, 3, -1, -2, -1, -0.5f, 2, 1, -1, 3, 1, 5, 5};
    const MacdRun longer = Run(macd);
    EXPECT_EQ(longer.area[11], 7.0f);
    EXPECT_EQ(longer.area[12], RecordFixture::kUntouched);
    EXPECT_EQ(longer.percent[12], RecordFixture::kUntouched);
}

TEST_F(MacdArea, UnservableCallsWriteNothing) {
    Engine(6, {2}, {});
    EXPECT_EQ(CallExport(macds, *state, nullptr), 0);
    EXPECT_EQ(CallExport(macdsnum, *state, nullptr), 1);
    RecordFixture fixture(testing::BarsFromHighLow(std::vector<testing::HighLow>(6, {10, 9})));
    fixture.record.Param1 = nullptr;
    EXPECT_EQ(fixture.Call(macds, *state), 0);
    EXPECT_EQ(fixture.result, std::vector<float>(6, RecordFixture::kUntouched));
    EXPECT_EQ(state->structure.WorkBars[1].Mark, 1);  // the engine is untouched too
    RecordFixture no_result(testing::BarsFromHighLow(std::vector<testing::HighLow>(6, {10, 9})));
    no_result.record.Result = nullptr;
    EXPECT_EQ(no_result.Call(macds, *state), 0);
    EXPECT_EQ(no_result.Call(macdsnum, *state), 1);
    EXPECT_EQ(state->structure.WorkBars[1].Mark, 1);
    RecordFixture negative(testing::BarsFromHighLow(std::vector<testing::HighLow>(6, {10, 9})));
    negative.record.BarCount = -6;
    EXPECT_EQ(negative.Call(macds, *state), 0);
    EXPECT_EQ(negative.Call(macdsnum, *state), 1);
    EXPECT_EQ(negative.result, std::vector<float>(6, RecordFixture::kUntouched));
}

TEST(MacdsNum, TruncatesTheRatioTimes100TowardsZero) {
    struct Case {
        float ratio;
        float percent;
    };
    const Case cases[] = {
        {0.874f, 87.0f},
        {-0.874f, -87.0f},
        {0.999999f, 99.0f},
        // 0.29f lies just below 0.29: times 100 in extended precision it stays
        // below 29 (in float arithmetic the product would round up to 29).
        {0.29f, 28.0f},
        {-0.29f, -28.0f},
        {1.0f, 100.0f},
        {0.0f, 0.0f},
        {1e30f, 1e32f},  // far beyond any integer type, no overflow
        {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()},
    };
    auto state = testing::FreshState();
    StructureEngine& engine = state->structure;
    engine.WorkBarCount = static_cast<int32_t>(std::size(cases));
    for (size_t k = 0; k < std::size(cases); ++k) engine.WorkBars[k].High = cases[k].ratio;
    RecordFixture fixture(testing::BarsFromHighLow(std::vector<testing::HighLow>(std::size(cases), {10, 9})));
    EXPECT_EQ(fixture.Call(macdsnum, *state), 1);
    for (size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(fixture.result[k], cases[k].percent) << cases[k].ratio;
}

}  // namespace
}  // namespace tarvel
