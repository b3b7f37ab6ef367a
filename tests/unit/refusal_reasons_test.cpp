// Why a call could not be served: every export notes one line that says
// what to change, and a served call leaves none.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bigorder/data_folder.h"
#include "host/export_table.h"
#include "host/library_state.h"
#include "platform/platform.h"
#include "support/bars.h"
#include "support/fake_platform.h"
#include "support/intraday_bars.h"
#include "support/posix_scratch.h"

namespace tarvel {
namespace {

using testing::RecordFixture;

// Builds, for any entry of the export table, a state, a data folder and a call record that the
// export can serve, then checks the line LastRefusal gives after a call. One test runs each export
// after its prerequisites and expects an empty line; the others break one thing or skip the
// prerequisites and expect words that name the cause. The reason lives in the LibraryState, so it
// describes the latest call made on that state. The table-driven tests build a new World per entry
// or case, while the last two make several calls on one state because they depend on what earlier
// calls left.
constexpr int32_t kChinaMinutes = 480;

// Swings of 6 bars inside waves of 60: strokes, segments and zones.
std::vector<HostBar> DailyBars(int32_t n) {
    // On the rising half of a wave a bar gains 1.5 while the swing climbs and loses 0.5 while it
    // falls, so highs go from 20 at bar 0 to 29 at bar 6 and back to 26 at bar 12. Each low is 1.0
    // under its high.
    std::vector<testing::HighLow> prices;
    for (int32_t k = 0; k < n; ++k) {
        const float swing = static_cast<float>(k % 12 < 6 ? k % 12 : 12 - k % 12);
        const float wave = static_cast<float>(k % 120 < 60 ? k % 120 : 120 - k % 120);
        prices.push_back({.high = 20.0f + swing + wave * 0.5f, .low = 19.0f + swing + wave * 0.5f});
    }
    return testing::BarsFromHighLow(prices);
}

// Days count on from 4 March 2024 with no carry into the next month, so days must stay small; the
// callers here ask for 1 and 3.
std::vector<HostBar> MinuteBars(int32_t days) {
    std::vector<testing::CivilDay> list;
    for (int32_t d = 0; d < days; ++d) list.push_back({.year = 2024, .month = 3, .day = 4 + d});
    return testing::TradingDaysBars(list, kChinaMinutes);
}

// One state with a data folder of its own holding 600000.dat, and a record
// that every export of the family serves.
struct World {
    std::unique_ptr<LibraryState> state = testing::FreshState();
    testing::TempFolder folder;
    RecordFixture fixture;

    explicit World(std::vector<HostBar> bars, uint8_t period) : fixture(std::move(bars), period) {
        // The zone bias is in minutes and negative east of UTC, hence the minus sign for UTC+8.
        SetHostZone(state->host, -kChinaMinutes);
        // As if a warning box had just closed: the refusals' warnings stay quiet.
        state->host.alert.LastAlertTick = platform::TickCount();
        EXPECT_TRUE(UseOwnDataFolder(state->bigorder, folder.path()));
        std::vector<testing::FileRecord> records;
        // Reads fixture.bars because the bars argument was moved from above. File times are local:
        // 480 * 60 adds 28800 seconds to the bar's own time, so each bar has a record.
        for (const HostBar& bar : fixture.bars)
            records.push_back({.time = bar.Time + kChinaMinutes * 60, .ddx = 1.0f, .ddy = 2.0f, .ddz = 3.0f});
        testing::WriteWholeFile(folder.path() + "600000.dat", testing::BigOrderFileBytes(records));
        for (size_t k = 0; k < fixture.bars.size(); ++k) {
            // Blocks of 40 bars alternate in sign: bars 0 to 39 hold 1, bars 40 to 79 hold -1. Bar
            // 0 is nonzero, so zg finds a section start.
            fixture.param[0][k] = (k / 40) % 2 == 0 ? 1.0f : -1.0f;  // sections, signal, index, reference
        }
    }

    // Fills Param2 to Param4, which are param[1] to param[3]; Param1 keeps its per-bar values.
    void Constants(float p2, float p3, float p4) {
        std::fill(fixture.param[1].begin(), fixture.param[1].end(), p2);
        std::fill(fixture.param[2].begin(), fixture.param[2].end(), p3);
        std::fill(fixture.param[3].begin(), fixture.param[3].end(), p4);
    }

    // The export's prerequisites from the export table, then the export.
    int32_t CallAfterPrerequisites(const ExportEntry& entry) {
        // The prerequisites run in table order on the same state and record, and their statuses
        // are dropped. The later LastRefusal check therefore speaks for the final call.
        for (int32_t k = 0; k < entry.PrerequisiteCount(); ++k)
            CallExport(FindExport(entry.after[k])->function, *state, &fixture.record);
        return CallExport(entry.function, *state, &fixture.record);
    }
};

std::unique_ptr<World> WorldFor(const ExportEntry& entry) {
    // Held as a std::string so that the comparison below is by text and not by pointer.
    const std::string name = entry.name;
    switch (entry.family) {
        case ExportFamily::kIntradayScreen: {
            auto world = std::make_unique<World>(MinuteBars(1), TARVEL_PERIOD_1MIN);
            // Clock times 10:00, 14:00 (tickstrong2: 10:00, 11:00, 14:00), mode 1.
            if (name == "tickstrong2")
                world->Constants(1000.0f, 1100.0f, 1400.0f);
            else
                world->Constants(1000.0f, 1400.0f, 1.0f);
            return world;
        }
        // CommonActive refuses fewer than 720 one-minute bars, so a single day would not do here.
        case ExportFamily::kActivity: return std::make_unique<World>(MinuteBars(3), TARVEL_PERIOD_1MIN);
        case ExportFamily::kDailyScreen: {
            auto world = std::make_unique<World>(DailyBars(360), TARVEL_PERIOD_DAILY);
            // Replaces the alternating signs of Param1 with a constant, as the daily screens get
            // plain numbers in all four parameters.
            std::fill(world->fixture.param[0].begin(), world->fixture.param[0].end(), 10.0f);
            world->Constants(5.0f, 30.0f, 1.0f);
            return world;
        }
        default: return std::make_unique<World>(DailyBars(360), TARVEL_PERIOD_DAILY);
    }
}

TEST(RefusalReasons, ServedCallsLeaveNone) {
    for (const ExportEntry& entry : kExportTable) {
        auto world = WorldFor(entry);
        const int32_t status = world->CallAfterPrerequisites(entry);
        // The expected status comes from the table, since exports differ in what they return when
        // served.
        EXPECT_EQ(status, entry.served_status) << entry.name;
        EXPECT_EQ(LastRefusal(*world->state), "") << entry.name;
    }
}

// A refused call's reason names what to change; the next served call on
// the same state clears it.
struct RefusalCase {
    // Must be a name in the export table: the test dereferences what FindExport returns.
    const char* name;
    // Applied to a World the export could otherwise serve once its prerequisites ran, so the
    // reason found belongs to this one change.
    std::function<void(World&)> spoil;
    const char* reason_mentions;
};

// Bars, parameters and result must keep one length, and Refresh comes last so that the record
// follows the resized vectors. A spoil that edits the record itself has to do so after this, not
// before.
void ShortenTo(World& world, int32_t n) {
    world.fixture.bars.resize(static_cast<size_t>(n));
    for (auto& p : world.fixture.param) p.resize(static_cast<size_t>(n));
    world.fixture.result.resize(static_cast<size_t>(n));
    world.fixture.Refresh();
}

// Needs at least one bar to copy and an n no smaller than the current length. Added bars repeat
// the last one 60 seconds apart, whatever the period, and parameters repeat their last value, so a
// clock time of 1000 stays 1000 on the new bars and only the length is at fault.
void Lengthen(World& world, int32_t n) {
    HostBar last = world.fixture.bars.back();
    while (static_cast<int32_t>(world.fixture.bars.size()) < n) {
        last.Time += 60;
        world.fixture.bars.push_back(last);
    }
    for (auto& p : world.fixture.param) p.resize(static_cast<size_t>(n), p.empty() ? 0.0f : p.back());
    world.fixture.result.resize(static_cast<size_t>(n));
    world.fixture.Refresh();
}

// For exports refused merely because kxian has not run on the new state.
const auto kNoSpoil = [](World&) {};

// Length cases sit one step outside the limit, such as 9 bars where 10 are needed or 2001 where
// 2000 are allowed, so a limit shifted by one shows up. A limit changed on purpose needs its
// number changed in the expected text too.
TEST(RefusalReasons, EveryExportSaysWhatToChange) {
    const RefusalCase cases[] = {
        {"kxian", [](World& w) { Lengthen(w, kWorkBarCapacity + 1); }, "at most 40001 bars"},
        {"kxian", [](World& w) { w.fixture.record.Result = nullptr; }, "Result is null"},
        {"fenxing", [](World& w) { ShortenTo(w, 9); }, "at least 10 bars"},
        {"bi", kNoSpoil, "call kxian first"},
        {"duan", kNoSpoil, "call kxian first"},
        {"duan2", kNoSpoil, "call kxian first"},
        {"zg", kNoSpoil, "call kxian first"},
        {"zd", kNoSpoil, "call kxian first"},
        {"tongji", kNoSpoil, "call kxian first"},
        {"buy2_2", kNoSpoil, "call kxian first"},
        {"macds", kNoSpoil, "call kxian first"},
        {"macdsnum", kNoSpoil, "call kxian first"},
        {"tongji", [](World& w) { w.fixture.record.Param1 = nullptr; }, "Param1 is null"},
        {"newkxian", [](World& w) { ShortenTo(w, 2); }, "at least 3 bars"},
        {"newkxian", [](World& w) { Lengthen(w, kSmoothBarLimit + 1); }, "at most 5000 bars"},
        {"newbi", [](World& w) { ShortenTo(w, 0); }, "1 to 5000 bars"},
        {"tickstrong1", [](World& w) { w.fixture.record.Param1Start = -1; }, "no market index series"},
        {"tickstrong1", [](World& w) { Lengthen(w, kIntradayBarLimit + 1); }, "at most 2000 bars"},
        {"tickstrong1", [](World& w) { w.Constants(1400.0f, 1000.0f, 0.0f); }, "must come before"},
        {"tickstrong2", [](World& w) { w.fixture.record.Param4 = nullptr; }, "Param4 is null"},
        {"tickstrongnew", [](World& w) { w.fixture.record.Param2 = nullptr; }, "Param2 is null"},
        {"activenum", [](World& w) { w.fixture.record.PeriodCode = TARVEL_PERIOD_WEEKLY; }, "daily bars (period code 8)"},
        {"activenum", [](World& w) { ShortenTo(w, 34); }, "at least 35 daily bars"},
        {"strongbuy3", [](World& w) { w.fixture.record.Param1 = nullptr; }, "Param1 is null"},
        {"VeryActive", [](World& w) { w.fixture.record.PeriodCode = TARVEL_PERIOD_DAILY; }, "one-minute bars (period code 3)"},
        {"CommonActive", [](World& w) { ShortenTo(w, 719); }, "at least 720 one-minute bars"},
        {"ddx", [](World& w) { w.fixture.record.StockCode = "600001"; }, "no data file"},
        {"ddy", [](World& w) { w.fixture.record.PeriodCode = TARVEL_PERIOD_1MIN; }, "daily (period code 8) or weekly"},
        {"ddz", [](World& w) { w.fixture.record.StockCode = "../600000"; }, "not a plain file name"},
        {"ddetime", [](World& w) { ShortenTo(w, 5); }, "at least 6 bars"},
        {"ddetime", [](World& w) { w.fixture.record.StockCode = nullptr; }, "StockCode is null"},
    };
    for (const RefusalCase& c : cases) {
        const ExportEntry& entry = *FindExport(c.name);
        auto world = WorldFor(entry);
        c.spoil(*world);
        // Called without its prerequisites, unlike in ServedCallsLeaveNone; the cases that expect
        // "call kxian first" depend on this.
        const int32_t status = CallExport(entry.function, *world->state, &world->fixture.record);
        // A refusal must still return a status the table lists for the export.
        EXPECT_TRUE(entry.MayReturn(status)) << c.name;
        const std::string reason(LastRefusal(*world->state));
        EXPECT_NE(reason.find(c.reason_mentions), std::string::npos) << c.name << ": " << reason;
        EXPECT_EQ(reason.find('\n'), std::string::npos) << c.name << ": one line";
    }
}

TEST(RefusalReasons, NullRecordIsNamedByEveryExport) {
    for (const ExportEntry& entry : kExportTable) {
        auto world = WorldFor(entry);
        CallExport(entry.function, *world->state, nullptr);
        // Compares the whole text, so the wording must be the same for all exports. On this new
        // state bi would otherwise ask for kxian, so the null check has to come before the check
        // of prerequisites.
        EXPECT_EQ(LastRefusal(*world->state), "no call record (a null pointer)") << entry.name;
    }
}

TEST(RefusalReasons, NextServedCallClearsTheReason) {
    World world(DailyBars(360), TARVEL_PERIOD_DAILY);
    // Refused because kxian has not run yet, which leaves a reason for the next call to clear.
    CallExport(bi, *world.state, &world.fixture.record);
    EXPECT_NE(LastRefusal(*world.state), "");
    CallExport(kxian, *world.state, &world.fixture.record);
    EXPECT_EQ(LastRefusal(*world.state), "");
}

TEST(RefusalReasons, ZgWithoutASectionStartSaysSo) {
    World world(DailyBars(360), TARVEL_PERIOD_DAILY);
    // With Param1 zero on every bar no section starts, although kxian and bi have run, so the
    // reason cannot be a missing prerequisite.
    std::fill(world.fixture.param[0].begin(), world.fixture.param[0].end(), 0.0f);
    CallExport(kxian, *world.state, &world.fixture.record);
    CallExport(bi, *world.state, &world.fixture.record);
    EXPECT_EQ(CallExport(zg, *world.state, &world.fixture.record), 0);
    EXPECT_NE(std::string(LastRefusal(*world.state)).find("no section start"), std::string::npos);
}

}  // namespace
}  // namespace tarvel
