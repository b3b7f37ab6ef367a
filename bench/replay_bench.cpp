// Replay against one full call: a chain or a screen called on every prefix
// of its bars (tools/records/replay.h, the code `tarvel replay` runs), timed
// against one call of the same chain on all the same bars, through the same
// route (a reset state, each parameter computed on the bars it is given), in
// the same run. The figure is full_calls: replay time over one full call's.
// The plain replay costs about n/2 full calls; the goals are at most 100
// for kxian,bi,duan,zg,zd over 5000 daily bars, and for the screens a
// replay linear in the bars: its time doubles when the bars double. (A
// screen's one call costs little more on twice the bars, as it reads the
// newest bars mostly, so its full_calls grow even when the replay is linear.)
//
// Each replay form is a row of kForms, so a faster form of the same
// signature is timed beside the plain one on the same cases.
#include "replay_bench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "replay.h"
#include "replay_resumed.h"
#include "series.h"
#include "tarvel/embed.hpp"

namespace tarvel::bench {
namespace {

using Clock = std::chrono::steady_clock;
using tool::ReplayChain;
using tool::ReplayLog;
using tool::ReplayParam;

// A replay: the same signature as tool::Replay.
using ReplayFunction = ReplayLog (*)(const ReplayChain&, const std::vector<HostBar>&, size_t);

struct ReplayForm {
    const char* name;
    ReplayFunction replay;
};

// The replay forms timed, each over every case: the plain form (the
// definition) and the resumed one the tool runs.
const ReplayForm kForms[] = {
    {"plain", &tool::Replay},
    {"resumed", &tool::ReplayResumed},
};

// Where parameter 1 comes from; parameters 2..4 are constants.
enum class First { Section, IntradayIndex, MarketIndex, Constant };

enum class Goal { FullCalls100, Linear };

struct ReplayCase {
    const char* name;
    std::vector<const char*> chain;
    First param1;
    const char* constants[4];  // source texts of Param1 (Constant)..Param4; null: "0"
    std::vector<int32_t> sizes;
    Goal goal;
    bool one_minute = false;  // the intraday screens: a host calls them on one-minute bars
};

// The parameters of the export cases of the same exports (export_bench.cpp).
const std::vector<ReplayCase>& Cases() {
    static const std::vector<ReplayCase> cases = {
        {"chain_kxian_bi_duan_zg_zd", {"kxian", "bi", "duan", "zg", "zd"}, First::Section, {}, {2500, 5000},
         Goal::FullCalls100},
        {"tickstrong1", {"tickstrong1"}, First::IntradayIndex, {nullptr, "1000", "1100", nullptr}, {1000, 2000},
         Goal::Linear, true},
        {"tickstrong2", {"tickstrong2"}, First::IntradayIndex, {nullptr, "1000", "1100", "1400"}, {1000, 2000},
         Goal::Linear, true},
        {"tickstrongnew", {"tickstrongnew"}, First::IntradayIndex, {nullptr, "1000", "1100", "1"}, {1000, 2000},
         Goal::Linear, true},
        {"activenum", {"activenum"}, First::Constant, {"3", "5", "30", "1"}, {2500, 5000}, Goal::Linear},
        {"strongbuy3", {"strongbuy3"}, First::Constant, {"10", "5", "30", "1"}, {2500, 5000}, Goal::Linear},
        {"VeryActive", {"VeryActive"}, First::MarketIndex, {}, {1200, 2400}, Goal::Linear},
        {"CommonActive", {"CommonActive"}, First::MarketIndex, {}, {1200, 2400}, Goal::Linear},
    };
    return cases;
}

const ExportEntry& Entry(const char* name) {
    const ExportEntry* entry = embed::FindExport(name);
    if (entry == nullptr) {
        std::fprintf(stderr, "the export table has no %s\n", name);
        std::exit(1);
    }
    return *entry;
}

int32_t MachineBias() {
    tzset();
    return static_cast<int32_t>(timezone / 60);
}

struct Prepared {
    std::vector<HostBar> bars;
    ReplayChain chain;
};

ReplayParam Constant(const char* text) {
    ReplayParam p;
    p.kind = ReplayParam::Kind::kSource;
    p.source = tool::ParseParamSource(text != nullptr ? text : "0", "--param");
    return p;
}

Prepared Prepare(const ReplayCase& c, int32_t n) {
    const ExportEntry& first = Entry(c.chain.front());
    const uint8_t period = c.one_minute       ? uint8_t{TARVEL_PERIOD_1MIN}
                           : first.periods.Any() ? uint8_t{TARVEL_PERIOD_DAILY}
                                                 : first.periods.codes[0];
    const Spacing spacing = period == TARVEL_PERIOD_1MIN ? Spacing::Minute : Spacing::Daily;
    Prepared p;
    p.bars = MakeBars(Shape::Realistic, n, spacing, 42 + static_cast<uint64_t>(n), MachineBias());
    p.chain.period = period;
    p.chain.code = "600000";
    for (const char* name : c.chain) {
        tool::ReplayCall call;
        call.entry = &Entry(name);
        call.label = name;
        for (int i = 0; i < 4; ++i) call.param[i] = Constant(c.constants[i]);
        p.chain.calls.push_back(std::move(call));
    }
    ReplayParam& param1 = p.chain.calls.back().param[0];
    switch (c.param1) {
        case First::Section:  // as `tarvel replay` gives the chain without --param options: zg one section
            for (tool::ReplayCall& call : p.chain.calls)
                for (ReplayParam& param : call.param) param = ReplayParam{};
            p.chain.calls[3].param[0] = Constant("section:1");
            break;
        case First::IntradayIndex:
            param1.kind = ReplayParam::Kind::kValues;
            param1.values = ShapeLastDayForIntradayScreens(p.bars);
            break;
        case First::MarketIndex:
            param1.kind = ReplayParam::Kind::kValues;
            param1.values = MarketIndex(p.bars);
            break;
        case First::Constant: break;
    }
    return p;
}

struct ReplayMeasurement {
    std::string form, case_name;
    int32_t n = 0;
    Goal goal = Goal::Linear;
    double replay_ms = 0, replay_ms_median = 0, full_call_us = 0, full_calls = 0;
    size_t log_rows = 0;
};

std::map<std::string, ReplayMeasurement>& Measurements() {
    static std::map<std::string, ReplayMeasurement> all;
    return all;
}

std::vector<std::string>& Order() {
    static std::vector<std::string> order;
    return order;
}

double Milliseconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

void RunReplayCase(benchmark::State& state, const ReplayForm* form, const ReplayCase* c, int32_t n, std::string key,
                   bool smoke) {
    const Prepared p = Prepare(*c, n);
    auto library = embed::NewState();
    std::vector<double> replay_ms, full_ms;
    size_t rows = 0;
    for (auto _ : state) {
        const auto r0 = Clock::now();
        const ReplayLog log = form->replay(p.chain, p.bars, 0);
        const auto r1 = Clock::now();
        replay_ms.push_back(Milliseconds(r0, r1));
        rows = log.events.size();
        benchmark::DoNotOptimize(rows);
        // Full calls are short: take the fastest of several, as the replay's own calls are warm too.
        for (int k = 0; k < (smoke ? 1 : 30); ++k) {
            const auto f0 = Clock::now();
            const std::vector<tool::PrefixCall> out = tool::CallChainOnPrefix(*library, p.chain, p.bars, p.bars.size());
            benchmark::DoNotOptimize(out.data());
            full_ms.push_back(Milliseconds(f0, Clock::now()));
        }
    }
    ReplayMeasurement m;
    m.form = form->name;
    m.case_name = c->name;
    m.n = n;
    m.goal = c->goal;
    m.replay_ms = *std::min_element(replay_ms.begin(), replay_ms.end());
    std::vector<double> sorted = replay_ms;
    std::sort(sorted.begin(), sorted.end());
    m.replay_ms_median = sorted[sorted.size() / 2];
    m.full_call_us = *std::min_element(full_ms.begin(), full_ms.end()) * 1000.0;
    m.full_calls = m.replay_ms * 1000.0 / m.full_call_us;
    m.log_rows = rows;
    Measurements()[key] = m;
    state.counters["replay_ms"] = m.replay_ms;
    state.counters["full_call_us"] = m.full_call_us;
    state.counters["full_calls"] = m.full_calls;
    state.counters["log_rows"] = static_cast<double>(rows);
}

}  // namespace

void RegisterReplayCases(bool smoke) {
    for (const ReplayForm& form : kForms)
        for (const ReplayCase& c : Cases())
            for (int32_t n : c.sizes) {
                const std::string key = std::string("replay_") + form.name + "/" + c.name + "/" + std::to_string(n);
                Order().push_back(key);
                auto* b = benchmark::RegisterBenchmark(key.c_str(), RunReplayCase, &form, &c, n, key, smoke);
                // A plain replay of 5000 bars takes a good part of a second: a few
                // iterations, and the fastest of them.
                b->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(smoke ? 1 : 3);
            }
}

std::string ReplaySummary() {
    const auto& all = Measurements();
    if (all.empty()) return "";
    std::string out =
        "| replay | case | bars | replay ms | median | one full call us | full calls | log rows |\n"
        "|---|---|---:|---:|---:|---:|---:|---:|\n";
    char line[512];
    std::vector<std::string> goals;
    for (const std::string& key : Order()) {
        auto it = all.find(key);
        if (it == all.end()) continue;
        const ReplayMeasurement& m = it->second;
        std::snprintf(line, sizeof line, "| %s | %s | %d | %.1f | %.1f | %.2f | %.0f | %zu |\n", m.form.c_str(),
                      m.case_name.c_str(), m.n, m.replay_ms, m.replay_ms_median, m.full_call_us, m.full_calls,
                      m.log_rows);
        out += line;
        if (m.goal == Goal::FullCalls100 && m.n == 5000) {
            std::snprintf(line, sizeof line, "- %s: %.0f full calls (goal 100): %s", key.c_str(), m.full_calls,
                          m.full_calls <= 100 ? "met" : "MISSED");
            goals.push_back(line);
        }
        if (m.goal == Goal::Linear) {
            // Linear: the replay's time doubles from the case's shorter series
            // to the one twice as long (a replay of n/2 full calls of a call
            // that reads every bar would take four times as long).
            auto shorter = std::find_if(all.begin(), all.end(), [&](const auto& entry) {
                const ReplayMeasurement& o = entry.second;
                return o.form == m.form && o.case_name == m.case_name && 2 * o.n == m.n;
            });
            if (shorter == all.end()) continue;
            const double growth = m.replay_ms / shorter->second.replay_ms;
            std::snprintf(line, sizeof line, "- %s: replay time grows %.2fx from %d to %d bars (linear: 2x): %s",
                          key.c_str(), growth, shorter->second.n, m.n, growth <= 2.5 ? "met" : "MISSED");
            goals.push_back(line);
        }
    }
    out += "\nReplay goals: kxian,bi,duan,zg,zd over 5000 daily bars in at most 100 full calls' time; the screens' "
           "replay linear in the bars (its time doubles when the bars double).\n";
    for (const std::string& g : goals) out += g + "\n";
    return out;
}

}  // namespace tarvel::bench
