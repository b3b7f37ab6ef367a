// Fills the structure engine by hand, for tests of the stages that read what
// the earlier stages left in it (marks, prices, segment ends).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "structure/structure_engine.h"

namespace tarvel::testing {

struct TurningPoint {
    int32_t bar;
    int16_t mark;  // 1 top, -1 bottom
    float high;
    float low;
};

// A top of this high, a bottom of this low (the other price one below or
// above it).
inline TurningPoint Top(int32_t bar, float high) { return {bar, 1, high, high - 1.0f}; }
inline TurningPoint Bottom(int32_t bar, float low) { return {bar, -1, low + 1.0f, low}; }

// n bars at (high, low), unmarked, then the given turning points.
inline void FillEngine(StructureEngine& engine, int32_t n, const std::vector<TurningPoint>& points,
                       float high = 10.0f, float low = 9.0f) {
    engine.WorkBarCount = n;
    for (int32_t k = 0; k < n; ++k) engine.WorkBars[k] = {high, low, 0};
    for (const TurningPoint& p : points) engine.WorkBars[p.bar] = {p.high, p.low, p.mark};
}

inline void SetSegmentEnds(StructureEngine& engine, const std::vector<int32_t>& tops,
                           const std::vector<int32_t>& bottoms) {
    engine.SegmentTopCount = static_cast<int32_t>(tops.size());
    for (size_t i = 0; i < tops.size(); ++i) engine.SegmentTops[i] = tops[i];
    engine.SegmentBottomCount = static_cast<int32_t>(bottoms.size());
    for (size_t i = 0; i < bottoms.size(); ++i) engine.SegmentBottoms[i] = bottoms[i];
}

inline std::vector<int> EngineMarks(const StructureEngine& engine, int32_t n) {
    std::vector<int> marks;
    for (int32_t k = 0; k < n; ++k) marks.push_back(engine.WorkBars[k].Mark);
    return marks;
}

// Bar values: `fill` everywhere, then the given (bar, value) pairs.
inline std::vector<float> Series(size_t n, std::initializer_list<std::pair<size_t, float>> values,
                                 float fill = 0.0f) {
    std::vector<float> out(n, fill);
    for (auto [k, v] : values) out[k] = v;
    return out;
}

}  // namespace tarvel::testing
