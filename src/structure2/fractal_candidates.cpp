// Fractal candidates on the smoothed series: a top candidate stands at least
// as high as the three nearest distinct values on each side (a run of equal
// values counts once); a bottom candidate, mirrored, at most as low. Every
// entry of a run of equal values gets the same verdict, so each run is
// tested once: MarkFractalCandidates is the fast form of
// MarkFractalCandidatesPlain, which walks the neighbours of every entry.
#include <algorithm>

#include "platform/plain_forms.h"
#include "shared/value_runs.h"
#include "structure2/smooth_engine.h"

namespace tarvel {
namespace {

// Judges every run whose entries the search can reach, and returns the first
// entry at which this series' test ends the search (fewer than three entries
// right of the position R where the first right-hand value is taken), or
// n - 1 when the search runs to its end.
template <typename Beats>
int32_t JudgeRuns(int32_t n, ValueRuns& runs, Beats at_least) {
    // The runs from `end` on end the search; only the last few runs can be
    // so short of entries.
    int32_t end = runs.count;
    while (end > 0) {
        const int32_t last = runs.last[end - 1];
        const int32_t right = last < n - 1 ? last + 1 : n - 1;
        if (right + 3 <= n) break;
        --end;
    }
    // Runs with three runs on each side need no clamped look-ups.
    const int32_t middle_end = std::min(end, runs.count - 3);
    int32_t r = 0;
    for (; r < std::min(3, end); ++r) runs.passes[r] = runs.BeatsThreeEachSide(r, at_least);
    // The verdicts are bytes, which may alias anything: __restrict keeps the
    // values in registers across the stores.
    const float* __restrict value = runs.value;
    uint8_t* __restrict passes = runs.passes;
    for (; r < middle_end; ++r) {
        const float x = value[r];
        // Summed as whole numbers: a chain of Boolean ands would be
        // compiled to branches, and this loop runs on several runs at a time.
        const int32_t failed = !at_least(x, value[r - 1]) + !at_least(x, value[r - 2]) + !at_least(x, value[r - 3]) +
                               !at_least(x, value[r + 1]) + !at_least(x, value[r + 2]) + !at_least(x, value[r + 3]);
        passes[r] = failed == 0;
    }
    for (; r < end; ++r) runs.passes[r] = runs.BeatsThreeEachSide(r, at_least);
    return end < runs.count ? runs.First(end) : n - 1;
}

// The three distinct values nearest `start` going by `step`, up to `end`
// (taken again once reached), and the position of the first.
struct DistinctWalk {
    float values[3];
    int32_t first_position;
};

template <typename Value>
DistinctWalk DistinctValues(const SmoothBar* entries, float own, int32_t start, int32_t step, int32_t end,
                            Value value) {
    DistinctWalk walk{};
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

enum class CandidateVerdict { kCandidate, kNotCandidate, kEndOfSearch };

template <typename Value, typename Beats>
CandidateVerdict TestEntryPlain(const SmoothBar* entries, int32_t n, int32_t b, Value value, Beats at_least) {
    const float own = value(entries[b]);
    const DistinctWalk left = DistinctValues(entries, own, b - 1, -1, 0, value);
    const DistinctWalk right = DistinctValues(entries, own, b + 1, +1, n - 1, value);
    if (right.first_position + 3 > n) return CandidateVerdict::kEndOfSearch;
    for (int s = 0; s < 3; ++s)
        if (!at_least(own, left.values[s]) || !at_least(own, right.values[s])) return CandidateVerdict::kNotCandidate;
    return CandidateVerdict::kCandidate;
}

}  // namespace

void MarkFractalCandidatesPlain(SmoothEngine& engine) {
    SmoothBar* entries = engine.SmoothBars;
    const int32_t n = engine.SmoothBarCount;
    auto high = [](const SmoothBar& e) { return e.High; };
    auto low = [](const SmoothBar& e) { return e.Low; };
    auto not_below = [](float own, float other) { return own >= other; };
    auto not_above = [](float own, float other) { return own <= other; };
    int32_t count = 0;
    for (int32_t b = 1; b <= n - 2; ++b) {
        const CandidateVerdict top = TestEntryPlain(entries, n, b, high, not_below);
        if (top == CandidateVerdict::kEndOfSearch) break;
        if (top == CandidateVerdict::kCandidate) {
            entries[b].TopCandidate = 1;
            engine.Scratch.CandidateAt[count++] = b;
            continue;
        }
        const CandidateVerdict bottom = TestEntryPlain(entries, n, b, low, not_above);
        if (bottom == CandidateVerdict::kEndOfSearch) break;
        if (bottom == CandidateVerdict::kCandidate) {
            entries[b].BottomCandidate = -1;
            engine.Scratch.CandidateAt[count++] = b;
        }
    }
    engine.Scratch.CandidateCount = count;
}

void MarkFractalCandidates(SmoothEngine& engine) {
    if constexpr (kPlainForms) return MarkFractalCandidatesPlain(engine);
    SmoothBar* entries = engine.SmoothBars;
    const int32_t n = engine.SmoothBarCount;
    engine.Scratch.CandidateCount = 0;
    if (n < 3) return;  // no entry between the first and the last
    ValueRuns highs{engine.Scratch.HighRunOf, engine.Scratch.HighRunLast, engine.Scratch.HighRunValue, engine.Scratch.HighRunPasses};
    ValueRuns lows{engine.Scratch.LowRunOf, engine.Scratch.LowRunLast, engine.Scratch.LowRunValue, engine.Scratch.LowRunPasses};
    FindValueRunsOfHighsAndLows(entries, n, highs, lows);
    const int32_t top_end = JudgeRuns(n, highs, [](float own, float other) { return own >= other; });
    const int32_t bottom_end = JudgeRuns(n, lows, [](float own, float other) { return own <= other; });
    // From top_end on the top test ends the search; from bottom_end on the
    // bottom test does, for an entry that is no top candidate.
    const int32_t both = top_end < bottom_end ? top_end : bottom_end;
    // The candidates are listed for the consolidation, each entry stored and
    // the count moving on past candidates, and then flagged.
    int32_t* __restrict listed = engine.Scratch.CandidateAt;
    const uint8_t* __restrict top_passes = highs.passes;
    const uint8_t* __restrict bottom_passes = lows.passes;
    const int32_t* __restrict top_run = highs.run_of;
    const int32_t* __restrict bottom_run = lows.run_of;
    int32_t count = 0;
    int32_t b = 1;
    for (; b < both; ++b) {
        listed[count] = b;
        count += top_passes[top_run[b]] | bottom_passes[bottom_run[b]];
    }
    for (; b < top_end; ++b) {
        if (!top_passes[top_run[b]]) break;
        listed[count++] = b;
    }
    // A bottom candidate is one only where the entry is no top candidate.
    for (int32_t i = 0; i < count; ++i) {
        SmoothBar& entry = entries[listed[i]];
        if (top_passes[top_run[listed[i]]])
            entry.TopCandidate = 1;
        else
            entry.BottomCandidate = -1;
    }
    engine.Scratch.CandidateCount = count;
}

}  // namespace tarvel
