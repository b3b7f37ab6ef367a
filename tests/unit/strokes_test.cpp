#include <gtest/gtest.h>

#include "structure/structure_engine.h"
#include "support/bars.h"
#include "support/structure_fixture.h"
#include "support/worked_examples.h"

namespace tarvel {
namespace {

using testing::BarsFromHighLow;
using testing::EngineMarks;
using testing::HighLow;
using testing::MarksAt;
using testing::PathFromTurns;
using testing::RecordFixture;
using testing::Reflected;
using testing::SetEngine;
using testing::Turn;

// A rise to bar 4, a short dip to bar 7, a rise to bar 11, a fall to bar 16
// and a rise to the newest bar.
std::vector<HighLow> TwentyTwoBars() { return testing::HighLows(examples::TwentyTwoBars()); }

class BiWorkedExample : public ::testing::TestWithParam<uint8_t> {};

TEST_P(BiWorkedExample, ShortFirstStrokeLosesBothEnds) {
    auto state = testing::FreshState();
    RecordFixture fixture(BarsFromHighLow(TwentyTwoBars()), GetParam());
    ASSERT_EQ(fixture.Call(kxian, *state), 1);
    ASSERT_EQ(fixture.result, MarksAt<float>(22, {{4, 1.0f}, {7, -1.0f}, {11, 1.0f}, {16, -1.0f}}));
    EXPECT_EQ(fixture.Call(bi, *state), 1);
    EXPECT_EQ(fixture.result, MarksAt<float>(22, {{11, 1.0f}, {16, -1.0f}}));
    EXPECT_EQ(EngineMarks(state->structure), MarksAt<int>(22, {{11, 1}, {16, -1}}));
}

INSTANTIATE_TEST_SUITE_P(PeriodCodes, BiWorkedExample, ::testing::Values(3, 8));

// Runs bi on an engine state set up by hand; the record carries the host's
// own bars, which bi reads only for the gaps.
std::vector<float> RunBi(const std::vector<HighLow>& work, const std::vector<HighLow>& host,
                         const std::vector<std::pair<int32_t, int16_t>>& marks, uint8_t code, float threshold) {
    auto state = testing::FreshState();
    SetEngine(state->structure, work, marks, code, threshold);
    RecordFixture fixture(BarsFromHighLow(host), code);
    EXPECT_EQ(fixture.Call(bi, *state), 1);
    return fixture.result;
}

// A top at bar 2 and a bottom at bar 5, three bars apart, then a long rise
// to a higher top at bar 9.
std::vector<HighLow> ShortFall() {
    return {{10, 9},   {11, 10}, {12, 11}, {11.5f, 10.5f}, {11, 10}, {10, 9},
            {11, 10},  {12, 11}, {13, 12}, {14, 13},       {13, 12}, {12, 11}};
}
const std::vector<std::pair<int32_t, int16_t>> kShortFallMarks = {{2, 1}, {5, -1}, {9, 1}};

struct GapCase {
    const char* name;
    std::vector<std::pair<int32_t, HighLow>> host_changes;  // host bars that differ from the merged ones
    std::vector<std::pair<int32_t, HighLow>> work_changes;
    bool survives;
};

class BiShortStroke : public ::testing::TestWithParam<GapCase> {};

TEST_P(BiShortStroke, SurvivesOnlyThroughGapsOnTheHostsOwnBars) {
    const GapCase& c = GetParam();
    std::vector<HighLow> work = ShortFall(), host = ShortFall();
    for (auto [k, bar] : c.host_changes) host[k] = bar;
    for (auto [k, bar] : c.work_changes) work[k] = bar;
    const std::vector<float> expected = c.survives
                                            ? MarksAt<float>(12, {{2, 1.0f}, {5, -1.0f}, {9, 1.0f}})
                                            : MarksAt<float>(12, {{5, -1.0f}, {9, 1.0f}});
    EXPECT_EQ(RunBi(work, host, kShortFallMarks, 3, 0.005f), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BiShortStroke,
    ::testing::Values(
        GapCase{"NoGap", {}, {}, false},
        // low 10.5 above the next high 10.4: a gap of 0.0095
        GapCase{"OneGap", {{4, {10.4f, 9.4f}}}, {}, true},
        // 0.0027 and 0.0030, enough only together
        GapCase{"TwoSmallGapsAddUp", {{3, {10.97f, 10.5f}}, {4, {10.6f, 10.1f}}, {5, {10.07f, 9}}}, {}, true},
        GapCase{"OneSmallGapAlone", {{3, {10.97f, 10.5f}}}, {}, false},
        // an upward gap does not help a falling stroke
        GapCase{"GapAgainstTheStroke", {{4, {12.5f, 11.6f}}, {5, {12, 9}}}, {}, false},
        // a gap between merged prices that the host's bars do not have
        GapCase{"GapOnlyInMergedPrices", {}, {{4, {10.4f, 9.4f}}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Ends four bars apart: four distinct highs are needed, a merged run
// counting once, unless the gaps carry the stroke.
TEST(Bi, FourBarsApartNeedFourDistinctHighs) {
    std::vector<HighLow> distinct = {{10, 9},       {11, 10},    {12, 11},     {11.5f, 10.5f}, {11, 10},
                                     {10.5f, 9.5f}, {10, 8.5f},  {11, 9.5f},   {12, 10.5f},    {13, 11.5f},
                                     {14, 12.5f},   {15, 13.5f}, {14, 12.5f},  {13, 11.5f}};
    const std::vector<std::pair<int32_t, int16_t>> marks = {{2, 1}, {6, -1}, {11, 1}};
    const auto all_stay = MarksAt<float>(14, {{2, 1.0f}, {6, -1.0f}, {11, 1.0f}});
    const auto top_goes = MarksAt<float>(14, {{6, -1.0f}, {11, 1.0f}});
    EXPECT_EQ(RunBi(distinct, distinct, marks, 3, 0.005f), all_stay);

    std::vector<HighLow> merged = distinct;
    for (int k = 3; k <= 5; ++k) merged[k] = {11, 10};  // highs 12, 11, 11, 11, 10
    EXPECT_EQ(RunBi(merged, merged, marks, 3, 0.005f), top_goes);

    std::vector<HighLow> host = merged;
    host[3] = {11.5f, 10.95f};
    host[4] = {10.8f, 10.4f};  // the host's own bars gap by 0.0137
    EXPECT_EQ(RunBi(merged, host, marks, 3, 0.005f), all_stay);
}

// Code 4: a stroke whose ends lie 4 or 5 bars apart needs an amplitude of
// 0.008; from 6 bars apart it needs none. Other codes ask for neither.
struct Code4Case {
    uint8_t code;
    int32_t step_cents;  // fall per bar from the top at bar 2
    int32_t bars_apart;
    bool survives;
};

// A top at bar 2 (high 100.15), a straight fall to the bottom, a rise of
// 2.50 to a higher top five bars later; bars span 0.25 either side of their
// mid. Reflected, the first stroke rises from a bottom (low 99.85) instead.
// Whether the first stroke survived, checked against the whole result.
bool FirstStrokeSurvives(uint8_t code, int32_t step_cents, int32_t bars_apart, bool reflect) {
    const int32_t top = 2, bottom = top + bars_apart, next_top = bottom + 5;
    const int32_t bottom_mid = 9990 - step_cents * bars_apart;
    std::vector<Turn> turns = {{0, 9900},          {1, 9950},          {top, 9990},
                               {bottom, bottom_mid}, {next_top, bottom_mid + 250}, {next_top + 2, bottom_mid + 150}};
    if (reflect) turns = Reflected(turns);
    const std::vector<HighLow> prices = PathFromTurns(turns, 25);
    const int16_t sign = reflect ? -1 : 1;
    const float threshold = code == 4 ? 0.015f : code == 5 ? 0.03f : 0.005f;
    const std::vector<float> result =
        RunBi(prices, prices, {{top, sign}, {bottom, int16_t(-sign)}, {next_top, sign}}, code, threshold);

    std::vector<float> lost(prices.size(), 0.0f), kept(prices.size(), 0.0f);
    lost[next_top] = kept[next_top] = kept[top] = sign;
    kept[bottom] = -sign;
    EXPECT_TRUE(result == kept || result == lost) << ::testing::PrintToString(result);
    return result == kept;
}

class BiCode4 : public ::testing::TestWithParam<std::tuple<Code4Case, bool>> {};

TEST_P(BiCode4, ShortStrokesNeedTheAmplitude) {
    const auto [c, reflect] = GetParam();
    EXPECT_EQ(FirstStrokeSurvives(c.code, c.step_cents, c.bars_apart, reflect), c.survives);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BiCode4,
    ::testing::Combine(::testing::Values(Code4Case{4, 5, 4, false},   // amplitude 0.0070
                                         Code4Case{4, 5, 5, false},   // 0.0075
                                         Code4Case{4, 5, 6, true},    // far enough apart
                                         Code4Case{4, 40, 4, true},   // 0.021
                                         Code4Case{3, 5, 4, true}, Code4Case{5, 5, 5, true}),
                       ::testing::Bool()));

// The same move of 0.80 over five bars: falling from a top at 100.15 it is
// 0.00799 of the top's high, too little; rising from a bottom at 99.85 it is
// 0.00801 of the bottom's low, enough.
TEST(Bi, Code4AmplitudeIsMeasuredFromTheStrokesFirstEnd) {
    EXPECT_FALSE(FirstStrokeSurvives(4, 6, 5, false));
    EXPECT_TRUE(FirstStrokeSurvives(4, 6, 5, true));
}

// The two ways an invalid stroke loses marks. The stroke from the top at
// bar 7 to the bottom at bar 9 is too short; what goes depends on the next
// top and on the bottom before bar 7. Every case also runs reflected, where
// tops and bottoms trade places.
struct RemovalCase {
    const char* name;
    std::vector<Turn> turns;
    std::vector<std::pair<size_t, float>> expected;
};

class BiRemoval : public ::testing::TestWithParam<std::tuple<RemovalCase, bool>> {};

TEST_P(BiRemoval, KeepsTheMoreExtremeEnds) {
    const auto& [c, reflect] = GetParam();
    const std::vector<HighLow> prices = PathFromTurns(reflect ? Reflected(c.turns) : c.turns, 300);
    const int16_t sign = reflect ? -1 : 1;
    std::vector<std::pair<int32_t, int16_t>> marks;
    for (size_t t = 1; t + 1 < c.turns.size(); ++t)
        marks.push_back({c.turns[t].bar, int16_t(t % 2 == 0 ? sign : -sign)});
    std::vector<float> expected(prices.size(), 0.0f);
    for (auto [k, v] : c.expected) expected[k] = v * sign;
    EXPECT_EQ(RunBi(prices, prices, marks, 3, 0.005f), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BiRemoval,
    ::testing::Combine(
        ::testing::Values(
            // The next top (14) is higher: the top at 7 goes, and of the
            // bottoms at 2 and 9 the lower stays.
            RemovalCase{"HigherNextTopEarlierBottomLower",
                        {{0, 10000}, {2, 9700}, {7, 10400}, {9, 10100}, {14, 10800}, {19, 10100}, {21, 10300}},
                        {{2, -1}, {14, 1}, {19, -1}}},
            RemovalCase{"HigherNextTopLaterBottomLower",
                        {{0, 10000}, {2, 9700}, {7, 10400}, {9, 9600}, {14, 10800}, {19, 10100}, {21, 10300}},
                        {{9, -1}, {14, 1}, {19, -1}}},
            RemovalCase{"HigherNextTopEqualBottomsKeepTheLater",
                        {{0, 10000}, {2, 9700}, {7, 10400}, {9, 9700}, {14, 10800}, {19, 10100}, {21, 10300}},
                        {{9, -1}, {14, 1}, {19, -1}}},
            // The next top is lower or equal: the stroke's bottom and that
            // top go, the top at 7 stays.
            RemovalCase{"LowerNextTop",
                        {{0, 10000}, {2, 9700}, {7, 10400}, {9, 10100}, {14, 10300}, {19, 9800}, {21, 10000}},
                        {{2, -1}, {7, 1}, {19, -1}}},
            RemovalCase{"EqualNextTop",
                        {{0, 10000}, {2, 9700}, {7, 10400}, {9, 10100}, {14, 10400}, {19, 9800}, {21, 10000}},
                        {{2, -1}, {7, 1}, {19, -1}}}),
        ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Reflected" : "");
    });

// After the strokes, tops and bottoms are checked for separation again: a
// wide bar at the bottom (bar 19) reaching above the top at bar 7 takes that
// top away, and of the two bottoms then in a row the lower stays.
TEST(Bi, SeparationIsCheckedAgainAfterTheStrokes) {
    std::vector<HighLow> prices = PathFromTurns(
        {{0, 10000}, {2, 9700}, {7, 10400}, {9, 10100}, {14, 10300}, {19, 9800}, {21, 10000}}, 300);
    const std::vector<std::pair<int32_t, int16_t>> marks = {{2, -1}, {7, 1}, {9, -1}, {14, 1}, {19, -1}};
    EXPECT_EQ(RunBi(prices, prices, marks, 3, 0.005f), MarksAt<float>(22, {{2, -1.0f}, {7, 1.0f}, {19, -1.0f}}));
    prices[19].high = 108;
    EXPECT_EQ(RunBi(prices, prices, marks, 3, 0.005f), MarksAt<float>(22, {{2, -1.0f}}));
}

// The newest mark goes when a later bar has gone beyond it, not when a later
// bar only equals it; the mark before it is not looked at.
TEST(Bi, LastTopExceededGoesLastTopEqualledStays) {
    for (bool reflect : {false, true}) {
        for (int32_t last_mid : {10450, 10400}) {
            std::vector<Turn> turns = {{0, 10000}, {2, 9700}, {7, 10400}, {10, 9500}, {12, last_mid}};
            if (reflect) turns = Reflected(turns);
            const std::vector<HighLow> prices = PathFromTurns(turns, 100);
            const int16_t sign = reflect ? -1 : 1;
            std::vector<float> expected(13, 0.0f);
            expected[2] = -sign;  // bar 10 went below it, but only the newest mark is checked
            if (last_mid == 10400) expected[7] = sign;
            EXPECT_EQ(RunBi(prices, prices, {{2, int16_t(-sign)}, {7, sign}}, 3, 0.005f), expected)
                << "reflect " << reflect << " last mid " << last_mid;
        }
    }
}

TEST(BiRecord, ReadsAndWritesNoFurtherThanTheRecordsOwnBars) {
    auto state = testing::FreshState();
    RecordFixture loaded(BarsFromHighLow(TwentyTwoBars()), 3);
    loaded.Call(kxian, *state);

    // Another series whose bars 5 and 6 gap far apart, which would carry the
    // short stroke from bar 4 to bar 7.
    std::vector<HighLow> other = TwentyTwoBars();
    other[6] = {10, 9};
    const std::vector<int> kxian_marks = EngineMarks(state->structure);

    RecordFixture whole(BarsFromHighLow(other), 3);
    EXPECT_EQ(whole.Call(bi, *state), 1);
    EXPECT_EQ(whole.result, MarksAt<float>(22, {{4, 1.0f}, {7, -1.0f}, {11, 1.0f}, {16, -1.0f}}));

    // Only 6 of its bars: bar 6 is not read, so there is no gap, and only
    // elements 0 to 5 are written.
    for (int32_t k = 0; k < 22; ++k) state->structure.WorkBars[k].Mark = static_cast<int16_t>(kxian_marks[k]);
    RecordFixture shorter(BarsFromHighLow(other), 3);
    shorter.record.BarCount = 6;
    EXPECT_EQ(shorter.Call(bi, *state), 1);
    std::vector<float> expected(22, RecordFixture::kUntouched);
    for (int k = 0; k < 6; ++k) expected[k] = 0.0f;
    EXPECT_EQ(shorter.result, expected);
    EXPECT_EQ(EngineMarks(state->structure), MarksAt<int>(22, {{11, 1}, {16, -1}}));

    // A longer record: elements past the engine's 22 bars are not written.
    std::vector<HighLow> longer = TwentyTwoBars();
    longer.resize(30, HighLow{20, 19});
    for (int32_t k = 0; k < 22; ++k) state->structure.WorkBars[k].Mark = static_cast<int16_t>(kxian_marks[k]);
    RecordFixture wide(BarsFromHighLow(longer), 3);
    wide.Call(bi, *state);
    EXPECT_EQ(std::vector<float>(wide.result.begin() + 22, wide.result.end()),
              std::vector<float>(8, RecordFixture::kUntouched));
    EXPECT_EQ(wide.result[11], 1.0f);
}

TEST(BiRecord, UnusableRecordChangesNothing) {
    auto state = testing::FreshState();
    RecordFixture loaded(BarsFromHighLow(TwentyTwoBars()), 8);
    loaded.Call(kxian, *state);
    const std::vector<int> before = EngineMarks(state->structure);

    EXPECT_EQ(CallExport(bi, *state, nullptr), 1);
    RecordFixture negative(BarsFromHighLow(TwentyTwoBars()), 8);
    negative.record.BarCount = -3;
    EXPECT_EQ(negative.Call(bi, *state), 1);
    RecordFixture no_result(BarsFromHighLow(TwentyTwoBars()), 8);
    no_result.record.Result = nullptr;
    EXPECT_EQ(no_result.Call(bi, *state), 1);
    RecordFixture no_bars(BarsFromHighLow(TwentyTwoBars()), 8);
    no_bars.record.Bars = nullptr;
    EXPECT_EQ(no_bars.Call(bi, *state), 1);

    EXPECT_EQ(negative.result, std::vector<float>(22, RecordFixture::kUntouched));
    EXPECT_EQ(no_bars.result, std::vector<float>(22, RecordFixture::kUntouched));
    EXPECT_EQ(EngineMarks(state->structure), before);
}

TEST(BiRecord, BeforeAnyKxianNothingIsWritten) {
    auto state = testing::FreshState();
    RecordFixture fixture(BarsFromHighLow(TwentyTwoBars()), 8);
    EXPECT_EQ(fixture.Call(bi, *state), 1);
    EXPECT_EQ(fixture.result, std::vector<float>(22, RecordFixture::kUntouched));
}

}  // namespace
}  // namespace tarvel
