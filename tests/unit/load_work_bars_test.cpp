#include <gtest/gtest.h>

#include "structure/structure_engine.h"
#include "support/bars.h"

namespace tarvel {
namespace {

using testing::BarsFromHighLow;
using testing::HighLow;

std::vector<HighLow> Load(const std::vector<HighLow>& prices) {
    auto state = testing::FreshState();
    std::vector<HostBar> bars = BarsFromHighLow(prices);
    HostCallRecord record{};
    record.BarCount = static_cast<int32_t>(bars.size());
    record.Bars = bars.data();
    LoadWorkBars(state->structure, record);
    EXPECT_EQ(state->structure.WorkBarCount, record.BarCount);
    std::vector<HighLow> out;
    for (int32_t k = 0; k < record.BarCount; ++k)
        out.push_back({state->structure.WorkBars[k].High, state->structure.WorkBars[k].Low});
    return out;
}

void ExpectBars(const std::vector<HighLow>& actual, const std::vector<HighLow>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(actual[k].high, expected[k].high) << "high of bar " << k;
        EXPECT_EQ(actual[k].low, expected[k].low) << "low of bar " << k;
    }
}

struct MergeCase {
    const char* name;
    std::vector<HighLow> input;
    std::vector<HighLow> expected;
};

void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class MergeTable : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeTable, Merges) { ExpectBars(Load(GetParam().input), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    ContainedBars, MergeTable,
    ::testing::Values(
        // Up: the outer bar's high, the inner bar's low, over the whole run.
        MergeCase{"worked_up",
                  {{10, 9}, {11, 10}, {10.8f, 10.2f}, {10.9f, 10.5f}, {12, 11}},
                  {{10, 9}, {11, 10.5f}, {11, 10.5f}, {11, 10.5f}, {12, 11}}},
        // Down: the outer bar's low, the inner bar's high.
        MergeCase{"worked_down",
                  {{12, 11}, {11, 10}, {11.5f, 9.5f}, {10.8f, 10.2f}, {9, 8}},
                  {{12, 11}, {10.8f, 9.5f}, {10.8f, 9.5f}, {10.8f, 9.5f}, {9, 8}}},
        // Bars 0 and 1 nest, but nothing before the first directional pair
        // (1, 2) is merged; bar 3 inside bar 2 is.
        MergeCase{"before_first_directional_pair",
                  {{10, 8}, {9.5f, 8.5f}, {12, 10.5f}, {11.5f, 11}},
                  {{10, 8}, {9.5f, 8.5f}, {12, 11}, {12, 11}}},
        // A single price on the neighbour's high or low is left alone.
        MergeCase{"single_price_on_high",
                  {{10, 9}, {11, 10}, {12, 11}, {12, 12}, {13, 12.5f}},
                  {{10, 9}, {11, 10}, {12, 11}, {12, 12}, {13, 12.5f}}},
        MergeCase{"single_price_on_low",
                  {{13, 12}, {12, 11}, {11, 10}, {10, 10}, {9, 8}},
                  {{13, 12}, {12, 11}, {11, 10}, {10, 10}, {9, 8}}},
        // Two identical bars merge to the same prices either way.
        MergeCase{"identical_pair",
                  {{10, 9}, {11, 10}, {11, 10}, {12, 11}},
                  {{10, 9}, {11, 10}, {11, 10}, {12, 11}}},
        // The direction search skips bar 2 (the run's high, and a single
        // price) and stops at bar 1: 12 > 10, so the run goes up. Taken from
        // bar 2 it would have gone down.
        MergeCase{"direction_search_stops_at_bar_1",
                  {{9, 8}, {10, 9}, {12, 12}, {12, 10.5f}, {11.8f, 10.8f}, {13, 12}},
                  {{9, 8}, {10, 9}, {12, 12}, {12, 10.8f}, {12, 10.8f}, {13, 12}}},
        // No directional pair before the last: only (N - 2, N - 1) is looked at.
        MergeCase{"only_last_pair",
                  {{10, 8}, {9.5f, 8.5f}, {9.6f, 8.4f}, {9.4f, 8.6f}},
                  {{10, 8}, {9.5f, 8.5f}, {9.6f, 8.6f}, {9.6f, 8.6f}}}),
    [](const ::testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

TEST(LoadWorkBars, ShortSeriesAreCopiedUnmerged) {
    ExpectBars(Load({}), {});
    ExpectBars(Load({{10, 9}}), {{10, 9}});
    // Two contained bars: nothing before them gives a direction, so they
    // keep their own prices.
    ExpectBars(Load({{10, 8}, {9.5f, 8.5f}}), {{10, 8}, {9.5f, 8.5f}});
}

TEST(LoadWorkBars, ClearsMarksOfAnEarlierSeries) {
    auto state = testing::FreshState();
    for (auto& bar : state->structure.WorkBars) bar.Mark = 1;
    std::vector<HostBar> bars = BarsFromHighLow({{10, 9}, {11, 10}, {12, 11}});
    HostCallRecord record{};
    record.BarCount = 3;
    record.Bars = bars.data();
    LoadWorkBars(state->structure, record);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(state->structure.WorkBars[k].Mark, 0);
    EXPECT_EQ(state->structure.WorkBars[3].Mark, 1) << "entries past N keep what they held";
}

}  // namespace
}  // namespace tarvel
