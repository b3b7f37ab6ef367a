#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "activity/activity_frame.h"
#include "activity/activity_plain.h"
#include "activity/common_active.h"
#include "activity/pullback_tests.h"
#include "support/bars.h"
#include "support/minute_pattern.h"

namespace tarvel {
namespace {

using minute_pattern::MinuteSeries;
using minute_pattern::PeakAndPullback;
using minute_pattern::PeakShape;

// The standard fixture: 720 one-minute bars (three trading days), a peak
// at bar 610 on the third day, pulling back to a close 0.05 below it. It
// is selected by both screens from bar 625 (the peak 15 bars old) to bar
// 699 (the last bar whose 90-bar window still holds the peak): through the
// second path up to 654, through the shallow pull-back from 655 (45 bars).
constexpr int32_t kN = 720;
constexpr int32_t kM = 610;
constexpr int32_t kSecondPathT = 640;  // t - m = 30
constexpr int32_t kShallowPathT = 680; // t - m = 70
constexpr int32_t kLastBarOfDay2 = 479;

MinuteSeries Standard(const PeakShape& shape = {}) { return PeakAndPullback(kN, kM, shape); }

std::vector<float> Ones(int32_t n, int32_t from, int32_t to) {
    std::vector<float> out(static_cast<size_t>(n), 0.0f);
    for (int32_t k = from; k <= to; ++k) out[static_cast<size_t>(k)] = 1.0f;
    return out;
}

std::vector<float> Zeros(int32_t n) { return std::vector<float>(static_cast<size_t>(n), 0.0f); }

std::vector<float> Slice(const std::vector<float>& v, int32_t from, int32_t to) {
    return std::vector<float>(v.begin() + from, v.begin() + to + 1);
}

std::vector<float> Repeat(int32_t count, float value) {
    return std::vector<float>(static_cast<size_t>(count), value);
}

// The record's arrays sit inside larger ones whose extra elements are
// poison: bars before bar 0 with closes and lows of 0.01 and reference
// values of 1.0 after the newest bar would change the verdicts if read,
// and the result's extra elements must keep their sentinel.
class ActivityRecord {
public:
    static constexpr int32_t kGuard = 400;
    static constexpr float kUntouched = testing::RecordFixture::kUntouched;

    explicit ActivityRecord(const MinuteSeries& series, uint8_t period = TARVEL_PERIOD_1MIN)
        : n_(series.size()) {
        const size_t total = static_cast<size_t>(n_ + 2 * kGuard);
        bars_.resize(total);
        ref_.assign(total, 1.0f);
        result_.assign(total, kUntouched);
        for (size_t k = 0; k < total; ++k) {
            std::memset(&bars_[k], 0, sizeof(HostBar));
            bars_[k].High = 99.0f;
            bars_[k].Low = bars_[k].Close = bars_[k].Open = 0.01f;
        }
        for (int32_t k = 0; k < n_; ++k) {
            HostBar& bar = bars_[static_cast<size_t>(k + kGuard)];
            const auto& b = series.bars[static_cast<size_t>(k)];
            bar.Time = MinuteSeries::TimeOf(k);
            bar.Open = b.close;
            bar.High = b.high;
            bar.Low = b.low;
            bar.Close = b.close;
            bar.Volume = 1000.0f;
            ref_[static_cast<size_t>(k + kGuard)] = series.reference[static_cast<size_t>(k)];
        }
        record.StockCode = "600000";
        record.BarCount = n_;
        record.Bars = bars_.data() + kGuard;
        record.Param1 = ref_.data() + kGuard;
        record.Param2 = record.Param3 = record.Param4 = ref_.data() + kGuard;
        record.Result = result_.data() + kGuard;
        record.PeriodCode = period;
    }

    int32_t Call(ExportFunction function) {
        auto state = testing::FreshState();
        return CallExport(function, *state, &record);
    }
    std::vector<float> Result() const {
        return std::vector<float>(result_.begin() + kGuard, result_.begin() + kGuard + n_);
    }
    bool GuardsUntouched() const {
        for (int32_t k = 0; k < kGuard; ++k)
            if (result_[static_cast<size_t>(k)] != kUntouched ||
                result_[static_cast<size_t>(kGuard + n_ + k)] != kUntouched)
                return false;
        return true;
    }
    ActivitySeries Series() const { return {record.Bars, record.Param1, n_}; }
    // The series with its look-ups started afresh, for tests of one verdict.
    ActivityScan& Scan() {
        scan_.emplace(StartActivityScan(*room_, Series(), FirstScreenedBar(n_, 0)));
        return *scan_;
    }
    // The poison element `back` places before bar 0.
    HostBar& BarBefore(int32_t back) { return bars_[static_cast<size_t>(kGuard - back)]; }
    float& ReferenceBefore(int32_t back) { return ref_[static_cast<size_t>(kGuard - back)]; }

    HostCallRecord record{};

private:
    int32_t n_;
    std::unique_ptr<ActivityState> room_ = std::make_unique<ActivityState>();
    std::optional<ActivityScan> scan_;
    std::vector<HostBar> bars_;
    std::vector<float> ref_;
    std::vector<float> result_;
};

struct Screen {
    const char* name;
    ExportFunction function;
};
const Screen kVeryActive{"VeryActive", VeryActive};
const Screen kCommonActive{"CommonActive", CommonActive};

// Runs one screen and checks the things every successful call must do.
std::vector<float> Screened(const MinuteSeries& series, const Screen& screen) {
    ActivityRecord record(series);
    EXPECT_EQ(record.Call(screen.function), 0) << screen.name;
    EXPECT_TRUE(record.GuardsUntouched()) << screen.name;
    return record.Result();
}

// Divisions by zero and invalid operations trap while this is alive, so a
// division that is not guarded ends the test program.
class TrapDivisions {
public:
    // Flags that other code left raised would trap at the first x87
    // instruction: only the divisions made inside are to trap.
    TrapDivisions() {
        std::feclearexcept(FE_ALL_EXCEPT);
        feenableexcept(FE_DIVBYZERO | FE_INVALID);
    }
    ~TrapDivisions() {
        fedisableexcept(FE_DIVBYZERO | FE_INVALID);
        std::feclearexcept(FE_ALL_EXCEPT);
    }
};

// ---------------------------------------------------------------------------
// The frame

struct Refusal {
    const char* name;
    std::function<void(ActivityRecord&)> spoil;
    int32_t bars = kN;
};

class ActivityRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(ActivityRefusal, ReturnsMinusOneAndWritesNothing) {
    const Refusal& c = GetParam();
    for (const Screen& screen : {kVeryActive, kCommonActive}) {
        ActivityRecord record(PeakAndPullback(c.bars, c.bars - 110));
        c.spoil(record);
        EXPECT_EQ(record.Call(screen.function), -1) << screen.name;
        EXPECT_EQ(record.Result(), Repeat(c.bars, ActivityRecord::kUntouched)) << screen.name;
        EXPECT_TRUE(record.GuardsUntouched()) << screen.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    BadRecords, ActivityRefusal,
    ::testing::Values(
        Refusal{"DailyBars1000", [](ActivityRecord& r) { r.record.PeriodCode = 8; }, 1000},
        Refusal{"Code0", [](ActivityRecord& r) { r.record.PeriodCode = 0; }},
        Refusal{"Code4", [](ActivityRecord& r) { r.record.PeriodCode = 4; }},
        Refusal{"Code255", [](ActivityRecord& r) { r.record.PeriodCode = 255; }},
        Refusal{"Bars719", [](ActivityRecord&) {}, 719},
        Refusal{"BarCount0", [](ActivityRecord& r) { r.record.BarCount = 0; }},
        Refusal{"NegativeBarCount", [](ActivityRecord& r) { r.record.BarCount = -1; }},
        Refusal{"HugelyNegativeBarCount", [](ActivityRecord& r) { r.record.BarCount = INT32_MIN; }},
        Refusal{"NullParam1", [](ActivityRecord& r) { r.record.Param1 = nullptr; }},
        Refusal{"NullBars", [](ActivityRecord& r) { r.record.Bars = nullptr; }},
        Refusal{"NullResult", [](ActivityRecord& r) { r.record.Result = nullptr; }}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST(ActivityFrame, NullRecordIsRefused) {
    auto state = testing::FreshState();
    EXPECT_EQ(CallExport(VeryActive, *state, nullptr), -1);
    EXPECT_EQ(CallExport(CommonActive, *state, nullptr), -1);
}

TEST(ActivityFrame, PeakIsTakenFromFifteenBarsOldUntilItLeavesTheWindow) {
    // 624: the peak is 14 bars old. 700: the peak has left the window.
    for (const Screen& screen : {kVeryActive, kCommonActive})
        EXPECT_EQ(Screened(Standard(), screen), Ones(kN, 625, 699)) << screen.name;
}

TEST(ActivityFrame, OnlyTheNewest500BarsAreScreened) {
    // A peak at bar 149 would qualify bars 194..238 through the shallow
    // pull-back; with 720 bars only 220 onwards are screened. VeryActive
    // needs the previous day's close and so selects nothing on day one.
    const MinuteSeries series = PeakAndPullback(kN, 149);
    EXPECT_EQ(Screened(series, kCommonActive), Ones(kN, 220, 238));
    EXPECT_EQ(Screened(series, kVeryActive), Zeros(kN));
    // The same peak in a series of 740 bars: screening starts at 240.
    const MinuteSeries longer = PeakAndPullback(740, 149);
    EXPECT_EQ(Screened(longer, kCommonActive), Zeros(740));
    // VeryActive from the first bar of day two.
    EXPECT_EQ(Screened(PeakAndPullback(740, 170), kVeryActive), Ones(740, 240, 259));
}

TEST(ActivityFrame, EarliestOfEqualHighsIsThePeak) {
    MinuteSeries series = Standard();
    series.bars[kM + 3].high = series.bars[kM].high;  // a second bar at the peak's high
    for (const Screen& screen : {kVeryActive, kCommonActive})
        EXPECT_EQ(Slice(Screened(series, screen), 625, 627), Repeat(3, 1.0f)) << screen.name;
}

// ---------------------------------------------------------------------------
// BeatsReferenceToday on both screens' paths

struct DayCase {
    const char* name;
    std::function<MinuteSeries()> make;
    float very_second, very_shallow, common_second, common_shallow;
};

MinuteSeries CheapStock(float close_at_both_t) {
    // Scaled so that the pull-back closes at 0.97.
    PeakShape shape;
    shape.scale = 0.97 / 10.45;
    MinuteSeries series = Standard(shape);
    for (int32_t k = kM + 1; k < kN; ++k) series.bars[k].close = 0.97f;
    series.bars[kSecondPathT].close = series.bars[kShallowPathT].close = close_at_both_t;
    return series;
}

MinuteSeries PreviousClose(float close) {
    MinuteSeries series = Standard();
    series.bars[kLastBarOfDay2].close = close;
    return series;
}

class BeatsReferenceTodayCutOffs : public ::testing::TestWithParam<DayCase> {};

TEST_P(BeatsReferenceTodayCutOffs, OnBothScreensPaths) {
    const DayCase& c = GetParam();
    const MinuteSeries series = c.make();
    const std::vector<float> very = Screened(series, kVeryActive);
    const std::vector<float> common = Screened(series, kCommonActive);
    EXPECT_EQ(very[kSecondPathT], c.very_second);
    EXPECT_EQ(very[kShallowPathT], c.very_shallow);
    EXPECT_EQ(common[kSecondPathT], c.common_second);
    EXPECT_EQ(common[kShallowPathT], c.common_shallow);
}

// 0.97 is the decimal: the float nearest to it (0.97000003) is above it and
// passes, the float below it does not. 10.45 / 9.85848999 is just 1.06 or
// more, 10.45 / 9.85849094 just below.
INSTANTIATE_TEST_SUITE_P(
    Cases, BeatsReferenceTodayCutOffs,
    ::testing::Values(
        DayCase{"CloseAt097", [] { return CheapStock(0.97f); }, 1, 1, 1, 1},
        DayCase{"CloseBelow097", [] { return CheapStock(std::nextafter(0.97f, 0.0f)); }, 0, 0, 0, 1},
        DayCase{"UpJustUnder6Percent", [] { return PreviousClose(9.85849094f); }, 1, 1, 1, 1},
        DayCase{"Up6Percent", [] { return PreviousClose(9.85848999f); }, 0, 0, 0, 1},
        DayCase{"ReferenceUpMoreThanTheStock",
                [] {
                    MinuteSeries series = Standard();
                    // Reference up 4.6 % on the previous day's last value;
                    // the stock's lowest of the last three closes 4.5 %.
                    for (int32_t k = kM + 1; k < kN; ++k) series.reference[k] = 3138.0f;
                    return series;
                },
                0, 0, 0, 1}),
    [](const ::testing::TestParamInfo<DayCase>& info) { return std::string(info.param.name); });

TEST(BeatsReferenceToday, NeedsAPreviousDay) {
    ActivityRecord record(Standard());
    // Were the element before bar 0 read as the previous day's last bar,
    // day one's bars would pass.
    record.BarBefore(1).Close = 10.00f;
    record.ReferenceBefore(1) = 3000.0f;
    EXPECT_FALSE(BeatsReferenceToday(record.Scan(), kM, 239));
    EXPECT_TRUE(BeatsReferenceToday(record.Scan(), kM, 240));  // the first bar of day two: p = 239
    EXPECT_FALSE(PlainBeatsReferenceToday(record.Series(), 239));
    EXPECT_TRUE(PlainBeatsReferenceToday(record.Series(), 240));
}

TEST(BeatsReferenceToday, ReferenceRatioAgainstTheLowestOfTheLastThreeCloses) {
    // Closes 10.45 over a previous close of 10.00: 1.045.
    struct Case {
        float reference;
        int32_t lowered;  // bars before t whose close is 10.42 (1.042); -1 none
        bool beats;
    };
    for (Case c : {Case{3134.5f, -1, true},    // 1.04483
                   Case{3135.5f, -1, false},   // 1.04517
                   Case{3129.0f, 2, false},    // 1.043 against C[t - 2]
                   Case{3129.0f, 1, false},    // against C[t - 1]
                   Case{3129.0f, 3, true}}) {  // C[t - 3] is not among them
        MinuteSeries series = Standard();
        series.reference[kSecondPathT] = c.reference;
        if (c.lowered >= 0) series.bars[kSecondPathT - c.lowered].close = 10.42f;
        ActivityRecord record(series);
        EXPECT_EQ(BeatsReferenceToday(record.Scan(), kM, kSecondPathT), c.beats)
            << c.reference << " " << c.lowered;
        EXPECT_EQ(PlainBeatsReferenceToday(record.Series(), kSecondPathT), c.beats)
            << c.reference << " " << c.lowered;
    }
}

// ---------------------------------------------------------------------------
// What only CommonActive asks of the rise into the peak

MinuteSeries SteppedReference(MinuteSeries series) {
    // The reference falls 1.7 % four bars after the peak and stays there.
    for (int32_t k = kM + 4; k < kN; ++k) series.reference[k] = 2950.0f;
    return series;
}

TEST(CommonActive, PeakMustStand1Point5To6PercentAboveTheLow) {
    PeakShape low_peak;  // 10.09 over a low of 9.95: 1.4 %
    low_peak.rise_top_close = 10.06;
    low_peak.peak_high = 10.09, low_peak.peak_low = 10.05, low_peak.peak_close = 10.07;
    low_peak.pull_high = 10.065, low_peak.pull_low = 10.05, low_peak.pull_close = 10.06;
    PeakShape high_peak;  // 10.65 over 9.95: 7 %
    high_peak.peak_high = 10.65;
    for (const PeakShape& shape : {low_peak, high_peak}) {
        const MinuteSeries series = SteppedReference(Standard(shape));
        EXPECT_EQ(Screened(series, kCommonActive), Zeros(kN)) << shape.peak_high;
        // VeryActive takes them through AtPullbackLow and PullbackMatchesReference.
        EXPECT_EQ(Screened(series, kVeryActive), Ones(kN, 625, 699)) << shape.peak_high;
    }
}

TEST(CommonActive, NoCloseOfThe120BarsBeforeThePeakAboveIt) {
    // A close 0.02 above the peak's high (0.01 above the peak level).
    struct Case {
        int32_t bars_before_peak;
        float common;
    };
    for (Case c : {Case{100, 0.0f}, Case{120, 0.0f}, Case{121, 1.0f}}) {
        MinuteSeries series = Standard();
        series.bars[kM - c.bars_before_peak].close = series.bars[kM - c.bars_before_peak].high = 10.52f;
        EXPECT_EQ(Slice(Screened(series, kCommonActive), 625, 699), Repeat(75, c.common)) << c.bars_before_peak;
        // VeryActive looks at highs over 90 bars only, and at same-day
        // closes only from 0.5 % above the peak level.
        EXPECT_EQ(Slice(Screened(series, kVeryActive), 625, 699), Repeat(75, 1.0f)) << c.bars_before_peak;
    }
}

TEST(ActivityScreens, PeakLevelIsRoundedToAFloat) {
    // 10.50 + 0.01 rounds up to the float 10.5100002: a price equal to that
    // float is not above the level, the next float is.
    const float level = 10.51f;
    const float above = std::nextafter(level, 20.0f);
    struct Case {
        float price;
        float expected;
    };
    for (Case c : {Case{level, 1.0f}, Case{above, 0.0f}}) {
        MinuteSeries very = Standard();
        very.bars[kM - 90].high = c.price;  // outside the window of t = 625
        EXPECT_EQ(Screened(very, kVeryActive)[625], c.expected) << c.price;
        MinuteSeries common = Standard();
        common.bars[kM - 110].high = common.bars[kM - 110].close = c.price;
        EXPECT_EQ(Screened(common, kCommonActive)[625], c.expected) << c.price;
    }
}

TEST(VeryActive, NoHighOfThe90BarsBeforeThePeakAboveIt) {
    for (int32_t back : {1, 90, 91}) {
        MinuteSeries series = Standard();
        series.bars[kM - back].high = 10.52f;
        EXPECT_EQ(Screened(series, kVeryActive)[625], back <= 90 ? 0.0f : 1.0f) << back;
    }
}

TEST(ActivityScreens, SameDayCloseHalfAPercentAboveThePeakLevel) {
    // 1.005 x 10.51 = 10.56255: a close of 10.57 earlier on the peak's day
    // rejects the peak, 10.56 does not, nor 10.57 on the day before. The
    // bars lie before the 90 highs and the 120 closes tested before the peak.
    struct Case {
        int32_t bar;
        float close;
        float expected;
    };
    for (Case c : {Case{485, 10.56f, 1.0f}, Case{485, 10.57f, 0.0f}, Case{470, 10.57f, 1.0f}}) {
        MinuteSeries series = Standard();
        series.bars[c.bar].close = series.bars[c.bar].high = c.close;
        for (const Screen& screen : {kVeryActive, kCommonActive})
            EXPECT_EQ(Screened(series, screen)[625], c.expected) << screen.name << " " << c.bar << " " << c.close;
    }
}

// Lays the rise of the standard fixture as a climb to `stall_high` (from
// 10.02, a cent a bar), `stalled` bars without a new high, and a climb to
// 10.41 in the bars left before the peak. Each low is 0.02 and each close
// 0.01 below its bar's high.
MinuteSeries StalledRise(float stall_high, int32_t stalled) {
    MinuteSeries series = Standard();
    auto lay = [&](int32_t k, double high) { series.Set(k, high, high - 0.02, high - 0.01); };
    const int32_t climb = static_cast<int32_t>(std::lround((stall_high - 10.01) / 0.01));
    int32_t k = kM - 40;
    for (int32_t i = 1; i <= climb; ++i) lay(k++, 10.01 + 0.01 * i);
    for (int32_t i = 0; i < stalled; ++i) lay(k++, stall_high);
    const int32_t rest = kM - k;
    for (int32_t i = 1; i <= rest; ++i) lay(k++, stall_high + (10.41 - stall_high) * i / rest);
    return series;
}

TEST(CommonActive, StallOf18BarsOnceTheRiseHasReachedOnePercent) {
    // The trough's low is 9.95: 10.05 is 1.005 % above it, 10.04 0.905 %.
    struct Case {
        float stall_high;
        int32_t stalled;
        float common;
    };
    for (Case c : {Case{10.05f, 17, 1.0f}, Case{10.05f, 18, 0.0f}, Case{10.04f, 18, 1.0f},
                   Case{10.04f, 30, 1.0f}}) {
        const MinuteSeries series = StalledRise(c.stall_high, c.stalled);
        EXPECT_EQ(Slice(Screened(series, kCommonActive), 625, 699), Repeat(75, c.common))
            << c.stall_high << " x" << c.stalled;
        EXPECT_EQ(Slice(Screened(series, kVeryActive), 625, 699), Repeat(75, 1.0f))
            << c.stall_high << " x" << c.stalled;
    }
}

TEST(CommonActive, LaterOfEqualLowsIsTheTrough) {
    // A low of 9.92 at m - 70, followed by a high of 10.05 and 27 bars that
    // stay below it: measured from there the rise stalls at 1.3 %. A second
    // low of 9.92 at m - 41 starts the clean rise into the peak.
    for (bool second_low : {false, true}) {
        MinuteSeries series = Standard();
        series.bars[kM - 70].low = 9.92f;
        series.bars[kM - 69].high = 10.05f;
        if (second_low) series.bars[kM - 41].low = 9.92f;
        EXPECT_EQ(Slice(Screened(series, kCommonActive), 625, 699), Repeat(75, second_low ? 1.0f : 0.0f))
            << second_low;
    }
}

TEST(TroughHolds, RunningHighStartsAtTheTroughsHigh) {
    // The trough bar's own high of 10.05 is 1.3 % above its low of 9.92; the
    // 28 flat bars after it (highs 10.01) stall the rise.
    MinuteSeries series = Standard();
    series.bars[kM - 70].low = 9.92f;
    ActivityRecord flat(series);
    EXPECT_TRUE(TroughHolds(flat.Scan(), kM));
    series.bars[kM - 70].high = 10.05f;
    ActivityRecord stalled(series);
    EXPECT_FALSE(TroughHolds(stalled.Scan(), kM));
}

TEST(TroughHolds, StallIsCountedUpToTheBarBeforeThePeak) {
    // A bar reaching the peak's own high, then bars that stay there up to
    // the peak: 17 of them leave the count at 17 when the walk ends; 18
    // reach it. (The peak bar itself would be one more.)
    for (int32_t stalled : {17, 18}) {
        MinuteSeries series = Standard();
        for (int32_t k = kM - stalled - 1; k < kM; ++k) series.Set(k, 10.50, 10.40, 10.45);
        ActivityRecord record(series);
        EXPECT_EQ(TroughHolds(record.Scan(), kM), stalled == 17) << stalled;
    }
}

TEST(CommonActive, TroughWalkOnAShortSeriesStopsAtBarTwo) {
    // 800 bars, peak at 300, trough at 259: the 360 smoothed closes before
    // the trough would reach bar -103. The bars before bar 0 hold closes
    // of 0.01, which would fail the trough if they were read.
    constexpr int32_t n = 800;
    const MinuteSeries series = PeakAndPullback(n, 300);
    EXPECT_EQ(Screened(series, kCommonActive), Ones(n, 315, 389));
    EXPECT_EQ(Screened(series, kVeryActive), Ones(n, 315, 389));
    // The walk's last step still averages bars 2, 1 and 0.
    MinuteSeries low_first_bar = series;
    low_first_bar.bars[0].close = 5.0f;
    EXPECT_EQ(Screened(low_first_bar, kCommonActive), Zeros(n));
    EXPECT_EQ(Screened(low_first_bar, kVeryActive), Ones(n, 315, 389));
}

TEST(TroughHolds, SmoothedClosesOfThe360BarsBeforeTheTrough) {
    // The trough is bar q = m - 41; its 360 steps average bars q - 1 down to
    // q - 362. A close of 5.00 breaks the floor wherever it is averaged.
    const int32_t q = kM - 41;
    struct Case {
        int32_t bar;
        bool holds;
    };
    for (Case c : {Case{q - 1, false}, Case{q - 362, false}, Case{q - 363, true}, Case{q, true}}) {
        MinuteSeries series = Standard();
        series.bars[c.bar].close = 5.0f;
        ActivityRecord record(series);
        EXPECT_EQ(TroughHolds(record.Scan(), kM), c.holds) << q - c.bar;
    }
}

TEST(TroughHolds, SmoothedCloseIsRoundedBeforeTheFloorTest) {
    // floor = 0.9975 x 9.95 as a float, f. Three closes f, f-, f average to
    // just under f and round to f: held. f-, f-, f rounds to f-: broken.
    const float f = static_cast<float>(0.9975L * 9.95f);
    const float below = std::nextafter(f, 0.0f);
    struct Case {
        float a, b, c;
        bool holds;
    };
    for (Case c : {Case{f, below, f, true}, Case{below, below, f, false}}) {
        MinuteSeries series = Standard();
        const int32_t x = kM - 41 - 100;
        series.bars[x].close = c.a, series.bars[x + 1].close = c.b, series.bars[x + 2].close = c.c;
        ActivityRecord record(series);
        EXPECT_EQ(TroughHolds(record.Scan(), kM), c.holds) << c.a << " " << c.b;
    }
}

// ---------------------------------------------------------------------------
// The pull-back tests

TEST(AtPullbackLow, FloorIsRoundedToAFloat) {
    // 0.998 x 10.4300976 rounds down to 10.4092369: a close equal to it is
    // not below the floor, the float below it is.
    const float low_t = 0x1.4dc35cp+3f;
    const float floor = 0x1.4d1878p+3f;
    ASSERT_EQ(static_cast<float>(0.998L * low_t), floor);
    for (float close : {floor, std::nextafter(floor, 0.0f)}) {
        MinuteSeries series = Standard();
        series.bars[kSecondPathT].low = low_t;
        series.bars[kSecondPathT - 7].close = series.bars[kSecondPathT - 7].low = close;
        ActivityRecord record(series);
        EXPECT_EQ(AtPullbackLow(record.Scan(), kM, kSecondPathT), close == floor) << close;
    }
}

TEST(AtPullbackLow, ClosesBetweenPeakAndTStayAboveTheFloor) {
    // floor = 0.998 x 10.43 = 10.409; t = 640 itself is not tested.
    for (auto [bar, at_low] : {std::pair{kM + 1, false}, {kSecondPathT - 1, false}, {kSecondPathT, true}}) {
        MinuteSeries series = Standard();
        series.bars[bar].close = 10.40f;
        ActivityRecord record(series);
        EXPECT_EQ(AtPullbackLow(record.Scan(), kM, kSecondPathT), at_low) << bar;
    }
}

// The reference between m + 6 and t - 6 stays inside a band: 1.001 x the
// highest of m - 5 .. m + 5, 0.999 x the lowest of t - 5 .. t + 5, each
// rounded to a float. t = 640, m = 610, reference 3000 elsewhere.
struct BandCase {
    const char* name;
    std::vector<std::pair<int32_t, float>> reference;
    bool at_low;
};

class AtPullbackLowBand : public ::testing::TestWithParam<BandCase> {};

TEST_P(AtPullbackLowBand, Verdict) {
    MinuteSeries series = Standard();
    for (auto [k, v] : GetParam().reference) series.reference[k] = v;
    ActivityRecord record(series);
    EXPECT_EQ(AtPullbackLow(record.Scan(), kM, kSecondPathT), GetParam().at_low);
}

// 1.001 x 3000.12231 rounds up to 3003.12256; 0.999 x 3000.12231 rounds
// down to 2997.12207.
constexpr float kOddReference = 0x1.7703eap+11f;
constexpr float kCeiling = 0x1.7763ecp+11f;
constexpr float kBottom = 0x1.76a3e8p+11f;

std::vector<std::pair<int32_t, float>> AroundT(float value, std::vector<std::pair<int32_t, float>> more) {
    for (int32_t k = kSecondPathT - 5; k <= kSecondPathT + 5; ++k) more.push_back({k, value});
    return more;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AtPullbackLowBand,
    ::testing::Values(
        BandCase{"Flat", {}, true},
        BandCase{"AboveTheCeiling", {{kM + 10, 3020}}, false},
        BandCase{"CeilingFromFiveBarsBefore", {{kM - 5, 3030}, {kM + 10, 3020}}, true},
        BandCase{"CeilingNotFromSixBarsBefore", {{kM - 6, 3030}, {kM + 10, 3020}}, false},
        BandCase{"CeilingFromFiveBarsAfter", {{kM + 5, 3030}, {kM + 10, 3020}}, true},
        BandCase{"BandStartsSixBarsAfterThePeak", {{kM + 5, 2990}}, true},
        BandCase{"SixBarsAfterThePeakBelowTheBottom", {{kM + 6, 2990}}, false},
        BandCase{"SixBarsBeforeTBelowTheBottom", {{kSecondPathT - 6, 2990}}, false},
        BandCase{"BelowTheBottom", {{kM + 10, 2990}}, false},
        BandCase{"BottomFromFiveBarsBeforeT", {{kSecondPathT - 5, 2990}, {kM + 10, 2990}}, true},
        BandCase{"AtTheRoundedCeiling", {{kM, kOddReference}, {kM + 10, kCeiling}}, true},
        BandCase{"AboveTheRoundedCeiling",
                 {{kM, kOddReference}, {kM + 10, std::nextafter(kCeiling, 1e4f)}}, false},
        BandCase{"AtTheRoundedBottom", AroundT(kOddReference, {{kM + 10, kBottom}}), true},
        BandCase{"BelowTheRoundedBottom", AroundT(kOddReference, {{kM + 10, std::nextafter(kBottom, 0.0f)}}),
                 false}),
    [](const ::testing::TestParamInfo<BandCase>& info) { return std::string(info.param.name); });

TEST(ShallowPullback, RiseBetween1Point5And6PercentAndDropAtMost40PercentOfIt) {
    // Low 9.95: the peak's high sets the rise, the lowest close after it the drop.
    struct Case {
        double peak_high, pull_close;
        bool shallow;
    };
    for (Case c : {Case{10.50, 10.45, true},     // 5.5 %, drop 9 % of the rise
                   Case{10.546, 10.52, true},    // 5.99 %
                   Case{10.548, 10.52, false},   // 6.01 %
                   Case{10.10, 10.08, true},     // 1.51 %
                   Case{10.099, 10.08, false},   // 1.49 %
                   Case{10.50, 10.29, true},     // drop 0.21, 38 % of the rise of 0.55
                   Case{10.50, 10.27, false}}) { // drop 0.23, 42 %
        PeakShape shape;
        shape.peak_high = c.peak_high;
        shape.rise_top_close = std::min(10.40, c.peak_high - 0.03);
        shape.pull_close = c.pull_close, shape.pull_low = c.pull_close - 0.02, shape.pull_high = c.pull_close + 0.01;
        ActivityRecord record(Standard(shape));
        EXPECT_EQ(ShallowPullback(record.Scan(), kM, kShallowPathT), c.shallow)
            << c.peak_high << " " << c.pull_close;
    }
}

TEST(PullbackMatchesReference, StockMayFallNoMoreThanTheReferenceAllows) {
    // k = 1 - (0.55 / 9.95) / 10 = 0.994472. A close of 10.45 after a peak of
    // 10.50 keeps 0.995238 of it; 10.40 keeps only 0.990476, which passes
    // once the reference's low after the peak is 0.995 of its high around
    // the peak (at most 0.995982). t = 640: the low is taken from 637..643,
    // the high from 607..613.
    struct Case {
        double pull_close;
        int32_t bar;
        float reference;
        bool matches;
    };
    for (Case c : {Case{10.45, kSecondPathT, 3000, true}, Case{10.40, kSecondPathT, 3000, false},
                   Case{10.40, kSecondPathT - 1, 2985, true}, Case{10.40, kSecondPathT - 1, 2989, false},
                   Case{10.40, kSecondPathT - 3, 2985, true}, Case{10.40, kSecondPathT - 4, 2985, false},
                   Case{10.40, kM + 3, 3015, true}, Case{10.40, kM + 4, 3015, false},
                   Case{10.40, kM - 3, 3015, true}, Case{10.40, kM - 4, 3015, false}}) {
        PeakShape shape;
        shape.pull_close = c.pull_close, shape.pull_low = c.pull_close - 0.02;
        MinuteSeries series = Standard(shape);
        series.reference[c.bar] = c.reference;
        ActivityRecord record(series);
        EXPECT_EQ(PullbackMatchesReference(record.Scan(), kM, kSecondPathT), c.matches)
            << c.pull_close << " " << c.bar << " " << c.reference;
    }
}

TEST(PullbackMatchesReference, LowestCloseIncludesT) {
    for (auto [bar, matches] : {std::pair{kSecondPathT, false}, {kSecondPathT + 1, true}}) {
        MinuteSeries series = Standard();
        series.bars[bar].close = 10.40f;
        ActivityRecord record(series);
        EXPECT_EQ(PullbackMatchesReference(record.Scan(), kM, kSecondPathT), matches) << bar;
    }
}

TEST(ShallowPullback, DropIncludesT) {
    for (auto [bar, shallow] : {std::pair{kShallowPathT, false}, {kShallowPathT + 1, true}}) {
        MinuteSeries series = Standard();
        series.bars[bar].close = 10.27f;  // a drop of 0.23, 42 % of the rise
        ActivityRecord record(series);
        EXPECT_EQ(ShallowPullback(record.Scan(), kM, kShallowPathT), shallow) << bar;
    }
}

TEST(ActivityScreens, LowOfThePeakBarAndThe75BarsBeforeIt) {
    // A low of 9.60 at m - 75 makes the rise 9.4 %: too steep for
    // ShallowPullback and PeakRiseInRange, and the trough from which the
    // flat bars after it stall at 4 %. It lowers k enough for a lowest
    // close of 10.41 to match the reference. At m - 76 it counts for none.
    for (int32_t back : {75, 76}) {
        const bool inside = back == 75;
        MinuteSeries series = Standard();
        series.bars[kM - back].low = 9.60f;
        ActivityRecord record(series);
        EXPECT_EQ(ShallowPullback(record.Scan(), kM, kShallowPathT), !inside) << back;
        EXPECT_EQ(PeakRiseInRange(record.Scan(), kM), !inside) << back;
        EXPECT_EQ(TroughHolds(record.Scan(), kM), !inside) << back;
        for (int32_t k = kM + 1; k < kN; ++k) series.bars[k].close = 10.41f;
        ActivityRecord deeper(series);
        EXPECT_EQ(PullbackMatchesReference(deeper.Scan(), kM, kSecondPathT), inside) << back;
    }
}

TEST(PullbackMatchesReference, KIsRoundedToAFloat) {
    // A peak of 10.4500113 over a low of 9.95: k rounds down, and a lowest
    // close of 10.3974972 keeps just enough of the peak against the rounded
    // k (not against the exact one); the float below it does not.
    const float close = 0x1.4cb84cp+3f;
    for (float lowest : {close, std::nextafter(close, 0.0f)}) {
        MinuteSeries series = Standard();
        series.bars[kM].high = 0x1.4e667ep+3f;
        series.bars[kM + 5].close = series.bars[kM + 5].low = lowest;
        ActivityRecord record(series);
        EXPECT_EQ(PullbackMatchesReference(record.Scan(), kM, kSecondPathT), lowest == close) << lowest;
    }
}

// The reference windows of t = 630 (second path) reach past t: refLow to
// t + 3, the bottom of AtPullbackLow to t + 5.
struct AheadCase {
    const char* name;
    std::function<MinuteSeries()> make;
    float expected;
};

MinuteSeries DeepPullback(int32_t n, int32_t m) {
    PeakShape shape;  // keeps 0.990476 of the peak: needs the reference to fall
    shape.pull_close = 10.40, shape.pull_low = 10.38, shape.pull_high = 10.41;
    return PeakAndPullback(n, m, shape);
}

MinuteSeries WithReference(MinuteSeries series, std::initializer_list<std::pair<int32_t, float>> values) {
    for (auto [k, v] : values) series.reference[k] = v;
    return series;
}

class WindowsAfterT : public ::testing::TestWithParam<AheadCase> {};

TEST_P(WindowsAfterT, BothScreens) {
    const AheadCase& c = GetParam();
    const MinuteSeries series = c.make();
    const int32_t t = 630;
    EXPECT_EQ(Screened(series, kVeryActive)[t], c.expected);
    EXPECT_EQ(Screened(series, kCommonActive)[t], c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsAfterT,
    ::testing::Values(
        AheadCase{"DeepPullbackFlatReference", [] { return DeepPullback(kN, kM); }, 0},
        AheadCase{"ReferenceDipThreeBarsAfter",
                  [] { return WithReference(DeepPullback(kN, kM), {{633, 2985}}); }, 1},
        AheadCase{"ReferenceDipFourBarsAfter",
                  [] { return WithReference(DeepPullback(kN, kM), {{634, 2985}}); }, 0},
        AheadCase{"ReferenceBelowBottomBetween", [] { return WithReference(Standard(), {{620, 2990}}); }, 0},
        AheadCase{"BottomFromFiveBarsAfter",
                  [] { return WithReference(Standard(), {{620, 2990}, {635, 2990}}); }, 1},
        AheadCase{"BottomNotFromSixBarsAfter",
                  [] { return WithReference(Standard(), {{620, 2990}, {636, 2990}}); }, 0}),
    [](const ::testing::TestParamInfo<AheadCase>& info) { return std::string(info.param.name); });

TEST(ActivityScreens, WindowsAfterTheNewestBarAreCut) {
    // The peak 20 bars before the newest bar. The reference values past
    // the newest bar (poison of 1.0) would let the deep pull-back pass.
    const int32_t m = kN - 1 - 20;
    const MinuteSeries series = DeepPullback(kN, m);
    for (const Screen& screen : {kVeryActive, kCommonActive}) {
        EXPECT_EQ(Screened(series, screen)[kN - 1], 0.0f) << screen.name;
        // A dip within the newest three bars is seen.
        EXPECT_EQ(Screened(WithReference(series, {{kN - 2, 2985}}), screen)[kN - 1], 1.0f) << screen.name;
    }
}

// ---------------------------------------------------------------------------
// Prices and reference values that are zero or negative

// The tests that divide, as bits of a mask.
enum : unsigned { kBeats = 1, kShallow = 2, kMatches = 4, kRise = 8, kTrough = 16 };

struct Degenerate {
    const char* name;
    std::function<void(MinuteSeries&)> spoil;
    unsigned failing;  // tests that divide by the spoiled value
};

class NonPositiveDivisors : public ::testing::TestWithParam<Degenerate> {};

// A test whose ratio would divide by a value that is not positive fails
// instead of dividing; with the value positive (the unspoiled case) each
// of them passes on this fixture.
TEST_P(NonPositiveDivisors, TestsFailWithoutDividing) {
    const Degenerate& c = GetParam();
    MinuteSeries series = Standard();
    c.spoil(series);
    ActivityRecord record(series);
    bool passed[5];
    {
        TrapDivisions trap;
        passed[0] = BeatsReferenceToday(record.Scan(), kM, kSecondPathT);
        passed[1] = ShallowPullback(record.Scan(), kM, kShallowPathT);
        passed[2] = PullbackMatchesReference(record.Scan(), kM, kSecondPathT);
        passed[3] = PeakRiseInRange(record.Scan(), kM);
        passed[4] = TroughHolds(record.Scan(), kM);
    }
    const char* names[5] = {"BeatsReferenceToday", "ShallowPullback", "PullbackMatchesReference",
                            "PeakRiseInRange", "TroughHolds"};
    for (int k = 0; k < 5; ++k) {
        if (c.failing == 0) {
            EXPECT_TRUE(passed[k]) << names[k];
        } else if (c.failing & (1u << k)) {
            EXPECT_FALSE(passed[k]) << names[k];
        }
    }
}

void SpoilTroughLow(MinuteSeries& s, float low) { s.bars[kM - 41].low = low; }

INSTANTIATE_TEST_SUITE_P(
    Cases, NonPositiveDivisors,
    ::testing::Values(
        Degenerate{"Unspoiled", [](MinuteSeries&) {}, 0},
        Degenerate{"ZeroPreviousClose", [](MinuteSeries& s) { s.bars[kLastBarOfDay2].close = 0; }, kBeats},
        Degenerate{"NegativePreviousClose", [](MinuteSeries& s) { s.bars[kLastBarOfDay2].close = -10; },
                   kBeats},
        Degenerate{"ZeroPreviousReference", [](MinuteSeries& s) { s.reference[kLastBarOfDay2] = 0; }, kBeats},
        Degenerate{"NegativePreviousReference",
                   [](MinuteSeries& s) { s.reference[kLastBarOfDay2] = -3000; }, kBeats},
        Degenerate{"ZeroTroughLow", [](MinuteSeries& s) { SpoilTroughLow(s, 0.0f); },
                   kShallow | kMatches | kRise | kTrough},
        Degenerate{"NegativeTroughLow", [](MinuteSeries& s) { SpoilTroughLow(s, -9.95f); },
                   kShallow | kMatches | kRise | kTrough},
        Degenerate{"ZeroPeakHigh", [](MinuteSeries& s) { s.bars[kM].high = 0; }, kShallow | kMatches | kRise},
        Degenerate{"NegativePeakHigh", [](MinuteSeries& s) { s.bars[kM].high = -10.5f; },
                   kShallow | kMatches | kRise},
        Degenerate{"ZeroReferenceAroundPeak",
                   [](MinuteSeries& s) {
                       for (int32_t k = kM - 3; k <= kM + 3; ++k) s.reference[k] = 0;
                   },
                   kMatches}),
    [](const ::testing::TestParamInfo<Degenerate>& info) { return std::string(info.param.name); });

TEST(ActivityScreens, SeriesOfZerosOrNegativesScreenToZeros) {
    for (float price : {0.0f, -10.0f}) {
        MinuteSeries series = PeakAndPullback(kN, kM);
        for (auto& bar : series.bars) bar = {price, price, price};
        for (float& r : series.reference) r = price * 300;
        ActivityRecord record(series);
        for (const Screen& screen : {kVeryActive, kCommonActive}) {
            TrapDivisions trap;
            const int32_t status = record.Call(screen.function);
            fedisableexcept(FE_DIVBYZERO | FE_INVALID);
            EXPECT_EQ(status, 0) << screen.name << " " << price;
            EXPECT_EQ(record.Result(), Zeros(kN)) << screen.name << " " << price;
        }
    }
}

TEST(ActivityScreens, StandardFixtureDividesOnlyByPositiveValues) {
    ActivityRecord record(Standard());
    TrapDivisions trap;
    const int32_t very = record.Call(VeryActive);
    const std::vector<float> very_result = record.Result();
    const int32_t common = record.Call(CommonActive);
    fedisableexcept(FE_DIVBYZERO | FE_INVALID);
    EXPECT_EQ(very, 0);
    EXPECT_EQ(common, 0);
    EXPECT_EQ(very_result, Ones(kN, 625, 699));
    EXPECT_EQ(record.Result(), Ones(kN, 625, 699));
}

}  // namespace
}  // namespace tarvel
