// The reset a replay makes between prefixes (embed::ResetStateAfterCalls)
// rewrites only what the calls since the last reset can have written, up to
// their longest series. After it, any export must give what it gives on a
// fresh state, whatever ran before: longer series whose entries lie beyond
// the next one's bars, each engine's limit, refused calls.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/export_table.h"
#include "host/library_state.h"
#include "support/bars.h"
#include "support/fake_platform.h"
#include "support/generated_series.h"
#include "support/intraday_bars.h"
#include "tarvel/embed.hpp"

namespace tarvel {
namespace {

using testing::BarsFromHighLow;
using testing::FreshState;
using testing::GeneratedSeries;

constexpr int32_t kBias = -480;  // UTC+8
constexpr char kCode[] = "600000";
const std::string kFolder = "/opt/host/bin/data/ddedata/";

// Long series then short ones and back, around every limit: the structure
// engine's 40001, the second engine's 5000 and 3, the intraday screens'
// 2000, the activity screens' 720, activenum's 35, strongbuy3's 60,
// ddetime's 6, no bars, and a negative count (-1).
const int32_t kLengths[] = {40002, 40001, 300, 5001, 5000, 2001, 2000, 61, 720, 719, 60, 59, 3000,
                            35, 34, 6, 5, 3, 2, 1, 0, -1, 1200, 9000, 10};

// The export with its prerequisites, in calling order.
std::vector<const ExportEntry*> ChainOf(const ExportEntry& entry) {
    std::vector<const ExportEntry*> chain;
    for (int32_t k = 0; k < entry.PrerequisiteCount(); ++k) chain.push_back(FindExport(entry.after[k]));
    chain.push_back(&entry);
    return chain;
}

// n bars for the export's family: one-minute trading-day bars for the
// screens that read the clock, daily bars for the others.
std::vector<HostBar> SeriesFor(const ExportEntry& entry, int32_t n, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<HostBar> bars = BarsFromHighLow(GeneratedSeries(random, n > 0 ? n : 1));
    const bool minutes = entry.periods.Accepts(TARVEL_PERIOD_1MIN) && !entry.periods.Any();
    if (minutes) {
        std::vector<testing::CivilDay> days;
        for (int32_t d = 0; static_cast<int32_t>(days.size()) * 240 < n; ++d)
            days.push_back({2024, 1 + d / 28 % 12, 1 + d % 28});
        const std::vector<HostBar> times = testing::TradingDaysBars(days, -kBias);
        for (size_t k = 0; k < bars.size() && k < times.size(); ++k) bars[k].Time = times[k].Time;
    }
    return bars;
}

struct CallOutcome {
    int32_t status = 0;
    std::vector<float> result;
    std::string refusal;
};

// The calls of a chain on n bars (a negative n: a record of that count),
// with the host's zone fixed first as a replay fixes it.
std::vector<CallOutcome> RunChain(LibraryState& state, const std::vector<const ExportEntry*>& chain, int32_t n,
                                  uint32_t seed) {
    SetHostZone(state.host, kBias);
    testing::RecordFixture fixture(SeriesFor(*chain.back(), n, seed), chain.back()->periods.Any()
                                                                           ? TARVEL_PERIOD_DAILY
                                                                           : chain.back()->periods.codes[0]);
    const size_t count = fixture.bars.size();
    // Param1: the closes, with a section start at bar 0 for zg; Param2..4: clock times.
    for (size_t k = 0; k < count; ++k) fixture.param[0][k] = fixture.bars[k].Close;
    fixture.param[0][0] = 1.0f;
    const float clock[3] = {1000.0f, 1100.0f, 1400.0f};
    for (int p = 1; p < 4; ++p) fixture.param[p].assign(count, clock[p - 1]);
    fixture.record.StockCode = kCode;
    std::vector<CallOutcome> outcomes;
    for (const ExportEntry* entry : chain) {
        fixture.result.assign(count, 0.0f);
        fixture.Refresh();
        if (n <= 0) fixture.record.BarCount = n;
        CallOutcome outcome;
        outcome.status = embed::Call(*entry, state, &fixture.record);
        outcome.result = fixture.result;
        outcome.refusal = std::string(embed::LastRefusal(state));
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

// The parts of a state no call can tell from a new state's: the engines'
// scratch and the activity screens' room (ResetState leaves them too).
struct Skipped {
    size_t begin, end;  // byte offsets in the state
};
std::vector<Skipped> SkippedParts(const LibraryState& state) {
    const auto at = [&](const void* part) {
        return static_cast<size_t>(static_cast<const unsigned char*>(part) -
                                   reinterpret_cast<const unsigned char*>(&state));
    };
    return {{at(&state.structure.Scratch), at(&state.structure.Scratch) + sizeof state.structure.Scratch},
            {at(&state.smooth.Scratch), at(&state.smooth.Scratch) + sizeof state.smooth.Scratch},
            {at(&state.activity), at(&state.activity) + sizeof state.activity}};
}

// "" when two states agree outside the skipped parts, else where they
// first differ: the part and the byte offset within it.
std::string FirstDifference(const LibraryState& a, const LibraryState& b) {
    const auto* x = reinterpret_cast<const unsigned char*>(&a);
    const auto* y = reinterpret_cast<const unsigned char*>(&b);
    const std::vector<Skipped> skipped = SkippedParts(a);
    for (size_t k = 0; k < sizeof(LibraryState); ++k) {
        bool skip = false;
        for (const Skipped& part : skipped) skip = skip || (k >= part.begin && k < part.end);
        if (skip || x[k] == y[k]) continue;
        struct Part {
            const char* name;
            const void* at;
        };
        const Part parts[] = {{"host", &a.host},       {"structure", &a.structure}, {"smooth", &a.smooth},
                              {"screens", &a.screens}, {"bigorder", &a.bigorder},   {"activity", &a.activity}};
        std::string where = "?";
        for (const Part& part : parts) {
            const size_t begin = static_cast<size_t>(static_cast<const unsigned char*>(part.at) - x);
            if (begin <= k) where = std::string(part.name) + " byte " + std::to_string(k - begin);
        }
        return where;
    }
    return "";
}

class ResetStateAfterCalls : public ::testing::Test {
protected:
    ResetStateAfterCalls() {
        // A data file with a record on the local day of every daily bar the
        // series start with, so that the big-order exports serve some calls.
        std::vector<testing::FileRecord> records;
        const std::vector<HostBar> daily = BarsFromHighLow(std::vector<testing::HighLow>(400, {2.0f, 1.0f}));
        for (size_t k = 0; k < daily.size(); ++k)
            records.push_back({.time = static_cast<int32_t>(daily[k].Time - kBias * 60),
                               .ddx = static_cast<float>(k),
                               .ddy = 1.5f,
                               .ddz = -2.0f});
        storage.files[kFolder + kCode + ".dat"].bytes = testing::BigOrderFileBytes(records);
    }

    testing::FakePlatform fake;
    testing::FakeStorage storage;
};

TEST_F(ResetStateAfterCalls, EveryExportThenGivesWhatAFreshStateGives) {
    for (const ExportEntry& entry : kExportTable) {
        // The export with what must run before it, then the export alone
        // (out of order it works on what the state holds: a fresh one's).
        const std::vector<std::vector<const ExportEntry*>> runs = {ChainOf(entry), {&entry}};
        auto used = FreshState();
        uint32_t seed = 1;
        for (const int32_t n : kLengths) {
            for (const auto& run : runs) {
                ++seed;
                auto fresh = FreshState();
                const std::vector<CallOutcome> want = RunChain(*fresh, run, n, seed);
                const std::vector<CallOutcome> got = RunChain(*used, run, n, seed);
                for (size_t c = 0; c < run.size(); ++c) {
                    const std::string where = std::string(run[c]->name) + " in the run ending with " + entry.name +
                                              ", " + std::to_string(n) + " bars";
                    ASSERT_EQ(got[c].status, want[c].status) << where;
                    ASSERT_EQ(got[c].refusal, want[c].refusal) << where;
                    ASSERT_EQ(0, std::memcmp(got[c].result.data(), want[c].result.data(),
                                             want[c].result.size() * sizeof(float)))
                        << where;
                }
                embed::ResetStateAfterCalls(*used, run, n);
                // Everything a later call could read is as a new state holds it.
                ASSERT_EQ(FirstDifference(*used, *FreshState()), "")
                    << "after the run ending with " << entry.name << " on " << n << " bars";
            }
        }
    }
}

TEST_F(ResetStateAfterCalls, AnEntryNotTheTablesOwnResetsEverything) {
    // Same name, another function: it may write anything, anywhere.
    const ExportEntry& kxian = *FindExport("kxian");
    ExportEntry stranger = *FindExport("zd");
    stranger.function = kxian.function;
    auto used = FreshState();
    RunChain(*used, {&kxian}, 3000, 5);
    const ExportEntry* calls[] = {&stranger};
    embed::ResetStateAfterCalls(*used, calls, 0);
    EXPECT_EQ(FirstDifference(*used, *FreshState()), "");
}

}  // namespace
}  // namespace tarvel
