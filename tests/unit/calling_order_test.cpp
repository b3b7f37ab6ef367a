// The calling order of the structure engines, as one transition table: the
// chain check that the tool and the Python package run before a chain, and
// the stage the engine itself records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/calling_order.h"
#include "host/export_table.h"
#include "host/library_state.h"
#include "support/bars.h"

namespace tarvel {
namespace {

// Cuts at each comma and returns views into the caller's text, so that text must outlive the
// result. An empty name between two commas is kept: "kxian,,bi" gives "kxian", "" and "bi". A
// comma at the very end adds no empty name, because the loop stops once nothing is left, and an
// empty text gives no names at all.
std::vector<std::string_view> Split(std::string_view text) {
    std::vector<std::string_view> names;
    while (!text.empty()) {
        const size_t comma = text.find(',');
        names.push_back(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    return names;
}

// An empty string means the chain is valid; otherwise the result is the text of the problem.
std::string Check(std::string_view chain) { return CheckChain(Split(chain)); }

// Two chains here show that "right before" is not strict adjacency: ddx may stand between newkxian
// and newbi, and ddx and tickstrong1 between zg and zd. Others show that a second kxian starts the
// sequence afresh after macdsnum, and that duan2 and duan may both run.
TEST(CheckChain, DocumentedOrdersAreValid) {
    for (const char* chain : {
             "kxian", "kxian,bi", "kxian,bi,duan", "kxian,bi,duan2,duan", "kxian,bi,zg,zd", "kxian,bi,duan,zg,zd",
             "kxian,bi,zg,zd,duan,macds,macdsnum", "kxian,bi,tongji,buy2_2", "kxian,bi,duan,buy2_2,tongji",
             "kxian,bi,duan,zg,zd,tongji,buy2_2,macds,macdsnum", "fenxing,kxian,bi,duan,macds,macdsnum,fenxing",
             "kxian,bi,duan,macds,macdsnum,kxian,bi", "newkxian,newbi", "newkxian,ddx,newbi",
             "kxian,bi,zg,ddx,tickstrong1,zd", "ddx,ddy,ddz,ddetime,activenum,strongbuy3,VeryActive,CommonActive",
             "tickstrong1,tickstrong2,tickstrongnew"})
        EXPECT_EQ(Check(chain), "") << chain;
}

TEST(CheckChain, EveryExportAfterItsPrerequisitesIsValid) {
    for (const ExportEntry& entry : kExportTable) {
        // The prerequisites are taken in table order, so that order must itself form a valid
        // chain.
        std::vector<std::string_view> chain(entry.after.begin(), entry.after.begin() + entry.PrerequisiteCount());
        chain.push_back(entry.name);
        EXPECT_EQ(CheckChain(chain), "") << entry.name;
        // The export's own name is last, so its last prerequisite sits at end() - 2; the count
        // check keeps that position inside the vector.
        if (!chain.empty() && entry.PrerequisiteCount() > 0) {
            // Without its last prerequisite it misses something.
            chain.erase(chain.end() - 2);
            EXPECT_NE(CheckChain(chain), "") << entry.name;
        }
    }
}

// The texts are compared whole, so rewording a message means changing it here too. They take
// different forms: a step that has not run yet is needed "earlier", one whose work was undone is
// needed "again after" the export that undid it, and zd and newbi need their partner "right
// before". Names are case-sensitive, hence the unknown 'KXIAN'.
TEST(CheckChain, ExplainsTheFirstMisuseInOneLine) {
    struct Case {
        const char* chain;
        const char* problem;
    } cases[] = {
        {"bi", "bi needs kxian earlier in the chain (kxian loads the bars)"},
        {"kxian,duan", "duan needs bi earlier in the chain (bi turns the fractals into strokes)"},
        {"kxian,tongji", "tongji needs bi earlier in the chain (bi turns the fractals into strokes)"},
        {"kxian,bi,macds", "macds needs duan or duan2 earlier in the chain (macds measures after segment ends)"},
        {"kxian,fenxing,bi", "bi needs kxian again after fenxing (fenxing reloads the bars and clears every mark)"},
        {"kxian,bi,duan,macds,tongji", "tongji needs kxian again after macds (macds replaces the marks and the highs)"},
        {"kxian,bi,zd", "zd needs zg right before it (zd draws the zones of the last zg)"},
        {"kxian,bi,zg,tongji,zd", "zd needs zg right before it (zd draws the zones of the last zg)"},
        {"kxian,bi,duan,macds,duan,macdsnum",
         "duan needs kxian again after macds (macds replaces the marks and the highs)"},
        {"kxian,bi,duan,macds,zg,macdsnum",
         "zg needs kxian again after macds (macds replaces the marks and the highs)"},
        {"newbi", "newbi needs newkxian right before it (newbi filters the marks of the last newkxian)"},
        {"newkxian,newbi,newbi", "newbi needs newkxian right before it (newbi filters the marks of the last newkxian)"},
        {"kxian,KXIAN", "unknown export 'KXIAN'"},
        {"kxian,,bi", "unknown export ''"},
    };
    for (const Case& c : cases) EXPECT_EQ(Check(c.chain), c.problem) << c.chain;
}

// Checking goes on after a problem. The refused bi does not count for duan, since it came before
// kxian, so duan is reported as well.
TEST(CheckChain, ListsEveryMisuse) {
    const std::vector<std::string> problems = CallingOrderProblems(Split("bi,kxian,duan,zd"));
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_EQ(problems[0], "bi needs kxian earlier in the chain (kxian loads the bars)");
    EXPECT_EQ(problems[1], "duan needs bi earlier in the chain (bi turns the fractals into strokes)");
    EXPECT_EQ(problems[2], "zd needs zg right before it (zd draws the zones of the last zg)");
}

// The engine records the stage the same table gives, and a series it
// cannot hold leaves it empty.
TEST(StructureStage, EngineFollowsTheTransitionTable) {
    auto state = testing::FreshState();
    EXPECT_EQ(state->structure.Stage, StructureStage::kEmpty);
    // Swings of 6 bars inside larger waves of 60: strokes, and segments
    // for macds to measure after.
    std::vector<testing::HighLow> prices;
    // Both terms are triangles: swing climbs 0 to 6 and back every 12 bars, wave 0 to 60 and back
    // every 120. At k = 66 swing is 6 and wave 54, giving a high of 20 + 6 + 27 = 53 and a low of
    // 52.
    for (int k = 0; k < 360; ++k) {
        const float swing = static_cast<float>(k % 12 < 6 ? k % 12 : 12 - k % 12);
        const float wave = static_cast<float>(k % 120 < 60 ? k % 120 : 120 - k % 120);
        prices.push_back({.high = 20.0f + swing + wave * 0.5f, .low = 19.0f + swing + wave * 0.5f});
    }
    testing::RecordFixture fixture(testing::BarsFromHighLow(prices));
    for (size_t k = 0; k < fixture.param[0].size(); ++k) fixture.param[0][k] = k % 40 < 20 ? 1.0f : -1.0f;
    // The steps share one state, so each expected stage depends on the rows above it. The first bi
    // finds no bars and leaves the stage empty; zg, zd, tongji and macdsnum leave it as it was.
    // The closing kxian lifts it to kFractals, so the oversized call below has a stage to clear.
    struct Step {
        ExportFunction function;
        StructureStage after;
    } steps[] = {
        {bi, StructureStage::kEmpty},            {kxian, StructureStage::kFractals},
        {bi, StructureStage::kStrokes},          {zg, StructureStage::kStrokes},
        {zd, StructureStage::kStrokes},          {duan2, StructureStage::kSegments},
        {tongji, StructureStage::kSegments},     {macds, StructureStage::kAreaRatios},
        {macdsnum, StructureStage::kAreaRatios}, {fenxing, StructureStage::kBarsLoaded},
        {kxian, StructureStage::kFractals},
    };
    for (const Step& step : steps) {
        CallExport(step.function, *state, &fixture.record);
        EXPECT_EQ(state->structure.Stage, step.after);
    }
    // Only the count changes: the fixture still holds 360 bars, so the refusal has to rest on the
    // count alone.
    fixture.record.BarCount = kWorkBarCapacity + 1;  // refused before any bar is read
    CallExport(kxian, *state, &fixture.record);
    EXPECT_EQ(state->structure.Stage, StructureStage::kEmpty);
}

}  // namespace
}  // namespace tarvel
