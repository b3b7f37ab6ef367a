// The resumed stages against their stages called afresh on every prefix of
// series of every shape: the containment merge carried from prefix to
// prefix leaves the merged prices of LoadWorkBars, and a resumed kxian or
// fenxing gives its stage's status, refusal and result on each prefix,
// never changing a bar before the one it names; kxian also leaves the
// engine as its stage does. Also across the longest series the engine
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
    auto carrier = embed::NewState();
    const ExportEntry& fenxing = *embed::FindExport("fenxing");
    std::vector<float> carried(static_cast<size_t>(from) - 1, 0.0f), before, fresh, zeros(bars.size(), 0.0f);
    for (int32_t m = from; m <= to; ++m) {
        before = carried;
        carried.push_back(0.0f);
        HostCallRecord record = RecordOf(bars, m, carried.data(), zeros.data());
        int32_t first_changed = -1;
        embed::ResetState(*carrier);
        const int32_t status = embed::CallResumed(*resumed, *carrier, &record, &first_changed);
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
            if (k < first_changed) {
                ASSERT_TRUE(SameBits(carried[size_t(k)], before[size_t(k)])) << at << ", bar " << k;
            }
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

// Feeds prefixes from..to to one resumed kxian on a reset state each time,
// and checks the result, the refusal and what the engine holds for the
// stages after kxian against kxian on a fresh state.
void ExpectResumedKxianOnPrefixes(const std::vector<HostBar>& bars, int32_t from, int32_t to, uint8_t period,
                                  const std::string& name) {
    const std::string_view chain[] = {"kxian", "bi"};
    const embed::Resumed resumed = embed::NewResumedCall(chain, 0);
    ASSERT_TRUE(resumed);
    auto fresh_state = std::make_unique<LibraryState>();
    auto carried_state = std::make_unique<LibraryState>();
    const ExportEntry& kxian = *embed::FindExport("kxian");
    std::vector<float> carried(static_cast<size_t>(from) - 1, 0.0f), before, fresh, zeros(bars.size(), 0.0f);
    for (int32_t m = from; m <= to; ++m) {
        before = carried;
        carried.push_back(0.0f);
        HostCallRecord record = RecordOf(bars, m, carried.data(), zeros.data());
        record.PeriodCode = period;
        int32_t first_changed = -1;
        embed::ResetState(*carried_state);
        const int32_t status = embed::CallResumed(*resumed, *carried_state, &record, &first_changed);
        fresh.assign(static_cast<size_t>(m), 0.0f);
        HostCallRecord plain = RecordOf(bars, m, fresh.data(), zeros.data());
        plain.PeriodCode = period;
        embed::ResetState(*fresh_state);
        const std::string at = name + ", prefix of " + std::to_string(m) + " bars";
        ASSERT_EQ(status, embed::Call(kxian, *fresh_state, &plain)) << at;
        ASSERT_EQ(embed::LastRefusal(*resumed), embed::LastRefusal(*fresh_state)) << at;
        ASSERT_GE(first_changed, 0) << at;
        ASSERT_LE(first_changed, m) << at;
        for (int32_t k = 0; k < m; ++k) {
            ASSERT_TRUE(SameBits(carried[size_t(k)], fresh[size_t(k)])) << at << ", bar " << k;
            if (k < first_changed) {
                ASSERT_TRUE(SameBits(carried[size_t(k)], before[size_t(k)])) << at << ", bar " << k;
            }
        }
        const StructureEngine& a = carried_state->structure;
        const StructureEngine& b = fresh_state->structure;
        ASSERT_EQ(a.Stage, b.Stage) << at;
        ASSERT_EQ(a.WorkBarCount, b.WorkBarCount) << at;
        ASSERT_EQ(a.EnginePeriodCode, b.EnginePeriodCode) << at;
        ASSERT_TRUE(SameBits(a.StrokeGapThreshold, b.StrokeGapThreshold)) << at;
        ASSERT_EQ(a.GapRuleArmed, b.GapRuleArmed) << at;
        ASSERT_EQ(a.MarkedBarsStage, b.MarkedBarsStage) << at;
        for (int32_t k = 0; k < std::min(b.WorkBarCount, kWorkBarCapacity); ++k)
            ASSERT_TRUE(SameBits(a.WorkBars[k].High, b.WorkBars[k].High) && SameBits(a.WorkBars[k].Low, b.WorkBars[k].Low) &&
                        a.WorkBars[k].Mark == b.WorkBars[k].Mark)
                << at << ", engine bar " << k;
    }
}

TEST(ResumedStages, KxianOnEveryPrefixOfEveryShape) {
    for (const auto& [name, bars] : EveryShape(600))
        ExpectResumedKxianOnPrefixes(bars, 1, static_cast<int32_t>(bars.size()), TARVEL_PERIOD_DAILY, name);
}

TEST(ResumedStages, KxianUnderThePeriodsWithRulesOfTheirOwn) {
    // Below code 6 the separation check compares the two ends alone; code 4
    // and the one-minute code scale the threshold apart.
    for (const uint8_t period : {uint8_t{3}, uint8_t{4}, uint8_t{5}, uint8_t{11}})
        for (const Shape shape : {Shape::Walk, Shape::Gappy, Shape::ZigZagSmall, Shape::Realistic})
            ExpectResumedKxianOnPrefixes(Bars(shape, 400, 31), 1, 400, period,
                                         std::string(shapes::ShapeName(shape)) + " under code " + std::to_string(period));
}

TEST(ResumedStages, KxianOnLongSeriesAndAcrossTheLongestTheEngineHolds) {
    // Long flat and nested stretches: the scan is carried on over many
    // runs, and now and then scanned whole.
    for (const Shape shape : {Shape::Plateau, Shape::Nested, Shape::Realistic})
        ExpectResumedKxianOnPrefixes(Bars(shape, 3000, 41), 1, 3000, TARVEL_PERIOD_DAILY, shapes::ShapeName(shape));
    // Started afresh on 39998 bars, refused past 40001 as kxian is.
    const std::vector<HostBar> bars = Bars(Shape::Walk, kWorkBarCapacity + 3, 5);
    ExpectResumedKxianOnPrefixes(bars, kWorkBarCapacity - 3, kWorkBarCapacity + 3, TARVEL_PERIOD_DAILY, "across the limit");
}

// Feeds prefixes from..to to a resumed kxian and a resumed bi after it on a
// reset state each time, as a replay calls them, and checks bi's status,
// refusal and result, the bars before the one it names, and everything the
// engine holds for the stages after bi, against kxian and bi on a fresh
// state. After prefix jump_after (when given) the next call has jump_to
// bars: not the next prefix, so served afresh.
void ExpectResumedBiOnPrefixes(const std::vector<HostBar>& bars, int32_t from, int32_t to, uint8_t period,
                               const std::string& name, int32_t jump_after = -1, int32_t jump_to = -1) {
    const std::string_view chain[] = {"kxian", "bi", "duan"};
    const embed::Resumed resumed_kxian = embed::NewResumedCall(chain, 0);
    const embed::Resumed resumed_bi = embed::NewResumedCall(chain, 1);
    ASSERT_TRUE(resumed_kxian && resumed_bi);
    auto fresh_state = std::make_unique<LibraryState>();
    auto carried_state = std::make_unique<LibraryState>();
    const ExportEntry& kxian = *embed::FindExport("kxian");
    const ExportEntry& bi = *embed::FindExport("bi");
    std::vector<float> kxian_carried(static_cast<size_t>(from) - 1, 0.0f), carried = kxian_carried;
    std::vector<float> before, fresh, zeros(bars.size(), 0.0f);
    bool jumped = false;
    for (int32_t m = from; m <= to; m = m == jump_after && !jumped ? jump_to : m + 1) {
        jumped = jumped || m == jump_to;
        before = carried;
        carried.resize(static_cast<size_t>(m), 0.0f);
        kxian_carried.resize(static_cast<size_t>(m), 0.0f);
        HostCallRecord kxian_record = RecordOf(bars, m, kxian_carried.data(), zeros.data());
        HostCallRecord record = RecordOf(bars, m, carried.data(), zeros.data());
        kxian_record.PeriodCode = record.PeriodCode = period;
        int32_t kxian_changed = -1, first_changed = -1;
        embed::ResetState(*carried_state);
        embed::CallResumed(*resumed_kxian, *carried_state, &kxian_record, &kxian_changed);
        const int32_t status = embed::CallResumed(*resumed_bi, *carried_state, &record, &first_changed);
        fresh.assign(static_cast<size_t>(m), 0.0f);
        HostCallRecord plain = RecordOf(bars, m, fresh.data(), zeros.data());
        plain.PeriodCode = period;
        embed::ResetState(*fresh_state);
        embed::Call(kxian, *fresh_state, &plain);
        fresh.assign(static_cast<size_t>(m), 0.0f);
        const std::string at = name + ", prefix of " + std::to_string(m) + " bars";
        ASSERT_EQ(status, embed::Call(bi, *fresh_state, &plain)) << at;
        ASSERT_EQ(embed::LastRefusal(*resumed_bi), embed::LastRefusal(*fresh_state)) << at;
        ASSERT_GE(first_changed, 0) << at;
        ASSERT_LE(first_changed, m) << at;
        if (static_cast<size_t>(m) != before.size() + 1) ASSERT_EQ(first_changed, 0) << at << ": not the next prefix";
        for (int32_t k = 0; k < m; ++k) {
            ASSERT_TRUE(SameBits(carried[size_t(k)], fresh[size_t(k)])) << at << ", bar " << k;
            if (k < first_changed) ASSERT_TRUE(SameBits(carried[size_t(k)], before[size_t(k)])) << at << ", bar " << k;
        }
        const StructureEngine& a = carried_state->structure;
        const StructureEngine& b = fresh_state->structure;
        ASSERT_EQ(a.Stage, b.Stage) << at;
        ASSERT_EQ(a.WorkBarCount, b.WorkBarCount) << at;
        ASSERT_EQ(a.EnginePeriodCode, b.EnginePeriodCode) << at;
        ASSERT_TRUE(SameBits(a.StrokeGapThreshold, b.StrokeGapThreshold)) << at;
        ASSERT_EQ(a.GapRuleArmed, b.GapRuleArmed) << at;
        for (int32_t k = 0; k < std::min(b.WorkBarCount, kWorkBarCapacity); ++k)
            ASSERT_TRUE(SameBits(a.WorkBars[k].High, b.WorkBars[k].High) && SameBits(a.WorkBars[k].Low, b.WorkBars[k].Low) &&
                        a.WorkBars[k].Mark == b.WorkBars[k].Mark)
                << at << ", engine bar " << k;
        ASSERT_EQ(a.MarkedBarsStage, b.MarkedBarsStage) << at;
        ASSERT_EQ(a.MarkedBarsSeries, b.MarkedBarsSeries) << at;
        ASSERT_EQ(a.MarkedBarCount, b.MarkedBarCount) << at;
        for (int32_t k = 0; k < std::clamp(b.MarkedBarCount, 0, kWorkBarCapacity); ++k)
            ASSERT_EQ(a.MarkedBars[k], b.MarkedBars[k]) << at << ", listed mark " << k;
    }
}

TEST(ResumedStages, BiOnEveryPrefixOfEveryShape) {
    for (const auto& [name, bars] : EveryShape(600))
        ExpectResumedBiOnPrefixes(bars, 1, static_cast<int32_t>(bars.size()), TARVEL_PERIOD_DAILY, name);
}

TEST(ResumedStages, BiUnderThePeriodsWithRulesOfTheirOwn) {
    // Code 3 has the smallest gap threshold, code 4 the amplitude rule for
    // short strokes, codes below 6 separate the ends by their own prices
    // and 6 on by their neighbours and gaps; 11 needs a gap of five times
    // the price.
    for (const uint8_t period : {uint8_t{3}, uint8_t{4}, uint8_t{5}, uint8_t{6}, uint8_t{9}, uint8_t{11}})
        for (const Shape shape : {Shape::Walk, Shape::Gappy, Shape::ZigZagSmall, Shape::Realistic, Shape::MinutePeaks,
                                  Shape::FailingTops})
            ExpectResumedBiOnPrefixes(Bars(shape, 400, 31), 1, 400, period,
                                      std::string(shapes::ShapeName(shape)) + " under code " + std::to_string(period));
    // A series on which, at prefix 126, a step of the separation check
    // reads up to exactly the first bar whose stroke-pass mark changed: a
    // resumed bi that kept that step would leave a wrong mark at bar 121.
    ExpectResumedBiOnPrefixes(Bars(Shape::MinutePeaks, 250, 14), 1, 140, 6, "minute peaks, seed 14, under code 6");
}

TEST(ResumedStages, BiOnLongSeriesAcrossTheLongestTheEngineHoldsAndAfterAJump) {
    for (const Shape shape : {Shape::Plateau, Shape::Nested, Shape::Realistic})
        ExpectResumedBiOnPrefixes(Bars(shape, 3000, 41), 1, 3000, TARVEL_PERIOD_DAILY, shapes::ShapeName(shape));
    // Started afresh on 39998 bars, refused past 40001 as kxian is (bi
    // then finds an empty engine).
    const std::vector<HostBar> bars = Bars(Shape::Walk, kWorkBarCapacity + 3, 5);
    ExpectResumedBiOnPrefixes(bars, kWorkBarCapacity - 3, kWorkBarCapacity + 3, TARVEL_PERIOD_DAILY, "across the limit");
    // Ahead and back: each time the whole prefix afresh, then carried on.
    const std::vector<HostBar> walk = Bars(Shape::Walk, 500, 7);
    ExpectResumedBiOnPrefixes(walk, 1, 500, TARVEL_PERIOD_DAILY, "ahead", 200, 260);
    ExpectResumedBiOnPrefixes(walk, 300, 500, TARVEL_PERIOD_DAILY, "back", 400, 120);
}

TEST(ResumedStages, BadRecordsGetWhatTheStageGives) {
    const std::vector<HostBar> bars = Bars(Shape::Walk, 40, 3);
    std::vector<float> result(40, 0.0f), zeros(40, 0.0f);
    HostCallRecord good = RecordOf(bars, 40, result.data(), zeros.data());
    HostCallRecord no_bars = good, no_result = good, negative = good, empty = good;
    no_bars.Bars = nullptr;
    no_result.Result = nullptr;
    negative.BarCount = -3;
    empty.BarCount = 0;
    empty.Bars = nullptr;
    empty.Result = nullptr;
    const HostCallRecord* records[] = {nullptr, &no_bars, &no_result, &negative, &empty, &good, &empty, &good};
    // bi both on an empty engine and after kxian loaded the good record.
    std::vector<float> kxian_result(40, 0.0f);
    HostCallRecord load = RecordOf(bars, 40, kxian_result.data(), zeros.data());
    for (const char* name : {"kxian", "fenxing", "bi", "bi after kxian"}) {
        const bool after_kxian = std::string(name) == "bi after kxian";
        if (after_kxian) name = "bi";
        const std::string_view chain[] = {name};
        const embed::Resumed resumed = embed::NewResumedCall(chain, 0);
        auto carried = embed::NewState();
        auto fresh = embed::NewState();
        for (const HostCallRecord* record : records) {
            int32_t first_changed = -1;
            embed::ResetState(*carried);
            embed::ResetState(*fresh);
            if (after_kxian) {
                embed::Call(*embed::FindExport("kxian"), *carried, &load);
                embed::Call(*embed::FindExport("kxian"), *fresh, &load);
            }
            const int32_t status = embed::CallResumed(*resumed, *carried, record, &first_changed);
            EXPECT_EQ(status, embed::Call(*embed::FindExport(name), *fresh, record)) << name;
            EXPECT_EQ(embed::LastRefusal(*resumed), embed::LastRefusal(*fresh)) << name;
            EXPECT_EQ(first_changed, 0) << name << ": nothing carried over";
        }
    }
}

TEST(ResumedStages, FenxingIsResumedOnlyWhenNoLaterCallReadsTheEngine) {
    const std::string_view last[] = {"kxian", "bi", "fenxing", "strongbuy3"};
    const std::string_view before_kxian[] = {"fenxing", "kxian", "bi"};
    EXPECT_TRUE(embed::NewResumedCall(last, 2));
    EXPECT_FALSE(embed::NewResumedCall(before_kxian, 0));
    EXPECT_TRUE(embed::NewResumedCall(last, 1)) << "bi";
    EXPECT_FALSE(embed::NewResumedCall(last, 9)) << "no such call";
}

}  // namespace
}  // namespace tarvel
