#include <gtest/gtest.h>

#include "structure/segments.h"
#include "structure/structure_engine.h"
#include "support/bars.h"
#include "support/structure_fixture.h"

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

using MarkList = std::vector<std::pair<int32_t, int16_t>>;

// 62 daily bars whose mids move by 0.80 a bar from 10.00 in legs of 5 up,
// 5 down, 6 up, 5 down, 6 up, 8 down, 5 up, 8 down, 5 up and 8 down; each bar
// spans 0.50 either side of its mid.
std::vector<HighLow> SixtyTwoBars() {
    const int legs[] = {5, -5, 6, -5, 6, -8, 5, -8, 5, -8};
    std::vector<HighLow> prices;
    int32_t mid = 1000;
    prices.push_back({testing::FromCents(mid + 50), testing::FromCents(mid - 50)});
    for (int leg : legs) {
        for (int k = 0; k < (leg > 0 ? leg : -leg); ++k) {
            mid += leg > 0 ? 80 : -80;
            prices.push_back({testing::FromCents(mid + 50), testing::FromCents(mid - 50)});
        }
    }
    return prices;
}

class SegmentWorkedExample : public ::testing::TestWithParam<uint8_t> {};

TEST_P(SegmentWorkedExample, OnlyTheTopAtBar27IsASegmentEnd) {
    for (ExportFunction pass : {duan, duan2}) {
        auto state = testing::FreshState();
        RecordFixture fixture(BarsFromHighLow(SixtyTwoBars()), GetParam());
        ASSERT_EQ(fixture.result.size(), 62u);
        fixture.Call(kxian, *state);
        EXPECT_EQ(fixture.Call(bi, *state), 1);
        EXPECT_EQ(fixture.result, MarksAt<float>(62, {{5, 1.0f}, {16, 1.0f}, {27, 1.0f}, {40, 1.0f}, {53, 1.0f},
                                                      {10, -1.0f}, {21, -1.0f}, {35, -1.0f}, {48, -1.0f}}));
        EXPECT_EQ(fixture.Call(pass, *state), 1);
        EXPECT_EQ(fixture.result, MarksAt<float>(62, {{27, 1.0f}}));
        const StructureEngine& e = state->structure;
        ASSERT_EQ(e.SegmentTopCount, 1);
        EXPECT_EQ(e.SegmentTops[0], 27);
        EXPECT_EQ(e.SegmentBottomCount, 0);
        EXPECT_FALSE(e.GapRuleArmed);
    }
}

INSTANTIATE_TEST_SUITE_P(PeriodCodes, SegmentWorkedExample, ::testing::Values(3, 8));

TEST(Segments, NoStrokeMarksGiveOnlyZeros) {
    auto state = testing::FreshState();
    const std::vector<HighLow> prices = SixtyTwoBars();
    SetEngine(state->structure, prices, {}, 8, 0.15f);
    state->structure.SegmentTopCount = 5;
    RecordFixture fixture(BarsFromHighLow(prices), 8);
    EXPECT_EQ(fixture.Call(duan, *state), 1);
    EXPECT_EQ(fixture.result, std::vector<float>(62, 0.0f));
    EXPECT_EQ(state->structure.SegmentTopCount, 0);
    EXPECT_EQ(state->structure.SegmentBottomCount, 0);
}

// The worked example's stroke ends set by hand, with the top at bar 27 as
// high as the one at bar 16: a later top of the same height does not reject
// the top at 16, which becomes the segment end.
TEST(Segments, LaterTopOfTheSameHeightDoesNotReject) {
    const std::vector<Turn> turns = {{0, 1000},  {5, 1400},  {10, 1000}, {16, 1480}, {21, 1080}, {27, 1480},
                                     {35, 920},  {40, 1320}, {48, 680},  {53, 1080}, {61, 440}};
    const MarkList marks = {{5, 1}, {10, -1}, {16, 1}, {21, -1}, {27, 1}, {35, -1}, {40, 1}, {48, -1}, {53, 1}};
    for (bool reflect : {false, true}) {
        auto state = testing::FreshState();
        const std::vector<HighLow> prices = PathFromTurns(reflect ? Reflected(turns) : turns, 50);
        MarkList set = marks;
        for (auto& m : set) m.second = static_cast<int16_t>(reflect ? -m.second : m.second);
        SetEngine(state->structure, prices, set, 8, 0.15f);
        RecordFixture fixture(BarsFromHighLow(prices), 8);
        fixture.Call(duan, *state);
        EXPECT_EQ(fixture.result, MarksAt<float>(62, {{16, reflect ? -1.0f : 1.0f}})) << reflect;
    }
}

// One-minute bars: a top at bar 4 whose fall to the bottom at bar 8 gaps by
// about 4 %, then a higher top at bar 18. Without the gap rule the top at 4
// is rejected and nothing becomes a segment end; with it, the top at 4 and
// the bottom at 23 do.
const std::vector<Turn> kGapTurns = {{0, 10000}, {4, 10400}, {8, 9600},  {18, 10600}, {23, 9400},
                                     {28, 9900}, {33, 9500}, {38, 10100}, {41, 9800}};
const MarkList kGapMarks = {{4, 1}, {8, -1}, {18, 1}, {23, -1}, {28, 1}, {33, -1}, {38, 1}};
constexpr int32_t kUtcMidnight = 1262390400;  // 2010-01-02 00:00 UTC

struct GapRuleCase {
    const char* name;
    uint8_t code;
    bool armed;
    int32_t first_time;       // bar k at first_time + 60 k
    int32_t half_width_cents;  // the fall from bar 4 gaps by 0.039 at 50, 0.008 at 90, not at 150
    HighLow bar0;              // 0 keeps the path's own price
    bool confirmed;
};

class SegmentGapRule : public ::testing::TestWithParam<std::tuple<GapRuleCase, bool>> {};

TEST_P(SegmentGapRule, ConfirmsOnlyUnderCode3AcrossUtcDays) {
    const auto& [c, reflect] = GetParam();
    auto state = testing::FreshState();
    state->host.LocalTimeZone.Bias = -480;  // UTC+8, which the rule ignores
    std::vector<HighLow> prices = PathFromTurns(kGapTurns, c.half_width_cents);
    if (c.bar0.high != 0.0f) prices[0].high = c.bar0.high;
    if (c.bar0.low != 0.0f) prices[0].low = c.bar0.low;
    if (reflect) prices[0] = {200.0f - prices[0].low, 200.0f - prices[0].high};
    if (reflect)
        for (size_t k = 1; k < prices.size(); ++k) prices[k] = {200.0f - prices[k].low, 200.0f - prices[k].high};
    const int16_t sign = reflect ? -1 : 1;
    MarkList marks = kGapMarks;
    for (auto& m : marks) m.second = static_cast<int16_t>(m.second * sign);
    for (ExportFunction pass : {duan, duan2}) {
        SetEngine(state->structure, prices, marks, c.code, c.code == 3 ? 0.005f : 0.15f);
        state->structure.GapRuleArmed = c.armed;
        RecordFixture fixture(BarsFromHighLow(prices, c.first_time, 60), c.code);
        EXPECT_EQ(fixture.Call(pass, *state), 1);
        std::vector<float> expected(prices.size(), 0.0f);
        if (c.confirmed) {
            // duan2 moves the top onto the higher bar 18 between the two ends.
            expected[pass == duan ? 4 : 18] = sign;
            expected[23] = -sign;
        }
        EXPECT_EQ(fixture.result, expected) << (pass == duan ? "duan" : "duan2");
        EXPECT_FALSE(state->structure.GapRuleArmed);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SegmentGapRule,
    ::testing::Combine(
        ::testing::Values(
            // Bars 0 to 5 before midnight UTC, bar 6 on from it.
            GapRuleCase{"AcrossUtcMidnight", 3, true, kUtcMidnight - 360, 50, {}, true},
            // Day numbers count down before 1970 as well: bars 0 to 5 lie on
            // 1969-12-31.
            GapRuleCase{"AcrossMidnightBefore1970", 3, true, -360, 50, {}, true},
            GapRuleCase{"DailyCode", 8, true, kUtcMidnight - 360, 50, {}, false},
            GapRuleCase{"NotArmed", 3, false, kUtcMidnight - 360, 50, {}, false},
            // Across local midnight at UTC+8, but all on one UTC day.
            GapRuleCase{"SameUtcDay", 3, true, kUtcMidnight - 8 * 3600 - 360, 50, {}, false},
            GapRuleCase{"NoGap", 3, true, kUtcMidnight - 360, 150, {}, false},
            // Four gaps of about 0.002: above the stroke threshold of 0.005,
            // below the three times that a segment needs.
            GapRuleCase{"GapsBelowThreeThresholds", 3, true, kUtcMidnight - 360, 90, {}, false},
            // Bar 0, standing in for the previous top, is as high as the top
            // at bar 4, which is then no candidate at all.
            GapRuleCase{"NoCandidate", 3, true, kUtcMidnight - 360, 50, {104.5f, 0}, false},
            GapRuleCase{"JustACandidate", 3, true, kUtcMidnight - 360, 50, {104.49f, 0}, true},
            // Bar 0, standing in for the previous bottom, is no higher than
            // the bottom the fall reaches.
            GapRuleCase{"FallDoesNotUndercutThePreviousBottom", 3, true, kUtcMidnight - 360, 50, {0, 95.5f}, false}),
        ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Reflected" : "");
    });

// After the top at bar 4 is confirmed by its gaps, the bottom at bar 8 is
// confirmed too, although its rise to bar 13 stays below bar 0's low and
// the bottom after it is not lower: a gap confirmation carries over to the
// next candidate.
TEST(Segments, GapConfirmationCarriesToTheNextCandidate) {
    const std::vector<Turn> turns = {{0, 10000}, {4, 10400}, {8, 9600}, {13, 9890}, {18, 9700}, {23, 10100},
                                     {26, 9900}};
    for (bool reflect : {false, true}) {
        for (bool armed : {true, false}) {
            auto state = testing::FreshState();
            const std::vector<HighLow> prices = PathFromTurns(reflect ? Reflected(turns) : turns, 50);
            const int16_t sign = reflect ? -1 : 1;
            SetEngine(state->structure, prices,
                      {{4, sign}, {8, int16_t(-sign)}, {13, sign}, {18, int16_t(-sign)}, {23, sign}}, 3, 0.005f);
            state->structure.GapRuleArmed = armed;
            RecordFixture fixture(BarsFromHighLow(prices, kUtcMidnight - 360, 60), 3);
            fixture.Call(duan, *state);
            EXPECT_EQ(fixture.result, armed ? MarksAt<float>(27, {{4, float(sign)}, {8, float(-sign)}})
                                            : std::vector<float>(27, 0.0f))
                << "reflect " << reflect << " armed " << armed;
        }
    }
}

TEST(Segments, GapRuleReadsNoTimeBeyondTheRecordsBars) {
    auto state = testing::FreshState();
    const std::vector<HighLow> prices = PathFromTurns(kGapTurns, 50);
    SetEngine(state->structure, prices, kGapMarks, 3, 0.005f);
    // Only bars 0 to 5 are the record's: bar 8's time is not there to read.
    RecordFixture fixture(BarsFromHighLow(prices, kUtcMidnight - 360, 60), 3);
    fixture.record.BarCount = 6;
    EXPECT_EQ(fixture.Call(duan, *state), 1);
    std::vector<float> expected(prices.size(), RecordFixture::kUntouched);
    for (int k = 0; k < 6; ++k) expected[k] = 0.0f;
    EXPECT_EQ(fixture.result, expected);
    EXPECT_EQ(state->structure.SegmentTopCount, 0);
}

TEST(Segments, KxianArmsTheGapRuleAndEverySegmentPassDisarmsIt) {
    auto state = testing::FreshState();
    RecordFixture fixture(BarsFromHighLow(SixtyTwoBars()), 3);
    for (ExportFunction pass : {duan, duan2}) {
        fixture.Call(kxian, *state);
        EXPECT_TRUE(state->structure.GapRuleArmed);
        fixture.Call(bi, *state);
        EXPECT_TRUE(state->structure.GapRuleArmed);
        fixture.Call(pass, *state);
        EXPECT_FALSE(state->structure.GapRuleArmed);
    }
}

// A tall bar 0 above every later high. The first segment end is the top at
// bar 18; duan2's second snap moves it onto bar 0.
TEST(Segments, Duan2CanMoveAnEndOntoBar0) {
    std::vector<HighLow> prices = PathFromTurns(
        {{0, 10100}, {3, 9600}, {8, 10400}, {13, 9400}, {18, 10900}, {23, 9100}, {28, 10000}, {33, 8600}, {36, 9000}},
        100);
    prices[0] = {120, 106};
    const MarkList marks = {{3, -1}, {8, 1}, {13, -1}, {18, 1}, {23, -1}, {28, 1}, {33, -1}};
    for (ExportFunction pass : {duan, duan2}) {
        auto state = testing::FreshState();
        SetEngine(state->structure, prices, marks, 8, 0.15f);
        RecordFixture fixture(BarsFromHighLow(prices), 8);
        fixture.Call(pass, *state);
        EXPECT_EQ(fixture.result, MarksAt<float>(37, {{pass == duan ? 18u : 0u, 1.0f}}));
        // The list keeps the end the pass found.
        ASSERT_EQ(state->structure.SegmentTopCount, 1);
        EXPECT_EQ(state->structure.SegmentTops[0], 18);
    }
}

struct SnapCase {
    const char* name;
    std::vector<HighLow> prices;
    MarkList before;
    MarkList after;
};

class SnapMarks : public ::testing::TestWithParam<SnapCase> {};

TEST_P(SnapMarks, MovesMarksOntoTheExtremes) {
    const SnapCase& c = GetParam();
    auto state = testing::FreshState();
    SetEngine(state->structure, c.prices, c.before, 8, 0.15f);
    SnapMarksToExtremes(state->structure);
    std::vector<int> expected(c.prices.size(), 0);
    for (auto [k, m] : c.after) expected[k] = m;
    EXPECT_EQ(EngineMarks(state->structure), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SnapMarks,
    ::testing::Values(
        // Two tops in a row with the low at the first: it becomes a bottom.
        SnapCase{"SameKindPairTurnsTheEarlierIntoABottom",
                 {{12, 11}, {11, 10}, {10, 9}, {11, 10}, {12, 11}, {13, 12}, {12, 11}, {11, 10}},
                 {{2, 1}, {5, 1}},
                 {{2, -1}, {5, 1}}},
        SnapCase{"InnerExtremesTakeTheMarks",
                 {{12, 11}, {11, 10}, {10, 9}, {9.5f, 8}, {13.5f, 12}, {13, 12}, {12, 11}, {11, 10}},
                 {{2, -1}, {5, 1}},
                 {{3, -1}, {4, 1}}},
        SnapCase{"TiesKeepTheEarlierChoice",
                 {{12, 11}, {11, 10}, {10, 9}, {10.5f, 9}, {13, 11.5f}, {13, 12}, {12, 11}, {11, 10}},
                 {{2, -1}, {5, 1}},
                 {{2, -1}, {5, 1}}},
        // The highest bar comes before the lowest one: a rising pair cannot
        // take them, and keeps its marks.
        SnapCase{"ExtremesInTheWrongOrderKeepTheMarks",
                 {{12, 11}, {11, 10}, {10, 9}, {14, 12}, {9, 7}, {11, 10}, {12, 11}, {11, 10}},
                 {{2, -1}, {6, 1}},
                 {{2, -1}, {6, 1}}},
        SnapCase{"FirstTopMovesToTheEarliestHighestBar",
                 {{12, 11}, {15, 13}, {13, 12}, {15, 12.5f}, {13.5f, 12.5f}, {14, 13}, {13, 12}, {12, 11}, {11, 10},
                  {12, 11}},
                 {{5, 1}, {8, -1}},
                 {{1, 1}, {8, -1}}},
        SnapCase{"FirstBottomMovesToBar0",
                 {{10, 8}, {11, 10}, {10.5f, 9.5f}, {10, 9}, {11, 10}, {12, 11}, {13, 12}, {12, 11}},
                 {{3, -1}, {6, 1}},
                 {{0, -1}, {6, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Strokes four bars long whose ends repeat the pattern bottom 0, top 10,
// bottom 2, top 15, bottom 5, top 12 (above 100): each round of six strokes
// makes one segment bottom and one segment top, about 1666 of each on the
// engine's whole capacity. The lists hold 1501; the pass stops when one is
// full, and the ends it found stay.
TEST(Segments, ListsStopAt1501EndsEach) {
    const int32_t pattern[6] = {0, 10, 2, 15, 5, 12};
    std::vector<Turn> turns = {{0, 10000 + 12 * 100}};
    MarkList marks;
    for (int32_t bar = 4, s = 0; bar < kWorkBarCapacity - 1; bar += 4, s = (s + 1) % 6) {
        turns.push_back({bar, 10000 + pattern[s] * 100});
        marks.push_back({bar, static_cast<int16_t>(s % 2 == 0 ? -1 : 1)});
    }
    turns.push_back({kWorkBarCapacity - 1, 10000 + 700});
    std::vector<HighLow> prices = PathFromTurns(turns, 50);
    ASSERT_EQ(prices.size(), static_cast<size_t>(kWorkBarCapacity));

    auto state = testing::FreshState();
    SetEngine(state->structure, prices, marks, 8, 0.15f);
    RecordFixture fixture(BarsFromHighLow(prices), 8);
    EXPECT_EQ(fixture.Call(duan, *state), 1);
    const StructureEngine& e = state->structure;
    ASSERT_EQ(e.SegmentBottomCount, kSegmentEndCapacity);
    ASSERT_EQ(e.SegmentTopCount, kSegmentEndCapacity);
    EXPECT_EQ(e.SegmentBottoms[0], 4);
    EXPECT_EQ(e.SegmentTops[0], 16);
    EXPECT_EQ(e.SegmentBottoms[kSegmentEndCapacity - 1], 4 + 24 * (kSegmentEndCapacity - 1));
    EXPECT_EQ(e.SegmentTops[kSegmentEndCapacity - 1], 16 + 24 * (kSegmentEndCapacity - 1));

    std::vector<float> expected(prices.size(), 0.0f);
    for (int32_t s = 0; s < kSegmentEndCapacity; ++s) {
        expected[e.SegmentTops[s]] = 1.0f;
        expected[e.SegmentBottoms[s]] = -1.0f;
    }
    EXPECT_EQ(fixture.result, expected);
}

TEST(SegmentsRecord, UnusableRecordChangesNothing) {
    auto state = testing::FreshState();
    RecordFixture good(BarsFromHighLow(SixtyTwoBars()), 3);
    good.Call(kxian, *state);
    good.Call(bi, *state);
    const std::vector<int> before = EngineMarks(state->structure);
    for (ExportFunction pass : {duan, duan2}) {
        EXPECT_EQ(CallExport(pass, *state, nullptr), 1);
        RecordFixture negative(BarsFromHighLow(SixtyTwoBars()), 3);
        negative.record.BarCount = -1;
        EXPECT_EQ(negative.Call(pass, *state), 1);
        EXPECT_EQ(negative.result, std::vector<float>(62, RecordFixture::kUntouched));
        RecordFixture no_result(BarsFromHighLow(SixtyTwoBars()), 3);
        no_result.record.Result = nullptr;
        EXPECT_EQ(no_result.Call(pass, *state), 1);
    }
    EXPECT_EQ(EngineMarks(state->structure), before);
    EXPECT_TRUE(state->structure.GapRuleArmed);
}

TEST(SegmentsRecord, WritesNoFurtherThanTheRecordsOwnBars) {
    auto state = testing::FreshState();
    RecordFixture good(BarsFromHighLow(SixtyTwoBars()), 8);
    good.Call(kxian, *state);
    good.Call(bi, *state);
    RecordFixture shorter(BarsFromHighLow(SixtyTwoBars()), 8);
    shorter.record.BarCount = 30;
    EXPECT_EQ(shorter.Call(duan, *state), 1);
    std::vector<float> expected(62, RecordFixture::kUntouched);
    for (int k = 0; k < 30; ++k) expected[k] = k == 27 ? 1.0f : 0.0f;
    EXPECT_EQ(shorter.result, expected);
}

}  // namespace
}  // namespace tarvel
