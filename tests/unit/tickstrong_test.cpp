#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/alert_texts.h"
#include "screens/clean_swing.h"
#include "screens/screen_state.h"
#include "screens/tickstrong_rules.h"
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

constexpr CivilDay kFriday{2024, 3, 15};
constexpr int32_t kChina = 480;
constexpr float kUntouched = RecordFixture::kUntouched;

using Series = std::function<float(int32_t)>;

// One trading day of one-minute bars at UTC+8; the test sets the closes,
// the index series (Param1) and the clock parameters.
class IntradayScreens : public ::testing::Test {
protected:
    void SetCloses(const Series& close) {
        for (size_t k = 0; k < f.bars.size(); ++k) f.bars[k].Close = close(static_cast<int32_t>(k));
    }
    void SetIndex(const Series& index) {
        for (size_t k = 0; k < f.bars.size(); ++k) f.param[0][k] = index(static_cast<int32_t>(k));
    }
    // The host passes a formula constant as an array holding it in every
    // element.
    void SetParam(int p, float value) {
        for (float& v : f.param[p]) v = value;
    }
    void SetClocks(float clock1, float clock2, float third = 0.0f) {
        SetParam(1, clock1);
        SetParam(2, clock2);
        SetParam(3, third);
    }
    int32_t Run(ExportFunction screen) { return f.Call(screen, *state); }
    float Verdict() const { return f.result.back(); }
    // Every element but the newest still holds what the host put there.
    bool OlderElementsUntouched() const {
        for (size_t k = 0; k + 1 < f.result.size(); ++k)
            if (f.result[k] != kUntouched) return false;
        return true;
    }
    // Fills IntradayCloses as a screen call does, for the rules called alone.
    void LoadCloses() {
        for (size_t k = 0; k < f.bars.size(); ++k) state->screens.IntradayCloses[k] = f.bars[k].Close;
    }

    FakePlatform platform;
    std::unique_ptr<LibraryState> state = testing::FreshState();
    RecordFixture f{TradingDayBars(kFriday, kChina), 3};
};

// 10:00 is bar 29 and 10:30 bar 59. The stock holds 1000 up to 10:00, falls
// steadily and holds low_close from bar 54 (the low window of 10:30 is bars
// 54..64); the index halves from 2048 to 1024 between bar 49 and bar 54.
Series FallingStock(float low_close, float early_close = 1000.0f, int32_t peak = 0) {
    return [=](int32_t k) -> float {
        if (k < peak) return early_close;
        if (k <= 29) return 1000.0f;
        if (k < 54) return 1000.0f - static_cast<float>((k - 29) * 20);
        return low_close;
    };
}
Series HalvingIndex(float low = 1024.0f) {
    return [=](int32_t k) -> float {
        if (k <= 49) return 2048.0f;
        if (k < 54) return 2048.0f - static_cast<float>((k - 49) * 200);
        return low;
    };
}

// The stock's low/high ratio 501/1000 is exactly 1.002 times the index's
// 1024/2048: the screen passes at equality and fails one float step below.
TEST_F(IntradayScreens, Tickstrong1PassesAtExactly1002TimesTheIndexRatio) {
    struct Case {
        float low_close;
        float verdict;
    };
    for (Case c : {Case{501.0f, 1.0f}, Case{std::nextafter(501.0f, 0.0f), 0.0f},
                   Case{std::nextafter(501.0f, 1000.0f), 1.0f}}) {
        SetCloses(FallingStock(c.low_close));
        SetIndex(HalvingIndex());
        SetClocks(1000.0f, 1030.9f);  // truncated to 1030
        EXPECT_EQ(Run(tickstrong1), 0);
        EXPECT_EQ(Verdict(), c.verdict) << c.low_close;
        EXPECT_TRUE(OlderElementsUntouched());
    }
    EXPECT_TRUE(platform.alerts.empty());
}

TEST_F(IntradayScreens, RisingIndexGivesZeroButStatusZero) {
    SetCloses(FallingStock(990.0f));
    SetIndex([](int32_t k) { return k < 40 ? 2048.0f : 2100.0f; });
    SetClocks(1000.0f, 1030.0f);
    EXPECT_EQ(Run(tickstrong1), 0);
    EXPECT_EQ(Verdict(), 0.0f);
    SetParam(3, 1.0f);
    EXPECT_EQ(Run(tickstrongnew), 0);
    EXPECT_EQ(Verdict(), 0.0f);
}

// All closes equal: the falling swing is clean, and tickstrong1 passes when
// the index's low/high ratio is at most 1/1.002.
TEST_F(IntradayScreens, EqualClosesPassWhenTheIndexFellEnough) {
    struct Case {
        float index_low;
        float verdict;
    };
    for (Case c : {Case{2043.0f, 1.0f}, Case{2045.0f, 0.0f}, Case{2048.0f, 0.0f}}) {
        SetCloses([](int32_t) { return 10.0f; });
        SetIndex(HalvingIndex(c.index_low));
        SetClocks(1000.0f, 1030.0f);
        EXPECT_EQ(Run(tickstrong1), 0);
        EXPECT_EQ(Verdict(), c.verdict) << c.index_low;
    }
}

// Bars between the extremes may reach the bands (0.2 % above the peak's
// close, 0.2 % below the trough's) but not a float step beyond.
TEST_F(IntradayScreens, SwingBetweenTheExtremesMustStayInsideTheBands) {
    const float high_band = static_cast<float>(1.002L * 1000.0f);
    const float low_band = static_cast<float>(0.998L * 501.0f);
    struct Case {
        int32_t bar;  // between the peak (bar 9) and the trough (bar 64)
        float close;
        float verdict;
    };
    const Case cases[] = {
        {50, high_band, 1.0f}, {50, std::nextafter(high_band, 2000.0f), 0.0f},
        {40, low_band, 1.0f},  {40, std::nextafter(low_band, 0.0f), 0.0f},
    };
    for (const Case& c : cases) {
        const Series stock = FallingStock(501.0f);
        SetCloses([&](int32_t k) { return k == c.bar ? c.close : stock(k); });
        SetIndex(HalvingIndex(1000.0f));
        SetClocks(1000.0f, 1030.0f);
        EXPECT_EQ(Run(tickstrong1), 0);
        EXPECT_EQ(Verdict(), c.verdict) << c.bar << " " << c.close;
    }
}

// All closes equal: the extremes are the first bar of the earlier window
// and the last bar of the later one (earliest peak and latest trough of a
// falling leg, earliest trough and latest peak of a rising one), and the
// swing is clean when they lie 10 or more bars apart. An index equal at
// both ends counts as falling.
TEST_F(IntradayScreens, CleanSwingOfEqualClosesNeedsTenBarsBetweenTheExtremes) {
    struct Case {
        int32_t n, e;
        float index_at_e;  // the index is 100 at bar 0
        bool clean;
    };
    const Case cases[] = {
        {20, 5, 100.0f, true},  // falling: peak 0, trough min(e + 5, n - 1) = 10
        {20, 4, 100.0f, false},  // trough 9
        {20, 4, 99.0f, false},
        {11, 5, 101.0f, true},  // rising: trough 0, peak min(e + 20, n - 1) = 10
        {10, 5, 101.0f, false},  // peak 9
    };
    for (const Case& c : cases) {
        f.bars.resize(static_cast<size_t>(c.n));
        f.param[0].assign(static_cast<size_t>(c.n), 100.0f);
        f.param[0][static_cast<size_t>(c.e)] = c.index_at_e;
        f.Refresh();
        SetCloses([](int32_t) { return 10.0f; });
        LoadCloses();
        EXPECT_EQ(IsCleanSwing(state->screens, f.record, 0, c.e), c.clean) << c.n << " " << c.e;
    }
}

// A stock that falls cleanly while the index ends where it started: the
// leg is judged as falling, and passes.
TEST_F(IntradayScreens, UnchangedIndexMakesAFallingLeg) {
    SetCloses(FallingStock(501.0f));
    SetIndex([](int32_t) { return 2048.0f; });
    LoadCloses();
    EXPECT_TRUE(IsCleanSwing(state->screens, f.record, 29, 59));
    SetIndex([](int32_t k) { return k == 59 ? 2049.0f : 2048.0f; });  // rising: no clean rise
    EXPECT_FALSE(IsCleanSwing(state->screens, f.record, 29, 59));
}

// Stock ratio 500/1000 against the index's 1026/2048 = 0.50098: below it,
// but within the 0.2 % allowance.
TEST_F(IntradayScreens, TickstrongNewModeOneIsStrictEveryOtherModeHasTheAllowance) {
    struct Case {
        float mode;
        float verdict;
    };
    for (Case c : {Case{1.0f, 0.0f}, Case{1.7f, 0.0f}, Case{0.0f, 1.0f}, Case{2.0f, 1.0f},
                   Case{-1.0f, 1.0f}, Case{0.9f, 1.0f}, Case{-0.5f, 1.0f}}) {
        SetCloses(FallingStock(500.0f, 980.0f, 9));  // high at bar 9, 2 % above bars 0..8
        SetIndex(HalvingIndex(1026.0f));
        SetClocks(1000.0f, 1030.0f, c.mode);
        EXPECT_EQ(Run(tickstrongnew), 0);
        EXPECT_EQ(Verdict(), c.verdict) << c.mode;
    }
    // The same series with a strong enough stock passes in mode 1 too.
    SetCloses(FallingStock(502.0f, 980.0f, 9));
    SetClocks(1000.0f, 1030.0f, 1.0f);
    EXPECT_EQ(Run(tickstrongnew), 0);
    EXPECT_EQ(Verdict(), 1.0f);
}

// The base is the lowest close of the 40 bars before the high and the high
// itself, cut at bar 0. The high sits at bar `peak`; the other bars before
// it close at 990 (1.01 % below: too little), one bar `low_bar` at 980.
TEST_F(IntradayScreens, TickstrongNewBaseIsTheFortyBarsUpToTheHigh) {
    struct Case {
        float clock1, clock2;
        int32_t peak, low_bar;
        float verdict;
    };
    const Case cases[] = {
        {1000, 1030, 10, 0, 1.0f},  // high on bar 10: the base is bars 0..10
        {1000, 1030, 10, -1, 0.0f},
        {1100, 1130, 70, 30, 1.0f},  // bars 30..70
        {1100, 1130, 70, 29, 0.0f},
        {1100, 1130, 70, 71, 0.0f},  // after the high: not in the base
    };
    for (const Case& c : cases) {
        const int32_t s = TradingSlot(static_cast<int32_t>(c.clock1));
        const int32_t e = TradingSlot(static_cast<int32_t>(c.clock2));
        SetCloses([&](int32_t k) -> float {
            if (k == c.low_bar) return 980.0f;
            if (k < c.peak) return 990.0f;
            if (k <= s) return 1000.0f;
            if (k < e - 5) return 1000.0f - static_cast<float>((k - s) * 20);
            return 500.0f;
        });
        SetIndex([&](int32_t k) { return k < e - 5 ? 2048.0f : 1026.0f; });
        SetClocks(c.clock1, c.clock2, 0.0f);
        EXPECT_EQ(Run(tickstrongnew), 0);
        EXPECT_EQ(Verdict(), c.verdict) << c.peak << " " << c.low_bar;
    }
}

// 10:00, 10:30, 11:00 are bars 29, 59, 89. The stock and the index rise to
// 10:30 and fall back to 11:00; the stock keeps more of its gain.
Series UpAndDownStock(float second_low) {
    return [=](int32_t k) -> float {
        if (k <= 34) return 500.0f;
        if (k < 59) return 500.0f + static_cast<float>((k - 34) * 4);
        if (k <= 64) return 600.0f;
        if (k < 84) return 600.0f - (600.0f - second_low) * static_cast<float>(k - 64) / 20.0f;
        return second_low;
    };
}
Series UpAndDownIndex() {
    return [](int32_t k) -> float {
        if (k <= 34) return 1000.0f;
        if (k < 59) return 1000.0f + static_cast<float>((k - 34) * 4);
        if (k <= 64) return 1100.0f;
        if (k < 84) return 1100.0f - static_cast<float>((k - 64) * 5);
        return 1000.0f;
    };
}

TEST_F(IntradayScreens, Tickstrong2JudgesBothLegs) {
    struct Case {
        float second_low;
        float verdict;
    };
    // 550: 550/500 beats the index's 1000/1000 by 0.2 %, and 550/600 is
    // above 0.998 * 1000/1100. 505: the fall from the high is too deep.
    for (Case c : {Case{550.0f, 1.0f}, Case{505.0f, 0.0f}}) {
        SetCloses(UpAndDownStock(c.second_low));
        SetIndex(UpAndDownIndex());
        SetClocks(1000.0f, 1030.0f, 1100.0f);
        EXPECT_EQ(Run(tickstrong2), 0);
        EXPECT_EQ(Verdict(), c.verdict) << c.second_low;
    }
}

// The second low window is cut against the first bar: with c = b + 3 it
// reaches back to b - 2 and sees the dip at bar 29.
TEST_F(IntradayScreens, Tickstrong2SecondLowWindowIsCutAgainstTheFirstBar) {
    SetCloses([](int32_t k) { return k == 29 ? 9.9f : 10.0f; });
    SetIndex([](int32_t k) { return k >= 31 ? 99.0f : 100.0f; });
    LoadCloses();
    EXPECT_FALSE(Tickstrong2Rule(state->screens, f.record, 10, 30, 33));
    EXPECT_TRUE(Tickstrong2Rule(state->screens, f.record, 10, 30, 38));
}

TEST_F(IntradayScreens, BarsOutOfOrderRefuseWithTheNewestElementZero) {
    struct Case {
        ExportFunction screen;
        float clock1, clock2, third;
    };
    const Case cases[] = {
        {tickstrong1, 1000, 1000, 0},    {tickstrong1, 1030, 1000, 0},
        {tickstrongnew, 1000, 1000, 1},  {tickstrong2, 1000, 1030, 1030},
        {tickstrong2, 1000, 1100, 1030}, {tickstrong2, 1030, 1000, 1100},
    };
    for (const Case& c : cases) {
        f.result.assign(f.result.size(), kUntouched);
        SetCloses(FallingStock(501.0f));
        SetIndex(HalvingIndex());
        SetClocks(c.clock1, c.clock2, c.third);
        EXPECT_EQ(Run(c.screen), -1) << c.clock1 << " " << c.clock2 << " " << c.third;
        EXPECT_EQ(Verdict(), 0.0f);
        EXPECT_TRUE(OlderElementsUntouched());
    }
    EXPECT_TRUE(platform.alerts.empty());
}

TEST_F(IntradayScreens, BadClockWarnsAndTheScreenMeasuresFromBarZero) {
    SetCloses(FallingStock(501.0f));
    SetIndex(HalvingIndex());
    SetClocks(930.0f, 1030.0f);
    EXPECT_EQ(Run(tickstrong1), 0);  // i1 = 0 < i2
    ASSERT_EQ(platform.alerts.size(), 1u);
    EXPECT_EQ(platform.alerts[0].text, kTextBadTimeOfDay);

    // Two bad clocks in one call: one box (the second is throttled), and
    // bar 0 twice is out of order.
    platform.now += 20000;
    SetClocks(1200.0f, 1501.0f);
    EXPECT_EQ(Run(tickstrong1), -1);
    EXPECT_EQ(platform.alerts.size(), 2u);
    EXPECT_EQ(Verdict(), 0.0f);
}

class IntradayLimits : public ::testing::Test {
protected:
    // Nine trading days: 2160 bars, cut to the count a test needs.
    static std::vector<HostBar> Days() {
        std::vector<CivilDay> days;
        for (int32_t d = 4; d <= 14; ++d)
            if (d != 9 && d != 10) days.push_back({2024, 3, d});
        return TradingDaysBars(days, kChina);
    }
    RecordFixture Fixture(size_t bars) {
        std::vector<HostBar> series = Days();
        series.resize(bars);
        RecordFixture fixture(series, 3);
        for (auto& v : fixture.param[0]) v = 3000.0f;
        for (auto& v : fixture.param[1]) v = 1000.0f;
        for (auto& v : fixture.param[2]) v = 1030.0f;
        for (auto& v : fixture.param[3]) v = 1050.0f;  // the newest bar of 2000
        return fixture;
    }
    static bool AllUntouched(const RecordFixture& fixture) {
        for (float v : fixture.result)
            if (v != kUntouched) return false;
        return true;
    }
    FakePlatform platform;
    std::unique_ptr<LibraryState> state = testing::FreshState();
};

TEST_F(IntradayLimits, TwoThousandBarsAreAcceptedTwoThousandAndOneAreNot) {
    for (ExportFunction screen : {tickstrong1, tickstrong2, tickstrongnew}) {
        platform.now += 20000;
        platform.alerts.clear();
        RecordFixture accepted = Fixture(2000);
        EXPECT_EQ(accepted.Call(screen, *state), 0);
        EXPECT_EQ(accepted.result[1999], 0.0f);
        EXPECT_TRUE(platform.alerts.empty());

        RecordFixture refused = Fixture(2001);
        EXPECT_EQ(refused.Call(screen, *state), -1);
        EXPECT_TRUE(AllUntouched(refused));
        ASSERT_EQ(platform.alerts.size(), 1u);
        EXPECT_EQ(platform.alerts[0].text, kTextOver2000Bars);
        EXPECT_EQ(platform.alerts[0].style, kStyleWarning);
    }
}

TEST_F(IntradayLimits, NoMarketDataShowsOnlyItsOwnWarning) {
    RecordFixture fixture = Fixture(2001);
    fixture.record.Param1Start = -1;
    EXPECT_EQ(fixture.Call(tickstrong1, *state), -1);
    EXPECT_TRUE(AllUntouched(fixture));
    ASSERT_EQ(platform.alerts.size(), 1u);
    EXPECT_EQ(platform.alerts[0].text, kTextNoMarketData);
    // The throttle is not what hides the second text: a call with too many
    // bars alone, later, shows its own.
    platform.now += 20000;
    fixture.record.Param1Start = 0;
    EXPECT_EQ(fixture.Call(tickstrong1, *state), -1);
    ASSERT_EQ(platform.alerts.size(), 2u);
    EXPECT_EQ(platform.alerts[1].text, kTextOver2000Bars);
}

// Records the screens cannot serve: refused, nothing written, no warning.
TEST_F(IntradayLimits, UnservableRecordsAreRefusedWithoutWriting) {
    for (ExportFunction screen : {tickstrong1, tickstrong2, tickstrongnew}) {
        EXPECT_EQ(CallExport(screen, *state, nullptr), -1);
        struct Case {
            const char* what;
            std::function<void(HostCallRecord&)> spoil;
        };
        const Case cases[] = {
            {"no bars", [](HostCallRecord& r) { r.BarCount = 0; }},
            {"negative count", [](HostCallRecord& r) { r.BarCount = -3; }},
            {"null bars", [](HostCallRecord& r) { r.Bars = nullptr; }},
            {"null result", [](HostCallRecord& r) { r.Result = nullptr; }},
            {"null Param1", [](HostCallRecord& r) { r.Param1 = nullptr; }},
            {"null Param2", [](HostCallRecord& r) { r.Param2 = nullptr; }},
            {"null Param3", [](HostCallRecord& r) { r.Param3 = nullptr; }},
        };
        for (const Case& c : cases) {
            RecordFixture fixture = Fixture(300);
            for (auto& v : fixture.param[1]) v = 930.0f;  // would warn if read
            c.spoil(fixture.record);
            EXPECT_EQ(fixture.Call(screen, *state), -1) << c.what;
            EXPECT_TRUE(AllUntouched(fixture)) << c.what;
        }
    }
    EXPECT_TRUE(platform.alerts.empty());
}

TEST_F(IntradayLimits, NullParam4RefusesTheScreensThatReadIt) {
    for (ExportFunction screen : {tickstrong2, tickstrongnew}) {
        RecordFixture fixture = Fixture(300);
        fixture.record.Param4 = nullptr;
        EXPECT_EQ(fixture.Call(screen, *state), -1);
        EXPECT_TRUE(AllUntouched(fixture));
    }
    RecordFixture fixture = Fixture(300);
    fixture.record.Param4 = nullptr;
    EXPECT_EQ(fixture.Call(tickstrong1, *state), 0);  // never reads it
    EXPECT_EQ(fixture.result[299], 0.0f);
}

// Clocks that no bar of the series carries (daily bars, say) give bar 0
// twice: refused, with the newest element 0.
TEST_F(IntradayLimits, DailyBarsFindNoClockTime) {
    RecordFixture fixture(testing::BarsFromHighLow(std::vector<testing::HighLow>(50, {11, 9})), 8);
    for (auto& v : fixture.param[1]) v = 1000.0f;
    for (auto& v : fixture.param[2]) v = 1030.0f;
    EXPECT_EQ(fixture.Call(tickstrong1, *state), -1);
    EXPECT_EQ(fixture.result[49], 0.0f);
    EXPECT_EQ(fixture.result[48], kUntouched);
}

// The copy of the closes is rewritten by every call that gets that far.
TEST_F(IntradayScreens, EachCallWorksOnItsOwnCloses) {
    SetCloses(FallingStock(501.0f));
    SetIndex(HalvingIndex());
    SetClocks(1000.0f, 1030.0f);
    EXPECT_EQ(Run(tickstrong1), 0);
    EXPECT_EQ(Verdict(), 1.0f);
    for (int32_t k = 0; k < kIntradayCloseCapacity; ++k) state->screens.IntradayCloses[k] = 1.0e6f;
    EXPECT_EQ(Run(tickstrong1), 0);
    EXPECT_EQ(Verdict(), 1.0f);
}

}  // namespace
}  // namespace tarvel
