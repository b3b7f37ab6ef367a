#include "shapes/series_shapes.h"

#include <algorithm>
#include <cstring>

namespace tarvel::shapes {
namespace {

constexpr int32_t kFirstMinute = 1262304000;  // 2010-01-01 00:00 UTC
constexpr int32_t kDay = 86400;
constexpr int32_t kBarsPerDay = 240;

// Minute bar k of n on the clock of a zone with this bias (UTC = local +
// bias): the first bar opens a trading day, or the last one closes it.
int32_t MinuteBarTime(int32_t k, int32_t n, int32_t bias_minutes, bool end_whole_day) {
    const int32_t shifted = end_whole_day ? k + (kBarsPerDay - n % kBarsPerDay) % kBarsPerDay : k;
    const int32_t day = shifted / kBarsPerDay, slot = shifted % kBarsPerDay;
    const int32_t local_minute = slot < 120 ? 9 * 60 + 31 + slot : 13 * 60 + 1 + (slot - 120);
    return kFirstMinute + day * kDay + (local_minute + bias_minutes) * 60;
}

// Daily and weekly times run on in 32 bits, as the host's do.
int32_t BarTime(int32_t k, const SeriesRequest& request, const SeriesStyle& style) {
    const uint32_t origin = static_cast<uint32_t>(style.daily_origin);
    const uint32_t steps = static_cast<uint32_t>(k) + static_cast<uint32_t>(style.first_step);
    switch (request.spacing) {
        case Spacing::Daily: return static_cast<int32_t>(origin + steps * uint32_t{kDay});
        case Spacing::Weekly: return static_cast<int32_t>(origin + steps * 7u * uint32_t{kDay});
        case Spacing::Minute: return MinuteBarTime(k, request.count, request.bias_minutes, style.minute_end_whole_day);
    }
    return 0;
}

// What a shape carries from one bar to the next.
struct Walker {
    int32_t price;
    int32_t trend = 0;
    int32_t leg_left = 0;  // Staircase: bars left in the current leg
    bool rising = false;
    int32_t base = 0, rise = 0;  // MinutePeaks
};

struct BarCents {
    int32_t open = 0, high = 0, low = 0, close = 0;
    bool has_body = false;  // open and close set by the shape
};

void SetBody(BarCents& bar, int32_t open, int32_t close) {
    bar.open = open;
    bar.close = close;
    bar.has_body = true;
}

// Bar k of the shape, in cents; draws in the order the shape has always drawn.
BarCents NextBar(Shape shape, int32_t k, Walker& w, Random& random) {
    BarCents bar;
    int32_t& price = w.price;
    bar.high = bar.low = price;
    switch (shape) {
        case Shape::Realistic: {
            // Moves relative to the price (basis points), kept between 500
            // and 2000.
            if (random.Range(0, 40) == 0) w.trend = random.Range(-6, 6);
            if ((price < 50000 && w.trend < 0) || (price > 200000 && w.trend > 0)) w.trend = -w.trend;
            const int64_t p = price;
            const int32_t open = price;
            const int32_t close = static_cast<int32_t>(p + p * (w.trend + random.Range(-30, 30)) / 10000);
            bar.high = std::max(open, close) + static_cast<int32_t>(p * random.Range(0, 20) / 10000);
            bar.low = std::min(open, close) - static_cast<int32_t>(p * random.Range(0, 20) / 10000);
            SetBody(bar, open, close);
            price = close;
            break;
        }
        case Shape::Flat:
            if (k % 2000 == 1999) price += random.Range(-500, 500);
            bar.high = price + 100;
            bar.low = price - 100;
            break;
        case Shape::Plateau:
            // Every third bar is a single price at the high (a stock pinned
            // at its limit).
            if (k % 2000 == 1999) price += random.Range(-500, 500);
            bar.high = price + 100;
            bar.low = k % 3 == 2 ? bar.high : price - 100;
            break;
        case Shape::Nested: {
            const int32_t width = 5000 - (k % 400) * 12;
            bar.high = price + width;
            bar.low = price - width;
            if (k % 400 == 399) price += random.Range(-3000, 3000);
            break;
        }
        case Shape::ZigZag: {
            const int32_t phase = k % 6;
            const int32_t offset = (phase < 3 ? phase : 6 - phase) * 400;
            bar.high = price + offset + 100;
            bar.low = price + offset - 100;
            if (phase == 0) price += random.Range(-150, 150);
            break;
        }
        case Shape::ManySegments: {
            // Legs growing and shrinking between 12 and 20 bars.
            const int32_t leg = 12 + (k / 97) % 9;
            const int32_t pos = k % (2 * leg);
            const int32_t offset = (pos < leg ? pos : 2 * leg - pos) * 250;
            bar.high = price + offset + 120;
            bar.low = price + offset - 120;
            if (pos == 0) price += random.Range(-2000, 2000);
            break;
        }
        case Shape::Trend:
            // Legs of 4000 bars, each bar a step above (below) the last.
            price += (k / 4000) % 2 == 0 ? 3 : -3;
            bar.high = price + 100;
            bar.low = price - 100;
            break;
        case Shape::WideBottoms: {
            // A deep fall, then six-bar cycles of one height whose bottom
            // bar reaches above the tops: every stroke is too short, and the
            // first top takes in all the others.
            static const int32_t kTops[6] = {10100, 10200, 10300, 10200, 10100, 10000};
            if (k < 10) {
                bar.high = 20000 - k * 1000;
                bar.low = bar.high - 100;
            } else if (k % 6 == 5) {
                bar.high = 10400;
                bar.low = 9800;
            } else {
                bar.high = kTops[k % 6];
                bar.low = bar.high - 100;
            }
            break;
        }
        case Shape::FailingTops: {
            // A deep fall, then nine-bar cycles: a rise to a top, a fall to a
            // bottom and a spike above the top right after it, so that every
            // top fails against its bottom's neighbour.
            static const int32_t kHighs[9] = {-300, -200, -100, 0, -100, -200, -300, -400, 30};
            static const int32_t kLows[9] = {-500, -400, -300, -200, -300, -400, -500, -600, -550};
            if (k < 12) {
                bar.high = 30000 - k * 2000;
                bar.low = bar.high - 500;
            } else {
                const int32_t top = 10000 + ((k - 12) / 9) * 50;
                bar.high = top + kHighs[(k - 12) % 9];
                bar.low = top + kLows[(k - 12) % 9];
            }
            break;
        }
        case Shape::Walk: {
            if (random.Range(0, 30) == 0) w.trend = random.Range(-8, 8);
            int32_t close = price + w.trend + random.Range(-40, 40);
            if (close < 100) close = 100 + random.Range(0, 50);
            const int32_t open = price;
            bar.high = std::max(open, close) + random.Range(0, 30);
            bar.low = std::min(open, close) - random.Range(0, 30);
            if (bar.low < 50) bar.low = 50;
            SetBody(bar, open, close);
            price = close;
            break;
        }
        case Shape::Quiet:
            if (random.Range(0, 20) == 0) price += random.Range(-30, 30);
            SetBody(bar, price, price);
            bar.high = price + (k % 7 == 0 ? 10 : 0);
            bar.low = price - (k % 11 == 0 ? 10 : 0);
            break;
        case Shape::NestedShort: {
            const int32_t width = 400 - (k % 40) * 9;
            bar.high = price + width;
            bar.low = price - width;
            SetBody(bar, bar.low + width / 2, bar.high - width / 3);
            if (k % 40 == 39) price += random.Range(-200, 200);
            break;
        }
        case Shape::ZigZagSmall: {
            const int32_t phase = k % 6;
            const int32_t offset = phase < 3 ? phase * 60 : (6 - phase) * 60;
            SetBody(bar, price + offset, price + offset);
            bar.high = bar.close + 20;
            bar.low = bar.close - 20;
            if (phase == 0) price += random.Range(-50, 50);
            break;
        }
        case Shape::Staircase:
            // After short falls the bottoms stay above the tops two back, and
            // a long fall reaches back to the top before.
            if (w.leg_left == 0) {
                w.rising = !w.rising;
                w.leg_left = w.rising ? 5 : (random.Range(0, 2) == 0 ? 9 : 4);
            }
            --w.leg_left;
            price += w.rising ? 28 + random.Range(0, 4) : -(12 + random.Range(0, 2));
            SetBody(bar, price, price);
            bar.high = price + 10;
            bar.low = price - 10;
            break;
        case Shape::Suspended: {
            if (k % 50 >= 44) {
                SetBody(bar, 0, 0);
                bar.high = bar.low = 0;
                break;
            }
            int32_t close = price + random.Range(-60, 60);
            if (close < 100) close = 100;
            const int32_t open = price;
            bar.high = std::max(open, close) + random.Range(0, 30);
            bar.low = std::min(open, close) - random.Range(0, 30);
            SetBody(bar, open, close);
            price = close;
            break;
        }
        case Shape::MinutePeaks: {
            // The pull-back after each peak is up to a third of the rise.
            const int32_t phase = k % 160;
            if (phase == 0) {
                w.base = price + random.Range(-10, 10);
                w.rise = w.base * random.Range(10, 80) / 1000;
            }
            int32_t level = w.base;
            if (phase >= 60 && phase < 100) level = w.base + w.rise * (phase - 59) / 40;
            else if (phase >= 100) level = w.base + w.rise - random.Range(0, w.rise / 3 + 1);
            const int32_t close = level + random.Range(-2, 2);
            const int32_t open = close + random.Range(-2, 2);
            bar.high = std::max(open, close) + random.Range(0, 2);
            bar.low = std::min(open, close) - random.Range(0, 3);
            if (phase == 100) bar.high = w.base + w.rise + random.Range(2, 8);
            SetBody(bar, open, close);
            break;
        }
        case Shape::Gappy: {
            if (random.Range(0, 5) == 0) {
                const int32_t jump = price * random.Range(10, 40) / 1000;
                price += random.Range(0, 1) ? jump : -jump;
                if (price < 200) price = 200 + random.Range(0, 100);
            }
            const int32_t close = price + random.Range(-5, 5);
            const int32_t open = price;
            bar.high = std::max(open, close) + random.Range(0, 4);
            bar.low = std::min(open, close) - random.Range(0, 4);
            SetBody(bar, open, close);
            price = close;
            break;
        }
        case Shape::PlateauRagged:
            if (k % 300 == 299) price += random.Range(-80, 80);
            bar.high = price + 50;
            bar.low = k % 3 == 2 ? bar.high : price - 30 - random.Range(0, 1) * 10;
            break;
    }
    return bar;
}

}  // namespace

Random Random::Seeded(Draws draws, uint64_t seed) {
    if (draws == Draws::XorShift32)
        return {draws, static_cast<uint32_t>(static_cast<uint32_t>(seed) * 2654435761u + 12345u)};
    return {draws, seed};
}

uint32_t Random::Next() {
    if (draws == Draws::XorShift32) {
        uint32_t s = static_cast<uint32_t>(state);
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        state = s;
        return s;
    }
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
}

const char* ShapeName(Shape shape) {
    switch (shape) {
        case Shape::Realistic: return "realistic";
        case Shape::Flat: return "flat";
        case Shape::Plateau: return "plateau";
        case Shape::Nested: return "nested";
        case Shape::ZigZag: return "zigzag";
        case Shape::ManySegments: return "segments";
        case Shape::Trend: return "trend";
        case Shape::WideBottoms: return "widebottoms";
        case Shape::FailingTops: return "failingtops";
        case Shape::Walk: return "walk";
        case Shape::Quiet: return "quiet";
        case Shape::NestedShort: return "nestedshort";
        case Shape::ZigZagSmall: return "zigzagsmall";
        case Shape::Staircase: return "staircase";
        case Shape::Suspended: return "suspended";
        case Shape::MinutePeaks: return "minutepeaks";
        case Shape::Gappy: return "gappy";
        case Shape::PlateauRagged: return "plateauragged";
    }
    return "?";
}

std::vector<HostBar> MakeBars(const SeriesRequest& request, const SeriesStyle& style) {
    Random random = Random::Seeded(style.draws, request.seed);
    Walker walker{.price = style.start_cents};
    if (style.start_spread > 0) walker.price += random.Range(0, style.start_spread);
    std::vector<HostBar> bars(static_cast<size_t>(std::max(request.count, 0)));
    for (int32_t k = 0; k < request.count; ++k) {
        BarCents cents = NextBar(request.shape, k, walker, random);
        if (!cents.has_body) {
            if (style.bodies == Bodies::FromRange)
                SetBody(cents, cents.low + (cents.high - cents.low) / 3, cents.high - (cents.high - cents.low) / 4);
            else
                SetBody(cents, cents.low, cents.high);
        }
        HostBar& bar = bars[static_cast<size_t>(k)];
        std::memset(&bar, 0, sizeof bar);
        bar.Time = BarTime(k, request, style);
        bar.Open = Cents(cents.open);
        bar.High = Cents(cents.high);
        bar.Low = Cents(cents.low);
        bar.Close = Cents(cents.close);
        bar.Volume = static_cast<float>(1000 + random.Range(0, style.volume_spread));
    }
    return bars;
}

}  // namespace tarvel::shapes
