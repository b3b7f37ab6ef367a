// The resumed replay gives Replay's log, every field of every row and the
// summary, for the structure chain on series of every shape, for chains that
// mix resumed calls with calls on the whole prefix (a screen, a MACD
// parameter, another call's output as a parameter, the chart's marks
// section), for a first bar after the start, and for prefixes that cross
// the longest series the structure engine holds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "replay.h"
#include "replay_resumed.h"
#include "shapes/series_shapes.h"

namespace tarvel::tool {
namespace {

using shapes::Shape;

bool SameFloat(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool SameDouble(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

void ExpectSameLog(const ReplayLog& plain, const ReplayLog& resumed, const std::string& what) {
    ASSERT_EQ(plain.labels, resumed.labels) << what;
    ASSERT_EQ(plain.first_bar, resumed.first_bar) << what;
    ASSERT_EQ(plain.events.size(), resumed.events.size()) << what;
    for (size_t k = 0; k < plain.events.size(); ++k) {
        const ReplayEvent& a = plain.events[k];
        const ReplayEvent& b = resumed.events[k];
        const std::string row = what + ", row " + std::to_string(k) + " (" + a.kind + " at bar " + std::to_string(a.bar) + ")";
        ASSERT_EQ(a.call, b.call) << row;
        ASSERT_EQ(a.kind, b.kind) << row;
        ASSERT_EQ(a.bar, b.bar) << row;
        ASSERT_EQ(a.last_bar, b.last_bar) << row;
        ASSERT_TRUE(SameFloat(a.value, b.value)) << row;
        ASSERT_TRUE(SameFloat(a.price, b.price)) << row;
        ASSERT_EQ(a.shown_bar, b.shown_bar) << row;
        ASSERT_EQ(a.ended_bar, b.ended_bar) << row;
        ASSERT_EQ(a.end, b.end) << row;
        ASSERT_EQ(a.moved_to, b.moved_to) << row;
        ASSERT_EQ(a.chain_start, b.chain_start) << row;
        ASSERT_EQ(a.reason, b.reason) << row;
    }
    ASSERT_EQ(plain.summary.size(), resumed.summary.size()) << what;
    for (size_t k = 0; k < plain.summary.size(); ++k) {
        const ReplaySummaryRow& a = plain.summary[k];
        const ReplaySummaryRow& b = resumed.summary[k];
        EXPECT_TRUE(a.call == b.call && a.kind == b.kind && a.shown == b.shown && a.stayed == b.stayed &&
                    a.changed == b.changed && a.moved == b.moved && a.vanished == b.vanished &&
                    a.changed_share == b.changed_share && SameDouble(a.median_bars_to_change, b.median_bars_to_change) &&
                    a.moved_records == b.moved_records &&
                    SameDouble(a.median_bars_to_settle, b.median_bars_to_settle) && a.passes == b.passes)
            << what << ", summary row " << k;
    }
}

ReplayCall Call(const char* name) {
    ReplayCall call;
    call.entry = embed::FindExport(name);
    call.label = name;
    return call;
}

ReplayParam Source(const std::string& text) {
    ReplayParam p;
    p.kind = ReplayParam::Kind::kSource;
    p.source = ParseParamSource(text, "--param1");
    return p;
}

ReplayChain ChainOf(std::initializer_list<const char*> names) {
    ReplayChain chain;
    chain.zone_bias = -480;
    for (const char* name : names) chain.calls.push_back(Call(name));
    return chain;
}

// kxian,bi,duan,zg,zd with zg's one section from the first bar.
ReplayChain GoalChain() {
    ReplayChain chain = ChainOf({"kxian", "bi", "duan", "zg", "zd"});
    chain.calls[3].param[0] = Source("section:1");
    return chain;
}

std::vector<HostBar> Bars(Shape shape, int32_t count, uint64_t seed, bool bench_style = false) {
    return shapes::MakeBars({.shape = shape, .count = count, .spacing = shapes::Spacing::Daily, .seed = seed},
                            bench_style ? shapes::kBenchStyle : shapes::kCorpusStyle);
}

// Now and then a bar with no prices, as a host sends for a day it lacks.
std::vector<HostBar> WithNanBars(std::vector<HostBar> bars) {
    for (size_t k = 17; k < bars.size(); k += 29) bars[k].High = bars[k].Low = NAN;
    return bars;
}

void ExpectResumedEqualsPlain(const ReplayChain& chain, const std::vector<HostBar>& bars, size_t first_bar,
                              const std::string& what) {
    ExpectSameLog(Replay(chain, bars, first_bar), ReplayResumed(chain, bars, first_bar), what);
}

TEST(ReplayResumed, GoalChainOnEveryShape) {
    const Shape kShapes[] = {Shape::Realistic, Shape::Flat,      Shape::Plateau,     Shape::Nested,
                             Shape::ZigZag,    Shape::ManySegments, Shape::Trend,    Shape::WideBottoms,
                             Shape::FailingTops, Shape::Walk,    Shape::Quiet,       Shape::NestedShort,
                             Shape::ZigZagSmall, Shape::Staircase, Shape::Suspended, Shape::Gappy,
                             Shape::PlateauRagged};
    for (const Shape shape : kShapes) {
        const std::vector<HostBar> bars = Bars(shape, 700, 11);
        ExpectResumedEqualsPlain(GoalChain(), bars, 0, shapes::ShapeName(shape));
        ExpectResumedEqualsPlain(GoalChain(), WithNanBars(bars), 0, std::string(shapes::ShapeName(shape)) + " with NaN bars");
    }
    ExpectResumedEqualsPlain(GoalChain(), Bars(Shape::Realistic, 900, 3, true), 0, "realistic, bench prices");
}

TEST(ReplayResumed, ChainsMixingResumedAndPlainCalls) {
    const std::vector<HostBar> bars = Bars(Shape::Walk, 500, 5);
    // A screen after the structure chain.
    ReplayChain screen = ChainOf({"kxian", "bi", "duan", "strongbuy3"});
    for (int p = 0; p < 3; ++p) screen.calls[3].param[p] = Source(p == 0 ? "3" : p == 1 ? "5" : "20");
    ExpectResumedEqualsPlain(screen, bars, 0, "structure and a screen");
    // macds on a MACD of each prefix, macdsnum over its runs.
    ReplayChain macd = ChainOf({"kxian", "bi", "duan", "macds", "macdsnum"});
    macd.calls[3].param[0] = Source("macd");
    ExpectResumedEqualsPlain(macd, bars, 0, "macds with --param1 macd");
    // zg on bi's own output, and the chart's zg: one section signed as bi's first mark.
    ReplayChain at_bi = ChainOf({"kxian", "bi", "zg", "zd", "tongji"});
    at_bi.calls[2].param[0] = Source("@bi");
    at_bi.calls[4].param[0] = Source("@bi");
    ExpectResumedEqualsPlain(at_bi, bars, 0, "zg and tongji on @bi");
    ReplayChain marks = ChainOf({"kxian", "bi", "zg", "zd", "buy2_2", "fenxing"});
    marks.calls[2].param[0].kind = ReplayParam::Kind::kMarksSection;
    marks.calls[2].param[0].marks_of = "bi";
    marks.calls[4].param[0] = Source("@bi");
    ExpectResumedEqualsPlain(marks, bars, 0, "the chart's zg, buy2_2 and fenxing");
    ExpectResumedEqualsPlain(ChainOf({"kxian", "bi", "duan2", "newkxian", "newbi"}), bars, 0, "both engines");
    // No call resumed; kxian again after stages that rewrote the engine.
    ExpectResumedEqualsPlain(ChainOf({"newkxian", "newbi"}), bars, 0, "the second engine alone");
    ReplayChain again = ChainOf({"kxian", "bi", "duan", "macds", "kxian", "bi", "fenxing", "kxian"});
    again.calls[3].param[0] = Source("macd");
    ExpectResumedEqualsPlain(again, bars, 0, "kxian after bi and after macds");
    // A first bar after the start: its call shows what is there already.
    ExpectResumedEqualsPlain(GoalChain(), bars, 320, "from bar 320");
    ExpectResumedEqualsPlain(GoalChain(), bars, bars.size() - 1, "the newest bar alone");
}

TEST(ReplayResumed, PrefixesCrossingTheLongestSeriesTheEngineHolds) {
    // 40001 bars are held; the prefixes after them are refused, and the
    // calls after kxian find no bars.
    const std::vector<HostBar> bars = Bars(Shape::Walk, 40004, 9);
    ExpectResumedEqualsPlain(GoalChain(), bars, 39997, "across the engine's limit");
}

}  // namespace
}  // namespace tarvel::tool
