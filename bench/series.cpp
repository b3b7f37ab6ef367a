/*
 * Derives the inputs of the benchmarks from a bar series: one float per bar for the parameter
 * arrays, or a binary file of daily records. Bar generation itself is handed to the shared shapes
 * code. The functions keep no state between calls, so equal inputs give equal arrays.
 * ShapeLastDayForIntradayScreens is the one that changes the bars it is given, so anything derived
 * from closes has to be computed after it.
 */
#include "series.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace tarvel::bench {
namespace {

using shapes::Cents;

constexpr int32_t kDay = 86400;
constexpr int32_t kBarsPerDay = 240;

}  // namespace

std::vector<HostBar> MakeBars(Shape shape, int32_t n, Spacing spacing, uint64_t seed, int32_t bias_minutes) {
    return shapes::MakeBars({.shape = shape, .count = n, .spacing = spacing, .seed = seed, .bias_minutes = bias_minutes},
                            shapes::kBenchStyle);
}

std::vector<float> MarketIndex(const std::vector<HostBar>& bars) {
    std::vector<float> index(bars.size());
    for (size_t k = 0; k < bars.size(); ++k) index[k] = 1500.0f + bars[k].Close * 1.5f;
    return index;
}

std::vector<float> ShapeLastDayForIntradayScreens(std::vector<HostBar>& bars) {
    std::vector<float> index = MarketIndex(bars);
    const int32_t n = static_cast<int32_t>(bars.size());
    // With less than one full day the bars stay untouched and the plain index is returned.
    if (n < kBarsPerDay) return index;
    // Per-mille moves along the day's slots: stock and index flat, stock up
    // 20 to 10:00 (slot 29), stock -10 and index -30 to 11:00 (slot 89),
    // stock +15 and index +10 to 14:00 (slot 179), then flat.
    auto path = [](int32_t slot, int32_t rise, int32_t fall, int32_t recover) {
        // Progress through one leg, clamped to 0..1. Neighbouring legs share their end slots, so
        // the path has no jumps.
        auto part = [](int32_t s, int32_t from, int32_t to) {
            return s <= from ? 0.0 : (s >= to ? 1.0 : double(s - from) / double(to - from));
        };
        // At slot 59 the stock has all of its rise and half of its fall: 1000 + 20 - 5 = 1015, a
        // close of 101500 cents.
        return 1000.0 + rise * part(slot, 0, 29) + fall * part(slot, 29, 89) + recover * part(slot, 89, 179);
    };
    for (int32_t slot = 0; slot < kBarsPerDay; ++slot) {
        // Slot 0 is taken to be the bar 240 from the end, so the series must end with a whole day
        // or the legs shift off their clock times.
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
    // Both averages start at the first close, so the first output is 0; an empty series never
    // reads bars[0].
    float fast = bars.empty() ? 0 : bars[0].Close, slow = fast;
    for (size_t k = 0; k < bars.size(); ++k) {
        // The weight is 2 / (span + 1). Closes 10 then 23 give fast 12, slow about 10.96 and a
        // line of about 1.04.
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
        // The signal starts at 0 and is updated before the output, so each histogram value already
        // includes its own bar.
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
        // Drops the bar that leaves the window. With span 3, closes 1, 2, 3, 4 give 1, 1.5, 2, 3.
        // The span must be at least 1, as 0 would divide by zero.
        if (k >= static_cast<size_t>(span)) sum -= bars[k - static_cast<size_t>(span)].Close;
        out[k] = static_cast<float>(sum / double(std::min<size_t>(k + 1, static_cast<size_t>(span))));
    }
    return out;
}

std::vector<float> TrendSignal(const std::vector<HostBar>& bars) {
    const std::vector<float> macd = MacdHistogram(bars);
    std::vector<float> out(bars.size());
    for (size_t k = 0; k < bars.size(); ++k) {
        // The dead band scales with price: at a close of 10 the histogram must pass 0.01 either
        // way.
        const float level = bars[k].Close * 0.001f;
        out[k] = macd[k] > level ? 1.0f : (macd[k] < -level ? -1.0f : 0.0f);
    }
    return out;
}

std::vector<float> Sections(int32_t n, int32_t every) {
    std::vector<float> out(static_cast<size_t>(n), 0.0f);
    // With every = 5, bars 0, 5, 10 get 1, -1, 1. The step must be positive, or the loop does not
    // advance through the array.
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
        // Record layout: a 4-byte time, then three 4-byte floats, in the machine's own byte order.
        uint8_t record[16];
        std::memcpy(record, &stamp, 4);
        std::memcpy(record + 4, figures, 12);
        bytes.insert(bytes.end(), record, record + 16);
    };
    for (size_t k = 0; k < bars.size(); ++k) {
        const int64_t t = static_cast<int64_t>(bars[k].Time) - static_cast<int64_t>(bias_minutes) * 60;
        if (spacing == Spacing::Weekly) {
            // Oldest day first, so the records within a week ascend in time.
            for (int day = 4; day >= 0; --day) add(t - int64_t{day} * kDay, int64_t(k) * 5 + day);
        } else {
            // Leaves out bars 17, 67, 117 and so on; the extra record below is decided separately.
            if (k % 50 != 17) add(t, int64_t(k));
            if (k % 97 == 5) add(t + 3600, int64_t(k) + 1);  // a record no bar carries
        }
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot write " + path);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first in the test so that the file is closed even after a short write; its own
    // result catches data that fails to flush.
    if (std::fclose(file) != 0 || !written) throw std::runtime_error("cannot write " + path);
}

}  // namespace tarvel::bench
