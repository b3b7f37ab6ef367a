// The second engine's stroke filter keeps its marks in linked lists and
// resumes the MACD cross search where it stopped; the alternation and
// inverted-pair passes walk the list of the marks instead of the bars, and
// the consolidation the list of the candidates. This test keeps those passes
// as first written, with their searches walking entry by entry, and checks
// that both forms leave the same marks on thousands of generated mark
// patterns, from alternating strokes to long runs of one kind, and that both
// exports, end to end, leave the marks of the plain passes on generated
// series of every shape, from 3 bars to the engine's capacity.
#include <gtest/gtest.h>

#include <random>

#include "structure2/smooth_engine.h"
#include "support/bars.h"
#include "support/generated_series.h"

namespace tarvel {
namespace {

// The threshold and the amplitude are the production ones: a wrong
// threshold is caught by the worked examples of newbi, not copied here.
bool MacdCrossesInside(const SmoothEngine& engine, int32_t start, int32_t end, bool falling) {
    // Each step reads the entries before and after j, so start must be at least 1;
    // LiteralFilterStrokes keeps to this because its walk begins at entry 1.
    const float* dif = engine.MacdDif;
    const float* dea = engine.MacdDea;
    // The search runs one entry past the end of the stroke, but not beyond count - 2, since a
    // cross at j also reads j + 1. With 50 entries and a stroke ending at 48, last is 48 and the
    // last value read is at 49.
    const int32_t last = end + 1 < engine.SmoothBarCount - 2 ? end + 1 : engine.SmoothBarCount - 2;
    for (int32_t j = start; j <= last; ++j) {
        // A cross must hold for a second entry. For a falling one, dif minus dea of 0.2, 0, -0.1
        // counts at the middle entry, while 0.2, -0.1, 0.1 does not, because the lines have
        // crossed back. A NaN in any of the six values makes the comparison false, so there is no
        // cross.
        const bool crossed = falling ? dif[j - 1] > dea[j - 1] && dif[j] <= dea[j] && dif[j + 1] <= dea[j + 1]
                                     : dif[j - 1] < dea[j - 1] && dif[j] >= dea[j] && dif[j + 1] >= dea[j + 1];
        if (crossed) return true;
    }
    return false;
}

// Takes the mark at i and the next mark k as a stroke. A stroke that is large enough, or long
// enough with a MACD cross inside, lets i move on. Otherwise marks are cleared and i stays where
// it is, so a surviving mark is tried again against whatever now follows it. Each such round
// clears at least one nonzero mark, which is why the loop ends.
void LiteralFilterStrokes(SmoothEngine& engine, const HostBar* bars, uint8_t code, uint32_t flag) {
    SmoothBar* entries = engine.SmoothBars;
    const int32_t n = engine.SmoothBarCount;
    int32_t i = 1;
    while (i < n - 1) {
        const int16_t mark = entries[i].Mark;
        if (mark == 0) {
            ++i;
            continue;
        }
        int32_t k = i + 1;
        while (entries[k].Mark == 0 && k < n - 1) ++k;
        // No mark follows i, so there is no stroke left to judge and the last mark stays as it is.
        if (entries[k].Mark == 0) return;
        const bool top = mark == 1;
        // Both ends count: marks at 10 and 14 give a length of 5, the shortest for which a MACD
        // cross can keep a stroke of too small an amplitude.
        const int32_t length = k - i + 1;
        if (StrokeAmplitude(bars, i, k, top) >= StrokeMoveThreshold(code, flag, length) ||
            (length >= 5 && MacdCrossesInside(engine, i, k, top))) {
            ++i;
            continue;
        }
        // Looks for the next mark of the same kind as i. If there is none, j rests on the last
        // entry, whose price is still compared and whose mark is cleared if i wins, whatever its
        // kind.
        int32_t j = i + 1;
        while (entries[j].Mark != mark && j < n - 1) ++j;
        // Take a weak stroke from a top at 10 with high 12 to a bottom at 13, and the next top at
        // 16. With a high of 11.5 at 16, entries 13 and 16 lose their marks and 10 stays; an equal
        // high also favours 10. With 12.5, the top at 10 goes instead.
        if (top ? bars[i].High >= bars[j].High : bars[i].Low <= bars[j].Low) {
            entries[k].Mark = 0;
            entries[j].Mark = 0;
        } else {
            // The mark at i has to go before the search backwards: when k is of the same kind as
            // i, the search would otherwise stop at i itself. If no earlier mark matches k, p ends
            // at entry 0, and its price decides all the same.
            entries[i].Mark = 0;
            int32_t p = k - 1;
            while (p > 0 && entries[p].Mark != entries[k].Mark) --p;
            // Of the two bottoms around a cleared top the lower one stays, and of the two tops
            // around a cleared bottom the higher one. On equal prices the earlier entry p loses
            // its mark, the opposite of the tie rule for i and j.
            const bool p_goes = top ? bars[p].Low >= bars[k].Low : bars[p].High <= bars[k].High;
            entries[p_goes ? p : k].Mark = 0;
        }
    }
}

// Of neighbouring marks of one kind the more extreme stays, the earlier one on a tie. When q is
// cleared, p is not moved, so it meets the next mark too. Tops of 10, 11 and 11 at entries 3, 5
// and 8 leave the one at 5: 3 loses to 5, then 8 loses the tie. The entry at bound can be compared
// and cleared, but does not start a comparison, so bound must be a valid index.
void LiteralEnforceAlternation(SmoothEngine& engine, const HostBar* bars, int32_t first, int32_t bound) {
    SmoothBar* entries = engine.SmoothBars;
    int32_t p = first;
    while (p < bound) {
        const int16_t mark = entries[p].Mark;
        if (mark == 0) {
            ++p;
            continue;
        }
        int32_t q = p + 1;
        while (entries[q].Mark == 0 && q < bound) ++q;
        if (mark == 1 && entries[q].Mark == 1) {
            if (bars[p].High >= bars[q].High) {
                entries[q].Mark = 0;
                continue;
            }
            entries[p].Mark = 0;
        } else if (mark == -1 && entries[q].Mark == -1) {
            if (bars[p].Low <= bars[q].Low) {
                entries[q].Mark = 0;
                continue;
            }
            entries[p].Mark = 0;
        }
        ++p;
    }
}

// Marks at a density drawn per series, entry 0 and the last entry included,
// now and then long runs of one kind; MACD lines that cross now and then.
void Generate(SmoothEngine& engine, std::vector<HostBar>& bars, std::mt19937& random, int32_t n) {
    bars = testing::BarsFromHighLow(testing::GeneratedSeries(random, n));
    engine.SmoothBarCount = n;
    // One entry in every gets a mark on average, and every = 1 marks them all. The kind is
    // repeated with a chance of one in same_kind_again, so a value of 2 gives the longest runs of
    // one kind.
    const uint32_t every = 1 + random() % 12;
    const uint32_t same_kind_again = 2 + random() % 6;
    int16_t next = random() % 2 ? 1 : -1;
    for (int32_t k = 0; k < n; ++k) {
        // Rewriting the whole entry removes the marks of the series before, as the tests reuse one
        // engine for all their series.
        engine.SmoothBars[k] = {bars[size_t(k)].High, bars[size_t(k)].Low, 0, 0, 0};
        if (random() % every == 0) {
            engine.SmoothBars[k].Mark = next;
            if (random() % same_kind_again != 0) next = static_cast<int16_t>(-next);
        }
    }
    // dea follows dif half way at each step, so a turn of dif soon crosses it. Steps of 0.2, -0.2
    // and 0 give dif 0.2, 0, 0 and dea 0.1, 0.05, 0.025, a falling cross at the second entry that
    // the third confirms.
    float dif = 0.0f, dea = 0.0f;
    for (int32_t k = 0; k < n + 2; ++k) {
        dif += static_cast<float>(static_cast<int32_t>(random() % 5) - 2) * 0.1f;
        dea += (dif - dea) * 0.5f;
        engine.MacdDif[k] = dif;
        engine.MacdDea[k] = dea;
    }
}

// Both engines must start from the same marks and the same MACD lines, so these are copied before
// either filter runs; the filters change the marks in place.
TEST(SmoothStrokesEquivalence, LinkedListsLeaveTheMarksOfTheEntryByEntryFilter) {
    std::mt19937 random(6611);
    auto fast = testing::FreshState();
    auto slow = testing::FreshState();
    const uint8_t codes[] = {3, 4, 8, 11, 13};
    int64_t kept = 0, cleared = 0;
    std::vector<HostBar> bars;
    for (int series = 0; series < 6000; ++series) {
        const int32_t n = testing::GeneratedLength(random, 250);
        Generate(fast->smooth, bars, random, n);
        slow->smooth.SmoothBarCount = n;
        for (int32_t k = 0; k < n + 2; ++k) {
            slow->smooth.SmoothBars[k] = fast->smooth.SmoothBars[k];
            slow->smooth.MacdDif[k] = fast->smooth.MacdDif[k];
            slow->smooth.MacdDea[k] = fast->smooth.MacdDea[k];
        }
        const uint8_t code = codes[random() % 5];
        const uint32_t flag = random() % 2;
        int32_t before = 0;
        for (int32_t k = 0; k < n; ++k) before += slow->smooth.SmoothBars[k].Mark != 0;
        FilterStrokes(fast->smooth, bars.data(), code, flag);
        LiteralFilterStrokes(slow->smooth, bars.data(), code, flag);
        for (int32_t k = 0; k < n; ++k) {
            ASSERT_EQ(fast->smooth.SmoothBars[k].Mark, slow->smooth.SmoothBars[k].Mark)
                << "series " << series << " entry " << k;
            kept += slow->smooth.SmoothBars[k].Mark != 0;
        }
        cleared += before;
    }
    // Up to here cleared holds the marks present before filtering; taking off the kept ones leaves
    // those removed. The two floors make the test fail if the generator yields series on which the
    // filter has next to nothing to do.
    cleared -= kept;
    EXPECT_GT(kept, 20000);
    EXPECT_GT(cleared, 50000);
}

TEST(SmoothStrokesEquivalence, AlternationGoingOnAfterAClearedMarkLeavesTheSameMarks) {
    std::mt19937 random(6612);
    auto fast = testing::FreshState();
    auto slow = testing::FreshState();
    int64_t kept = 0;
    std::vector<HostBar> bars;
    for (int series = 0; series < 6000; ++series) {
        const int32_t n = 3 + testing::GeneratedLength(random, 250);
        Generate(fast->smooth, bars, random, n);
        slow->smooth.SmoothBarCount = n;
        for (int32_t k = 0; k < n; ++k) slow->smooth.SmoothBars[k] = fast->smooth.SmoothBars[k];
        // The two bounds are those of the exports' passes in the end-to-end test below: n - 2 for
        // newkxian and n - 1 for newbi.
        const int32_t bound = random() % 2 ? n - 2 : n - 1;
        // The list has to be built from the fresh marks before the pass that walks it. The plain
        // form reads the entries themselves and needs no list.
        ListMarks(fast->smooth);
        EnforceAlternation(fast->smooth, bars.data(), 1, bound);
        LiteralEnforceAlternation(slow->smooth, bars.data(), 1, bound);
        for (int32_t k = 0; k < n; ++k) {
            ASSERT_EQ(fast->smooth.SmoothBars[k].Mark, slow->smooth.SmoothBars[k].Mark)
                << "series " << series << " entry " << k;
            kept += fast->smooth.SmoothBars[k].Mark != 0;
        }
    }
    EXPECT_GT(kept, 20000);
}


// Pairs a mark with the next one of the other kind and clears both when the top does not stand
// above the bottom. A top with high 10 and low 9, followed by a bottom with high 11 and low 9.5,
// is such a pair. Marks of the same kind in between are passed over and keep their marks.
void LiteralDropInvertedPairs(SmoothEngine& engine, const HostBar* bars) {
    SmoothBar* entries = engine.SmoothBars;
    const int32_t n = engine.SmoothBarCount;
    for (int32_t p = 1; p <= n - 2; ++p) {
        const int16_t mark = entries[p].Mark;
        if (mark != 1 && mark != -1) continue;
        const int16_t wanted = static_cast<int16_t>(-mark);
        int32_t q = p + 1;
        while (entries[q].Mark != wanted && q < n - 1) ++q;
        // No opposite mark follows, so the later marks are all of this kind and would find no
        // partner either. If the last entry carries a mark of the same kind, the search ends there
        // and that entry is taken as the partner.
        if (entries[q].Mark == 0) return;
        const bool inverted = mark == 1 ? bars[p].High <= bars[q].High && bars[p].Low <= bars[q].Low
                                        : bars[q].Low <= bars[p].Low && bars[q].High <= bars[p].High;
        if (inverted) {
            entries[p].Mark = 0;
            entries[q].Mark = 0;
        }
    }
}

TEST(SmoothStrokesEquivalence, InvertedPairsGoingOnFromTheNextMarkLeaveTheSameMarks) {
    std::mt19937 random(6613);
    auto fast = testing::FreshState();
    auto slow = testing::FreshState();
    int64_t kept = 0, cleared = 0;
    std::vector<HostBar> bars;
    for (int series = 0; series < 6000; ++series) {
        const int32_t n = 3 + testing::GeneratedLength(random, 250);
        Generate(fast->smooth, bars, random, n);
        slow->smooth.SmoothBarCount = n;
        for (int32_t k = 0; k < n; ++k) slow->smooth.SmoothBars[k] = fast->smooth.SmoothBars[k];
        ListMarks(fast->smooth);
        // Half of the series go in alternating and half with runs of one kind. The marks are
        // copied after this step, so that the plain form starts from the same ones.
        if (series % 2) EnforceAlternation(fast->smooth, bars.data(), 1, n - 1);
        for (int32_t k = 0; k < n; ++k) slow->smooth.SmoothBars[k] = fast->smooth.SmoothBars[k];
        int64_t before = 0;
        for (int32_t k = 0; k < n; ++k) before += fast->smooth.SmoothBars[k].Mark != 0;
        DropInvertedPairs(fast->smooth, bars.data());
        LiteralDropInvertedPairs(slow->smooth, bars.data());
        for (int32_t k = 0; k < n; ++k) {
            ASSERT_EQ(fast->smooth.SmoothBars[k].Mark, slow->smooth.SmoothBars[k].Mark)
                << "series " << series << " entry " << k;
            kept += fast->smooth.SmoothBars[k].Mark != 0;
            before -= fast->smooth.SmoothBars[k].Mark != 0;
        }
        cleared += before;
    }
    EXPECT_GT(kept, 20000);
    EXPECT_GT(cleared, 1000);
}

}  // namespace
}  // namespace tarvel

namespace tarvel {
namespace {

// The consolidation as first written: every entry from 2 to N-3 looked at in
// turn, where the pass now goes over the list of candidates.
void LiteralConsolidateCandidates(SmoothEngine& engine, const HostBar* bars) {
    // A run of neighbouring candidates gives at most one mark, to the most extreme bar of a window
    // from two entries before the run to one past the entry that ends it. Starting at 2 keeps k -
    // 2 inside the array.
    SmoothBar* entries = engine.SmoothBars;
    const int32_t n = engine.SmoothBarCount;
    for (int32_t k = 2; k <= n - 3; ++k) {
        // An entry that is a candidate of both kinds is treated as a top.
        const bool top = entries[k].TopCandidate == 1;
        if (!top && entries[k].BottomCandidate != -1) continue;
        auto flag = [&](int32_t x) -> int8_t& { return top ? entries[x].TopCandidate : entries[x].BottomCandidate; };
        auto beyond = [&](int32_t x, int32_t best) {
            return top ? bars[x].High > bars[best].High : bars[x].Low < bars[best].Low;
        };
        const int8_t wanted = top ? 1 : -1;
        int32_t e = k + 1;
        while (flag(e) == wanted && e < n - 3) ++e;
        // The comparison is strict, so the earliest of equal extremes wins. With k = 5 and e = 6
        // the window is 3 to 7, and highs of 10, 11, 12, 12, 11 put m at 5.
        int32_t m = k - 2;
        for (int32_t x = k - 1; x <= e + 1; ++x)
            if (beyond(x, m)) m = x;
        // Clearing the flags stops the later members of the run, and a candidate just behind it,
        // from starting a run of their own when k moves on.
        for (int32_t x = k - 1; x <= e + 1; ++x) flag(x) = 0;
        if (entries[m].Mark == 0 && (m + 1 > n - 1 || entries[m + 1].Mark == 0)) {
            entries[m].Mark = wanted;
            continue;
        }
        // The best bar is taken, or its right neighbour is, so the mark goes to the most extreme
        // bar after m in the window. If m is the window's last bar, the entry behind the window
        // gets it, replacing any mark there.
        int32_t target = e + 2;
        if (m != e + 1) {
            target = m + 1;
            for (int32_t x = m + 2; x <= e + 1; ++x)
                if (beyond(x, target)) target = x;
        }
        // For k = n - 3 the end e is n - 2, so e + 2 would be n, one past the last entry; no mark
        // is set then.
        if (target <= n - 1) entries[target].Mark = wanted;
    }
}

// Both exports against the plain forms of every pass that walks marks or
// candidates (the smoothing, the merge, the candidate search and the MACD
// lines are the production ones, held by their own tests), on generated
// series of every shape, with odd values, from 3 bars to the capacity.
TEST(SmoothMarksEquivalence, BothExportsLeaveTheMarksOfThePlainPasses) {
    std::mt19937 random(6614);
    auto fast = testing::FreshState();
    auto slow = testing::FreshState();
    const uint8_t codes[] = {3, 4, 8, 11, 13};
    int64_t kxian_marks = 0, bi_marks = 0;
    for (int series = 0; series < 4000; ++series) {
        // Ten of the 4000 series have the full capacity, the others at least 3 bars.
        const int32_t n = series % 400 == 0 ? kSmoothBarLimit : 3 + testing::GeneratedLength(random, 300);
        const std::vector<testing::HighLow> prices =
            series % 3 ? testing::GeneratedSeries(random, n) : testing::GeneratedSeriesWithOddValues(random, n);
        testing::RecordFixture fixture(testing::BarsFromHighLow(prices), codes[random() % 5]);
        fixture.record.SeriesFlag = random() % 2;
        const HostBar* bars = fixture.bars.data();

        ASSERT_EQ(fixture.Call(newkxian, *fast), 0);
        SmoothEngine& plain = slow->smooth;
        plain.SmoothBarCount = n;
        PrepareSmoothBars(plain, bars);
        MergeContainedBars(plain);
        MarkFractalCandidates(plain);
        LiteralConsolidateCandidates(plain, bars);
        LiteralEnforceAlternation(plain, bars, 1, n - 2);
        LiteralDropInvertedPairs(plain, bars);
        for (int32_t k = 0; k < n; ++k) {
            ASSERT_EQ(fixture.result[size_t(k)], static_cast<float>(plain.SmoothBars[k].Mark))
                << "newkxian, series " << series << " bar " << k;
            kxian_marks += plain.SmoothBars[k].Mark != 0;
        }

        ASSERT_EQ(fixture.Call(newbi, *fast), 0);
        // The plain engine goes on from the marks its newkxian passes left above, so this half
        // depends on that one having run first on the same bars.
        ComputeMacdLines(plain, bars, kNewbiMacdSlow, kNewbiMacdFast, kNewbiMacdSignal);
        LiteralFilterStrokes(plain, bars, fixture.record.PeriodCode, fixture.record.SeriesFlag);
        LiteralEnforceAlternation(plain, bars, 1, n - 1);
        LiteralDropInvertedPairs(plain, bars);
        ConfirmLastMark(plain, bars);
        for (int32_t k = 0; k < n; ++k) {
            ASSERT_EQ(fixture.result[size_t(k)], static_cast<float>(plain.SmoothBars[k].Mark))
                << "newbi, series " << series << " bar " << k;
            bi_marks += plain.SmoothBars[k].Mark != 0;
        }
    }
    EXPECT_GT(kxian_marks, 20000);
    EXPECT_GT(bi_marks, 5000);
}

}  // namespace
}  // namespace tarvel
