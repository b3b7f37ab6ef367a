// newkxian's entry and limits, the smoothed series and the containment merge
// of the second structure engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/alert_texts.h"
#include "structure2/smooth_engine.h"
#include "support/bars.h"
#include "support/fake_platform.h"

namespace tarvel {
namespace {

using testing::BarsFromHighLow;
using testing::FakePlatform;
using testing::HighLow;
using testing::RecordFixture;

constexpr float kUntouched = RecordFixture::kUntouched;

// A gently rising and falling series of any length.
std::vector<HighLow> Wave(size_t n) {
    std::vector<HighLow> prices;
    for (size_t k = 0; k < n; ++k) {
        const float base = 100.0f + static_cast<float>(k % 40 < 20 ? k % 40 : 40 - k % 40);
        prices.push_back({base + 1.0f, base});
    }
    return prices;
}

// Marks the engine's entries so a test can tell whether a refused call
// touched them.
void PoisonEntries(SmoothEngine& engine) {
    for (SmoothBar& entry : engine.SmoothBars) entry = {-1.0f, -2.0f, 5, 5, 7};
}

bool EntriesPoisoned(const SmoothEngine& engine, int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
        const SmoothBar& e = engine.SmoothBars[k];
        if (e.High != -1.0f || e.Low != -2.0f || e.TopCandidate != 5 || e.BottomCandidate != 5 ||
            e.Mark != 7)
            return false;
    }
    return true;
}

TEST(Newkxian, TwoBarsAreRefusedSilently) {
    FakePlatform fake;
    auto state = testing::FreshState();
    PoisonEntries(state->smooth);
    RecordFixture fixture(BarsFromHighLow({{10, 9}, {11, 10}}));
    EXPECT_EQ(fixture.Call(newkxian, *state), 0);
    EXPECT_EQ(fixture.result, std::vector<float>(2, kUntouched));
    EXPECT_TRUE(fake.alerts.empty());
    EXPECT_EQ(state->smooth.SmoothBarCount, 2);
    EXPECT_TRUE(EntriesPoisoned(state->smooth, 3));
}

TEST(Newkxian, ThreeAndFourBarsGiveOnlyZeros) {
    for (size_t n : {3u, 4u}) {
        auto state = testing::FreshState();
        RecordFixture fixture(BarsFromHighLow({{10, 9}, {12, 11}, {11, 10}, {13, 12}}));
        fixture.bars.resize(n);
        fixture.result.resize(n);
        fixture.Refresh();
        EXPECT_EQ(fixture.Call(newkxian, *state), 0);
        EXPECT_EQ(fixture.result, std::vector<float>(n, 0.0f)) << n << " bars";
    }
}

TEST(Newkxian, FiveThousandBarsAreProcessedAndOneMoreIsWarnedAbout) {
    FakePlatform fake;
    auto state = testing::FreshState();

    RecordFixture accepted(BarsFromHighLow(Wave(kSmoothBarLimit)));
    EXPECT_EQ(accepted.Call(newkxian, *state), 0);
    EXPECT_TRUE(fake.alerts.empty());
    EXPECT_EQ(accepted.result[0], 0.0f);
    EXPECT_EQ(accepted.result[kSmoothBarLimit - 1], 0.0f);
    EXPECT_EQ(std::count(accepted.result.begin(), accepted.result.end(), kUntouched), 0);
    EXPECT_GT(std::count(accepted.result.begin(), accepted.result.end(), 1.0f), 100);
    const SmoothBar entry_10 = state->smooth.SmoothBars[10];

    RecordFixture refused(BarsFromHighLow(Wave(kSmoothBarLimit + 1)));
    EXPECT_EQ(refused.Call(newkxian, *state), 0);
    ASSERT_EQ(fake.alerts.size(), 1u);
    EXPECT_EQ(fake.alerts[0].text, kTextOver5000Bars);
    EXPECT_EQ(fake.alerts[0].style, 48u);
    EXPECT_EQ(refused.result, std::vector<float>(kSmoothBarLimit + 1, kUntouched));
    EXPECT_EQ(state->smooth.SmoothBarCount, kSmoothBarLimit + 1);
    EXPECT_EQ(std::memcmp(&state->smooth.SmoothBars[10], &entry_10, sizeof entry_10), 0)
        << "a refused series leaves the entries alone";

    // Inside the quiet interval the box is suppressed; the refusal is the same.
    fake.now += 9999;
    EXPECT_EQ(refused.Call(newkxian, *state), 0);
    EXPECT_EQ(fake.alerts.size(), 1u);
    EXPECT_EQ(refused.result, std::vector<float>(kSmoothBarLimit + 1, kUntouched));
    fake.now += 1;
    refused.Call(newkxian, *state);
    EXPECT_EQ(fake.alerts.size(), 2u);
}

TEST(Newkxian, RecordsItCannotServeAreLeftAlone) {
    FakePlatform fake;
    auto state = testing::FreshState();
    PoisonEntries(state->smooth);
    EXPECT_EQ(CallExport(newkxian, *state, nullptr), 0);

    for (int32_t count : {-1, -40000, 0}) {
        RecordFixture fixture(BarsFromHighLow(Wave(12)));
        fixture.record.BarCount = count;
        EXPECT_EQ(fixture.Call(newkxian, *state), 0);
        EXPECT_EQ(fixture.result, std::vector<float>(12, kUntouched)) << count;
        EXPECT_EQ(state->smooth.SmoothBarCount, count);
    }
    RecordFixture no_bars(BarsFromHighLow(Wave(12)));
    no_bars.record.Bars = nullptr;
    EXPECT_EQ(no_bars.Call(newkxian, *state), 0);
    EXPECT_EQ(no_bars.result, std::vector<float>(12, kUntouched));
    RecordFixture no_result(BarsFromHighLow(Wave(12)));
    no_result.record.Result = nullptr;
    EXPECT_EQ(no_result.Call(newkxian, *state), 0);
    EXPECT_TRUE(EntriesPoisoned(state->smooth, 12));
    EXPECT_TRUE(fake.alerts.empty());
}

// PrepareSmoothBars on raw bars, with SmoothBarCount set as newkxian sets it.
std::vector<HighLow> Smoothed(const std::vector<HighLow>& raw) {
    auto state = testing::FreshState();
    PoisonEntries(state->smooth);
    const std::vector<HostBar> bars = BarsFromHighLow(raw);
    state->smooth.SmoothBarCount = static_cast<int32_t>(bars.size());
    PrepareSmoothBars(state->smooth, bars.data());
    std::vector<HighLow> out;
    for (size_t k = 0; k < bars.size(); ++k) {
        const SmoothBar& e = state->smooth.SmoothBars[k];
        EXPECT_EQ(e.TopCandidate, 0);
        EXPECT_EQ(e.BottomCandidate, 0);
        EXPECT_EQ(e.Mark, 0);
        out.push_back({e.High, e.Low});
    }
    EXPECT_EQ(state->smooth.SmoothBars[bars.size()].Mark, 7) << "entries past N are not touched";
    return out;
}

void ExpectEntries(const std::vector<HighLow>& actual, const std::vector<HighLow>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(actual[k].high, expected[k].high) << "high of entry " << k;
        EXPECT_EQ(actual[k].low, expected[k].low) << "low of entry " << k;
    }
}

TEST(PrepareSmoothBars, BarThreeIsTheFirstSmoothedOne) {
    ExpectEntries(Smoothed({{10, 7}, {11, 8}, {12, 9}, {13, 10}, {17, 14}}),
                  {{10, 7}, {11, 8}, {12, 9}, {12, 9}, {14, 11}});
}

TEST(PrepareSmoothBars, SumIsRoundedOnceThenTheQuotient) {
    // Newest + middle + oldest in extended precision, rounded, then / 3 and
    // rounded: 693.87994f. Without rounding the sum it would be 693.88f, in
    // float arithmetic step by step 693.88007f.
    const std::vector<HighLow> raw = {{1, 0}, {1, 0}, {710.35f, 0}, {910.6f, 0}, {460.69f, 0}};
    EXPECT_EQ(Smoothed(raw)[4].high, 693.87994384765625f);
    // 1 + 2^-24 + 2^-24 is exact in extended precision; in float arithmetic
    // the first sum would round back to 1.
    const std::vector<HighLow> tiny = {{0, 0}, {0, 0}, {0x1p-24f, 0}, {0x1p-24f, 0}, {1, 0}};
    EXPECT_EQ(Smoothed(tiny)[4].high, 0x1.555558p-2f);  // (1 + 2^-23) / 3, exact
}

// MergeContainedBars on smoothed entries set by hand.
std::vector<HighLow> Merged(const std::vector<HighLow>& entries) {
    auto state = testing::FreshState();
    SmoothEngine& engine = state->smooth;
    engine.SmoothBarCount = static_cast<int32_t>(entries.size());
    for (size_t k = 0; k < entries.size(); ++k)
        engine.SmoothBars[k] = {entries[k].high, entries[k].low, 0, 0, 0};
    MergeContainedBars(engine);
    std::vector<HighLow> out;
    for (size_t k = 0; k < entries.size(); ++k)
        out.push_back({engine.SmoothBars[k].High, engine.SmoothBars[k].Low});
    return out;
}

struct MergeCase {
    const char* name;
    std::vector<HighLow> input;
    std::vector<HighLow> expected;
};

void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class SmoothMerge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(SmoothMerge, Merges) { ExpectEntries(Merged(GetParam().input), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Entries, SmoothMerge,
    ::testing::Values(
        // (10, 8) then (10, 10): a single price on the high, not merged.
        MergeCase{"point_pair",
                  {{8, 6}, {9, 7}, {10, 8}, {10, 10}, {11, 10.5f}},
                  {{8, 6}, {9, 7}, {10, 8}, {10, 10}, {11, 10.5f}}},
        // (10, 8) then (9, 9): a single price inside the range, merged up.
        MergeCase{"single_price_inside",
                  {{8, 6}, {9, 7}, {10, 8}, {9, 9}, {11, 10.5f}},
                  {{8, 6}, {9, 7}, {10, 9}, {10, 9}, {11, 10.5f}}},
        // (10, 8) then (9, 8.5), the entry before lower: both (10, 8.5).
        MergeCase{"containing_pair_up",
                  {{8, 6}, {9, 7}, {10, 8}, {9, 8.5f}, {11, 10.5f}},
                  {{8, 6}, {9, 7}, {10, 8.5f}, {10, 8.5f}, {11, 10.5f}}},
        // Falling into a containing pair: the lower high and the lower low.
        MergeCase{"containing_pair_down",
                  {{14, 12}, {12, 10}, {11, 8}, {10.5f, 9}, {9, 7}},
                  {{14, 12}, {12, 10}, {10.5f, 8}, {10.5f, 8}, {9, 7}}},
        // The first pairs contain one another but precede the first trending
        // pair (2, 3); nothing before it is merged.
        MergeCase{"nothing_before_the_first_trending_pair",
                  {{12, 6}, {11, 7}, {10, 8}, {11, 9}, {10.5f, 9.5f}},
                  {{12, 6}, {11, 7}, {10, 8}, {11, 9.5f}, {11, 9.5f}}},
        // Three bars: only the pair (1, 2) can merge.
        MergeCase{"three_entries",
                  {{12, 6}, {11, 7}, {10, 8}},
                  {{12, 6}, {10, 7}, {10, 7}}},
        // The reference search skips entry 2 (a single price) and stops at
        // entry 1, whose high equals the run's: the run merges down.
        MergeCase{"reference_search_stops_at_entry_1",
                  {{9, 8}, {12, 10}, {9.5f, 9.5f}, {12, 10.5f}, {11.5f, 11}, {13, 12}},
                  {{9, 8}, {12, 10}, {9.5f, 9.5f}, {11.5f, 10.5f}, {11.5f, 10.5f}, {13, 12}}},
        // A run of three contained entries ends identical.
        MergeCase{"run_of_three",
                  {{8, 6}, {9, 7}, {12, 8}, {11, 9}, {11.5f, 9.5f}, {13, 12}},
                  {{8, 6}, {9, 7}, {12, 9.5f}, {12, 9.5f}, {12, 9.5f}, {13, 12}}}),
    [](const ::testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvel
