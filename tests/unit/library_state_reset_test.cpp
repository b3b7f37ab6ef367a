// A state put back by ResetLibraryState serves the next series exactly as a
// new state does, though the engines' scratch keeps what came before.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/export_table.h"
#include "host/library_state.h"
#include "support/bars.h"
#include "support/generated_series.h"

namespace tarvel {
namespace {

using testing::BarsFromHighLow;
using testing::FreshState;
using testing::GeneratedSeries;
using testing::RecordFixture;

// Chains as hosts call them: each export after the first reads what the
// ones before it left in the state.
const std::vector<std::vector<std::string>> kChains = {
    {"kxian", "bi", "duan", "zg", "zd", "tongji"},
    {"kxian", "bi", "duan2"},
    {"kxian", "bi", "buy2_2"},
    {"fenxing"},
    {"kxian", "macds", "macdsnum"},
    {"newkxian", "newbi"},
};

struct ChainRun {
    std::vector<int32_t> statuses;
    std::vector<std::vector<float>> results;
};

ChainRun RunChain(LibraryState& state, const std::vector<std::string>& chain, const std::vector<HostBar>& bars) {
    ChainRun run;
    RecordFixture fixture(bars);
    for (size_t k = 0; k < fixture.param[0].size(); ++k) fixture.param[0][k] = bars[k].Close;
    for (const std::string& name : chain) {
        fixture.result.assign(bars.size(), 0.0f);
        fixture.Refresh();
        run.statuses.push_back(fixture.Call(FindExport(name.c_str())->function, state));
        run.results.push_back(fixture.result);
    }
    return run;
}

// The bytes of an engine outside its scratch.
template <typename Engine, typename Scratch>
std::vector<unsigned char> BytesOutsideScratch(const Engine& engine, const Scratch& scratch) {
    const auto* base = reinterpret_cast<const unsigned char*>(&engine);
    const auto* s = reinterpret_cast<const unsigned char*>(&scratch);
    std::vector<unsigned char> bytes(base, s);
    bytes.insert(bytes.end(), s + sizeof(Scratch), base + sizeof(Engine));
    return bytes;
}

TEST(ResetLibraryState, LeavesWhatANewStateHoldsOutsideTheScratch) {
    std::mt19937 random(7);
    auto used = FreshState();
    for (const auto& chain : kChains) RunChain(*used, chain, BarsFromHighLow(GeneratedSeries(random, 4000)));
    ResetLibraryState(*used);
    auto fresh = FreshState();
    EXPECT_EQ(BytesOutsideScratch(used->structure, used->structure.Scratch),
              BytesOutsideScratch(fresh->structure, fresh->structure.Scratch));
    EXPECT_EQ(BytesOutsideScratch(used->smooth, used->smooth.Scratch),
              BytesOutsideScratch(fresh->smooth, fresh->smooth.Scratch));
}

TEST(ResetLibraryState, NextSeriesGetsANewStatesResultsWhateverTheScratchHolds) {
    std::mt19937 random(11);
    auto used = FreshState();
    for (int round = 0; round < 20; ++round) {
        // A longer series first, so that its leftovers lie beyond the next one's bars.
        const std::vector<HostBar> before = BarsFromHighLow(GeneratedSeries(random, 3000 + round * 50));
        const std::vector<HostBar> next = BarsFromHighLow(GeneratedSeries(random, 60 + round * 97));
        for (const auto& chain : kChains) {
            RunChain(*used, chain, before);
            ResetLibraryState(*used);
            if (round % 2 == 1) {
                // Scratch no stage has ever written such values to.
                std::memset(static_cast<void*>(&used->structure.Scratch), 0xA5, sizeof used->structure.Scratch);
                std::memset(static_cast<void*>(&used->smooth.Scratch), 0x5A, sizeof used->smooth.Scratch);
            }
            auto fresh = FreshState();
            const ChainRun want = RunChain(*fresh, chain, next);
            const ChainRun got = RunChain(*used, chain, next);
            ASSERT_EQ(got.statuses, want.statuses) << chain.front() << ", round " << round;
            for (size_t c = 0; c < chain.size(); ++c)
                ASSERT_EQ(0, std::memcmp(got.results[c].data(), want.results[c].data(),
                                         want.results[c].size() * sizeof(float)))
                    << chain[c] << " in the chain from " << chain.front() << ", round " << round;
        }
    }
}

}  // namespace
}  // namespace tarvel
