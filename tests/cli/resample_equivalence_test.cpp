// Resample places the bars once by integer arithmetic and groups them in one
// pass; ResamplePlain converts and looks up every bar on its own, level by
// level. NestLevels walks the sorted spans once; NestLevelsPlain searches
// for every record. These tests hold the fast forms to the plain ones, bit
// for bit (refusals word for word), on generated series of every shape the
// sessions give: the opening-auction bar, the midday break, missing minutes
// and days, buckets cut short, weeks across holidays, month ends on
// weekends, 5-minute and 30-second bars, bars off every session, daily
// bars, other session tables and zones whose offset changes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "bars_error.h"
#include "levels.h"
#include "resample.h"
#include "sessions.h"

namespace tarvel::tool {
namespace {

constexpr int64_t kDay = 86400;

struct Generated {
    std::vector<HostBar> bars;
    std::vector<float> amount;
};

struct Market {
    const char* what;
    SessionTable sessions;
};

std::vector<Market> Markets() {
    return {
        {"A-share", AShareSessions()},
        {"sessions that touch, two auctions",
         ParseSessionTable("09:30-11:30 auction\n11:30-13:00 auction\n13:00-15:00\n", "touching.txt")},
        {"night and early sessions, 24:00",
         ParseSessionTable("00:00-02:30 auction\n09:00-10:15\n21:00-24:00\n", "night.txt")},
    };
}

// A price that is a whole number of cents, now and then NaN or an infinity.
float Price(std::mt19937& random, int32_t& cents) {
    cents = std::max(1, cents + static_cast<int32_t>(random() % 41) - 20);
    const uint32_t odd = random() % 4000;
    if (odd == 0) return std::numeric_limits<float>::quiet_NaN();
    if (odd == 1) return std::numeric_limits<float>::infinity();
    return static_cast<float>(cents) / 100.0f;
}

// Bars of trading days from a random date on, on the local clock of a zone
// `offset_seconds` east of UTC (the plain conversion is what says where a
// bar lies; the generator only needs to hit the sessions most of the time).
Generated Generate(std::mt19937& random, const SessionTable& sessions, int64_t offset_seconds) {
    Generated g;
    const int64_t first_day = DaysFromCivil(1995 + random() % 40, 1 + random() % 12, 1 + random() % 28);
    const int days = 1 + static_cast<int>(random() % 70);
    const uint32_t shape = random() % 8;
    const bool daily = shape == 0;                 // dates only
    const int step = shape == 1 ? 300 : shape == 2 ? 30 : 60;  // 5-minute, 30-second or one-minute bars
    const uint32_t missing = shape == 3 ? 3 : shape == 4 ? 40 : 200;  // one minute in `missing` left out
    const bool outside = shape == 5;               // now and then a bar off every session
    int32_t cents = 1000 + static_cast<int32_t>(random() % 5000);
    auto add = [&](int64_t local) {
        HostBar bar{};
        bar.Time = static_cast<int32_t>(local - offset_seconds);
        bar.Open = Price(random, cents);
        bar.High = bar.Open + static_cast<float>(random() % 30) / 100.0f;
        bar.Low = bar.Open - static_cast<float>(random() % 30) / 100.0f;
        bar.Close = Price(random, cents);
        bar.Volume = static_cast<float>(random() % 100000) * (random() % 7 == 0 ? 0.37f : 1.0f);
        g.bars.push_back(bar);
        g.amount.push_back(static_cast<float>(random() % 10000000) / 3.0f);
    };
    for (int64_t d = first_day; d < first_day + days; ++d) {
        const int64_t weekday = (d + 3) % 7;  // 0 Monday ... 6 Sunday (1970-01-01 was a Thursday)
        if (weekday >= 5 || random() % 12 == 0) continue;  // weekends, holidays
        if (daily) {
            add(d * kDay);
            continue;
        }
        // The first day of a series may start, and the last one stop, in
        // the middle of a session.
        const int64_t start = d == first_day && random() % 2 ? random() % kDay : 0;
        const int64_t stop = d + 1 == first_day + days && random() % 2 ? random() % kDay : kDay + 1;
        for (const TradingSession& s : sessions.sessions) {
            if (s.auction && random() % 2 && s.open_second >= start) add(d * kDay + s.open_second);
            if (outside && !s.auction && random() % 4 == 0) add(d * kDay + s.open_second);
            for (int64_t second = s.open_second + step; second <= s.close_second && second < stop;) {
                if (second >= start && random() % missing != 0) add(d * kDay + second);
                // Bars at uneven seconds (ticks gathered into bars of no one length).
                second += shape == 6 ? 1 + random() % 150 : step;
            }
            if (outside && random() % 3 == 0) add(d * kDay + s.close_second + 60);
        }
    }
    return g;
}

// The same bytes (memcmp of an empty vector's null data is not defined).
template <typename T>
bool SameBytes(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

void ExpectSameBars(const ResampledBars& fast, const ResampledBars& plain) {
    EXPECT_TRUE(SameBytes(fast.bars, plain.bars));
    EXPECT_TRUE(SameBytes(fast.amount, plain.amount));
    EXPECT_EQ(fast.time_text, plain.time_text);
    EXPECT_EQ(fast.first, plain.first);
    EXPECT_EQ(fast.last, plain.last);
    EXPECT_EQ(fast.dropped, plain.dropped);
    EXPECT_EQ(fast.incomplete, plain.incomplete);
    EXPECT_EQ(fast.from_dates, plain.from_dates);
}

// The bars, or the refusal's words.
struct Outcome {
    ResampledBars bars;
    std::string refusal;
};

template <typename Run>
Outcome Try(Run run) {
    Outcome outcome;
    try {
        outcome.bars = run();
    } catch (const InputError& error) {
        outcome.refusal = error.what();
    }
    return outcome;
}

// A zone whose offset jumps forward an hour on some days and back on others
// (the clock can go back, or a label not exist), asked through a callback
// as Python's zones are.
TimeZone ChangingZone(int64_t seed) {
    return TimeZone::WithOffsets("Test/Changing", [seed](int64_t utc) -> int64_t {
        const int64_t day = utc >= 0 ? utc / kDay : (utc - kDay + 1) / kDay;
        return ((day + seed) % 29 == 0 ? 9 : 8) * 3600;
    }, -480);
}

TEST(ResampleEquivalence, OnePlacementAndOnePassGiveThePlainFormsBars) {
    std::mt19937 random(2815);
    const std::vector<Market> markets = Markets();
    size_t compared = 0, refused = 0;
    for (int series = 0; series < 400; ++series) {
        const Market& market = markets[random() % markets.size()];
        const uint32_t zone_kind = random() % 4;
        const TimeZone zone = zone_kind == 0   ? TimeZone::Fixed(480)
                              : zone_kind == 1 ? TimeZone::Fixed(0)
                              : zone_kind == 2 ? TimeZone::Fixed(-330)
                                               : ChangingZone(series);
        const int64_t offset = zone_kind == 0 || zone_kind == 3 ? 8 * 3600 : zone_kind == 1 ? 0 : -330 * 60;
        const Generated g = Generate(random, market.sessions, offset);
        SCOPED_TRACE(std::string(market.what) + ", zone " + zone.Name() + ", series " + std::to_string(series));
        const PlacedBars placed = PlaceBars(g.bars, zone, market.sessions);
        for (const ResampleLevel& level : ResampleLevels()) {
            for (int flags = 0; flags < 4; ++flags) {
                ResampleOptions options;
                options.level = &level;
                options.sessions = market.sessions;
                options.drop_outside = flags & 1;
                options.complete_only = flags & 2;
                const std::vector<float>* amount = series % 2 ? &g.amount : nullptr;
                auto where = [](size_t k) { return "bar " + std::to_string(k); };
                const Outcome plain = Try([&] { return ResamplePlain(g.bars, amount, zone, options, where); });
                const Outcome fast = Try([&] { return Resample(g.bars, amount, zone, options, where); });
                const Outcome shared = Try([&] { return Resample(placed, g.bars, amount, zone, options, where); });
                SCOPED_TRACE(std::string(level.name) + " flags " + std::to_string(flags));
                EXPECT_EQ(fast.refusal, plain.refusal);
                EXPECT_EQ(shared.refusal, plain.refusal);
                ExpectSameBars(fast.bars, plain.bars);
                ExpectSameBars(shared.bars, plain.bars);
                ++(plain.refusal.empty() ? compared : refused);
            }
        }
    }
    // The table reaches both: bars made, and every kind of refusal.
    EXPECT_GT(compared, 2000u);
    EXPECT_GT(refused, 200u);
}

// Levels whose records come from the structure chain on generated bars,
// with segments of segments now and then (a second run appended to the
// segments, out of order: the walk then searches row by row).
TEST(NestingEquivalence, TheWalkOverSortedSpansGivesThePlainSearchsRows) {
    std::mt19937 random(9043);
    const TimeZone zone = TimeZone::Fixed(480);
    size_t rows = 0, inside = 0;
    for (int series = 0; series < 24; ++series) {
        Generated g = Generate(random, AShareSessions(), 8 * 3600);
        // Swings long enough for strokes at every level, no NaN.
        int32_t cents = 2000;
        for (size_t k = 0; k < g.bars.size(); ++k) {
            cents = std::max(100, cents + static_cast<int32_t>(random() % 21) - 10 +
                                      ((k / 600) % 2 ? 1 : -1) * static_cast<int32_t>(random() % 3));
            HostBar& bar = g.bars[k];
            bar.Open = bar.Close = static_cast<float>(cents) / 100.0f;
            bar.High = bar.Open + static_cast<float>(random() % 8) / 100.0f;
            bar.Low = bar.Open - static_cast<float>(random() % 8) / 100.0f;
        }
        // Daily bars (every time a date) do not make minute levels.
        if (g.bars.size() < 500 || (g.bars.front().Time + 8 * 3600) % kDay == 0) continue;
        LevelsRequest request;
        request.levels = ParseLevelList("5min,15min,30min,daily");
        for (const ResampleLevel* level : request.levels) request.periods.push_back(level->period_code);
        request.resample.drop_outside = true;
        request.structure.next_level = series % 3 == 0;
        const LevelsResult result = ComputeLevels(g.bars, zone, request, [](size_t k) { return std::to_string(k); });
        ASSERT_EQ(result.refused_level, result.levels.size());
        for (size_t k = 1; k < result.levels.size(); ++k) {
            const std::vector<NestingRow> fast = NestLevels(result.levels[k], k, result.levels[k - 1]);
            const std::vector<NestingRow> plain = NestLevelsPlain(result.levels[k], k, result.levels[k - 1]);
            ASSERT_EQ(fast.size(), plain.size());
            for (size_t r = 0; r < fast.size(); ++r) {
                SCOPED_TRACE("series " + std::to_string(series) + " level " + std::to_string(k) + " row " +
                             std::to_string(r));
                EXPECT_EQ(fast[r].segment, plain[r].segment);
                EXPECT_EQ(fast[r].record, plain[r].record);
                EXPECT_EQ(fast[r].span_first, plain[r].span_first);
                EXPECT_EQ(fast[r].span_last, plain[r].span_last);
                EXPECT_EQ(fast[r].first_stroke, plain[r].first_stroke);
                EXPECT_EQ(fast[r].stroke_count, plain[r].stroke_count);
                EXPECT_EQ(fast[r].first_segment, plain[r].first_segment);
                EXPECT_EQ(fast[r].segment_count, plain[r].segment_count);
                inside += plain[r].stroke_count + plain[r].segment_count;
            }
            rows += fast.size();
        }
        // Every level's bars are the plain form's for that level alone.
        for (const LevelStructure& level : result.levels) {
            ResampleOptions options = request.resample;
            options.level = level.level;
            ExpectSameBars(level.bars, ResamplePlain(g.bars, nullptr, zone, options, [](size_t) { return ""; }));
        }
    }
    EXPECT_GT(rows, 200u);
    EXPECT_GT(inside, 1000u);
}

}  // namespace
}  // namespace tarvel::tool
