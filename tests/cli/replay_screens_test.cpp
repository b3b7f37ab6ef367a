// A screen's rows of the replay log in one pass (ScreenVerdictsAsNewest)
// against the rows Replay logs for it, calling the chain on every prefix:
// every screen on the bundled samples, with refused prefixes, parameters
// of every kind that is the same on every prefix, and those computed on
// each prefix (which keep the plain path).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "csv_bars.h"
#include "replay.h"
#include "replay_screens.h"
#include "series.h"
#include "time_zone.h"

namespace tarvel::tool {
namespace {

const std::string kSource = TARVEL_SOURCE_DIR;

BarSeries ReadSample(const std::string& path) {
    return ReadBarsCsv(kSource + "/data/" + path, TimeZone::Parse("+08:00"), BarsReadOptions{}, /*quiet=*/true);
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

ReplayParam Values(std::vector<float> values) {
    ReplayParam p;
    p.kind = ReplayParam::Kind::kValues;
    p.values = std::move(values);
    return p;
}

bool SameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

void ExpectSameRows(const std::vector<ReplayEvent>& got, const std::vector<ReplayEvent>& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t k = 0; k < want.size(); ++k) {
        const ReplayEvent &g = got[k], &w = want[k];
        const std::string row = what + " row " + std::to_string(k) + " (bar " + std::to_string(w.bar) + ")";
        EXPECT_EQ(g.call, w.call) << row;
        EXPECT_EQ(g.kind, w.kind) << row;
        EXPECT_EQ(g.bar, w.bar) << row;
        EXPECT_EQ(g.last_bar, w.last_bar) << row;
        EXPECT_TRUE(SameBits(g.value, w.value)) << row << ": " << g.value << " against " << w.value;
        EXPECT_TRUE(SameBits(g.price, w.price)) << row;
        EXPECT_EQ(g.shown_bar, w.shown_bar) << row;
        EXPECT_EQ(g.ended_bar, w.ended_bar) << row;
        EXPECT_EQ(g.end, w.end) << row;
        EXPECT_EQ(g.moved_to, w.moved_to) << row;
        EXPECT_EQ(g.chain_start, w.chain_start) << row;
        EXPECT_EQ(g.reason, w.reason) << row;
    }
}

TEST(ReplayScreens, RowsEqualThoseReplayLogsForEveryScreen) {
    struct Case {
        std::vector<const char*> chain;  // the screen last
        const char* bars;
        bool minutes;
        // Sources of the screen's parameters; "index": the index closes,
        // "squared": the stock's closes squared, an index that falls further
        // than the stock whenever it falls.
        std::vector<std::string> params;
        size_t from;
        bool one_pass;
    };
    const Case cases[] = {
        {{"strongbuy3"}, "daily/SMP001.csv", false, {"3", "5", "20"}, 0, true},
        {{"strongbuy3"}, "daily/SMP004.csv", false, {"4", "2", "30", "0.1"}, 700, true},
        {{"activenum"}, "daily/SMP002.csv", false, {"3", "5", "20", "0.05"}, 0, true},
        {{"activenum"}, "daily/SMP003.csv", false, {"section:3", "-5", "40"}, 0, true},
        {{"tickstrong1"}, "minute/SMP001.csv", true, {"index", "1000", "1400"}, 0, true},
        {{"tickstrong1"}, "minute/SMP002.csv", true, {"squared", "1000", "1030"}, 0, true},
        {{"tickstrong1"}, "minute/SMP003.csv", true, {"index", "1400", "1000"}, 0, true},  // clocks out of order
        {{"tickstrong2"}, "minute/SMP002.csv", true, {"index", "1000", "1100", "1400"}, 0, true},
        {{"tickstrongnew"}, "minute/SMP003.csv", true, {"index", "1000", "1400", "1"}, 0, true},
        {{"tickstrongnew"}, "minute/SMP001.csv", true, {"squared", "945", "1330", "0"}, 0, true},
        {{"tickstrongnew"}, "minute/SMP002.csv", true, {"squared", "1000", "1030", "1"}, 0, true},
        {{"VeryActive"}, "minute/SMP001.csv", true, {"index"}, 0, true},
        {{"CommonActive"}, "minute/SMP002.csv", true, {"index"}, 600, true},
        // A screen after the structure chain; its parameter from an earlier
        // call, or a MACD, is computed on each prefix: the plain path.
        {{"kxian", "bi", "strongbuy3"}, "daily/SMP001.csv", false, {"3", "5", "20", "@bi"}, 1200, false},
        {{"activenum"}, "daily/SMP002.csv", false, {"3", "5", "20", "macd"}, 1300, false},
    };
    const BarSeries index_minutes = ReadSample("index-minute.csv");
    int passes = 0;
    for (const Case& c : cases) {
        const BarSeries bars = ReadSample(c.bars);
        ReplayChain chain;
        chain.zone_bias = -480;
        chain.period = c.minutes ? TARVEL_PERIOD_1MIN : TARVEL_PERIOD_DAILY;
        for (const char* name : c.chain) chain.calls.push_back(Call(name));
        ReplayCall& screen = chain.calls.back();
        std::vector<float> squared;
        for (const HostBar& bar : bars.bars) squared.push_back(bar.Close * bar.Close / 8.0f);
        for (size_t p = 0; p < c.params.size(); ++p)
            screen.param[p] = c.params[p] == "index"     ? Values(AlignByTime(index_minutes, Closes(index_minutes.bars), bars))
                              : c.params[p] == "squared" ? Values(squared)
                                                         : Source(c.params[p]);
        const size_t call = chain.calls.size() - 1;
        const std::string what = std::string(c.chain.back()) + " on " + c.bars;
        EXPECT_EQ(ScreenRowsInOnePass(chain, call), c.one_pass) << what;

        const ReplayLog log = Replay(chain, bars.bars, c.from);
        std::vector<ReplayEvent> want;
        for (const ReplayEvent& e : log.events)
            if (e.call == static_cast<int>(call)) want.push_back(e);
        ExpectSameRows(ScreenVerdictsAsNewest(chain, call, bars.bars, c.from), want, what);
        for (const ReplayEvent& e : want) passes += e.kind == "pass";
    }
    EXPECT_GT(passes, 0);
}

// A call the host refuses without making it (no data folder): every bar
// one refused row with that reason, as Replay logs it.
TEST(ReplayScreens, CallRefusedWithoutCallIsOneRefusedRun) {
    const BarSeries bars = ReadSample("daily/SMP001.csv");
    ReplayChain chain;
    chain.calls = {Call("activenum")};
    chain.calls[0].refused_without_call = "no data folder";
    for (int p = 0; p < 3; ++p) chain.calls[0].param[p] = Source("3");
    const ReplayLog log = Replay(chain, bars.bars, 1400);
    ExpectSameRows(ScreenVerdictsAsNewest(chain, 0, bars.bars, 1400), log.events, "refused without a call");
    ASSERT_EQ(log.events.size(), 1u);
}

TEST(ReplayScreens, RefusesWhatReplayRefuses) {
    const BarSeries bars = ReadSample("daily/SMP001.csv");
    ReplayChain chain;
    chain.calls = {Call("kxian"), Call("strongbuy3")};
    EXPECT_THROW(ScreenVerdictsAsNewest(chain, 0, bars.bars, 0), InputError);  // no screen
    EXPECT_THROW(ScreenVerdictsAsNewest(chain, 1, bars.bars, bars.size()), InputError);
    chain.calls[1].param[0] = Values({1.0f, 2.0f});
    EXPECT_THROW(ScreenVerdictsAsNewest(chain, 1, bars.bars, 0), InputError);  // not one value per bar
}

}  // namespace
}  // namespace tarvel::tool
