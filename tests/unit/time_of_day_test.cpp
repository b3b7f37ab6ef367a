#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <time.h>

#include "platform/alert_texts.h"
#include "screens/time_of_day.h"
#include "support/bars.h"
#include "support/fake_platform.h"
#include "support/intraday_bars.h"

namespace tarvel {
namespace {

using testing::CivilDay;
using testing::FakePlatform;
using testing::RecordFixture;
using testing::TradingDayBars;
using testing::TradingDaysBars;
using testing::TradingSlot;

constexpr CivilDay kThursday{2024, 3, 14};
constexpr CivilDay kFriday{2024, 3, 15};
constexpr int32_t kChina = 480;  // UTC+8, no daylight saving

class TimeOfDay : public ::testing::Test {
protected:
    int32_t Find(const std::vector<HostBar>& bars, int32_t clock) {
        RecordFixture fixture(bars, 3);
        return FindBarAtTimeOfDay(state->host, fixture.record, clock);
    }
    FakePlatform platform;  // bias -480 unless a test changes it
    std::unique_ptr<LibraryState> state = testing::FreshState();
};

TEST_F(TimeOfDay, SessionBoundsAreAccepted) {
    const auto bars = TradingDaysBars({kThursday, kFriday}, kChina);
    for (int32_t clock : {931, 1000, 1130, 1301, 1445, 1500})
        EXPECT_EQ(Find(bars, clock), 240 + TradingSlot(clock)) << clock;
    EXPECT_TRUE(platform.alerts.empty());
}

TEST_F(TimeOfDay, ClocksOutsideTheSessionsWarnAndGiveZero) {
    const auto bars = TradingDaysBars({kThursday, kFriday}, kChina);
    for (int32_t clock : {930, 1131, 1200, 1300, 1501, 0, -1000, 2400}) {
        platform.alerts.clear();
        platform.now += 10000;  // past the quiet interval of the previous box
        EXPECT_EQ(Find(bars, clock), 0) << clock;
        ASSERT_EQ(platform.alerts.size(), 1u) << clock;
        EXPECT_EQ(platform.alerts[0].text, kTextBadTimeOfDay);
        EXPECT_EQ(platform.alerts[0].style, kStyleWarning);
    }
}

// An embedder may fix the zone per state (one state per market); a state
// as loaded asks the machine, here UTC+8.
TEST_F(TimeOfDay, AStateWithAFixedZoneIgnoresTheMachines) {
    const auto berlin_bars = TradingDaysBars({kThursday, kFriday}, 60);  // UTC+1 clock times
    EXPECT_EQ(Find(berlin_bars, 1000), 0) << "read with the machine's UTC+8 no bar is at 10:00";
    SetHostZone(state->host, -60);
    EXPECT_EQ(Find(berlin_bars, 1000), 240 + TradingSlot(1000));
    platform.bias_minutes = 300;  // the machine moves; the state keeps its zone
    EXPECT_EQ(Find(berlin_bars, 1000), 240 + TradingSlot(1000));
}

TEST_F(TimeOfDay, ClocksInsideASessionThatNoBarCarriesGiveZeroSilently) {
    const auto bars = TradingDayBars(kFriday, kChina);
    for (int32_t clock : {975, 1460}) EXPECT_EQ(Find(bars, clock), 0) << clock;
    EXPECT_TRUE(platform.alerts.empty());
}

TEST_F(TimeOfDay, NewestDayThatHasReachedTheClockWins) {
    auto bars = TradingDaysBars({kThursday, kFriday}, kChina);
    EXPECT_EQ(Find(bars, 1000), 240 + TradingSlot(1000));
    // Friday only up to 10:30: a later clock finds Thursday's bar.
    bars.resize(240 + TradingSlot(1030) + 1);
    EXPECT_EQ(Find(bars, 1030), 240 + TradingSlot(1030));
    EXPECT_EQ(Find(bars, 1031), TradingSlot(1031));
    EXPECT_EQ(Find(bars, 1400), TradingSlot(1400));
}

TEST_F(TimeOfDay, BarZeroIsNeverMatched) {
    const auto bars = TradingDayBars(kFriday, kChina);  // bar 0 is 09:31
    EXPECT_EQ(Find(bars, 931), 0);
    EXPECT_EQ(Find(bars, 932), 1);
}

TEST_F(TimeOfDay, OneBarOrNoneGivesZeroWithoutWarning) {
    auto bars = TradingDayBars(kFriday, kChina);
    bars.resize(1);
    EXPECT_EQ(Find(bars, 931), 0);
    bars.clear();
    EXPECT_EQ(Find(bars, 931), 0);
    EXPECT_TRUE(platform.alerts.empty());
}

TEST_F(TimeOfDay, BiasIsAskedAtEveryCallNotTakenFromTheLoadSnapshot) {
    const auto bars = TradingDayBars(kFriday, kChina);
    state->host.LocalTimeZone.Bias = 0;  // the load-time snapshot is not used
    EXPECT_EQ(Find(bars, 1000), TradingSlot(1000));
    // Bars stamped at UTC+8 read one hour earlier at UTC+7.
    platform.bias_minutes = -420;
    EXPECT_EQ(Find(bars, 1000), TradingSlot(1100));
    platform.bias_minutes = 0;
    EXPECT_EQ(Find(bars, 1000), 0);
}

// In Berlin (CET, UTC+1; CEST, UTC+2 in summer) a bar stamped 11:00 on the
// summer wall clock reads 10:00: only the standard bias is applied.
TEST_F(TimeOfDay, DaylightSavingIsNeverApplied) {
    platform.bias_minutes = -60;
    const auto winter = TradingDayBars({2024, 1, 15}, 60);
    EXPECT_EQ(Find(winter, 1000), TradingSlot(1000));
    const auto summer = TradingDayBars({2024, 7, 15}, 120);
    EXPECT_EQ(Find(summer, 1000), TradingSlot(1100));
    EXPECT_EQ(Find(summer, 1400), TradingSlot(1500));
    EXPECT_EQ(Find(summer, 1100), 0);  // 12:00 on the wall clock: the lunch break
}

// The system platform reports the standard bias of a zone with daylight
// saving, whatever the season (zones given as rules, so no zone database is
// needed).
TEST(TimeZoneBias, SystemPlatformGivesTheStandardBias) {
    const char* saved = std::getenv("TZ");
    const std::string previous = saved != nullptr ? saved : "";
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    EXPECT_EQ(platform::SystemPlatform().time_zone_bias(), -60);
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    EXPECT_EQ(platform::SystemPlatform().time_zone_bias(), 300);
    setenv("TZ", "CST-8", 1);
    EXPECT_EQ(platform::SystemPlatform().time_zone_bias(), -480);
    if (saved != nullptr)
        setenv("TZ", previous.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

}  // namespace
}  // namespace tarvel
