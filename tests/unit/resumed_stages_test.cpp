// The resumed stages against their stages called afresh on every prefix of
// series of every shape: the containment merge carried from prefix to
// prefix leaves the merged prices of LoadWorkBars, and a resumed fenxing
// gives fenxing's status, refusal and result on each prefix, never changing
// a bar before the one it names. Also across the longest series the engine
// holds, and when a call is not the next prefix.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/library_state.h"
#include "shapes/series_shapes.h"
#include "structure/resumed_stages.h"
#include "structure/structure_engine.h"
#include "tarvel/embed.hpp"

namespace tarvel {
namespace {

using shapes::Shape;

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

const Shape kShapes[] = {Shape::Realistic,   Shape::Flat,        Shape::Plateau,     Shape::Nested,
                         Shape::ZigZag,      Shape::ManySegments, Shape::Trend,      Shape::WideBottoms,
                         Shape::FailingTops, Shape::Walk,        Shape::Quiet,       Shape::NestedShort,
                         Shape::ZigZagSmall, Shape::Staircase,   Shape::Suspended,   Shape::MinutePeaks,
                         Shape::Gappy,       Shape::PlateauRagged};

std::vector<HostBar> Bars(Shape shape, int32_t count, uint64_t seed) {
    return shapes::MakeBars({.shape = shape, .count = count, .spacing = shapes::Spacing::Daily, .seed = seed},
                            shapes::kCorpusStyle);
}

// The series as drawn, and with now and then a bar without prices.
std::vector<std::pair<std::string, std::vector<HostBar>>> EveryShape(int32_t count) {
    std::vector<std::pair<std::string, std::vector<HostBar>>> series;
    for (const Shape shape : kShapes) {
        std::vector<HostBar> bars = Bars(shape, count, 23);
        series.emplace_back(shapes::ShapeName(shape), bars);
        for (size_t k = 13; k < bars.size(); k += 31) bars[k].High = bars[k].Low = NAN;
        series.emplace_back(std::string(shapes::ShapeName(shape)) + " with NaN bars", bars);
    }
    return series;
}

HostCallRecord RecordOf(const std::vector<HostBar>& bars, int32_t length, float* result, float* zeros) {
    HostCallRecord record;
    std::memset(&record, 0, sizeof record);
    record.StockCode = "000000";
    record.BarCount = length;
    record.Bars = bars.data();
    record.Param1Start = -1;
    record.Param1 = record.Param2 = record.Param3 = zeros;
    record.Result = result;
    record.PeriodCode = TARVEL_PERIOD_DAILY;
    return record;
}

TEST(ResumedStages, MergeCarriedOnLeavesTheMergedPricesOfEveryPrefix) {
    auto merge = std::make_unique<ResumedMerge>();
    auto engine = std::make_unique<StructureEngine>();
    for (const auto& [name, bars] : EveryShape(600)) {
        merge->Count = 0;  // a new series: its first prefix is the next one
        merge->MergeStart = -1;
        merge->RunLength = 1;
        for (int32_t m = 1; m <= static_cast<int32_t>(bars.size()); ++m) {
            const HostCallRecord record = RecordOf(bars, m, nullptr, nullptr);
            MergeNextPrefix(*merge, record);
            LoadWorkBars(*engine, record);
            for (int32_t k = 0; k < m; ++k)
                ASSERT_TRUE(SameBits(merge->Bars[k].High, engine->WorkBars[k].High) &&
                            SameBits(merge->Bars[k].Low, engine->WorkBars[k].Low))
                    << name << ", prefix of " << m << " bars, bar " << k;
        }
    }
}

// Feeds prefixes from..to of the series (a first one that is not the next
// prefix of a fresh session is served afresh) to one resumed fenxing, and
// checks each against fenxing on a fresh state.
void ExpectResumedFenxingOnPrefixes(const std::vector<HostBar>& bars, int32_t from, int32_t to, const std::string& name) {
    const std::string_view chain[] = {"fenxing"};
    const embed::Resumed resumed = embed::NewResumedCall(chain, 0);
    ASSERT_TRUE(resumed);
    auto state = embed::NewState();
    const ExportEntry& fenxing = *embed::FindExport("fenxing");
    std::vector<float> carried(static_cast<size_t>(from) - 1, 0.0f), before, fresh, zeros(bars.size(), 0.0f);
    for (int32_t m = from; m <= to; ++m) {
        before = carried;
        carried.push_back(0.0f);
        HostCallRecord record = RecordOf(bars, m, carried.data(), zeros.data());
        int32_t first_changed = -1;
        const int32_t status = embed::CallResumed(*resumed, &record, &first_changed);
        fresh.assign(static_cast<size_t>(m), 0.0f);
        HostCallRecord plain = RecordOf(bars, m, fresh.data(), zeros.data());
        embed::ResetState(*state);
        const std::string at = name + ", prefix of " + std::to_string(m) + " bars";
        ASSERT_EQ(status, embed::Call(fenxing, *state, &plain)) << at;
        ASSERT_EQ(embed::LastRefusal(*resumed), embed::LastRefusal(*state)) << at;
        ASSERT_GE(first_changed, 0) << at;
        ASSERT_LE(first_changed, m - 1) << at;
        for (int32_t k = 0; k < m; ++k) {
            ASSERT_TRUE(SameBits(carried[size_t(k)], fresh[size_t(k)])) << at << ", bar " << k;
            if (k < first_changed) ASSERT_TRUE(SameBits(carried[size_t(k)], before[size_t(k)])) << at << ", bar " << k;
        }
    }
}

TEST(ResumedStages, FenxingOnEveryPrefixOfEveryShape) {
    for (const auto& [name, bars] : EveryShape(600))
        ExpectResumedFenxingOnPrefixes(bars, 1, static_cast<int32_t>(bars.size()), name);
}

TEST(ResumedStages, FenxingAcrossTheLongestSeriesTheEngineHolds) {
    // Started afresh on 39998 bars, refused past 40001 as fenxing is.
    const std::vector<HostBar> bars = Bars(Shape::Walk, kWorkBarCapacity + 3, 5);
    ExpectResumedFenxingOnPrefixes(bars, kWorkBarCapacity - 3, kWorkBarCapacity + 3, "across the limit");
}

TEST(ResumedStages, FenxingIsResumedOnlyWhenNoLaterCallReadsTheEngine) {
    const std::string_view last[] = {"kxian", "bi", "fenxing", "strongbuy3"};
    const std::string_view before_kxian[] = {"fenxing", "kxian", "bi"};
    EXPECT_TRUE(embed::NewResumedCall(last, 2));
    EXPECT_FALSE(embed::NewResumedCall(before_kxian, 0));
    EXPECT_FALSE(embed::NewResumedCall(last, 0)) << "kxian has no resumed form yet";
    EXPECT_FALSE(embed::NewResumedCall(last, 9)) << "no such call";
}

}  // namespace
}  // namespace tarvel
