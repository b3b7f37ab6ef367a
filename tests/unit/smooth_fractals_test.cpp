// The second engine's fractal marks: candidates on the smoothed series, one
// mark per run on the raw extremes, the two clean-up passes, and newkxian
// from end to end.
#include <gtest/gtest.h>

#include "structure2/smooth_engine.h"
#include "support/bars.h"

namespace tarvel {
namespace {

using testing::BarsFromHighLow;
using testing::HighLow;
using testing::RecordFixture;

// An engine set by hand: smoothed entries, raw bars and marks.
class Engine {
public:
    explicit Engine(int32_t n) : state_(testing::FreshState()), bars_(static_cast<size_t>(n)) {
        engine().SmoothBarCount = n;
        for (HostBar& bar : bars_) bar = HostBar{0, 10.0f, 10.5f, 9.5f, 10.0f, 1000.0f, {}};
    }
    SmoothEngine& engine() { return state_->smooth; }
    SmoothBar& entry(int32_t k) { return engine().SmoothBars[k]; }
    HostBar& bar(int32_t k) { return bars_[static_cast<size_t>(k)]; }
    const HostBar* bars() const { return bars_.data(); }
    int32_t n() const { return static_cast<int32_t>(bars_.size()); }

    void SmoothedHighs(const std::vector<float>& highs) {
        for (size_t k = 0; k < highs.size(); ++k) entry(static_cast<int32_t>(k)).High = highs[k];
    }
    void SmoothedLows(const std::vector<float>& lows) {
        for (size_t k = 0; k < lows.size(); ++k) entry(static_cast<int32_t>(k)).Low = lows[k];
    }
    void SetMarks(std::initializer_list<std::pair<int32_t, int16_t>> marks) {
        for (auto [k, m] : marks) entry(k).Mark = m;
    }
    // Marks of entries 0..n-1, or of `count` entries.
    std::vector<int> Marks(int32_t count = -1) {
        std::vector<int> out;
        for (int32_t k = 0; k < (count < 0 ? n() : count); ++k) out.push_back(entry(k).Mark);
        return out;
    }
    std::vector<int> Tops() {
        std::vector<int> out;
        for (int32_t k = 0; k < n(); ++k) out.push_back(entry(k).TopCandidate);
        return out;
    }
    std::vector<int> Bottoms() {
        std::vector<int> out;
        for (int32_t k = 0; k < n(); ++k) out.push_back(entry(k).BottomCandidate);
        return out;
    }

private:
    std::unique_ptr<LibraryState> state_;
    std::vector<HostBar> bars_;
};

// Candidates set by hand, listed as MarkFractalCandidates lists the ones it
// flags.
void ListFlaggedCandidates(SmoothEngine& engine) {
    engine.Scratch.CandidateCount = 0;
    for (int32_t k = 0; k < engine.SmoothBarCount; ++k)
        if (engine.SmoothBars[k].TopCandidate != 0 || engine.SmoothBars[k].BottomCandidate != 0)
            engine.Scratch.CandidateAt[engine.Scratch.CandidateCount++] = k;
}

std::vector<int> At(size_t n, std::initializer_list<std::pair<size_t, int>> values) {
    std::vector<int> out(n, 0);
    for (auto [k, v] : values) out[k] = v;
    return out;
}

TEST(MarkFractalCandidates, APeakAndATroughOnTheSmoothedValues) {
    Engine e(14);
    e.SmoothedHighs({5, 6, 7, 8, 9, 8, 7, 6, 5, 6, 7, 8, 9, 10});
    e.SmoothedLows({4, 5, 6, 7, 8, 7, 6, 5, 4, 5, 6, 7, 8, 9});
    MarkFractalCandidates(e.engine());
    EXPECT_EQ(e.Tops(), At(14, {{4, 1}}));
    EXPECT_EQ(e.Bottoms(), At(14, {{8, -1}}));
}

TEST(MarkFractalCandidates, NeighboursAreTheNearestDistinctValues) {
    // Left of entry 5 the distinct values are 8, 3 and then 9 (entry 0): the
    // plateau of 3s counts once, so the entry is no candidate although the
    // three bars beside it are all lower.
    Engine e(12);
    e.SmoothedHighs({9, 3, 3, 3, 8, 8.5f, 8, 7, 6, 5, 4, 3});
    e.SmoothedLows({8, 2, 2, 2, 7, 7.5f, 7, 6, 5, 4, 3, 2});
    MarkFractalCandidates(e.engine());
    EXPECT_EQ(e.Tops()[5], 0);

    // Without the higher entry 0 it is one, and the equal neighbour of a
    // plateau top is one too (each skips the other's equal value).
    Engine f(12);
    f.SmoothedHighs({2, 3, 3, 3, 8, 8.5f, 8.5f, 7, 6, 5, 4, 3});
    f.SmoothedLows({1, 2, 2, 2, 7, 7.5f, 7.5f, 6, 5, 4, 3, 2});
    MarkFractalCandidates(f.engine());
    EXPECT_EQ(f.Tops(), At(12, {{5, 1}, {6, 1}}));
}

TEST(MarkFractalCandidates, EntryZeroSuppliesTheMissingLeftValues) {
    // Entry 1 has only entry 0 to its left: all three left values are 4.
    Engine e(8);
    e.SmoothedHighs({4, 5, 3, 2, 1, 1.5f, 2, 2.5f});
    e.SmoothedLows({3, 1, 2, 1.5f, 0.5f, 1, 1.5f, 2});
    MarkFractalCandidates(e.engine());
    EXPECT_EQ(e.Tops()[1], 1);
    EXPECT_EQ(e.Bottoms()[1], 0) << "the bottom test is skipped for a top";
}

TEST(MarkFractalCandidates, AllEqualEntriesEndTheSearchAtOnce) {
    Engine e(30);
    e.SmoothedHighs(std::vector<float>(30, 10.0f));
    e.SmoothedLows(std::vector<float>(30, 9.0f));
    MarkFractalCandidates(e.engine());
    EXPECT_EQ(e.Tops(), At(30, {}));
    EXPECT_EQ(e.Bottoms(), At(30, {}));
}

TEST(MarkFractalCandidates, TooFewEntriesRightOfTheRunEndTheWholeSearch) {
    // Entry 3's low runs flat to the last entry, so its bottom test finds too
    // few entries to its right: the search ends there, and the clear top at
    // entry 6 is never looked at.
    Engine e(12);
    e.SmoothedHighs({5, 4, 3, 2, 3, 4, 9, 4, 3, 2, 1.5f, 1.2f});
    e.SmoothedLows({2, 1.5f, 1.2f, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    MarkFractalCandidates(e.engine());
    EXPECT_EQ(e.Tops(), At(12, {}));

    // With the low rising after entry 4 the top at 6 is found.
    e.SmoothedLows({2, 1.5f, 1.2f, 1, 1, 1.5f, 2, 1.8f, 1.6f, 1.4f, 1.3f, 1.1f});
    MarkFractalCandidates(e.engine());
    EXPECT_EQ(e.Tops(), At(12, {{6, 1}}));
}

TEST(MarkFractalCandidates, TheNewestPossibleCandidateHasThreeEntriesAfterIt) {
    // A top at entry B needs R + 3 <= N with R = B + 1 here: B = N - 4.
    for (int32_t n : {10, 9}) {
        Engine e(n);
        std::vector<float> highs = {1, 2, 3, 4, 5, 6, 7, 6, 5, 4};
        highs.resize(static_cast<size_t>(n));
        std::vector<float> lows;
        for (float h : highs) lows.push_back(h - 1.0f);
        e.SmoothedHighs(highs);
        e.SmoothedLows(lows);
        MarkFractalCandidates(e.engine());
        EXPECT_EQ(e.Tops()[6], n == 10 ? 1 : 0) << n << " entries";
    }
}

class Consolidate : public ::testing::Test {
protected:
    Engine e{20};
    void RawHighs(std::initializer_list<std::pair<int32_t, float>> highs) {
        for (auto [k, h] : highs) e.bar(k).High = h;
    }
    void Run() {
        ListFlaggedCandidates(e.engine());
        ConsolidateCandidates(e.engine(), e.bars());
    }
};

TEST_F(Consolidate, TheWindowOfARunClearsALaterCandidate) {
    // A run at 10 and 11 ends at e = 12: the window is 8..13, so the
    // candidate at 13 is cleared with it and yields no mark of its own.
    for (int32_t k : {10, 11, 13}) e.entry(k).TopCandidate = 1;
    RawHighs({{9, 11.0f}, {12, 11.5f}, {13, 12.0f}, {15, 12.5f}});
    Run();
    EXPECT_EQ(e.Marks(), At(20, {{13, 1}}));
    EXPECT_EQ(e.Tops(), At(20, {}));
}

TEST_F(Consolidate, TheFirstOfEqualHighsTakesTheMark) {
    e.entry(6).TopCandidate = 1;
    RawHighs({{5, 12.0f}, {7, 12.0f}});
    Run();
    EXPECT_EQ(e.Marks(), At(20, {{5, 1}}));
}

TEST_F(Consolidate, AMarkedNeighbourSendsTheMarkFurtherRight) {
    // Highest raw high at 6, but bar 7 already carries a mark: the mark goes
    // to the highest bar of 7..8 instead (bar 8), whatever it held.
    e.entry(6).TopCandidate = 1;
    e.SetMarks({{7, -1}, {8, -1}});
    RawHighs({{6, 13.0f}, {7, 11.0f}, {8, 12.0f}});
    Run();
    EXPECT_EQ(e.Marks(), At(20, {{7, -1}, {8, 1}}));
}

TEST_F(Consolidate, WhenTheWindowsLastBarIsHighestTheBarAfterItGetsTheMark) {
    e.entry(6).TopCandidate = 1;  // window 4..8
    e.SetMarks({{8, -1}});
    RawHighs({{8, 13.0f}});
    Run();
    EXPECT_EQ(e.Marks(), At(20, {{8, -1}, {9, 1}}));
}

TEST_F(Consolidate, BottomsTakeTheLowestRawLowAndTopWindowsLeaveThemAlone) {
    // The top window 7..11 of the candidate at 9 covers the bottom
    // candidate at 10, which then yields its own mark from the window 8..12.
    e.entry(9).TopCandidate = 1;
    e.entry(10).BottomCandidate = -1;
    e.bar(9).High = 12.0f;
    e.bar(8).Low = 9.0f;
    e.bar(12).Low = 8.0f;
    Run();
    EXPECT_EQ(e.Marks(), At(20, {{9, 1}, {12, -1}}));
}

TEST(ConsolidateCandidates, NeverMarksPastTheLastBar) {
    // A candidate at N - 3 (which MarkFractalCandidates never sets) makes the
    // window reach the last bar, N - 1.
    Engine e(10);
    e.entry(7).TopCandidate = 1;
    e.bar(9).High = 13.0f;
    e.entry(9).Mark = -1;  // the highest bar is marked: the mark would go to bar 10
    ListFlaggedCandidates(e.engine());
    ConsolidateCandidates(e.engine(), e.bars());
    EXPECT_EQ(e.Marks(11), At(11, {{9, -1}}));

    // An entry past the last bar left over from a longer series does not
    // count as a mark beside the last bar.
    Engine f(10);
    f.entry(7).TopCandidate = 1;
    f.bar(9).High = 13.0f;
    f.entry(10).Mark = -1;
    ListFlaggedCandidates(f.engine());
    ConsolidateCandidates(f.engine(), f.bars());
    EXPECT_EQ(f.Marks(11), At(11, {{9, 1}, {10, -1}}));
}

TEST(EnforceAlternation, TheMoreExtremeOfTwoMarksOfOneKindStays) {
    Engine e(14);
    e.SetMarks({{2, 1}, {4, 1}, {6, 1}, {8, -1}, {10, -1}, {12, -1}});
    e.bar(2).High = 12.0f;
    e.bar(4).High = 12.0f;   // equal: the earlier stays and meets bar 6
    e.bar(6).High = 11.5f;   // lower: goes
    e.bar(8).Low = 7.0f;
    e.bar(10).Low = 7.0f;    // equal: the earlier stays
    e.bar(12).Low = 7.5f;    // higher; at the bound, still a partner
    ListMarks(e.engine());
    EnforceAlternation(e.engine(), e.bars(), 1, 12);
    EXPECT_EQ(e.Marks(), At(14, {{2, 1}, {8, -1}}));

    Engine f(8);
    f.SetMarks({{2, 1}, {4, 1}});
    f.bar(4).High = 13.0f;  // higher: takes over
    ListMarks(f.engine());
    EnforceAlternation(f.engine(), f.bars(), 1, 6);
    EXPECT_EQ(f.Marks(), At(8, {{4, 1}}));
}

TEST(EnforceAlternation, MarksPastTheBoundAreNotPartners) {
    Engine e(14);
    e.SetMarks({{3, 1}, {9, 1}});
    e.bar(9).High = 20.0f;
    ListMarks(e.engine());
    EnforceAlternation(e.engine(), e.bars(), 1, 8);
    EXPECT_EQ(e.Marks(), At(14, {{3, 1}, {9, 1}}));
    EnforceAlternation(e.engine(), e.bars(), 1, 9);
    EXPECT_EQ(e.Marks(), At(14, {{9, 1}}));
}

TEST(DropInvertedPairs, ATopWithABottomBarNowhereBelowItGoesWithIt) {
    Engine e(12);
    e.SetMarks({{2, 1}, {5, -1}, {8, 1}});
    e.bar(2) = HostBar{0, 10, 11.0f, 10.0f, 10, 1, {}};
    e.bar(5) = HostBar{0, 10, 11.0f, 10.0f, 10, 1, {}};  // same range as the top
    e.bar(8).High = 12.0f;
    ListMarks(e.engine());
    DropInvertedPairs(e.engine(), e.bars());
    EXPECT_EQ(e.Marks(), At(12, {{8, 1}}));
}

TEST(DropInvertedPairs, ABottomWithATopBarNowhereAboveItGoesWithIt) {
    Engine e(12);
    e.SetMarks({{2, -1}, {5, 1}, {8, -1}});
    e.bar(2) = HostBar{0, 10, 11.0f, 10.0f, 10, 1, {}};
    e.bar(5) = HostBar{0, 10, 10.8f, 9.8f, 10, 1, {}};  // below the bottom bar
    ListMarks(e.engine());
    DropInvertedPairs(e.engine(), e.bars());
    EXPECT_EQ(e.Marks(), At(12, {{8, -1}}));
}

TEST(DropInvertedPairs, AProperStrokeStaysAndTheLastBarIsTakenAsItIs) {
    Engine e(12);
    e.SetMarks({{2, 1}, {5, -1}, {8, 1}, {11, 1}});
    e.bar(2).High = 12.0f;  // the bottom at 5 lies below it: stays
    e.bar(5).Low = 8.0f;
    e.bar(8) = HostBar{0, 10, 11.0f, 9.0f, 10, 1, {}};
    // No bottom after the top at 8: the search stops at the last bar and
    // takes its top as the partner; that bar lies nowhere below bar 8.
    e.bar(11) = HostBar{0, 10, 11.0f, 9.0f, 10, 1, {}};
    ListMarks(e.engine());
    DropInvertedPairs(e.engine(), e.bars());
    EXPECT_EQ(e.Marks(), At(12, {{2, 1}, {5, -1}}));
}

// The raw series of the end-to-end tests: a rise to bar 6, a shallow
// pull-back to bar 10, a rise to bar 17, a fall to bar 23 and a rise. Each
// bar is one unit high.
std::vector<HighLow> PullBackSeries() {
    const float lows[] = {10,    11, 12,    13, 14, 15, 16, 15.8f, 15.6f, 15.5f,
                          15.45f, 15.6f, 16, 17, 18, 19, 20, 21,    20,    19,
                          18,    17, 16,    15, 16, 17, 18, 19,    20,    21, 22};
    std::vector<HighLow> out;
    for (float low : lows) out.push_back({low + 1.0f, low});
    return out;
}

TEST(Newkxian, MarksTheRawExtremesAroundTheSmoothedFractals) {
    auto state = testing::FreshState();
    RecordFixture fixture(BarsFromHighLow(PullBackSeries()));
    EXPECT_EQ(fixture.Call(newkxian, *state), 0);
    std::vector<float> expected(31, 0.0f);
    expected[6] = 1.0f;
    expected[10] = -1.0f;
    expected[17] = 1.0f;
    expected[23] = -1.0f;
    EXPECT_EQ(fixture.result, expected);
    // The smoothed series the marks were found on: bar 3 is the first
    // average, (14 + 13 + 12) / 3.
    EXPECT_EQ(state->smooth.SmoothBars[2].High, 13.0f);
    EXPECT_EQ(state->smooth.SmoothBars[3].High, 13.0f);
}

}  // namespace
}  // namespace tarvel
