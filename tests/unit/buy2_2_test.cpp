#include <gtest/gtest.h>

#include <cmath>

#include "structure/structure_engine.h"
#include "support/bars.h"
#include "support/engine_fill.h"

namespace tarvel {
namespace {

using testing::RecordFixture;

float Up(float x) { return std::nextafter(x, 1e30f); }
float Down(float x) { return std::nextafter(x, -1e30f); }

// Ones at bars first..last of n, zeros elsewhere.
std::vector<float> Ones(size_t n, size_t first, size_t last) {
    std::vector<float> out(n, 0.0f);
    for (size_t k = first; k <= last && k < n; ++k) out[k] = 1.0f;
    return out;
}

// Tops at 8, 12, 16, 20 and bottoms at 10, 14, 18, nothing after bar 20, so
// that every later bar is judged with T0..T3 = 20, 16, 12, 8 and B0, B1 =
// 18, 14. Host bars at high 101, low 99, close 100; T3 high 80, T2 high 90,
// T1 high 110, B1 low 85, B0 low 95: rule 1 holds at every bar from 20 on
// (95 >= 90, 100 <= 110) with a line of 0. The engine's own prices are
// nonsense that would fail every test: buy2_2 reads the host's.
class Buy2_2 : public ::testing::Test {
public:
    void SetUp() override { state = testing::FreshState(); }

    void Series(int32_t n, int32_t engine_bars = 0) {
        testing::FillEngine(state->structure, engine_bars ? engine_bars : n,
                            {{8, 1, 1000, 0}, {10, -1, 1000, 0}, {12, 1, 1000, 0}, {14, -1, 1000, 0},
                             {16, 1, 1000, 0}, {18, -1, 1000, 0}, {20, 1, 1000, 0}},
                            1000.0f, 0.0f);
        host = testing::BarsFromHighLow(std::vector<testing::HighLow>(static_cast<size_t>(n), {101, 99}));
        for (HostBar& bar : host) bar.Close = 100;
        host[8].High = 80;
        host[12].High = 90;
        host[16].High = 110;
        host[14].Low = 85;
        host[18].Low = 95;
        line.assign(static_cast<size_t>(n), 0.0f);
    }

    void Mark(int32_t bar, int16_t mark) { state->structure.WorkBars[bar].Mark = mark; }

    std::vector<float> Run() {
        RecordFixture fixture(host);
        fixture.param[0] = line;
        fixture.Refresh();
        EXPECT_EQ(fixture.Call(buy2_2, *state), 0);
        return fixture.result;
    }

    std::unique_ptr<LibraryState> state;
    std::vector<HostBar> host;
    std::vector<float> line;
};

TEST_F(Buy2_2, JudgesTheLast80BarsNeverBeforeBar30) {
    Series(54);
    EXPECT_EQ(Run(), std::vector<float>(54, 0.0f));
    Series(55);
    EXPECT_EQ(Run(), Ones(55, 30, 54));
    Series(200);
    EXPECT_EQ(Run(), Ones(200, 120, 199));
}

TEST_F(Buy2_2, LatestTurningPointABottomIsNeverASignal) {
    Series(55);
    Mark(40, -1);  // also bar 40 itself
    EXPECT_EQ(Run(), Ones(55, 30, 39));
}

TEST_F(Buy2_2, BarThatIsItselfATopCanBeASignal) {
    // A bottom at 42 (low 112, above the high 110 of the new T2, bar 16) and
    // a top at 45: from 45 on T0 is 45, T1 is 20 (high 101), and the lowest
    // close starts with bar 45's own.
    Series(55);
    Mark(42, -1);
    Mark(45, 1);
    host[42].Low = 112;
    host[42].High = 113;
    std::vector<float> expected = Ones(55, 30, 41);
    for (size_t k = 45; k < 55; ++k) expected[k] = 1.0f;
    EXPECT_EQ(Run(), expected);
    // Bar 45 closing above T1's high fails; bar 46 brings the lowest close
    // back under it.
    host[45].Close = 101.5f;
    expected = Ones(55, 30, 41);
    for (size_t k = 46; k < 55; ++k) expected[k] = 1.0f;
    EXPECT_EQ(Run(), expected);
}

TEST_F(Buy2_2, LineConditionComparesTheExtendedProduct) {
    Series(55);
    // 1.01 x 100 in extended precision is exactly 101: a tie holds.
    line[40] = 101;
    line[41] = Up(101);
    // 1.01 x 10 lies just below 10.1f (a float product would equal it).
    host[50].Close = 10;
    line[50] = 10.1f;
    line[51] = Down(10.1f);
    std::vector<float> expected = Ones(55, 30, 54);
    expected[41] = 0.0f;
    expected[50] = 0.0f;
    EXPECT_EQ(Run(), expected);

    // The same test on the close of B0 (bar 18) against the line there.
    Series(55);
    line[18] = 101;
    EXPECT_EQ(Run(), Ones(55, 30, 54));
    line[18] = Up(101);
    EXPECT_EQ(Run(), std::vector<float>(55, 0.0f));
}

TEST_F(Buy2_2, PullBackReachingT1sHighExactlyHolds) {
    Series(55);
    host[16].High = 100;  // the lowest close
    EXPECT_EQ(Run(), Ones(55, 30, 54));
    host[16].High = Down(100);
    EXPECT_EQ(Run(), std::vector<float>(55, 0.0f));
}

TEST_F(Buy2_2, RuleTwoLooksAtTwoBottomsAndThreeTopsBack) {
    // T2's high of 100 puts B0 (95) below it, so rule 1 fails; rule 2 holds:
    // both bottoms (95, 85) stand above T3 (80), and the lowest close (100)
    // is at or below T1 (110) and T2 (100).
    struct Case {
        const char* name;
        void (*change)(Buy2_2&);
        bool signal;
    };
    const Case cases[] = {
        {"rule 2 holds", [](Buy2_2&) {}, true},
        {"B1 below T3", [](Buy2_2& t) { t.host[14].Low = 79; }, false},
        {"B1 at T3", [](Buy2_2& t) { t.host[14].Low = 80; }, true},
        {"B1's close under the line", [](Buy2_2& t) { t.line[14] = Up(101); }, false},
        {"lowest close above T2", [](Buy2_2& t) { t.host[12].High = Down(100); }, false},
        {"only three tops", [](Buy2_2& t) { t.Mark(8, 0); }, false},
        {"only one bottom", [](Buy2_2& t) { t.Mark(14, 0), t.Mark(10, 0); }, false},
    };
    for (const Case& c : cases) {
        Series(55);
        host[12].High = 100;
        c.change(*this);
        EXPECT_EQ(Run(), c.signal ? Ones(55, 30, 54) : std::vector<float>(55, 0.0f)) << c.name;
    }
}

TEST_F(Buy2_2, RecordShorterThanTheEngineSeries) {
    // 55 of the engine's 200 bars: judged as a series of 55.
    Series(55, 200);
    EXPECT_EQ(Run(), Ones(55, 30, 54));
    // A longer record: the engine's 55 values, the rest as it was.
    Series(60, 55);
    std::vector<float> expected = Ones(55, 30, 54);
    expected.resize(60, RecordFixture::kUntouched);
    EXPECT_EQ(Run(), expected);
}

TEST_F(Buy2_2, UnservableCallsWriteNothing) {
    Series(55);
    EXPECT_EQ(CallExport(buy2_2, *state, nullptr), 0);
    RecordFixture no_bars(host);
    no_bars.record.Bars = nullptr;
    EXPECT_EQ(no_bars.Call(buy2_2, *state), 0);
    EXPECT_EQ(no_bars.result, std::vector<float>(55, RecordFixture::kUntouched));
    RecordFixture no_line(host);
    no_line.record.Param1 = nullptr;
    EXPECT_EQ(no_line.Call(buy2_2, *state), 0);
    EXPECT_EQ(no_line.result, std::vector<float>(55, RecordFixture::kUntouched));
    RecordFixture no_result(host);
    no_result.record.Result = nullptr;
    EXPECT_EQ(no_result.Call(buy2_2, *state), 0);
}

}  // namespace
}  // namespace tarvel
