// Bar series of named shapes, for the benchmarks and the native-versus-DLL
// crosscheck: one generator, so that a shape is drawn the same way wherever
// it is used. Prices are whole cents turned into floats by one correctly
// rounded division, and every step is integer arithmetic, so every build
// (native or 32-bit Windows) sees the same floats. Depends on the public
// header only.
#pragma once

#include <cstdint>
#include <vector>

#include "tarvel/tarvel.h"

namespace tarvel::shapes {

enum class Shape {
    // Wide swings, prices about 1000.00 (as the benchmarks draw them).
    Realistic,     // random walk with trends and pull-backs, in moves relative to the price
    Flat,          // long stretches of equal highs and lows
    Plateau,       // equal highs for long stretches, one-price bars among them
    Nested,        // long runs of bars each inside the one before
    ZigZag,        // a fractal every few bars
    ManySegments,  // large swings of changing length: many segment ends
    Trend,         // long steady legs: hardly any turning point
    WideBottoms,   // after a deep low, equal small tops with a wide bar at each bottom
    FailingTops,   // after a deep low, rising tops that each fail against a spike after their bottom
    // Small moves in cents, prices about 10.00 to 50.00 (as the crosscheck draws them).
    Walk,           // random walk with now and then a trend
    Quiet,          // one-price bars, now and then a small step or a 10-cent wick
    NestedShort,    // runs of 40 bars each inside the one before
    ZigZagSmall,    // one-price bodies rising and falling over six bars
    Staircase,      // rising legs of 5 bars, falling legs of 4 or now and then 9
    Suspended,      // a walk with runs of all-zero bars, as for days without trading
    MinutePeaks,    // quiet trading with a rise of 1 to 8 % into a peak every 160 bars
    Gappy,          // short runs between jumps of 1 to 4 % that leave gaps
    PlateauRagged,  // equal highs over 300-bar stretches, lows apart, every third bar at the high
};

const char* ShapeName(Shape shape);

enum class Spacing { Daily, Weekly, Minute };

// The random numbers a series draws from.
enum class Draws {
    Lcg64,       // 64-bit linear congruential, state = seed
    XorShift32,  // 32-bit xorshift, state = seed * 2654435761 + 12345 (32 bits)
};

struct Random {
    Draws draws;
    uint64_t state;

    static Random Seeded(Draws draws, uint64_t seed);
    uint32_t Next();
    // lo..hi inclusive.
    int32_t Range(int32_t lo, int32_t hi) { return lo + static_cast<int32_t>(Next() % uint32_t(hi - lo + 1)); }
};

// Where a shape leaves the open and close to the series.
enum class Bodies {
    FromRange,  // open a third up the range, close a quarter below the high
    LowToHigh,  // open at the low, close at the high
};

// The conventions of a series beyond its shape.
struct SeriesStyle {
    Draws draws;
    int32_t start_cents;         // the price before the first bar
    int32_t start_spread;        // plus a draw of 0..spread (none when 0)
    // Daily and weekly bar k is at origin + (k + first_step) steps of a day
    // or a week; times past 2038 wrap around in 32 bits.
    int32_t daily_origin;
    int32_t first_step;          // 0: bar 0 at the origin, 1: one step after it
    bool minute_end_whole_day;   // minute bars end with a whole trading day, else start with one
    int32_t volume_spread;       // volume 1000 plus a draw of 0..spread, per bar after its prices
    Bodies bodies;
};

struct SeriesRequest {
    Shape shape;
    int32_t count;
    Spacing spacing;
    uint64_t seed;
    // Minute bars: 240 a trading day, 09:31-11:30 and 13:01-15:00 on the
    // clock of the zone with this bias in minutes (UTC = local + bias).
    int32_t bias_minutes = 0;
};

// The benchmarks' series: prices about 1000.00, daily bars from 1920 on
// (40000 of them end before the 32-bit bar time runs out in 2038), minute
// bars ending with a whole trading day.
inline constexpr SeriesStyle kBenchStyle{.draws = Draws::Lcg64,
                                         .start_cents = 100000,
                                         .start_spread = 0,
                                         .daily_origin = -1577923200,  // 1920-01-01 00:00 UTC
                                         .first_step = 0,
                                         .minute_end_whole_day = true,
                                         .volume_spread = 50000,
                                         .bodies = Bodies::FromRange};

// The crosscheck corpus's series: prices about 10.00 to 50.00, daily bars
// from 2010-01-02 on (long series run past 2038 and the 32-bit time wraps,
// as the host's does), minute bars starting with a whole trading day.
inline constexpr SeriesStyle kCorpusStyle{.draws = Draws::XorShift32,
                                          .start_cents = 1000,
                                          .start_spread = 4000,
                                          .daily_origin = 1262304000,  // 2010-01-01 00:00 UTC
                                          .first_step = 1,
                                          .minute_end_whole_day = false,
                                          .volume_spread = 100000,
                                          .bodies = Bodies::LowToHigh};

std::vector<HostBar> MakeBars(const SeriesRequest& request, const SeriesStyle& style);

// Prices in cents, turned into floats by one correctly rounded division.
inline float Cents(int32_t cents) { return static_cast<float>(cents) / 100.0f; }

}  // namespace tarvel::shapes
