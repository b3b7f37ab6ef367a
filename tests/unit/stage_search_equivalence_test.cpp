// The stages that read the marks of the earlier passes (tongji, buy2_2,
// macds, zg and zd) find their turning points with look-ups that move only
// forward, or, for the zones, paint each bar once. This test checks each
// against its plain form in the library (WriteTurningPointsPlain,
// IsSecondClassBuyPlain, MarkRunStartsPlain, BuildPivotZonesPlain,
// DrawZonesPlain), with its searches walking bar by bar: both write the same
// values on thousands of generated engine states, from series without marks
// to series with a mark on nearly every bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "host/export_table.h"
#include "host/library_state.h"
#include "structure/pivot_zones.h"
#include "structure/structure_engine.h"
#include "support/bars.h"
#include "support/generated_series.h"

namespace tarvel {
namespace {

using testing::RecordFixture;

// Stricter than ==: 0.0 and -0.0 differ here, while a NaN equals another with the same bits.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Host bars over the engine's prices, closes anywhere in each bar's range.
RecordFixture HostOver(const StructureEngine& engine, std::mt19937& random) {
    std::vector<testing::HighLow> prices;
    for (int32_t k = 0; k < engine.WorkBarCount; ++k) prices.push_back({engine.WorkBars[k].High, engine.WorkBars[k].Low});
    RecordFixture fixture(testing::BarsFromHighLow(prices));
    // The close falls on one of five even steps from low to high, both ends included: a bar from
    // 10 to 12 closes at 10, 10.5, 11, 11.5 or 12.
    for (HostBar& bar : fixture.bars) bar.Close = bar.Low + static_cast<float>(random() % 5) * 0.25f * (bar.High - bar.Low);
    fixture.Refresh();
    return fixture;
}

// Copies the bars in use and the lists of segment ends, which is all that LiteralMarkRunStarts
// reads. The pivot zones are not copied, so a comparison of zones cannot rely on this.
void CopyEngine(const StructureEngine& from, StructureEngine& to) {
    to.WorkBarCount = from.WorkBarCount;
    std::memcpy(to.WorkBars, from.WorkBars, sizeof(WorkBar) * static_cast<size_t>(from.WorkBarCount));
    to.SegmentTopCount = from.SegmentTopCount;
    to.SegmentBottomCount = from.SegmentBottomCount;
    std::memcpy(to.SegmentTops, from.SegmentTops, sizeof from.SegmentTops);
    std::memcpy(to.SegmentBottoms, from.SegmentBottoms, sizeof from.SegmentBottoms);
}

// --- tongji ------------------------------------------------------------

TEST(StageSearchEquivalence, TongjiFindsTheTurningPointsOfTheBarByBarSearch) {
    std::mt19937 random(8101);
    auto state = testing::FreshState();
    int64_t written = 0;
    for (int series = 0; series < 5000; ++series) {
        const int32_t n = testing::GeneratedLength(random, 300);
        testing::GeneratedEngine(state->structure, random, n);
        RecordFixture fixture = HostOver(state->structure, random);
        fixture.param[0] = testing::GeneratedSignal(random, n);
        fixture.Refresh();
        fixture.Call(tongji, *state);
        std::vector<float> expected(static_cast<size_t>(n)), fast(static_cast<size_t>(n));
        WriteTurningPointsPlain(state->structure.WorkBars, fixture.param[0].data(), expected.data(), n);
        WriteTurningPoints(state->structure.WorkBars, fixture.param[0].data(), fast.data(), n);
        for (int32_t k = 0; k < n; ++k) {
            ASSERT_TRUE(SameBits(fixture.result[size_t(k)], expected[size_t(k)])) << "series " << series << " bar " << k;
            ASSERT_TRUE(SameBits(fast[size_t(k)], expected[size_t(k)])) << "series " << series << " bar " << k;
            written += expected[size_t(k)] != 0.0f;
        }
    }
    EXPECT_GT(written, 10000);
}

// --- buy2_2 ------------------------------------------------------------

TEST(StageSearchEquivalence, Buy2_2FindsTheSignalsOfTheBarByBarSearch) {
    std::mt19937 random(8102);
    auto state = testing::FreshState();
    int64_t signals = 0;
    for (int series = 0; series < 5000; ++series) {
        const int32_t n = testing::GeneratedLength(random, 400);
        testing::GeneratedEngine(state->structure, random, n);
        RecordFixture fixture = HostOver(state->structure, random);
        for (int32_t k = 0; k < n; ++k)
            fixture.param[0][size_t(k)] = fixture.bars[size_t(k)].Close * (0.98f + 0.01f * static_cast<float>(random() % 5));
        fixture.Refresh();
        fixture.Call(buy2_2, *state);
        const int32_t first = n - 80 > 30 ? n - 80 : 30;
        for (int32_t k = 0; k < n; ++k) {
            const bool expected =
                n >= 55 && k >= first && IsSecondClassBuyPlain(state->structure.WorkBars, fixture.bars.data(), fixture.param[0].data(), k);
            ASSERT_TRUE(SameBits(fixture.result[size_t(k)], expected ? 1.0f : 0.0f)) << "series " << series << " bar " << k;
            signals += expected;
        }
    }
    EXPECT_GT(signals, 500);
}

// --- macds -------------------------------------------------------------

// Segment ends as the segment pass lists them (ascending, tops and bottoms
// alternating), now and then out of order or past the series.
void GeneratedSegmentEnds(StructureEngine& engine, std::mt19937& random, int32_t n) {
    engine.SegmentTopCount = engine.SegmentBottomCount = 0;
    int32_t bar = static_cast<int32_t>(random() % 20);
    bool top = random() % 2;
    // The limit of n + 5 lets some ends fall past the series, and the list sizes are held to 100.
    while (bar < n + 5 && engine.SegmentTopCount < 100 && engine.SegmentBottomCount < 100) {
        if (top) engine.SegmentTops[engine.SegmentTopCount++] = bar;
        else engine.SegmentBottoms[engine.SegmentBottomCount++] = bar;
        top = !top;
        // About one step in six goes back by 0 to 9 bars, which gives repeated and descending
        // ends; the others go forward by 1 to 30.
        bar += random() % 6 == 0 ? -static_cast<int32_t>(random() % 10) : 1 + static_cast<int32_t>(random() % 30);
        if (bar < 0) bar = 0;
    }
}

TEST(StageSearchEquivalence, MacdsFindsTheRunStartsOfTheBarByBarSearch) {
    std::mt19937 random(8103);
    auto fast = testing::FreshState();
    auto slow = testing::FreshState();
    int64_t starts = 0;
    for (int series = 0; series < 5000; ++series) {
        const int32_t n = testing::GeneratedLength(random, 300);
        testing::GeneratedEngine(fast->structure, random, n);
        GeneratedSegmentEnds(fast->structure, random, n);
        if (n > 0) fast->structure.WorkBars[random() % uint32_t(n)].Mark = 1;  // macds runs only with a mark
        CopyEngine(fast->structure, slow->structure);
        RecordFixture fixture = HostOver(fast->structure, random);
        // MACD values that keep one sign over long stretches, zeros among them.
        float value = 0.0f;
        for (int32_t k = 0; k < n; ++k) {
            if (random() % 25 == 0) value = static_cast<float>(static_cast<int32_t>(random() % 5) - 2);
            fixture.param[0][size_t(k)] = random() % 7 == 0 ? 0.0f : value * static_cast<float>(1 + random() % 3);
        }
        fixture.Refresh();
        fixture.Call(macds, *fast);
        MarkRunStartsPlain(slow->structure, fixture.param[0].data(), n);
        for (int32_t k = 0; k < n; ++k) {
            ASSERT_EQ(fast->structure.WorkBars[k].Mark, slow->structure.WorkBars[k].Mark)
                << "series " << series << " bar " << k;
            starts += slow->structure.WorkBars[k].Mark != 0;
        }
    }
    EXPECT_GT(starts, 20000);
}

// --- zg and zd ---------------------------------------------------------

// One edge as the plain form draws it.
std::vector<float> PlainDraw(const StructureEngine& engine, int32_t n, float PivotZone::*edge) {
    std::vector<float> result(static_cast<size_t>(n));
    DrawZonesPlain(engine, result.data(), n, edge);
    return result;
}

TEST(StageSearchEquivalence, ZonesDrawnLatestFirstGiveTheValuesOfPaintingInBuildOrder) {
    std::mt19937 random(8104);
    auto state = testing::FreshState();
    int64_t painted = 0, overlaps = 0;
    for (int series = 0; series < 5000; ++series) {
        const int32_t n = testing::GeneratedLength(random, 300);
        testing::GeneratedEngine(state->structure, random, n);
        RecordFixture fixture = HostOver(state->structure, random);
        // Sections of random lengths and kinds.
        for (int32_t k = 0; k < n; ++k)
            fixture.param[0][size_t(k)] = random() % 30 == 0 ? (random() % 2 ? 1.0f : -1.0f) : 0.0f;
        if (n > 0) fixture.param[0][0] = 1.0f;
        fixture.Refresh();
        fixture.Call(zg, *state);
        const std::vector<float> upper = fixture.result;
        const std::vector<float> expected_upper = PlainDraw(state->structure, n, &PivotZone::ZG);
        fixture.Call(zd, *state);
        const std::vector<float> expected_lower = PlainDraw(state->structure, n, &PivotZone::ZD);
        for (int32_t k = 0; k < n; ++k) {
            ASSERT_TRUE(SameBits(upper[size_t(k)], expected_upper[size_t(k)])) << "series " << series << " bar " << k;
            ASSERT_TRUE(SameBits(fixture.result[size_t(k)], expected_lower[size_t(k)])) << "series " << series << " bar " << k;
            painted += expected_upper[size_t(k)] != 0.0f;
        }
        for (int32_t z = 1; z < state->structure.PivotZoneCount; ++z)
            overlaps += state->structure.PivotZones[z].StartBar <= state->structure.PivotZones[z - 1].EndBar;
    }
    EXPECT_GT(painted, 20000);
    EXPECT_GT(overlaps, 200) << "overlapping zones show which one wins";
}

// Zones the section rules cannot make, drawn straight from the list: wide,
// nested, reversed and reaching past the series.
TEST(StageSearchEquivalence, AnyZoneListIsDrawnAsPaintingInBuildOrder) {
    std::mt19937 random(8105);
    auto state = testing::FreshState();
    for (int series = 0; series < 3000; ++series) {
        const int32_t n = 1 + static_cast<int32_t>(random() % 200);
        testing::GeneratedEngine(state->structure, random, n);
        RecordFixture fixture = HostOver(state->structure, random);
        StructureEngine& engine = state->structure;
        engine.PivotZoneCount = static_cast<int32_t>(random() % 40);
        for (int32_t z = 0; z < engine.PivotZoneCount; ++z) {
            const int32_t start = static_cast<int32_t>(random() % uint32_t(n + 10)) - 5;
            engine.PivotZones[z] = {start, start + static_cast<int32_t>(random() % uint32_t(n + 10)) - 5,
                                    static_cast<float>(z + 1), -static_cast<float>(z + 1)};
        }
        fixture.Call(zd, *state);
        const std::vector<float> expected = PlainDraw(engine, n, &PivotZone::ZD);
        for (int32_t k = 0; k < n; ++k)
            ASSERT_TRUE(SameBits(fixture.result[size_t(k)], expected[size_t(k)])) << "series " << series << " bar " << k;
    }
}

// --- after a real chain -------------------------------------------------

// buy2_2, zg and zd read the marks the bi or segment pass left through the
// engine's list of them while it holds; here they run after real chains,
// with now and then a call between that changes the marks (macds, fenxing,
// kxian on another series, a refused bi), and must see what the bar-by-bar
// searches see in the marks as they are.
TEST(StageSearchEquivalence, StagesAfterRealChainsSeeTheMarksAsTheyAre) {
    std::mt19937 random(8106);
    auto state = testing::FreshState();
    auto plain = testing::FreshState();
    int64_t signals = 0, zones = 0;
    const uint8_t codes[] = {3, 4, 8, 11};
    for (int series = 0; series < 4000; ++series) {
        const int32_t n = series < 3 ? kWorkBarCapacity : testing::GeneratedLength(random, 400);  // the capacity edge first
        RecordFixture fixture(testing::BarsFromHighLow(series % 4 ? testing::GeneratedSeries(random, n)
                                                                  : testing::GeneratedSeriesWithOddValues(random, n)),
                              codes[random() % 4]);
        fixture.Call(kxian, *state);
        fixture.Call(bi, *state);
        const uint32_t then = random() % 8;
        if (then == 1 || then == 2) fixture.Call(then == 1 ? duan : duan2, *state);
        if (then == 2 && random() % 2) fixture.Call(duan, *state);
        if (then == 3) {
            fixture.Call(duan, *state);
            fixture.param[0] = testing::GeneratedSignal(random, n);
            fixture.Refresh();
            fixture.Call(macds, *state);
        }
        if (then == 4) fixture.Call(fenxing, *state);
        if (then == 5) {
            RecordFixture other(testing::BarsFromHighLow(testing::GeneratedSeries(random, n)));
            other.Call(kxian, *state);
            other.record.Result = nullptr;  // refused: the marks stay the fractals
            other.Call(bi, *state);
        }
        const StructureEngine& engine = state->structure;
        const int32_t m = engine.WorkBarCount;
        if (m != n) continue;

        for (int32_t k = 0; k < n; ++k)
            fixture.param[0][size_t(k)] = fixture.bars[size_t(k)].Close * (0.98f + 0.01f * static_cast<float>(random() % 5));
        fixture.Refresh();
        fixture.Call(buy2_2, *state);
        const int32_t first = n - 80 > 30 ? n - 80 : 30;
        for (int32_t k = 0; k < n; ++k) {
            const bool expected =
                n >= 55 && k >= first && IsSecondClassBuyPlain(engine.WorkBars, fixture.bars.data(), fixture.param[0].data(), k);
            ASSERT_TRUE(SameBits(fixture.result[size_t(k)], expected ? 1.0f : 0.0f))
                << "series " << series << " then " << then << " bar " << k;
            signals += expected;
        }

        // Sections of tens of bars, now and then a signal that is neither kind.
        for (int32_t k = 0; k < n; ++k) {
            const uint32_t pick = random() % 60;
            fixture.param[0][size_t(k)] = pick == 0 ? 1.0f : pick == 1 ? -1.0f : pick == 2 && random() % 4 == 0 ? 0.5f : 0.0f;
        }
        if (n > 0) fixture.param[0][0] = random() % 2 ? 1.0f : -1.0f;
        fixture.Refresh();
        fixture.Call(zg, *state);
        const std::vector<float> upper = fixture.result;
        // The plain form's zones, on a copy of the engine with the same marks.
        CopyEngine(engine, plain->structure);
        BuildPivotZonesPlain(plain->structure, fixture.param[0].data(), 0, n - 2);
        const StructureEngine& expected_zones = plain->structure;
        ASSERT_EQ(engine.PivotZoneCount, expected_zones.PivotZoneCount) << "series " << series << " then " << then;
        for (int32_t z = 0; z < expected_zones.PivotZoneCount; ++z) {
            const PivotZone& a = engine.PivotZones[z];
            const PivotZone& b = expected_zones.PivotZones[z];
            ASSERT_TRUE(a.StartBar == b.StartBar && a.EndBar == b.EndBar && SameBits(a.ZG, b.ZG) && SameBits(a.ZD, b.ZD))
                << "series " << series << " zone " << z;
        }
        const std::vector<float> expected_upper = PlainDraw(engine, n, &PivotZone::ZG);
        fixture.Call(zd, *state);
        const std::vector<float> expected_lower = PlainDraw(engine, n, &PivotZone::ZD);
        for (int32_t k = 0; k < n; ++k) {
            ASSERT_TRUE(SameBits(upper[size_t(k)], expected_upper[size_t(k)])) << "series " << series << " bar " << k;
            ASSERT_TRUE(SameBits(fixture.result[size_t(k)], expected_lower[size_t(k)])) << "series " << series << " bar " << k;
        }
        zones += engine.PivotZoneCount;
    }
    EXPECT_GT(signals, 200);
    EXPECT_GT(zones, 1000);
}

}  // namespace
}  // namespace tarvel
