// Builders for structure-engine tests: price paths from turning points, and
// engine states set up by hand so that one stage can be run on its own.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "structure/structure_engine.h"
#include "support/bars.h"

namespace tarvel::testing {

// A turning point of a price path: the bar and its mid price in cents.
struct Turn {
    int32_t bar;
    int32_t mid_cents;
};

inline float FromCents(int32_t cents) { return static_cast<float>(cents) / 100.0f; }

// Bars whose mids run in straight lines (rounded to cents) between the
// turns, each bar half_width_cents above and below its mid. The path ends
// at the last turn's bar.
inline std::vector<HighLow> PathFromTurns(const std::vector<Turn>& turns, int32_t half_width_cents) {
    std::vector<HighLow> bars;
    for (size_t t = 0; t + 1 < turns.size(); ++t) {
        const Turn a = turns[t], b = turns[t + 1];
        for (int32_t k = a.bar; k < b.bar; ++k) {
            const int64_t num = int64_t(b.mid_cents - a.mid_cents) * (k - a.bar);
            const int32_t span = b.bar - a.bar;
            const int32_t step = static_cast<int32_t>((num >= 0 ? num + span / 2 : num - span / 2) / span);
            const int32_t mid = a.mid_cents + step;
            bars.push_back({FromCents(mid + half_width_cents), FromCents(mid - half_width_cents)});
        }
    }
    const int32_t mid = turns.back().mid_cents;
    bars.push_back({FromCents(mid + half_width_cents), FromCents(mid - half_width_cents)});
    return bars;
}

// The same path reflected about 200.00: highs become lows, tops bottoms.
inline std::vector<Turn> Reflected(std::vector<Turn> turns) {
    for (Turn& t : turns) t.mid_cents = 20000 - t.mid_cents;
    return turns;
}

// Puts prices and marks straight into the engine, as kxian would have left
// them, with the period code and threshold of the stages after it.
inline void SetEngine(StructureEngine& engine, const std::vector<HighLow>& prices,
                      const std::vector<std::pair<int32_t, int16_t>>& marks, uint8_t code,
                      float threshold) {
    engine.WorkBarCount = static_cast<int32_t>(prices.size());
    for (size_t k = 0; k < prices.size(); ++k) engine.WorkBars[k] = {prices[k].high, prices[k].low, 0};
    for (auto [bar, mark] : marks) engine.WorkBars[bar].Mark = mark;
    engine.EnginePeriodCode = code;
    engine.StrokeGapThreshold = threshold;
    engine.GapRuleArmed = true;
}

inline std::vector<int> EngineMarks(const StructureEngine& engine) {
    std::vector<int> out;
    for (int32_t k = 0; k < engine.WorkBarCount; ++k) out.push_back(engine.WorkBars[k].Mark);
    return out;
}

// n zeros with the given marks.
template <typename T>
std::vector<T> MarksAt(size_t n, std::initializer_list<std::pair<size_t, T>> marks) {
    std::vector<T> out(n, T{0});
    for (auto [k, v] : marks) out[k] = v;
    return out;
}

inline std::vector<float> AsFloats(const std::vector<int>& marks) {
    return std::vector<float>(marks.begin(), marks.end());
}

}  // namespace tarvel::testing
