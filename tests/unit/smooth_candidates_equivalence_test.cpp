// The second engine's candidate search tests each run of equal smoothed
// values once. This test checks it against the plain walk over the
// neighbours of every entry, MarkFractalCandidatesPlain: both flag the same
// candidates on thousands of series full of ties, flat stretches and odd
// values, and both lists of candidates, which the consolidation walks, hold
// the flagged entries in order.
#include <gtest/gtest.h>

#include <random>

#include "structure2/smooth_engine.h"
#include "support/bars.h"
#include "support/generated_series.h"

namespace tarvel {
namespace {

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
            for (int32_t k = 0; k < n; ++k) engine->SmoothBars[k] = {prices[size_t(k)].high, prices[size_t(k)].low, 0, 0, 0};
        }
        MarkFractalCandidates(fast->smooth);
        MarkFractalCandidatesPlain(slow->smooth);
        // The consolidation walks the list of the flagged entries.
        std::vector<int32_t> flagged;
        for (int32_t k = 0; k < n; ++k)
            if (slow->smooth.SmoothBars[k].TopCandidate != 0 || slow->smooth.SmoothBars[k].BottomCandidate != 0)
                flagged.push_back(k);
        const int32_t* listed = fast->smooth.Scratch.CandidateAt;
        ASSERT_EQ(std::vector<int32_t>(listed, listed + fast->smooth.Scratch.CandidateCount), flagged)
            << "series " << series;
        const int32_t* listed_plain = slow->smooth.Scratch.CandidateAt;
        ASSERT_EQ(std::vector<int32_t>(listed_plain, listed_plain + slow->smooth.Scratch.CandidateCount), flagged)
            << "series " << series;
        for (int32_t k = 0; k < n; ++k) {
            ASSERT_EQ(fast->smooth.SmoothBars[k].TopCandidate, slow->smooth.SmoothBars[k].TopCandidate)
                << "series " << series << " entry " << k;
            ASSERT_EQ(fast->smooth.SmoothBars[k].BottomCandidate, slow->smooth.SmoothBars[k].BottomCandidate)
                << "series " << series << " entry " << k;
            candidates += slow->smooth.SmoothBars[k].TopCandidate != 0 || slow->smooth.SmoothBars[k].BottomCandidate != 0;
        }
    }
    EXPECT_GT(candidates, 50000);
}

}  // namespace
}  // namespace tarvel
