// bi keeps what it has learnt about a stroke when a removal sends it back to
// the same start (the distinct highs, the gap sum, how far the next end has
// been searched for), and the separation check (of kxian and bi) finds its
// neighbouring marks through links. This test keeps bi as first written, every search walking
// bar by bar from the start of the stroke, and checks that both leave the
// same marks on thousands of series: after a real kxian, and on mark
// patterns no kxian makes (long runs of one kind, marks on the first and
// last bars).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "host/export_table.h"
#include "host/library_state.h"
#include "structure/structure_engine.h"
#include "support/bars.h"
#include "support/generated_series.h"

namespace tarvel {
namespace {

// Leaves tops and bottoms alternating between bars first and last, both included. Of two marks of
// one kind in a row the more extreme stays, and on equal prices the earlier: tops with highs 10,
// 12 and 11 come down to the 12. A removal needs no step back, because the survivor is of the same
// kind as the mark it replaces, so the pair before it still alternates.
void LiteralResolve(WorkBar* bars, int32_t first, int32_t last) {
    int32_t p = first;
    while (p < last) {
        if (bars[p].Mark == 0) {
            ++p;
            continue;
        }
        // q can stop on last without finding a mark. Its Mark of 0 then matches neither branch
        // below and p moves on.
        int32_t q = p + 1;
        while (q < last && bars[q].Mark == 0) ++q;
        if (bars[p].Mark == 1 && bars[q].Mark == 1) {
            if (bars[p].High >= bars[q].High) {
                bars[q].Mark = 0;
                // p stays put, so the kept mark is compared with the next one after q as well.
                continue;
            }
            bars[p].Mark = 0;
        } else if (bars[p].Mark == -1 && bars[q].Mark == -1) {
            if (bars[p].Low > bars[q].Low) {
                bars[p].Mark = 0;
            } else {
                bars[q].Mark = 0;
                continue;
            }
        }
        ++p;
    }
}

// Takes a mark with the next mark of the other kind and removes whichever end does not stand clear
// of the other. A single removal can put two marks of one kind in a row, so the stretch around it
// is resolved at once, before the scan goes on from i + 1.
void LiteralSeparation(StructureEngine& engine) {
    WorkBar* bars = engine.WorkBars;
    const int32_t n = engine.WorkBarCount;
    const long double threshold = engine.StrokeGapThreshold;
    for (int32_t i = 1; i <= n - 2; ++i) {
        const int16_t mark = bars[i].Mark;
        if (mark == 0) continue;
        int32_t partner = i + 1;
        while (partner <= n - 1 && bars[partner].Mark != -mark) ++partner;
        // With no opposite mark ahead, the remaining marks are of one kind and none of them can
        // find a partner either, so the whole check ends here.
        if (partner > n - 1) return;
        if (partner - i < 4) continue;
        // From here on t is the top and b the bottom, whichever of them comes first in time.
        const int32_t t = mark == 1 ? i : partner, b = mark == 1 ? partner : i;
        bool top_fails, bottom_fails;
        // Below code 6 the two marked bars are compared directly. From 6 on, each end is compared
        // with the bars around the other end, and a gap can excuse a failure.
        if (engine.EnginePeriodCode < 6) {
            top_fails = bars[t].High <= bars[b].High;
            bottom_fails = bars[t].Low <= bars[b].Low;
        } else {
            // The neighbours are the nearest bars with a different price, so a run of equal highs
            // or lows counts as one bar. The partner may be the last bar, hence the clamp to n -
            // 1; a neighbour can then be the marked bar itself.
            int32_t tl = t - 1, tr = std::min(t + 1, n - 1), bl = b - 1, br = std::min(b + 1, n - 1);
            while (tl > 0 && bars[tl].High == bars[t].High) --tl;
            while (tr < n - 1 && bars[tr].High == bars[t].High) ++tr;
            while (bl > 0 && bars[bl].Low == bars[b].Low) --bl;
            while (br < n - 1 && bars[br].Low == bars[b].Low) ++br;
            const float min_low = std::min(bars[tl].Low, bars[tr].Low);
            const float max_high = std::max(bars[bl].High, bars[br].High);
            top_fails = bars[t].High <= max_high;
            bottom_fails = min_low <= bars[b].Low;
            const long double t_low = bars[t].Low, b_high = bars[b].High;
            // The four gaps are those into and out of the top and into and out of the bottom. Each
            // is divided by the price of the earlier bar of its two: a top with low 10.1 after a
            // left neighbour with high 10 gives 0.1 / 10 = 0.01, enough for a threshold of 0.005.
            const bool gap = (t_low - bars[tl].High) / static_cast<long double>(bars[tl].High) >= threshold ||
                             (t_low - bars[tr].High) / t_low >= threshold ||
                             (bars[bl].Low - b_high) / static_cast<long double>(bars[bl].Low) >= threshold ||
                             (bars[br].Low - b_high) / b_high >= threshold;
            // A gap spares the pair when one end fails and the other holds or just ties. When both
            // fail outright, with the top's high below max_high and min_low below the bottom's
            // low, the gap does not help and both marks go.
            if (gap && ((bars[t].High <= max_high && min_low >= bars[b].Low) ||
                        (bars[t].High >= max_high && min_low <= bars[b].Low)))
                continue;
        }
        if (top_fails) bars[t].Mark = 0;
        if (bottom_fails) bars[b].Mark = 0;
        // When both ends go, a neighbouring top and bottom leave together and alternating marks
        // still alternate. When one goes, the survivor may now be next to a mark of its own kind,
        // so the stretch from the mark before i to the mark after the partner is resolved.
        if (top_fails != bottom_fails) {
            int32_t p = i - 1;
            while (p > 0 && bars[p].Mark == 0) --p;
            int32_t q = partner + 1;
            while (q < n - 1 && bars[q].Mark == 0) ++q;
            LiteralResolve(bars, std::max(p, 0), std::min(q, n - 1));
        }
    }
}

// Decides whether the stroke from mark i to mark j stands. Gaps are summed on the host's own bars,
// while the distinct highs and the amplitude come from the merged bars. host must reach bar j.
bool LiteralStrokeIsValid(const StructureEngine& engine, const HostBar* host, int32_t i, int32_t j) {
    const WorkBar* bars = engine.WorkBars;
    float highs[4];
    int32_t distinct = 0;
    for (int32_t k = i; k <= j && distinct < 4; ++k) {
        // A high that comes back later counts once: 12, 11, 12, 11, 10 has three distinct highs.
        // Counting stops at four, which is as many as the rule below asks for.
        bool seen = false;
        for (int32_t s = 0; s < distinct; ++s) seen = seen || highs[s] == bars[k].High;
        if (!seen) highs[distinct++] = bars[k].High;
    }
    // The sum is rounded to float after each addition. Keeping it in long double could put a total
    // close to the threshold on the other side of it.
    float sum = 0.0f;
    for (int32_t k = i; k < j; ++k) {
        // Only gaps in the direction of the stroke count. Rising from a bottom, a high of 20
        // followed by a low of 20.2 adds 0.01; falling from a top, a low of 20 followed by a high
        // of 19.8 adds 0.01 too.
        if (bars[i].Mark == -1 && host[k + 1].Low > host[k].High)
            sum = static_cast<float>(sum + (static_cast<long double>(host[k + 1].Low) / host[k].High - 1.0L));
        if (bars[i].Mark == 1 && host[k].Low > host[k + 1].High)
            sum = static_cast<float>(sum + std::fabs(static_cast<long double>(host[k + 1].High) / host[k].Low - 1.0L));
    }
    // This comes before the tests of length and distinct highs, so enough gap carries a stroke of
    // any length.
    if (sum >= engine.StrokeGapThreshold) return true;
    if (distinct < 4 || j - i < 4) return false;
    if (engine.EnginePeriodCode != 4 || j - i >= 6) return true;
    const long double amplitude = bars[j].Mark == 1
                                      ? (static_cast<long double>(bars[j].High) - bars[i].Low) / bars[i].Low
                                      : (static_cast<long double>(bars[i].High) - bars[j].Low) / bars[i].High;
    // Rounding to float comes before the comparison and can decide it: an amplitude a hair under
    // 0.008 can round to the float 0.00800000038 and pass.
    return static_cast<float>(amplitude) >= 0.008L;
}

// Walks the strokes from the left, removing marks until the stroke starting at i is valid or i
// itself is gone, then checks separation and the newest mark. A pass of the loop either moves i or
// clears a mark, so it ends. host and result must hold n elements.
void LiteralBi(StructureEngine& engine, const HostBar* host, float* result) {
    WorkBar* bars = engine.WorkBars;
    const int32_t n = engine.WorkBarCount;
    int32_t i = 1;
    while (i < n - 1) {
        if (bars[i].Mark == 0) {
            ++i;
            continue;
        }
        int32_t j = i + 1;
        while (j <= n - 1 && bars[j].Mark == 0) ++j;
        if (j > n - 1) break;
        if (LiteralStrokeIsValid(engine, host, i, j)) {
            ++i;
            continue;
        }
        const int16_t mark = bars[i].Mark;
        // If no later mark is of i's kind, p ends on the last bar and that bar's price is compared
        // all the same.
        int32_t p = i + 1;
        while (p < n - 1 && bars[p].Mark != mark) ++p;
        // i is at least as extreme as the next mark of its kind, so it stays, and the loop tries
        // it again with a farther end.
        if (mark == 1 ? bars[i].High >= bars[p].High : bars[i].Low <= bars[p].Low) {
            bars[j].Mark = 0;
            bars[p].Mark = 0;
        } else {
            // i is cleared before the search back, so that q cannot stop on it when i and j are of
            // one kind, as can happen on patterns that do not alternate.
            bars[i].Mark = 0;
            int32_t q = j - 1;
            while (q > 0 && bars[q].Mark != bars[j].Mark) --q;
            // Of the two ends now in a row the more extreme stays, and on a tie the later, unlike
            // LiteralResolve, which keeps the earlier. With no earlier mark of j's kind, q is bar
            // 0 and its price is compared.
            if (mark == 1 ? bars[q].Low < bars[j].Low : bars[q].High > bars[j].High)
                bars[j].Mark = 0;
            else
                bars[q].Mark = 0;
        }
    }
    LiteralSeparation(engine);
    // With no marks, last is 0 and its Mark of 0 matches neither test below. With no bars it is -1
    // and the loop does not run.
    int32_t last = n - 1;
    while (last > 0 && bars[last].Mark == 0) --last;
    for (int32_t k = last + 1; k < n; ++k) {
        if ((bars[last].Mark == 1 && bars[k].High > bars[last].High) ||
            (bars[last].Mark == -1 && bars[k].Low < bars[last].Low)) {
            bars[last].Mark = 0;
            break;
        }
    }
    for (int32_t k = 0; k < n; ++k) result[k] = bars[k].Mark;
}

// kxian's passes after the fractal scan as first written: the extreme-bar
// pass, the pair resolution walking bar by bar to each next mark, then the
// bar-by-bar separation check.
void LiteralPassesAfterScan(StructureEngine& engine, const HostBar* host) {
    WorkBar* bars = engine.WorkBars;
    const int32_t n = engine.WorkBarCount;
    for (int32_t i = 1; i <= n - 2; ++i) {
        const int16_t mark = bars[i].Mark;
        if (mark == 0) continue;
        const bool top = mark == 1;
        const float merged = top ? bars[i].High : bars[i].Low;
        // A mark stays only where the host's own bar has the merged price, so it sits on a bar
        // that really reached the extreme.
        if ((top ? host[i].High : host[i].Low) != merged) {
            bars[i].Mark = 0;
            continue;
        }
        // The first bar of an equal run to pass that test takes the mark for the whole run.
        for (int32_t k = i + 1; k < n - 1 && (top ? bars[k].High : bars[k].Low) == merged; ++k) bars[k].Mark = 0;
    }
    // Resolution goes first because the separation check looks for the next opposite mark and
    // steps over marks of the same kind.
    LiteralResolve(bars, 1, n - 2);
    LiteralSeparation(engine);
}

// Copies what the plain passes read: the bars in use with their marks, the period code and the gap
// threshold. The target needs room for that many bars.
void CopyEngine(const StructureEngine& from, StructureEngine& to) {
    to.WorkBarCount = from.WorkBarCount;
    std::memcpy(to.WorkBars, from.WorkBars, sizeof(WorkBar) * static_cast<size_t>(from.WorkBarCount));
    to.EnginePeriodCode = from.EnginePeriodCode;
    to.StrokeGapThreshold = from.StrokeGapThreshold;
}

// Codes on both sides of the split at 6 in the separation check, with 4 for the amplitude rule.
const uint8_t kCodes[] = {3, 4, 6, 8, 11};

void ExpectSameAsLiteralBi(LibraryState& fast, LibraryState& slow, testing::RecordFixture& fixture, int series,
                           int64_t* kept) {
    const int32_t n = fast.structure.WorkBarCount;
    // The copy has to come before bi runs, since bi changes the marks in place.
    CopyEngine(fast.structure, slow.structure);
    std::vector<float> expected(static_cast<size_t>(n));
    ASSERT_EQ(fixture.Call(bi, fast), 1);
    LiteralBi(slow.structure, fixture.bars.data(), expected.data());
    for (int32_t k = 0; k < n; ++k) {
        ASSERT_EQ(fast.structure.WorkBars[k].Mark, slow.structure.WorkBars[k].Mark) << "series " << series << " bar " << k;
        ASSERT_EQ(fixture.result[size_t(k)], expected[size_t(k)]) << "series " << series << " bar " << k;
        *kept += expected[size_t(k)] != 0.0f;
    }
}

TEST(StrokesEquivalence, BiAfterKxianLeavesTheMarksOfTheBarByBarPasses) {
    // The fixed seed lets the series number in a failure message be found again in another run of
    // the same build.
    std::mt19937 random(7711);
    auto fast = testing::FreshState();
    auto slow = testing::FreshState();
    int64_t kept = 0;
    for (int series = 0; series < 5000; ++series) {
        const int32_t n = testing::GeneratedLength(random, 300);
        testing::RecordFixture fixture(
            testing::BarsFromHighLow(series % 4 ? testing::GeneratedSeries(random, n)
                                                : testing::GeneratedSeriesWithOddValues(random, n)),
            kCodes[random() % 5]);
        ASSERT_EQ(fixture.Call(kxian, *fast), 1);
        ExpectSameAsLiteralBi(*fast, *slow, fixture, series, &kept);
        // A failed ASSERT in the helper returns from the helper alone, so the test has to stop
        // itself.
        if (HasFatalFailure()) return;
    }
    // Guards against an empty success, where both sides agree because hardly any marks were left
    // to compare.
    EXPECT_GT(kept, 10000);
}

TEST(StrokesEquivalence, BiOnAnyMarkPatternLeavesTheMarksOfTheBarByBarPasses) {
    std::mt19937 random(7712);
    auto fast = testing::FreshState();
    auto slow = testing::FreshState();
    int64_t kept = 0;
    for (int series = 0; series < 5000; ++series) {
        const int32_t n = testing::GeneratedLength(random, 300);
        testing::GeneratedEngine(fast->structure, random, n);
        fast->structure.EnginePeriodCode = kCodes[random() % 5];
        // At 0.005 small gaps can carry a stroke; at 0.15 the result rests mostly on distances and
        // highs.
        fast->structure.StrokeGapThreshold = random() % 2 ? 0.005f : 0.15f;
        // The host's bars are given the merged prices here, so this test does not cover the two
        // differing.
        std::vector<testing::HighLow> prices;
        for (int32_t k = 0; k < n; ++k) prices.push_back({fast->structure.WorkBars[k].High, fast->structure.WorkBars[k].Low});
        testing::RecordFixture fixture(testing::BarsFromHighLow(prices));
        ExpectSameAsLiteralBi(*fast, *slow, fixture, series, &kept);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(kept, 10000);
}

// The separation check alone, on any mark pattern and period code: links
// instead of walks for the partner, the marks around a removal and the
// re-resolved stretch.
TEST(StrokesEquivalence, SeparationCheckLeavesTheMarksOfTheBarByBarCheck) {
    std::mt19937 random(7713);
    auto fast = testing::FreshState();
    auto slow = testing::FreshState();
    int64_t kept = 0;
    for (int series = 0; series < 8000; ++series) {
        const int32_t n = testing::GeneratedLength(random, 300);
        testing::GeneratedEngine(fast->structure, random, n);
        fast->structure.EnginePeriodCode = kCodes[random() % 5];
        fast->structure.StrokeGapThreshold = random() % 2 ? 0.005f : 0.15f;
        CopyEngine(fast->structure, slow->structure);
        CheckFractalSeparation(fast->structure);
        LiteralSeparation(slow->structure);
        for (int32_t k = 0; k < n; ++k) {
            ASSERT_EQ(fast->structure.WorkBars[k].Mark, slow->structure.WorkBars[k].Mark)
                << "series " << series << " bar " << k;
            kept += slow->structure.WorkBars[k].Mark != 0;
        }
    }
    EXPECT_GT(kept, 20000);
}


// kxian keeps one list of the marks for the pair resolution and the
// separation check after it; the plain passes walk bar by bar.
TEST(StrokesEquivalence, KxianLeavesTheMarksOfTheBarByBarPasses) {
    std::mt19937 random(7714);
    auto fast = testing::FreshState();
    auto slow = testing::FreshState();
    int64_t kept = 0;
    for (int series = 0; series < 5000; ++series) {
        const int32_t n = testing::GeneratedLength(random, 300);
        testing::RecordFixture fixture(
            testing::BarsFromHighLow(series % 4 ? testing::GeneratedSeries(random, n)
                                                : testing::GeneratedSeriesWithOddValues(random, n)),
            kCodes[random() % 5]);
        ASSERT_EQ(fixture.Call(kxian, *fast), 1);
        StructureEngine& plain = slow->structure;
        LoadWorkBars(plain, fixture.record);
        // Both sides must work with the same code and threshold, so these are taken from the
        // engine kxian has just run on.
        plain.EnginePeriodCode = fast->structure.EnginePeriodCode;
        plain.StrokeGapThreshold = fast->structure.StrokeGapThreshold;
        // The partner search reaches bar n - 1, so a mark standing there would take part in the
        // passes. The guard keeps an empty series from indexing bar -1.
        if (n >= 1) plain.WorkBars[0].Mark = plain.WorkBars[n - 1].Mark = 0;
        ScanFractals(plain);
        LiteralPassesAfterScan(plain, fixture.bars.data());
        for (int32_t k = 0; k < n; ++k) {
            ASSERT_EQ(fast->structure.WorkBars[k].Mark, plain.WorkBars[k].Mark) << "series " << series << " bar " << k;
            ASSERT_EQ(fixture.result[size_t(k)], static_cast<float>(plain.WorkBars[k].Mark))
                << "series " << series << " bar " << k;
            kept += plain.WorkBars[k].Mark != 0;
        }
    }
    EXPECT_GT(kept, 10000);
}

// A series as long as the engine holds, once for each kind of bars.
TEST(StrokesEquivalence, BiAtTheEnginesCapacityLeavesTheMarksOfTheBarByBarPasses) {
    std::mt19937 random(7715);
    auto fast = testing::FreshState();
    auto slow = testing::FreshState();
    int64_t kept = 0;
    for (int series = 0; series < 2; ++series) {
        testing::RecordFixture fixture(
            testing::BarsFromHighLow(series == 0 ? testing::GeneratedSeries(random, kWorkBarCapacity)
                                                 : testing::GeneratedSeriesWithOddValues(random, kWorkBarCapacity)),
            kCodes[series * 3]);
        ASSERT_EQ(fixture.Call(kxian, *fast), 1);
        ExpectSameAsLiteralBi(*fast, *slow, fixture, series, &kept);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(kept, 1000);
}

}  // namespace
}  // namespace tarvel
