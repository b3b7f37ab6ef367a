#include <gtest/gtest.h>

#include <limits>
#include <ostream>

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

struct Zone {
    int32_t start, end;
    float zg, zd;
    bool operator==(const Zone&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Zone& z) {
    return out << "{" << z.start << ".." << z.end << " zg " << z.zg << " zd " << z.zd << "}";
}

// What zg (upper edge) or zd (lower edge) should write for these zones.
std::vector<float> Drawn(size_t n, const std::vector<Zone>& zones, bool upper) {
    std::vector<float> out(n, 0.0f);
    for (const Zone& z : zones)
        for (int32_t k = z.start; k <= z.end; ++k) out[static_cast<size_t>(k)] = upper ? z.zg : z.zd;
    return out;
}

struct ZoneRun {
    std::vector<Zone> built;
    std::vector<float> zg, zd;
};

// zg then zd on a record of `bars` bars whose Param1 is `sections`.
ZoneRun RunZones(LibraryState& state, size_t bars, const std::vector<float>& sections) {
    RecordFixture fixture(testing::BarsFromHighLow(std::vector<testing::HighLow>(bars, {10, 9})));
    fixture.param[0] = sections;
    fixture.Refresh();
    ZoneRun run;
    EXPECT_EQ(fixture.Call(zg, state), 0);
    run.zg = fixture.result;
    for (int32_t z = 0; z < state.structure.PivotZoneCount; ++z) {
        const PivotZone& p = state.structure.PivotZones[z];
        run.built.push_back({p.StartBar, p.EndBar, p.ZG, p.ZD});
    }
    fixture.result.assign(bars, RecordFixture::kUntouched);
    EXPECT_EQ(fixture.Call(zd, state), 0);
    run.zd = fixture.result;
    return run;
}

// Tops and bottoms alternating every two bars: tops at 2, 6, 10, 14, 18 and
// bottoms at 4, 8, 12, 16, 20 of 24 bars.
std::vector<TurningPoint> Zigzag() {
    return {Top(2, 12),   Bottom(4, 8),     Top(6, 11),   Bottom(8, 9),     Top(10, 10.5f),
            Bottom(12, 9.5f), Top(14, 13), Bottom(16, 11.5f), Top(18, 14), Bottom(20, 12.5f)};
}

std::vector<TurningPoint> With(std::vector<TurningPoint> points, TurningPoint changed) {
    for (TurningPoint& p : points)
        if (p.bar == changed.bar) p = changed;
    return points;
}

class PivotZones : public ::testing::Test {
protected:
    void SetUp() override { state = testing::FreshState(); }
    ZoneRun Run(const std::vector<TurningPoint>& points, const std::vector<float>& sections,
                int32_t bars = 24) {
        testing::FillEngine(state->structure, bars, points);
        return RunZones(*state, static_cast<size_t>(bars), sections);
    }
    std::unique_ptr<LibraryState> state;
};

TEST_F(PivotZones, KindOneZoneGoesOnLeavesAndReopens) {
    // Window 0 opens 4..6 (ZG = min(12, 11), ZD = max(8, 9)); windows 1 and
    // 2 stay inside and move its end to tops 6 and 10; window 3's bottom
    // (11.5) lies above ZG, so the zone closes and a new one opens 16..18;
    // the last window carries it on to top 18.
    const ZoneRun run = Run(Zigzag(), Series(24, {{0, 1.0f}}));
    const std::vector<Zone> zones = {{4, 10, 11, 9}, {16, 18, 13, 12.5f}};
    EXPECT_EQ(run.built, zones);
    EXPECT_EQ(run.zg, Drawn(24, zones, true));
    EXPECT_EQ(run.zd, Drawn(24, zones, false));
}

TEST_F(PivotZones, KindMinusOneDrawsFromTopToTheNextBottom) {
    const ZoneRun run = Run(Zigzag(), Series(24, {{0, -1.0f}}));
    const std::vector<Zone> zones = {{2, 12, 11, 9}, {14, 20, 13, 12.5f}};
    EXPECT_EQ(run.built, zones);
    EXPECT_EQ(run.zg, Drawn(24, zones, true));
    EXPECT_EQ(run.zd, Drawn(24, zones, false));
}

TEST_F(PivotZones, TouchingAnEdgeCountsAsInside) {
    struct Case {
        const char* name;
        std::vector<TurningPoint> changed;
        std::vector<Zone> zones;
    };
    // Window 3 of the kind-1 zone 4..10 (ZG 11, ZD 9) looks at the bottom at
    // bar 16 and the top at bar 14.
    const Case cases[] = {
        {"bottom above ZG leaves", {Bottom(16, 11.5f)}, {{4, 10, 11, 9}, {16, 18, 13, 12.5f}}},
        {"bottom at ZG stays", {Bottom(16, 11)}, {{4, 14, 11, 9}}},
        {"top below ZD leaves", {Bottom(16, 10), Top(14, 8.5f)}, {{4, 10, 11, 9}, {16, 18, 8.5f, 12.5f}}},
        {"top at ZD stays", {Bottom(16, 10), Top(14, 9)}, {{4, 14, 11, 9}}},
    };
    for (const Case& c : cases) {
        std::vector<TurningPoint> points = Zigzag();
        for (const TurningPoint& p : c.changed) points = With(points, p);
        const ZoneRun run = Run(points, Series(24, {{0, 1.0f}}));
        EXPECT_EQ(run.built, c.zones) << c.name;
        EXPECT_EQ(run.zg, Drawn(24, c.zones, true)) << c.name;
    }
}

TEST_F(PivotZones, ZoneOpensEvenWithZgBelowZd) {
    // The bottom at 4 lies below the next top, so the zone opens, although
    // the first top (9) is below the second bottom (10).
    const ZoneRun run = Run({Top(2, 9), Bottom(4, 8), Top(6, 12), Bottom(8, 10)}, Series(12, {{0, 1.0f}}), 12);
    EXPECT_EQ(run.built, (std::vector<Zone>{{4, 6, 9, 10}}));
    EXPECT_EQ(run.zg, Drawn(12, run.built, true));
    EXPECT_EQ(run.zd, Drawn(12, run.built, false));
}

TEST_F(PivotZones, SectionsDecideWhichTurningPointsArePaired) {
    struct Case {
        const char* name;
        std::vector<float> sections;
        std::vector<Zone> zones;
    };
    const std::vector<Zone> none;
    const Case cases[] = {
        {"Param1 all 0", Series(24, {}), none},
        // Bars 1..6 hold tops 2 and 6 but only the bottom at 4.
        {"one bottom", Series(24, {{0, 1.0f}, {7, 2.0f}}), none},
        // Bars 1..8: two tops and two bottoms, two windows; only the first can
        // open a zone, the second carries it on. The section of value 2 after
        // it yields nothing, but it ends the first section at bar 9.
        {"two bottoms, then a section of 2", Series(24, {{0, 1.0f}, {9, 2.0f}}), {{4, 6, 11, 9}}},
        {"a section of 2 only", Series(24, {{0, 2.0f}}), none},
        // The signal bar at 8 is no turning point: bars 1..7 have one bottom,
        // and the section from bar 8 starts with the top at 10.
        {"bottom on a signal bar", Series(24, {{0, 1.0f}, {8, 1.0f}}),
         {{12, 14, 10.5f, 11.5f}, {16, 18, 13, 12.5f}}},
        // Bars before the first signal are not looked at.
        // Bars 4..21: the first top is at 6, so window 0 is bottom 4 to top 10.
        {"first signal late", Series(24, {{3, 1.0f}}), {{4, 14, 10.5f, 9}}},
        // Other values, NaN among them, start sections that yield nothing.
        {"value -2", Series(24, {{0, -2.0f}}), none},
        {"NaN", Series(24, {{0, std::numeric_limits<float>::quiet_NaN()}}), none},
    };
    for (const Case& c : cases) {
        const ZoneRun run = Run(Zigzag(), c.sections);
        EXPECT_EQ(run.built, c.zones) << c.name;
        EXPECT_EQ(run.zg, Drawn(24, c.zones, true)) << c.name;
        EXPECT_EQ(run.zd, Drawn(24, c.zones, false)) << c.name;
    }
}

TEST_F(PivotZones, LastTwoBarsAreNoTurningPoints) {
    // The second bottom at bar 10: of 12 bars it is bar N - 2, of 13 bars
    // N - 3.
    const std::vector<TurningPoint> points = {Top(2, 12), Bottom(4, 8), Top(6, 11), Bottom(10, 9)};
    EXPECT_TRUE(Run(points, Series(12, {{0, 1.0f}}), 12).built.empty());
    EXPECT_EQ(Run(points, Series(13, {{0, 1.0f}}), 13).built, (std::vector<Zone>{{4, 6, 11, 9}}));
}

TEST_F(PivotZones, SectionListsHold500TopsAndBottoms) {
    // One section with 700 tops (bars 1, 5, 9, ...) and 700 bottoms (3, 7,
    // ...), all at the same levels, so one zone would span the whole
    // section. The lists stop at the first turning point that does not fit
    // (the 501st top, bar 2001): the zone ends at the 500th top, bar 1997. A
    // second section from bar 2400 starts with empty lists.
    std::vector<TurningPoint> points;
    for (int32_t j = 0; j < 700; ++j) {
        points.push_back(Top(1 + 4 * j, 11));
        points.push_back(Bottom(3 + 4 * j, 9));
    }
    const ZoneRun run = Run(points, Series(2810, {{0, 1.0f}, {2400, 1.0f}}), 2810);
    const std::vector<Zone> zones = {{3, 1997, 11, 9}, {2403, 2797, 11, 9}};
    EXPECT_EQ(run.built, zones);
    EXPECT_EQ(run.zg, Drawn(2810, zones, true));
    EXPECT_EQ(run.zd, Drawn(2810, zones, false));
}

TEST_F(PivotZones, ZoneListKeepsTheFirst1501Zones) {
    // Four sections of 500 tops and 500 bottoms in a rising staircase: every
    // window leaves the zone before and opens one of its own, 499 zones per
    // section, 1996 in all. The first 1501 are kept exactly as built (a new
    // zone only opens once the one before has closed); none after them.
    std::vector<TurningPoint> points;
    std::vector<float> sections(8400, 0.0f);
    for (int32_t s = 0; s < 4; ++s) {
        const int32_t first = 2100 * s;
        sections[static_cast<size_t>(first)] = 1.0f;
        for (int32_t j = 0; j < 500; ++j) {
            points.push_back(Top(first + 1 + 4 * j, 10.0f + 2.0f * j));
            points.push_back(Bottom(first + 3 + 4 * j, 11.0f + 2.0f * j));
        }
    }
    const ZoneRun run = Run(points, sections, 8400);
    ASSERT_EQ(run.built.size(), size_t{kPivotZoneCapacity});
    EXPECT_EQ(run.built[498], (Zone{4 * 498 + 3, 4 * 498 + 5, 10 + 2 * 498, 13 + 2 * 498}));
    EXPECT_EQ(run.built[499], (Zone{2103, 2105, 10, 13}));
    // Zone 1500 is the fourth of the last section: window 3 from bar 6300.
    EXPECT_EQ(run.built[1500], (Zone{6315, 6317, 16, 19}));
    EXPECT_EQ(run.zg, Drawn(8400, run.built, true));
    EXPECT_EQ(run.zd, Drawn(8400, run.built, false));
}

TEST_F(PivotZones, RecordShorterThanTheEngineSeries) {
    // zg on 12 of the engine's 24 bars works as though the series ended
    // there: the last section ends at bar 10, so the turning points stop at
    // bar 9 (tops 2, 6, bottoms 4, 8).
    testing::FillEngine(state->structure, 24, Zigzag());
    RecordFixture shorter(testing::BarsFromHighLow(std::vector<testing::HighLow>(12, {10, 9})));
    shorter.param[0] = Series(12, {{0, 1.0f}});
    shorter.Refresh();
    EXPECT_EQ(shorter.Call(zg, *state), 0);
    EXPECT_EQ(shorter.result, Drawn(12, {{4, 6, 11, 9}}, true));

    // zd draws the zones of the last zg, cut to its own record.
    testing::FillEngine(state->structure, 24, Zigzag());
    RunZones(*state, 24, Series(24, {{0, 1.0f}}));  // zones 4..10 and 16..18
    RecordFixture eight(testing::BarsFromHighLow(std::vector<testing::HighLow>(8, {10, 9})));
    EXPECT_EQ(eight.Call(zd, *state), 0);
    EXPECT_EQ(eight.result, Series(8, {{4, 9.0f}, {5, 9.0f}, {6, 9.0f}, {7, 9.0f}}));

    // A longer record gets the engine's 24 values; the rest stays as it was.
    RecordFixture longer(testing::BarsFromHighLow(std::vector<testing::HighLow>(30, {10, 9})));
    longer.param[0] = Series(30, {{0, 1.0f}});
    longer.Refresh();
    EXPECT_EQ(longer.Call(zg, *state), 0);
    std::vector<float> expected = Drawn(24, {{4, 10, 11, 9}, {16, 18, 13, 12.5f}}, true);
    expected.resize(30, RecordFixture::kUntouched);
    EXPECT_EQ(longer.result, expected);
}

TEST_F(PivotZones, UnservableCallsWriteNothingAndLeaveNoZones) {
    testing::FillEngine(state->structure, 24, Zigzag());
    RunZones(*state, 24, Series(24, {{0, 1.0f}}));
    ASSERT_EQ(state->structure.PivotZoneCount, 2);

    EXPECT_EQ(CallExport(zg, *state, nullptr), 0);
    EXPECT_EQ(CallExport(zd, *state, nullptr), 0);

    RecordFixture fixture(testing::BarsFromHighLow(std::vector<testing::HighLow>(24, {10, 9})));
    fixture.record.Param1 = nullptr;
    EXPECT_EQ(fixture.Call(zg, *state), 0);
    EXPECT_EQ(fixture.result, std::vector<float>(24, RecordFixture::kUntouched));
    // zd after it does not draw the zones of the zg before.
    EXPECT_EQ(fixture.Call(zd, *state), 0);
    EXPECT_EQ(fixture.result, std::vector<float>(24, 0.0f));

    for (int32_t count : {0, -1, -100000}) {
        RecordFixture bad(testing::BarsFromHighLow(std::vector<testing::HighLow>(24, {10, 9})));
        bad.param[0] = Series(24, {{0, 1.0f}});
        bad.Refresh();
        bad.record.BarCount = count;
        EXPECT_EQ(bad.Call(zg, *state), 0);
        EXPECT_EQ(bad.Call(zd, *state), 0);
        EXPECT_EQ(bad.result, std::vector<float>(24, RecordFixture::kUntouched)) << count;
    }
    RecordFixture no_result(testing::BarsFromHighLow(std::vector<testing::HighLow>(24, {10, 9})));
    no_result.record.Result = nullptr;
    EXPECT_EQ(no_result.Call(zg, *state), 0);
    EXPECT_EQ(no_result.Call(zd, *state), 0);
}

}  // namespace
}  // namespace tarvel
