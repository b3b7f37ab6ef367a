/*
 * Builds random test input from the caller's generator alone, so the same generator state and
 * arguments give the same output. Prices are drawn as small whole numbers, which makes ties
 * frequent, in pieces that each follow one pattern and start near where the last one ended.
 * GeneratedSeriesWithOddValues and GeneratedEngine start from such a series and then add special
 * values or marks. GeneratedSignal is independent of prices and joins runs of constant value.
 */
#include "support/generated_series.h"

#include <algorithm>
#include <limits>

namespace tarvel::testing {
namespace {

// Both ends are included, and hi must not be below lo: Pick(random, -2, 2) takes the remainder by
// 5 and yields -2 to 2.
int32_t Pick(std::mt19937& random, int32_t lo, int32_t hi) {
    return lo + static_cast<int32_t>(random() % static_cast<uint32_t>(hi - lo + 1));
}

}  // namespace

int32_t GeneratedLength(std::mt19937& random, int32_t most) {
    return random() % 4 == 0 ? Pick(random, 0, 12) : Pick(random, 0, most);
}

std::vector<HighLow> GeneratedSeries(std::mt19937& random, int32_t n) {
    std::vector<HighLow> out;
    out.reserve(static_cast<size_t>(n));
    int32_t base = Pick(random, 15, 40);
    while (static_cast<int32_t>(out.size()) < n) {
        // The last piece is cut short so that the series ends at exactly n bars.
        const int32_t piece = std::min(Pick(random, 3, 40), n - static_cast<int32_t>(out.size()));
        const int32_t kind = Pick(random, 0, 6);
        const int32_t levels = Pick(random, 1, 5);
        for (int32_t k = 0; k < piece; ++k) {
            int32_t high = base, low = base;
            switch (kind) {
                case 0:  // few levels, random widths, one-price bars among them
                    low = base + Pick(random, 0, levels);
                    high = low + Pick(random, 0, 2);
                    break;
                case 1:  // a flat stretch, now and then a one-price bar at its high or low
                    high = base + 2;
                    low = base;
                    // The second draw happens only when the first fails, so 1/4 of the bars sit at
                    // the high, 3/4 * 1/6 = 1/8 at the low, and the rest span both.
                    if (random() % 4 == 0) low = high;
                    else if (random() % 6 == 0) high = low;
                    break;
                case 2:  // nested: each bar inside the one before, by whole units
                    // The half-width shrinks from 8 at k = 0 to 0 at k = 8; from there on the bars
                    // have a single price, base.
                    high = base + std::max(8 - k, 0);
                    low = base - std::max(8 - k, 0);
                    break;
                case 3:  // zig-zag, a turn every few bars
                    // For k % 4 = 0, 1, 2, 3 the high is base + 1, 3, 5, 3, so the direction turns
                    // every two bars.
                    high = base + 2 * (k % 4 < 2 ? k % 4 : 4 - k % 4) + 1;
                    low = high - 1 - Pick(random, 0, 1);
                    break;
                case 4:  // steady trend
                    base += random() % 2 ? 1 : -1;
                    high = base + 1;
                    low = base - 1;
                    break;
                case 5:  // equal highs with single-price bars at the high
                    high = base + 3;
                    low = random() % 3 == 0 ? high : base + Pick(random, 0, 2);
                    break;
                default:  // random walk
                    // This moves base itself, so the drift carries over into the next piece.
                    base += Pick(random, -2, 2);
                    low = base + Pick(random, -1, 1);
                    high = low + Pick(random, 0, 3);
                    break;
            }
            // The high goes first because it is the upper bound for the low. Together they keep 1
            // <= low <= high even when base has drifted below zero.
            high = std::clamp(high, 1, 90);
            low = std::clamp(low, 1, high);
            out.push_back({static_cast<float>(high), static_cast<float>(low)});
        }
        base = std::clamp(base + Pick(random, -4, 4), 10, 50);
    }
    return out;
}

std::vector<HighLow> GeneratedSeriesWithOddValues(std::mt19937& random, int32_t n) {
    std::vector<HighLow> out = GeneratedSeries(random, n);
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 0.0f, -0.0f};
    for (HighLow& bar : out) {
        // High and low are replaced independently, each about once in 40 bars, so high >= low no
        // longer holds for such bars.
        if (random() % 40 == 0) bar.high = odd[random() % 5];
        if (random() % 40 == 0) bar.low = odd[random() % 5];
    }
    return out;
}

// Overwrites the bar count and the first n bars only; n must fit in WorkBars, and segment ends
// stay as they were.
void GeneratedEngine(StructureEngine& engine, std::mt19937& random, int32_t n) {
    const std::vector<HighLow> prices = GeneratedSeries(random, n);
    engine.WorkBarCount = n;
    const int32_t density = Pick(random, 0, 4);  // 0: no marks .. 4: a mark on most bars
    // A bar is marked with a chance of one in `every`. At 1 the remainder is always 0, so each bar
    // gets a mark; 0 means none and is tested before the division.
    const uint32_t every = density == 0 ? 0 : (density == 1 ? 60 : density == 2 ? 12 : density == 3 ? 4 : 1);
    int16_t next = random() % 2 ? 1 : -1;
    for (int32_t k = 0; k < n; ++k) {
        WorkBar& bar = engine.WorkBars[k];
        bar.High = prices[size_t(k)].high;
        bar.Low = prices[size_t(k)].low;
        bar.Mark = 0;
        if (every != 0 && random() % every == 0) {
            bar.Mark = next;
            if (random() % 5 != 0) next = static_cast<int16_t>(-next);  // now and then the same kind again
        }
    }
}

std::vector<float> GeneratedSignal(std::mt19937& random, int32_t n) {
    std::vector<float> out;
    out.reserve(static_cast<size_t>(n));
    while (static_cast<int32_t>(out.size()) < n) {
        const int32_t length = random() % 3 == 0 ? 1 : Pick(random, 1, 25);
        const uint32_t kind = random() % 12;
        // Out of 12 draws, 4 give -1, 4 give 1, 3 give 0 and 1 gives 0.5. Neighbouring runs may
        // draw the same value and merge into a longer one.
        const float value = kind < 4 ? -1.0f : kind < 8 ? 1.0f : kind < 11 ? 0.0f : 0.5f;
        for (int32_t k = 0; k < length && static_cast<int32_t>(out.size()) < n; ++k) out.push_back(value);
    }
    return out;
}

}  // namespace tarvel::testing
