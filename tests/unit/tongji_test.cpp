#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "structure/structure_engine.h"
#include "support/bars.h"
#include "support/engine_fill.h"

namespace tarvel {
namespace {

using testing::Bottom;
using testing::RecordFixture;
using testing::Series;
using testing::Top;
using testing::TurningPoint;

class Tongji : public ::testing::Test {
protected:
    void SetUp() override { state = testing::FreshState(); }

    // tongji on a record of `bars` bars over an engine series of `engine_bars`
    // (the same unless given).
    std::vector<float> Run(const std::vector<TurningPoint>& points, const std::vector<float>& signal,
                           int32_t engine_bars = 0) {
        const int32_t bars = static_cast<int32_t>(signal.size());
        testing::FillEngine(state->structure, engine_bars ? engine_bars : bars, points);
        RecordFixture fixture(testing::BarsFromHighLow(std::vector<testing::HighLow>(signal.size(), {10, 9})));
        fixture.param[0] = signal;
        fixture.Refresh();
        EXPECT_EQ(fixture.Call(tongji, *state), 0);
        return fixture.result;
    }

    static std::vector<float> Run1(size_t first, size_t last, float value, size_t n = 30) {
        std::vector<float> signal(n, 0.0f);
        for (size_t k = first; k <= last; ++k) signal[k] = value;
        return signal;
    }

    std::unique_ptr<LibraryState> state;
};

TEST_F(Tongji, RunsStartFromBar8) {
    // The run covers bars 5..10, but is seen from bar 8: the bottom at 6 is
    // not part of it, the one at 9 is.
    EXPECT_EQ(Run({Bottom(6, 7), Bottom(9, 8)}, Run1(5, 10, -1)), Series(30, {{9, -1.0f}}));
    // Signals on bars 0..7 alone are never looked at.
    EXPECT_EQ(Run({Bottom(3, 7), Bottom(12, 8)}, Run1(2, 7, -1)), Series(30, {}));
}

TEST_F(Tongji, FirstTurningPointInsideTheRunWins) {
    EXPECT_EQ(Run({Bottom(11, 8), Bottom(13, 7)}, Run1(10, 15, -1)), Series(30, {{11, -1.0f}}));
    EXPECT_EQ(Run({Top(11, 12), Top(13, 13)}, Run1(10, 15, 1)), Series(30, {{11, 1.0f}}));
}

TEST_F(Tongji, WithoutOneInsideTheBetterNeighbourWins) {
    // The run is bars 12..14; the neighbours sit at 9 and 17.
    struct Case {
        const char* name;
        std::vector<TurningPoint> points;
        float signal;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {"lower bottom after", {Bottom(9, 8), Bottom(17, 7)}, -1, Series(30, {{17, -1.0f}})},
        {"lower bottom before", {Bottom(9, 7), Bottom(17, 8)}, -1, Series(30, {{9, -1.0f}})},
        {"equal bottoms: the earlier", {Bottom(9, 8), Bottom(17, 8)}, -1, Series(30, {{9, -1.0f}})},
        {"higher top after", {Top(9, 12), Top(17, 13)}, 1, Series(30, {{17, 1.0f}})},
        {"higher top before", {Top(9, 13), Top(17, 12)}, 1, Series(30, {{9, 1.0f}})},
        {"equal tops: the earlier", {Top(9, 12), Top(17, 12)}, 1, Series(30, {{9, 1.0f}})},
        // Bar 0 stands in for a missing earlier bottom, bar N - 1 for a
        // missing later one; neither is ever written.
        {"no bottom before, bar 0 lower", {Bottom(17, 8), {0, 0, 10, 7}}, -1, Series(30, {})},
        {"no bottom before, bar 0 higher", {Bottom(17, 8), {0, 0, 10, 9}}, -1, Series(30, {{17, -1.0f}})},
        {"bottom marked on bar 0", {Bottom(0, 7), Bottom(17, 8)}, -1, Series(30, {})},
        {"no bottom after, last bar lower", {Bottom(9, 8), {29, 0, 10, 7}}, -1, Series(30, {})},
        {"no bottom after, last bar higher", {Bottom(9, 8), {29, 0, 10, 9}}, -1, Series(30, {{9, -1.0f}})},
        {"no top before, bar 0 higher", {Top(17, 12), {0, 0, 13, 9}}, 1, Series(30, {})},
        {"no top after, last bar higher", {Top(9, 12), {29, 0, 13, 9}}, 1, Series(30, {})},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.points, Run1(12, 14, c.signal)), c.expected) << c.name;
}

TEST_F(Tongji, BarThatEndsARunIsSkipped) {
    // 1 on 10..12, then -1 on 13..15: the -1 run is examined from bar 14,
    // so of its bottoms at 13 and 15 the one at 15 is taken.
    std::vector<float> signal = Run1(10, 12, 1);
    for (size_t k = 13; k <= 15; ++k) signal[k] = -1;
    EXPECT_EQ(Run({Top(11, 12), Bottom(13, 7), Bottom(15, 8)}, signal), Series(30, {{11, 1.0f}, {15, -1.0f}}));

    // A one-bar -1 run right after a run of 1 is missed.
    signal = Run1(10, 12, 1);
    signal[13] = -1;
    EXPECT_EQ(Run({Top(11, 12), Bottom(13, 7)}, signal), Series(30, {{11, 1.0f}}));

    // -1 on 10..12, then 1 on 13..15: the test for 1 follows the -1 run in
    // the same step, so the 1 run is seen from its first bar, 13.
    signal = Run1(10, 12, -1);
    for (size_t k = 13; k <= 15; ++k) signal[k] = 1;
    EXPECT_EQ(Run({Bottom(11, 7), Top(13, 13), Top(15, 12)}, signal), Series(30, {{11, -1.0f}, {13, 1.0f}}));
}

TEST_F(Tongji, OnlyExactlyMinusOneAndOneStartRuns) {
    std::vector<float> signal = Series(30, {{10, 0.5f}, {11, 2.0f}, {12, -2.0f}, {13, -0.99999994f}});
    EXPECT_EQ(Run({Bottom(10, 7), Top(11, 12), Bottom(12, 7), Bottom(13, 7)}, signal), Series(30, {}));
    // The scan moves past such values one bar at a time.
    signal = Series(30, {{10, 0.5f}, {11, -1.0f}, {12, -1.0f}});
    EXPECT_EQ(Run({Bottom(11, 7)}, signal), Series(30, {{11, -1.0f}}));
}

TEST_F(Tongji, RunReachingTheLastBar) {
    // -1 from 20 to the last bar (29): e stops at 29, so the run is 20..28.
    EXPECT_EQ(Run({Bottom(29, 5), Bottom(15, 8)}, Run1(20, 29, -1)), Series(30, {}));
    EXPECT_EQ(Run({Bottom(28, 8)}, Run1(20, 29, -1)), Series(30, {{28, -1.0f}}));
}

TEST_F(Tongji, RecordShorterThanTheEngineSeries) {
    // 20 of the engine's 30 bars: the run 12..14 has its lower bottom at 25,
    // beyond the record, so the later neighbour is bar 19, the record's last
    // bar (low 9, below the earlier bottom's 9.5): nothing is written.
    EXPECT_EQ(Run({Bottom(9, 9.5f), Bottom(25, 7)}, Run1(12, 14, -1, 30)), Series(30, {{25, -1.0f}}));
    EXPECT_EQ(Run({Bottom(9, 9.5f), Bottom(25, 7)}, Run1(12, 14, -1, 20), 30), Series(20, {}));
    // With the lower bottom before the run, it is taken as usual.
    EXPECT_EQ(Run({Bottom(9, 6), Bottom(25, 7)}, Run1(12, 14, -1, 20), 30), Series(20, {{9, -1.0f}}));
    // A longer record gets the engine's values; the rest stays as it was.
    std::vector<float> expected = Series(20, {{9, -1.0f}});
    expected.resize(26, RecordFixture::kUntouched);
    EXPECT_EQ(Run({Bottom(9, 6)}, Run1(12, 14, -1, 26), 20), expected);
}

// The searches around the runs resume where the last one stopped. This is
// the walk as written, searching afresh from every run, to check that both
// give the same values.
std::vector<float> LiteralTongji(const StructureEngine& engine, const std::vector<float>& signal) {
    const int32_t n = std::min(engine.WorkBarCount, static_cast<int32_t>(signal.size()));
    const WorkBar* bars = engine.WorkBars;
    std::vector<float> result(signal.size(), RecordFixture::kUntouched);
    for (int32_t k = 0; k < n; ++k) result[k] = 0.0f;
    auto run = [&](int32_t k, int16_t sign) {
        const float wanted = sign;
        int32_t e = k;
        while (signal[e] == wanted && e < n - 1) ++e;
        for (int32_t m = k; m < e; ++m)
            if (bars[m].Mark == sign) {
                result[m] = wanted;
                return e;
            }
        int32_t a = k - 1;
        while (a > 0 && bars[a].Mark != sign) --a;
        int32_t b = e;
        while (b < n - 1 && bars[b].Mark != sign) ++b;
        if (sign == -1 ? bars[a].Low > bars[b].Low : bars[a].High < bars[b].High) {
            if (b < n - 1) result[b] = wanted;
        } else if (a > 0) {
            result[a] = wanted;
        }
        return e;
    };
    int32_t k = 8;
    while (k < n - 1) {
        while (signal[k] == 0.0f && k < n - 1) ++k;
        if (signal[k] == -1.0f) k = run(k, -1);
        if (signal[k] == 1.0f) k = run(k, 1);
        ++k;
    }
    return result;
}

TEST_F(Tongji, SameValuesAsSearchingAfreshFromEveryRun) {
    std::mt19937 random(20240611);
    const float kValues[] = {-1.0f, 0.0f, 1.0f, 2.0f, 0.5f, std::numeric_limits<float>::quiet_NaN()};
    for (int trial = 0; trial < 3000; ++trial) {
        const int32_t n = 1 + static_cast<int32_t>(random() % 120);
        const int32_t engine_bars = trial % 5 == 0 ? 1 + static_cast<int32_t>(random() % 120) : n;
        // Few or many marks, with ties in the prices.
        const uint32_t mark_rate = random() % 4 == 0 ? 40 : 4;
        state->structure.WorkBarCount = engine_bars;
        for (int32_t k = 0; k < engine_bars; ++k) {
            const uint32_t pick = random() % 100;
            const int16_t mark = pick < mark_rate ? -1 : pick < 2 * mark_rate ? 1 : 0;
            state->structure.WorkBars[k] = {static_cast<float>(10 + random() % 4), static_cast<float>(random() % 4), mark};
        }
        // Long and short runs of every value.
        std::vector<float> signal(static_cast<size_t>(n));
        for (size_t k = 0; k < signal.size();) {
            const float value = random() % 2 ? 0.0f : kValues[random() % 6];
            for (uint32_t length = 1 + random() % 6; length > 0 && k < signal.size(); --length) signal[k++] = value;
        }
        const std::vector<float> expected = LiteralTongji(state->structure, signal);

        RecordFixture fixture(testing::BarsFromHighLow(std::vector<testing::HighLow>(signal.size(), {10, 9})));
        fixture.param[0] = signal;
        fixture.Refresh();
        EXPECT_EQ(fixture.Call(tongji, *state), 0);
        ASSERT_EQ(fixture.result, expected) << "trial " << trial << ", " << n << " bars";
    }
}

TEST_F(Tongji, ManyShortRunsWithoutMarks) {
    // A run on every other bar and no turning point anywhere (a flat series):
    // every run looks back to bar 0 and ahead to the last bar, and nothing is
    // written. Searching afresh from every run took seconds at the engine's
    // capacity; these searches resume.
    std::vector<float> signal(static_cast<size_t>(kWorkBarCapacity), 0.0f);
    for (size_t k = 0; k < signal.size(); k += 2) signal[k] = k % 4 == 0 ? -1.0f : 1.0f;
    EXPECT_EQ(Run({}, signal), std::vector<float>(signal.size(), 0.0f));
    // One bottom and one top in the middle: every run before them takes
    // them as its later neighbours, every run after as its earlier ones.
    const std::vector<float> marked = Run({Bottom(20001, 5), Top(20003, 15)}, signal);
    EXPECT_EQ(marked, Series(signal.size(), {{20001, -1.0f}, {20003, 1.0f}}));
}

TEST_F(Tongji, UnservableCallsWriteNothing) {
    testing::FillEngine(state->structure, 30, {Bottom(11, 8)});
    EXPECT_EQ(CallExport(tongji, *state, nullptr), 0);
    RecordFixture fixture(testing::BarsFromHighLow(std::vector<testing::HighLow>(30, {10, 9})));
    fixture.record.Param1 = nullptr;
    EXPECT_EQ(fixture.Call(tongji, *state), 0);
    EXPECT_EQ(fixture.result, std::vector<float>(30, RecordFixture::kUntouched));
    RecordFixture negative(testing::BarsFromHighLow(std::vector<testing::HighLow>(30, {10, 9})));
    negative.record.BarCount = -1;
    EXPECT_EQ(negative.Call(tongji, *state), 0);
    EXPECT_EQ(negative.result, std::vector<float>(30, RecordFixture::kUntouched));
    RecordFixture no_result(testing::BarsFromHighLow(std::vector<testing::HighLow>(30, {10, 9})));
    no_result.record.Result = nullptr;
    EXPECT_EQ(no_result.Call(tongji, *state), 0);
}

}  // namespace
}  // namespace tarvel
