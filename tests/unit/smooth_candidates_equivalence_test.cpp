// The second engine's candidate search tests each run of equal smoothed
// values once. This test keeps the plain walk over the neighbours of every
// entry and checks that both flag the same candidates on thousands of
// series full of ties, flat stretches and odd values, and that the list of
// candidates the consolidation walks holds the flagged entries in order.
#include <gtest/gtest.h>

#include <random>

#include "structure2/smooth_engine.h"
#include "support/bars.h"
#include "support/generated_series.h"

namespace tarvel {
namespace {

// What a walk to one side of an entry finds: three values, nearest first, and the index where the
// first of them was read.
struct Walk {
    float values[3];
    int32_t first_position;
};

// Each value differs from the one before it, not from all: 8, 3, 8 counts as three. If the walk
// reaches end it stays there, and that entry's value fills the remaining places, even when it
// equals own. start must not lie beyond end, since q stops only on meeting it.
template <typename Value>
Walk DistinctValues(const SmoothBar* entries, float own, int32_t start, int32_t step, int32_t end, Value value) {
    Walk walk{};
    int32_t q = start;
    float previous = own;
    for (int s = 0; s < 3; ++s) {
        // Leaves the entry just recorded. A NaN equals nothing, itself included, so the skipping
        // loop alone would stay on it and record it three times.
        if (s > 0 && q != end) q += step;
        while (q != end && value(entries[q]) == previous) q += step;
        if (s == 0) walk.first_position = q;
        walk.values[s] = previous = value(entries[q]);
    }
    return walk;
}

enum class Verdict { Candidate, NotCandidate, EndOfSearch };

// The end of the search is decided before any value is compared. With n = 12 and a run flat to the
// last entry, first_position is 11 and 11 + 3 > 12, so the search ends; at 9 the values are
// compared.
template <typename Value, typename Beats>
Verdict Test(const SmoothBar* entries, int32_t n, int32_t b, Value value, Beats at_least) {
    const float own = value(entries[b]);
    const Walk left = DistinctValues(entries, own, b - 1, -1, 0, value);
    const Walk right = DistinctValues(entries, own, b + 1, +1, n - 1, value);
    if (right.first_position + 3 > n) return Verdict::EndOfSearch;
    // Ties pass, which matters when the end entry repeats own. A NaN on either side fails the
    // comparison and so rules the entry out.
    for (int s = 0; s < 3; ++s)
        if (!at_least(own, left.values[s]) || !at_least(own, right.values[s])) return Verdict::NotCandidate;
    return Verdict::Candidate;
}

void LiteralMarkFractalCandidates(SmoothEngine& engine) {
    SmoothBar* entries = engine.SmoothBars;
    const int32_t n = engine.SmoothBarCount;
    auto high = [](const SmoothBar& e) { return e.High; };
    auto low = [](const SmoothBar& e) { return e.Low; };
    auto not_below = [](float own, float other) { return own >= other; };
    auto not_above = [](float own, float other) { return own <= other; };
    // These bounds give both walks a first entry to read: b - 1 is at least 0 and b + 1 at most n
    // - 1. Fewer than three entries mean no pass at all.
    for (int32_t b = 1; b <= n - 2; ++b) {
        const Verdict top = Test(entries, n, b, high, not_below);
        if (top == Verdict::EndOfSearch) return;
        if (top == Verdict::Candidate) {
            entries[b].TopCandidate = 1;
            continue;
        }
        const Verdict bottom = Test(entries, n, b, low, not_above);
        if (bottom == Verdict::EndOfSearch) return;
        if (bottom == Verdict::Candidate) entries[b].BottomCandidate = -1;
    }
}

TEST(SmoothCandidatesEquivalence, RunVerdictsFlagTheCandidatesOfTheWalkOverEveryEntry) {
    std::mt19937 random(5511);
    auto fast = testing::FreshState();
    auto slow = testing::FreshState();
    int64_t candidates = 0;
    for (int series = 0; series < 8000; ++series) {
        const int32_t n = series == 0 ? kSmoothBarLimit : testing::GeneratedLength(random, 200);
        const std::vector<testing::HighLow> prices =
            series % 3 ? testing::GeneratedSeries(random, n) : testing::GeneratedSeriesWithOddValues(random, n);
        for (SmoothEngine* engine : {&fast->smooth, &slow->smooth}) {
            engine->SmoothBarCount = n;
            // Both engines are reused from series to series, so the zeros also clear the previous
            // flags; the reference walk only ever sets them.
            for (int32_t k = 0; k < n; ++k) engine->SmoothBars[k] = {prices[size_t(k)].high, prices[size_t(k)].low, 0, 0, 0};
        }
        MarkFractalCandidates(fast->smooth);
        LiteralMarkFractalCandidates(slow->smooth);
        // The consolidation walks the list of the flagged entries.
        std::vector<int32_t> flagged;
        for (int32_t k = 0; k < n; ++k)
            if (slow->smooth.SmoothBars[k].TopCandidate != 0 || slow->smooth.SmoothBars[k].BottomCandidate != 0)
                flagged.push_back(k);
        const int32_t* listed = fast->smooth.Scratch.CandidateAt;
        ASSERT_EQ(std::vector<int32_t>(listed, listed + fast->smooth.Scratch.CandidateCount), flagged)
            << "series " << series;
        for (int32_t k = 0; k < n; ++k) {
            ASSERT_EQ(fast->smooth.SmoothBars[k].TopCandidate, slow->smooth.SmoothBars[k].TopCandidate)
                << "series " << series << " entry " << k;
            ASSERT_EQ(fast->smooth.SmoothBars[k].BottomCandidate, slow->smooth.SmoothBars[k].BottomCandidate)
                << "series " << series << " entry " << k;
            candidates += slow->smooth.SmoothBars[k].TopCandidate != 0 || slow->smooth.SmoothBars[k].BottomCandidate != 0;
        }
    }
    // Keeps the comparison from passing on series with hardly any candidates: the bound is 6.25
    // flagged entries per series on average.
    EXPECT_GT(candidates, 50000);
}

}  // namespace
}  // namespace tarvel
