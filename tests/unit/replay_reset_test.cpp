// The resumed replay puts its state back between prefixes at the cost of
// what the calls on the prefix before wrote. For chains that leave entries
// in every subsystem on each prefix (the intraday screens' closes, the
// second engine's bars and MACD lines, the big-order reader), across each
// engine's limit, its log must stay Replay's, which resets the whole state.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "replay.h"
#include "replay_resumed.h"
#include "shapes/series_shapes.h"
#include "support/fake_platform.h"
#include "support/posix_scratch.h"

namespace tarvel::tool {
namespace {

constexpr int32_t kBias = -480;

ReplayChain ChainOf(std::initializer_list<const char*> names, uint8_t period) {
    ReplayChain chain;
    chain.zone_bias = kBias;
    chain.period = period;
    for (const char* name : names) {
        ReplayCall call;
        call.entry = embed::FindExport(name);
        call.label = name;
        chain.calls.push_back(call);
    }
    return chain;
}

ReplayParam Source(const std::string& text) {
    ReplayParam p;
    p.kind = ReplayParam::Kind::kSource;
    p.source = ParseParamSource(text, "--param1");
    return p;
}

// The rows that tell two logs apart; every field of a row.
std::string Rows(const ReplayLog& log) {
    std::string text;
    for (const ReplayEvent& e : log.events) {
        char value[32];
        std::memcpy(value, &e.value, sizeof e.value);
        std::memcpy(value + 4, &e.price, sizeof e.price);
        text += std::to_string(e.call) + " " + e.kind + " " + std::to_string(e.bar) + " " + std::to_string(e.last_bar) +
                " " + std::string(value, 8) + " " + std::to_string(e.shown_bar) + " " + std::to_string(e.ended_bar) +
                " " + e.end + " " + std::to_string(e.moved_to) + " " + std::to_string(e.chain_start) + " " +
                e.reason + "\n";
    }
    return text;
}

TEST(ReplayResumedReset, IntradayScreenOnEveryPrefixAcrossItsLimit) {
    // tickstrong1 on a MACD of each prefix is called on every prefix, and
    // refused from 2001 bars on.
    const std::vector<HostBar> bars = shapes::MakeBars(
        {.shape = shapes::Shape::Walk, .count = 2010, .spacing = shapes::Spacing::Minute, .seed = 4},
        shapes::kCorpusStyle);
    ReplayChain chain = ChainOf({"kxian", "bi", "tickstrong1", "newkxian", "newbi"}, TARVEL_PERIOD_1MIN);
    chain.calls[2].param[0] = Source("macd");
    chain.calls[2].param[1] = Source("1000");
    chain.calls[2].param[2] = Source("1100");
    const ReplayLog plain = Replay(chain, bars, 1900);
    EXPECT_NE(Rows(plain).find("refused"), std::string::npos) << "some prefixes beyond the screen's limit";
    EXPECT_EQ(Rows(ReplayResumed(chain, bars, 1900)), Rows(plain));
}

TEST(ReplayResumedReset, SecondEngineAndBigOrdersAcrossTheSecondEnginesLimit) {
    const testing::FakePlatform quiet_box;  // newkxian warns on every prefix beyond its limit
    const std::vector<HostBar> bars = shapes::MakeBars(
        {.shape = shapes::Shape::Realistic, .count = 5012, .spacing = shapes::Spacing::Daily, .seed = 8},
        shapes::kCorpusStyle);
    // A data file with a record on every bar's local day.
    testing::TempFolder folder;
    std::vector<testing::FileRecord> records;
    for (size_t k = 0; k < bars.size(); k += 3)
        records.push_back({.time = static_cast<int32_t>(bars[k].Time - kBias * 60),
                           .ddx = static_cast<float>(k % 17),
                           .ddy = 0.5f,
                           .ddz = -1.0f});
    ReplayChain chain = ChainOf({"newkxian", "newbi", "ddx", "kxian", "bi", "duan"}, TARVEL_PERIOD_DAILY);
    chain.data_folder = folder.path();
    std::ofstream(folder.path() + chain.code + ".dat", std::ios::binary) << testing::BigOrderFileBytes(records);
    const ReplayLog plain = Replay(chain, bars, 4990);
    const std::string rows = Rows(plain);
    EXPECT_NE(rows.find("refused"), std::string::npos) << "newkxian refuses from 5001 bars on";
    EXPECT_NE(rows.find("2 value_run"), std::string::npos) << "ddx found its records";
    EXPECT_EQ(Rows(ReplayResumed(chain, bars, 4990)), rows);
}

TEST(ReplayResumedReset, CallsOutOfOrderSeeAFreshStateOnEveryPrefix) {
    // Each of these reads what the last call of its engine left: on a
    // fresh state nothing, never what the same call made on the prefix
    // before (the zones of zg, the marks of newkxian, the closes of a screen).
    const std::vector<HostBar> bars = shapes::MakeBars(
        {.shape = shapes::Shape::ZigZag, .count = 400, .spacing = shapes::Spacing::Daily, .seed = 2},
        shapes::kCorpusStyle);
    ReplayChain chain = ChainOf({"zd", "newbi", "bi", "newkxian", "kxian", "bi", "zg", "duan"}, TARVEL_PERIOD_DAILY);
    chain.calls[6].param[0] = Source("section:1");
    EXPECT_EQ(Rows(ReplayResumed(chain, bars, 0)), Rows(Replay(chain, bars, 0)));
}

}  // namespace
}  // namespace tarvel::tool
