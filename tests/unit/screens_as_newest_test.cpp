// Each bar of a screen as the newest (embed::ResultsAsNewest) against the
// screen called on every prefix on a fresh state, bit for bit: every shape
// of series the bench and the crosscheck draw, with parameters that make
// the screens pass, refuse and take their odd paths (a clock no bar has,
// clocks out of order, a span of 0, a look-back longer than the series).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "shapes/series_shapes.h"
#include "support/minute_pattern.h"
#include "tarvel/embed.hpp"

namespace tarvel {
namespace {

using shapes::Shape;
using shapes::Spacing;

constexpr Shape kShapes[] = {
    Shape::Realistic, Shape::Flat,       Shape::Plateau,     Shape::Nested,      Shape::ZigZag,
    Shape::ManySegments, Shape::Trend,   Shape::WideBottoms, Shape::FailingTops, Shape::Walk,
    Shape::Quiet,     Shape::NestedShort, Shape::ZigZagSmall, Shape::Staircase,  Shape::Suspended,
    Shape::MinutePeaks, Shape::Gappy,    Shape::PlateauRagged,
};

constexpr int32_t kChinaBias = -480;  // UTC = local - 8 h

std::vector<HostBar> ShapeBars(Shape shape, int32_t count, Spacing spacing) {
    return shapes::MakeBars({.shape = shape, .count = count, .spacing = spacing, .seed = 7, .bias_minutes = kChinaBias},
                            shapes::kCorpusStyle);
}

// An index that falls further than the stock whenever the stock falls (and
// rises further when it rises): the intraday screens then pass on clean legs.
std::vector<float> SquaredIndex(const std::vector<HostBar>& bars) {
    std::vector<float> index;
    for (const HostBar& bar : bars) index.push_back(static_cast<float>(static_cast<double>(bar.Close) * bar.Close / 8.0));
    return index;
}

// The warnings of the many refused calls go nowhere while a test runs.
class QuietAlerts {
public:
    QuietAlerts() : saved_(embed::CurrentSystemServices()) {
        embed::SendAlertsTo([](const char*) {});
    }
    ~QuietAlerts() { embed::ReplaceSystemServices(saved_); }

private:
    embed::SystemServices saved_;
};

// A quiet stock rising into a peak at bar m and pulling back: both activity
// screens pass on the pull-back.
std::vector<HostBar> PeakAndPullbackBars(int32_t n, int32_t m) {
    const minute_pattern::MinuteSeries series = minute_pattern::PeakAndPullback(n, m);
    std::vector<HostBar> bars;
    for (int32_t k = 0; k < n; ++k) {
        const minute_pattern::MinuteBar& b = series.bars[static_cast<size_t>(k)];
        HostBar bar{};
        bar.Time = minute_pattern::MinuteSeries::TimeOf(k);
        bar.Open = bar.Close = b.close;
        bar.High = b.high;
        bar.Low = b.low;
        bar.Volume = 1000.0f;
        bars.push_back(bar);
    }
    return bars;
}

// The calls of one screen: the whole series' record (Result unset) and the
// arrays behind it.
struct ScreenCall {
    const ExportEntry* entry;
    std::vector<HostBar> bars;
    std::vector<float> param[4];
    bool param4_null = false;
    int32_t param1_start = 0;
    uint8_t period = TARVEL_PERIOD_1MIN;

    HostCallRecord Record(int32_t count, float* result) const {
        HostCallRecord record;
        std::memset(&record, 0, sizeof record);
        record.StockCode = "000001";
        record.BarCount = count;
        record.Bars = bars.data();
        record.Param1Start = param1_start;
        record.Param1 = param[0].empty() ? nullptr : param[0].data();
        record.Param2 = param[1].data();
        record.Param3 = param[2].data();
        record.Param4 = param4_null ? nullptr : param[3].data();
        record.Result = result;
        record.PeriodCode = period;
        return record;
    }
};

ScreenCall CallOf(const char* name, std::vector<HostBar> bars, std::vector<float> index, std::vector<float> constants,
                  uint8_t period) {
    ScreenCall call;
    call.entry = embed::FindExport(name);
    call.bars = std::move(bars);
    call.period = period;
    const size_t n = call.bars.size();
    call.param[0] = std::move(index);
    for (size_t p = 0; p < 4; ++p) {
        if (p == 0 && !call.param[0].empty()) continue;
        call.param[p].assign(n, p < constants.size() ? constants[p] : 0.0f);
    }
    call.param4_null = constants.size() < 4;
    return call;
}

// Compares every prefix from `first`; counts the passes seen.
void ExpectEveryPrefixEqual(const ScreenCall& call, size_t first, const std::string& what, int* passes) {
    const int32_t n = static_cast<int32_t>(call.bars.size());
    auto fast_state = embed::NewState();
    embed::SetZone(*fast_state, kChinaBias);
    std::vector<float> results(static_cast<size_t>(n) - first, -7.0f);
    std::vector<int32_t> statuses(results.size(), -7);
    const HostCallRecord whole = call.Record(n, nullptr);
    ASSERT_TRUE(embed::ResultsAsNewest(*fast_state, *call.entry, whole, first, results.data(), statuses.data()));
    EXPECT_EQ(embed::LastRefusal(*fast_state), "");

    auto state = embed::NewState();
    std::vector<float> result(static_cast<size_t>(n));
    for (int32_t t = static_cast<int32_t>(first); t < n; ++t) {
        embed::ResetState(*state);
        embed::SetZone(*state, kChinaBias);
        std::fill(result.begin(), result.begin() + t + 1, 0.0f);
        const HostCallRecord record = call.Record(t + 1, result.data());
        const int32_t status = embed::Call(*call.entry, *state, &record);
        const size_t k = static_cast<size_t>(t) - first;
        ASSERT_EQ(statuses[k], status) << what << " bar " << t << ": " << embed::LastRefusal(*state);
        ASSERT_EQ(std::bit_cast<uint32_t>(results[k]), std::bit_cast<uint32_t>(result[static_cast<size_t>(t)]))
            << what << " bar " << t << ": " << results[k] << " against " << result[static_cast<size_t>(t)];
        if (status == 0 && result[static_cast<size_t>(t)] != 0.0f) ++*passes;
    }
}

TEST(ScreensAsNewest, IntradayScreensEqualTheCallOnEveryPrefix) {
    const QuietAlerts quiet;
    struct Case {
        const char* name;
        std::vector<float> constants;  // Param2.. (Param1 is the index)
    };
    const Case cases[] = {
        {"tickstrong1", {0, 1000, 1030}},
        {"tickstrong1", {0, 1330, 1445}},
        {"tickstrong1", {0, 1200, 1030}},  // 12:00 is no trading clock: measured from bar 0
        {"tickstrong1", {0, 1030, 1000}},  // out of order: refused with the newest element 0
        {"tickstrong2", {0, 1000, 1030, 1100}},
        {"tickstrong2", {0, 945, 1330, 1415}},
        // Clock bars 5 bars apart: the swings' windows reach 20 bars past the last.
        {"tickstrong2", {0, 1000, 1025, 1030}},
        {"tickstrong2", {0, 1330, 1400, 1405}},
        {"tickstrongnew", {0, 1000, 1030, 1}},
        {"tickstrongnew", {0, 1000, 1030, 0}},
        {"tickstrongnew", {0, 1330, 1445, 0}},
    };
    // 2100 bars: the prefixes past 2000 bars are refused.
    for (const Case& c : cases) {
        int passes = 0;
        for (Shape shape : kShapes) {
            std::vector<HostBar> bars = ShapeBars(shape, 2100, Spacing::Minute);
            std::vector<float> index = SquaredIndex(bars);
            ScreenCall call = CallOf(c.name, std::move(bars), std::move(index), c.constants, TARVEL_PERIOD_1MIN);
            ExpectEveryPrefixEqual(call, 0, std::string(c.name) + " " + shapes::ShapeName(shape) + " " +
                                                std::to_string(c.constants[1]), &passes);
        }
        if (c.constants[1] < c.constants[2]) {
            EXPECT_GT(passes, 0) << c.name << " never passed";
        }
    }
}

// tickstrong2 at 10:00, 10:25, 10:30 (bars 29, 54, 59): the stock falls
// cleanly from 100 to 90 while the index (its square) falls further, then
// rises slowly; the rise's peak is looked for up to 20 bars past 10:30. A
// dip at bar 78 and a higher close at bar 79 make the swing unclean only
// once bar 79 is the newest: a prefix 19 bars past the last clock bar still
// passes, the next fails.
TEST(ScreensAsNewest, Tickstrong2SeesTheRisesPeakTwentyBarsPastItsLastClock) {
    const QuietAlerts quiet;
    std::vector<HostBar> bars;
    for (int32_t k = 0; k < 240; ++k) {
        double close = 100.0;
        if (k > 29) close = 100.0 - 10.0 * std::min(k - 29, 25) / 25.0;
        if (k > 54) close = 90.0 + 0.125 * (k - 54);
        if (k == 78) close = 80.0;
        if (k == 79) close = 99.0;
        if (k > 79) close = 93.0;
        HostBar bar{};
        bar.Time = minute_pattern::MinuteSeries::TimeOf(k);
        bar.Open = bar.High = bar.Low = bar.Close = static_cast<float>(close);
        bar.Volume = 1000.0f;
        bars.push_back(bar);
    }
    std::vector<float> index = SquaredIndex(bars);
    ScreenCall call = CallOf("tickstrong2", std::move(bars), std::move(index), {0, 1000, 1025, 1030}, TARVEL_PERIOD_1MIN);
    int passes = 0;
    ExpectEveryPrefixEqual(call, 0, "tickstrong2 peak past the clock bars", &passes);
    auto state = embed::NewState();
    embed::SetZone(*state, kChinaBias);
    std::vector<float> results(240);
    std::vector<int32_t> statuses(240);
    ASSERT_TRUE(embed::ResultsAsNewest(*state, *call.entry, call.Record(240, nullptr), 0, results.data(),
                                       statuses.data()));
    EXPECT_EQ(results[78], 1.0f);
    EXPECT_EQ(results[79], 0.0f);
}

TEST(ScreensAsNewest, ScoringScreensEqualTheCallOnEveryPrefix) {
    struct Case {
        const char* name;
        std::vector<float> constants;  // N, M, K (, E)
    };
    const Case cases[] = {
        {"activenum", {3, 5, 20}},     {"activenum", {5, 3, 40, 0.08f}}, {"activenum", {0, 5, 20}},
        {"activenum", {3, 1, 300}},    {"activenum", {2.9f, -4, 7}},      {"strongbuy3", {3, 5, 20}},
        {"strongbuy3", {4, 2, 30, 0.1f}}, {"strongbuy3", {3, 5, 1000}},
    };
    for (const Case& c : cases) {
        int passes = 0;
        for (Shape shape : kShapes) {
            ScreenCall call = CallOf(c.name, ShapeBars(shape, 500, Spacing::Daily), {}, c.constants, TARVEL_PERIOD_DAILY);
            ExpectEveryPrefixEqual(call, 0, std::string(c.name) + " " + shapes::ShapeName(shape), &passes);
        }
        if (c.constants[0] >= 3 && c.constants[2] <= 40) {
            EXPECT_GT(passes, 0) << c.name << " never passed";
        }
    }
}

TEST(ScreensAsNewest, ActivityScreensEqualTheCallOnEveryPrefix) {
    const QuietAlerts quiet;
    for (const char* name : {"VeryActive", "CommonActive"}) {
        int passes = 0;
        for (Shape shape : kShapes) {
            std::vector<HostBar> bars = ShapeBars(shape, 1500, Spacing::Minute);
            // A reference that trails the stock: flat at the first close.
            std::vector<float> reference(bars.size(), bars[0].Close);
            ScreenCall call = CallOf(name, std::move(bars), std::move(reference), {}, TARVEL_PERIOD_1MIN);
            ExpectEveryPrefixEqual(call, 600, std::string(name) + " " + shapes::ShapeName(shape), &passes);
        }
        // Peaks whose pull-backs pass, one of them 5 bars before the newest
        // bar of the whole series: its reference windows are cut there.
        // The reference flat, or jagged within 0.4 % so that the windows
        // around the newest bar see values the whole series has past it.
        std::vector<float> jagged;
        for (int32_t k = 0; k < 1200; ++k) jagged.push_back(3000.0f - 1.2f * static_cast<float>((k * 7919) % 11));
        for (int32_t m : {800, 1000, 1140})
            for (const std::vector<float>& reference : {std::vector<float>(1200, 3000.0f), jagged}) {
                ScreenCall call = CallOf(name, PeakAndPullbackBars(1200, m), reference, {}, TARVEL_PERIOD_1MIN);
                ExpectEveryPrefixEqual(call, 700, std::string(name) + " peak at " + std::to_string(m), &passes);
            }
        EXPECT_GT(passes, 0) << name << " never passed";
    }
}

// Records every prefix refuses: the export's refusal status on each, and
// element 0 as the zeroed buffer holds it.
TEST(ScreensAsNewest, RecordsEveryPrefixRefusesGiveTheRefusalOnEach) {
    const QuietAlerts quiet;
    std::vector<HostBar> minutes = ShapeBars(Shape::MinutePeaks, 800, Spacing::Minute);
    std::vector<HostBar> days = ShapeBars(Shape::Realistic, 100, Spacing::Daily);
    ScreenCall no_index = CallOf("tickstrong1", minutes, SquaredIndex(minutes), {0, 1000, 1030}, TARVEL_PERIOD_1MIN);
    no_index.param1_start = -1;
    ScreenCall null_mode = CallOf("tickstrongnew", minutes, SquaredIndex(minutes), {0, 1000, 1030}, TARVEL_PERIOD_1MIN);
    ScreenCall weekly = CallOf("activenum", days, {}, {3, 5, 20}, TARVEL_PERIOD_WEEKLY);
    ScreenCall daily_activity = CallOf("VeryActive", minutes, std::vector<float>(minutes.size(), 10.0f), {},
                                       TARVEL_PERIOD_DAILY);
    ScreenCall no_reference = CallOf("CommonActive", minutes, {}, {}, TARVEL_PERIOD_1MIN);
    no_reference.param[0].clear();
    for (const ScreenCall* call : {&no_index, &null_mode, &weekly, &daily_activity, &no_reference}) {
        int passes = 0;
        ExpectEveryPrefixEqual(*call, 0, call->entry->name, &passes);
        EXPECT_EQ(passes, 0);
    }
}

TEST(ScreensAsNewest, OnlyTheScreensHaveTheForm) {
    auto state = embed::NewState();
    float result = 5.0f;
    int32_t status = 5;
    HostCallRecord record;
    std::memset(&record, 0, sizeof record);
    record.BarCount = 1;
    for (const ExportEntry& entry : embed::Exports()) {
        const bool screen = entry.family == ExportFamily::kIntradayScreen ||
                            entry.family == ExportFamily::kDailyScreen || entry.family == ExportFamily::kActivity;
        EXPECT_EQ(embed::HasResultsAsNewest(entry), screen) << entry.name;
        if (!screen) {
            EXPECT_FALSE(embed::ResultsAsNewest(*state, entry, record, 0, &result, &status)) << entry.name;
            EXPECT_EQ(result, 5.0f);
            EXPECT_EQ(status, 5);
        }
    }
}

}  // namespace
}  // namespace tarvel
