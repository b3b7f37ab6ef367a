// Fractal candidates on the smoothed series: a top candidate stands at least
// as high as the three nearest distinct values on each side (a run of equal
// values counts once); a bottom candidate, mirrored, at most as low.
#include "structure2/smooth_engine.h"

namespace tarvel {
namespace {

struct Walk {
    float values[3];
    int32_t first_position;  // where the first value was taken
};

// The three values met walking from `start` in steps of `step` that each
// differ from the one before them, beginning with `own`. The walk never
// passes `end`; once there, the entry at `end` supplies the remaining values.
template <typename Value>
Walk DistinctValues(const SmoothBar* entries, float own, int32_t start, int32_t step, int32_t end,
                    Value value) {
    Walk walk{};
    int32_t q = start;
    float previous = own;
    for (int s = 0; s < 3; ++s) {
        if (s > 0 && q != end) q += step;
        while (q != end && value(entries[q]) == previous) q += step;
        if (s == 0) walk.first_position = q;
        walk.values[s] = previous = value(entries[q]);
    }
    return walk;
}

enum class Verdict { Candidate, NotCandidate, EndOfSearch };

template <typename Value, typename Beats>
Verdict Test(const SmoothBar* entries, int32_t n, int32_t b, Value value, Beats at_least) {
    const float own = value(entries[b]);
    const Walk left = DistinctValues(entries, own, b - 1, -1, 0, value);
    const Walk right = DistinctValues(entries, own, b + 1, +1, n - 1, value);
    if (right.first_position + 3 > n) return Verdict::EndOfSearch;
    for (int s = 0; s < 3; ++s)
        if (!at_least(own, left.values[s]) || !at_least(own, right.values[s]))
            return Verdict::NotCandidate;
    return Verdict::Candidate;
}

float HighOf(const SmoothBar& entry) { return entry.High; }
float LowOf(const SmoothBar& entry) { return entry.Low; }

}  // namespace

void MarkFractalCandidates(SmoothEngine& engine) {
    SmoothBar* entries = engine.SmoothBars;
    const int32_t n = engine.SmoothBarCount;
    const auto not_below = [](float own, float other) { return own >= other; };
    const auto not_above = [](float own, float other) { return own <= other; };
    for (int32_t b = 1; b <= n - 2; ++b) {
        const Verdict top = Test(entries, n, b, HighOf, not_below);
        if (top == Verdict::EndOfSearch) return;
        if (top == Verdict::Candidate) {
            entries[b].TopCandidate = 1;
            continue;
        }
        const Verdict bottom = Test(entries, n, b, LowOf, not_above);
        if (bottom == Verdict::EndOfSearch) return;
        if (bottom == Verdict::Candidate) entries[b].BottomCandidate = -1;
    }
}

}  // namespace tarvel
