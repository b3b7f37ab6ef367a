#include "series.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace tarvel::bench {
namespace {

struct Random {
    uint64_t state;
    uint32_t Next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
    int32_t Range(int32_t lo, int32_t hi) { return lo + static_cast<int32_t>(Next() % uint32_t(hi - lo + 1)); }
};

constexpr int32_t kFirstMinute = 1262304000;  // 2010-01-01 00:00 UTC
// Daily bars start early enough that 40000 of them end before the 32-bit
// bar time runs out in 2038.
constexpr int32_t kFirstDay = -1577923200;  // 1920-01-01 00:00 UTC
constexpr int32_t kDay = 86400;
constexpr int32_t kBarsPerDay = 240;

// Minute bar k of a series of n bars that ends with a whole trading day,
// on the clock of a zone with this bias (UTC = local + bias).
int32_t MinuteBarTime(int32_t k, int32_t n, int32_t bias_minutes) {
    const int32_t shifted = k + (kBarsPerDay - n % kBarsPerDay) % kBarsPerDay;
    const int32_t day = shifted / kBarsPerDay, slot = shifted % kBarsPerDay;
    const int32_t local_minute = slot < 120 ? 9 * 60 + 31 + slot : 13 * 60 + 1 + (slot - 120);
    return kFirstMinute + day * kDay + (local_minute + bias_minutes) * 60;
}

int32_t BarTime(int32_t k, int32_t n, Spacing spacing, int32_t bias_minutes) {
    switch (spacing) {
        case Spacing::Daily: return kFirstDay + k * kDay;
        case Spacing::Weekly: return kFirstDay + k * 7 * kDay;
        case Spacing::Minute: return MinuteBarTime(k, n, bias_minutes);
    }
    return 0;
}

float Cents(int32_t cents) { return static_cast<float>(cents) / 100.0f; }

}  // namespace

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
    }
    return "?";
}

std::vector<HostBar> MakeBars(Shape shape, int32_t n, Spacing spacing, uint64_t seed, int32_t bias_minutes) {
    Random random{seed};
    std::vector<HostBar> bars(static_cast<size_t>(n));
    int32_t price = 100000, trend = 0;
    for (int32_t k = 0; k < n; ++k) {
        int32_t high = price, low = price;
        int32_t open = -1, close = -1;  // -1: derived from high and low below
        switch (shape) {
            case Shape::Realistic: {
                // Random walk with trends and pull-backs, in moves relative
                // to the price (basis points), kept between 500 and 2000.
                if (random.Range(0, 40) == 0) trend = random.Range(-6, 6);
                if ((price < 50000 && trend < 0) || (price > 200000 && trend > 0)) trend = -trend;
                const int64_t p = price;
                open = price;
                close = static_cast<int32_t>(p + p * (trend + random.Range(-30, 30)) / 10000);
                high = std::max(open, close) + static_cast<int32_t>(p * random.Range(0, 20) / 10000);
                low = std::min(open, close) - static_cast<int32_t>(p * random.Range(0, 20) / 10000);
                price = close;
                break;
            }
            case Shape::Flat:
                // Long stretches of equal highs and lows.
                if (k % 2000 == 1999) price += random.Range(-500, 500);
                high = price + 100;
                low = price - 100;
                break;
            case Shape::Plateau:
                // Equal highs for long stretches; every third bar is a single
                // price at that high (a stock pinned at its limit).
                if (k % 2000 == 1999) price += random.Range(-500, 500);
                high = price + 100;
                low = k % 3 == 2 ? high : price - 100;
                break;
            case Shape::Nested: {
                // Long runs of bars each inside the one before.
                const int32_t width = 5000 - (k % 400) * 12;
                high = price + width;
                low = price - width;
                if (k % 400 == 399) price += random.Range(-3000, 3000);
                break;
            }
            case Shape::ZigZag: {
                // A fractal every few bars.
                const int32_t phase = k % 6;
                const int32_t offset = (phase < 3 ? phase : 6 - phase) * 400;
                high = price + offset + 100;
                low = price + offset - 100;
                if (phase == 0) price += random.Range(-150, 150);
                break;
            }
            case Shape::ManySegments: {
                // Large swings of growing and shrinking legs: many segment ends.
                const int32_t leg = 12 + (k / 97) % 9;
                const int32_t pos = k % (2 * leg);
                const int32_t offset = (pos < leg ? pos : 2 * leg - pos) * 250;
                high = price + offset + 120;
                low = price + offset - 120;
                if (pos == 0) price += random.Range(-2000, 2000);
                break;
            }
            case Shape::Trend:
                // Legs of 4000 bars, each bar a step above (below) the last.
                price += (k / 4000) % 2 == 0 ? 3 : -3;
                high = price + 100;
                low = price - 100;
                break;
            case Shape::WideBottoms: {
                // A deep fall, then six-bar cycles of one height whose bottom
                // bar reaches above the tops: every stroke is too short, and
                // the first top takes in all the others.
                static const int32_t kTops[6] = {10100, 10200, 10300, 10200, 10100, 10000};
                if (k < 10) {
                    high = 20000 - k * 1000;
                    low = high - 100;
                } else if (k % 6 == 5) {
                    high = 10400;
                    low = 9800;
                } else {
                    high = kTops[k % 6];
                    low = high - 100;
                }
                break;
            }
            case Shape::FailingTops: {
                // A deep fall, then nine-bar cycles: a rise to a top, a fall
                // to a bottom and a spike above the top right after it, so
                // that every top fails against its bottom's neighbour.
                static const int32_t kHighs[9] = {-300, -200, -100, 0, -100, -200, -300, -400, 30};
                static const int32_t kLows[9] = {-500, -400, -300, -200, -300, -400, -500, -600, -550};
                if (k < 12) {
                    high = 30000 - k * 2000;
                    low = high - 500;
                } else {
                    const int32_t top = 10000 + ((k - 12) / 9) * 50;
                    high = top + kHighs[(k - 12) % 9];
                    low = top + kLows[(k - 12) % 9];
                }
                break;
            }
        }
        if (open < 0) open = low + (high - low) / 3;
        if (close < 0) close = high - (high - low) / 4;
        HostBar& bar = bars[static_cast<size_t>(k)];
        std::memset(&bar, 0, sizeof bar);
        bar.Time = BarTime(k, n, spacing, bias_minutes);
        bar.Open = Cents(open);
        bar.High = Cents(high);
        bar.Low = Cents(low);
        bar.Close = Cents(close);
        bar.Volume = static_cast<float>(1000 + random.Range(0, 50000));
    }
    return bars;
}

std::vector<float> MarketIndex(const std::vector<HostBar>& bars) {
    std::vector<float> index(bars.size());
    for (size_t k = 0; k < bars.size(); ++k) index[k] = 1500.0f + bars[k].Close * 1.5f;
    return index;
}

std::vector<float> ShapeLastDayForIntradayScreens(std::vector<HostBar>& bars) {
    std::vector<float> index = MarketIndex(bars);
    const int32_t n = static_cast<int32_t>(bars.size());
    if (n < kBarsPerDay) return index;
    // Per-mille moves along the day's slots: stock and index flat, stock up
    // 20 to 10:00 (slot 29), stock -10 and index -30 to 11:00 (slot 89),
    // stock +15 and index +10 to 14:00 (slot 179), then flat.
    auto path = [](int32_t slot, int32_t rise, int32_t fall, int32_t recover) {
        auto part = [](int32_t s, int32_t from, int32_t to) {
            return s <= from ? 0.0 : (s >= to ? 1.0 : double(s - from) / double(to - from));
        };
        return 1000.0 + rise * part(slot, 0, 29) + fall * part(slot, 29, 89) + recover * part(slot, 89, 179);
    };
    for (int32_t slot = 0; slot < kBarsPerDay; ++slot) {
        HostBar& bar = bars[static_cast<size_t>(n - kBarsPerDay + slot)];
        const int32_t close = static_cast<int32_t>(100000.0 * path(slot, 20, -10, 15) / 1000.0);
        bar.Open = bar.Close = Cents(close);
        bar.High = Cents(close + 5);
        bar.Low = Cents(close - 5);
        const int32_t level = static_cast<int32_t>(300000.0 * path(slot, 0, -30, 10) / 1000.0);
        index[static_cast<size_t>(n - kBarsPerDay + slot)] = Cents(level);
    }
    return index;
}

std::vector<float> MacdLine(const std::vector<HostBar>& bars) {
    std::vector<float> out(bars.size());
    float fast = bars.empty() ? 0 : bars[0].Close, slow = fast;
    for (size_t k = 0; k < bars.size(); ++k) {
        fast += (bars[k].Close - fast) * (2.0f / 13.0f);
        slow += (bars[k].Close - slow) * (2.0f / 27.0f);
        out[k] = fast - slow;
    }
    return out;
}

std::vector<float> MacdHistogram(const std::vector<HostBar>& bars) {
    std::vector<float> out(bars.size());
    float fast = bars.empty() ? 0 : bars[0].Close, slow = fast, signal = 0;
    for (size_t k = 0; k < bars.size(); ++k) {
        fast += (bars[k].Close - fast) * (2.0f / 13.0f);
        slow += (bars[k].Close - slow) * (2.0f / 27.0f);
        signal += ((fast - slow) - signal) * 0.2f;
        out[k] = 2.0f * ((fast - slow) - signal);
    }
    return out;
}

std::vector<float> MovingAverage(const std::vector<HostBar>& bars, int32_t span) {
    std::vector<float> out(bars.size());
    double sum = 0;
    for (size_t k = 0; k < bars.size(); ++k) {
        sum += bars[k].Close;
        if (k >= static_cast<size_t>(span)) sum -= bars[k - static_cast<size_t>(span)].Close;
        out[k] = static_cast<float>(sum / double(std::min<size_t>(k + 1, static_cast<size_t>(span))));
    }
    return out;
}

std::vector<float> TrendSignal(const std::vector<HostBar>& bars) {
    const std::vector<float> macd = MacdHistogram(bars);
    std::vector<float> out(bars.size());
    for (size_t k = 0; k < bars.size(); ++k) {
        const float level = bars[k].Close * 0.001f;
        out[k] = macd[k] > level ? 1.0f : (macd[k] < -level ? -1.0f : 0.0f);
    }
    return out;
}

std::vector<float> Sections(int32_t n, int32_t every) {
    std::vector<float> out(static_cast<size_t>(n), 0.0f);
    for (int32_t k = 0; k < n; k += every) out[static_cast<size_t>(k)] = (k / every) % 2 ? -1.0f : 1.0f;
    return out;
}

void WriteBigOrderFile(const std::string& path, const std::vector<HostBar>& bars, Spacing spacing,
                       int32_t bias_minutes) {
    std::vector<uint8_t> bytes;
    auto add = [&](int64_t time, int64_t k) {
        const int32_t stamp = static_cast<int32_t>(time);
        const float figures[3] = {static_cast<float>(k % 100) * 0.01f, static_cast<float>(k % 37) * 0.1f,
                                  static_cast<float>(k % 11) - 5.0f};
        uint8_t record[16];
        std::memcpy(record, &stamp, 4);
        std::memcpy(record + 4, figures, 12);
        bytes.insert(bytes.end(), record, record + 16);
    };
    for (size_t k = 0; k < bars.size(); ++k) {
        const int64_t t = static_cast<int64_t>(bars[k].Time) - static_cast<int64_t>(bias_minutes) * 60;
        if (spacing == Spacing::Weekly) {
            for (int day = 4; day >= 0; --day) add(t - int64_t{day} * kDay, int64_t(k) * 5 + day);
        } else {
            if (k % 50 != 17) add(t, int64_t(k));
            if (k % 97 == 5) add(t + 3600, int64_t(k) + 1);  // a record no bar carries
        }
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot write " + path);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written) throw std::runtime_error("cannot write " + path);
}

}  // namespace tarvel::bench
