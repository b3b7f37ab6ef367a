// Several periods of one security: resampling one-minute bars to every
// level, and `tarvel levels` (resampling, the structure chain of every
// level and the nesting) on a year of them, timed against the bench's
// baseline pass over the same bars in the same iteration.
//
// These cases call the records layer (ComputeLevels and Resample, as the
// tool and the Python package do), so the structure chain runs in the
// static library the tool links, not through libtarvel.so.
//
// The bars: 240 one-minute bars a trading day on the A-share sessions
// (09:31-11:30, 13:01-15:00, +08:00), Monday to Friday less a few holidays,
// prices a random walk in cents with trends that switch.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "levels.h"
#include "resample.h"

namespace tarvel::bench {

namespace {

using Clock = std::chrono::steady_clock;
using tool::ComputeLevels;
using tool::LevelsRequest;
using tool::LevelsResult;
using tool::ResampledBars;
using tool::ResampleLevel;
using tool::ResampleOptions;
using tool::TimeZone;

constexpr int32_t kBarsPerDay = 240;
constexpr int32_t kYearOfBars = 242 * kBarsPerDay;  // 58080: a year of trading days
constexpr int64_t kDay = 86400;

// One-minute bars of `days` trading days from 2020-01-02 (a Thursday) on.
std::vector<HostBar> MinuteBars(int32_t days, uint64_t seed) {
    std::vector<HostBar> bars;
    bars.reserve(static_cast<size_t>(days) * kBarsPerDay);
    uint64_t state = seed * 6364136223846793005ull + 1442695040888963407ull;
    auto next = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    };
    int32_t cents = 2000, trend = 1;
    int64_t day = 18263;  // 2020-01-02
    for (int32_t done = 0; done < days; ++day) {
        const int64_t weekday = (day + 3) % 7;  // 0 Monday
        if (weekday >= 5 || next() % 40 == 0) continue;  // weekends and holidays
        ++done;
        for (int32_t slot = 0; slot < kBarsPerDay; ++slot) {
            if (next() % 600 == 0) trend = -trend;
            const int32_t minute = slot < 120 ? 9 * 60 + 31 + slot : 13 * 60 + 1 + (slot - 120);
            HostBar bar{};
            bar.Time = static_cast<int32_t>(day * kDay + minute * 60 - 8 * 3600);
            const int32_t open = cents;
            cents = std::max(100, cents + trend + static_cast<int32_t>(next() % 11) - 5);
            bar.Open = static_cast<float>(open) / 100.0f;
            bar.Close = static_cast<float>(cents) / 100.0f;
            bar.High = static_cast<float>(std::max(open, cents) + static_cast<int32_t>(next() % 4)) / 100.0f;
            bar.Low = static_cast<float>(std::min(open, cents) - static_cast<int32_t>(next() % 4)) / 100.0f;
            bar.Volume = static_cast<float>(1000 + next() % 50000);
            bars.push_back(bar);
        }
    }
    return bars;
}

// The yardstick, as in the export cases: read every bar's high and low,
// write one float per bar.
__attribute__((noinline)) void BaselinePass(const HostBar* bars, float* out, size_t n) {
    for (size_t k = 0; k < n; ++k) out[k] = bars[k].High - bars[k].Low;
}

double Median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

struct Timing {
    std::string name;
    int32_t bars = 0;
    double best_ns = 0, median_ns = 0, baseline_ns = 0;  // whole call; baseline pass over the same bars
    size_t made = 0;                                      // bars (or records) the call gave
};

std::vector<Timing>& Timings() {
    static std::vector<Timing> all;
    return all;
}

// Runs `call` once an iteration after the baseline pass; keeps the minimum
// and the median of each.
template <typename Call>
void TimeIterations(benchmark::State& state, const std::string& name, const std::vector<HostBar>& bars, Call call) {
    std::vector<float> baseline_out(bars.size());
    std::vector<double> measured, baseline;
    size_t made = 0;
    for (auto _ : state) {
        const auto b0 = Clock::now();
        BaselinePass(bars.data(), baseline_out.data(), bars.size());
        benchmark::ClobberMemory();
        const auto b1 = Clock::now();
        made = call();
        benchmark::ClobberMemory();
        const auto b2 = Clock::now();
        baseline.push_back(std::chrono::duration<double, std::nano>(b1 - b0).count());
        measured.push_back(std::chrono::duration<double, std::nano>(b2 - b1).count());
    }
    Timing t;
    t.name = name;
    t.bars = static_cast<int32_t>(bars.size());
    t.best_ns = *std::min_element(measured.begin(), measured.end());
    t.median_ns = Median(measured);
    t.baseline_ns = *std::min_element(baseline.begin(), baseline.end());
    t.made = made;
    std::erase_if(Timings(), [&](const Timing& old) { return old.name == name; });
    Timings().push_back(t);
    const double n = static_cast<double>(bars.size());
    state.counters["M_bars_per_second"] = n / t.best_ns * 1e3;
    state.counters["ms"] = t.best_ns / 1e6;
    state.counters["median_ms"] = t.median_ns / 1e6;
    state.counters["ns_per_bar"] = t.best_ns / n;
    state.counters["baseline_ns_per_bar"] = t.baseline_ns / n;
    state.counters["ratio"] = t.best_ns / t.baseline_ns;
    state.counters["made"] = static_cast<double>(made);
}

std::string Where(size_t k) { return "bar " + std::to_string(k); }

void RunResample(benchmark::State& state, const ResampleLevel* level, int32_t days, std::string name) {
    const std::vector<HostBar> bars = MinuteBars(days, 1);
    const TimeZone zone = TimeZone::Fixed(8 * 60);
    ResampleOptions options;
    options.level = level;
    TimeIterations(state, name, bars, [&] {
        const ResampledBars out = tool::Resample(bars, nullptr, zone, options, Where);
        benchmark::DoNotOptimize(out.bars.data());
        return out.bars.size();
    });
}

void RunLevels(benchmark::State& state, std::string levels, int32_t days, std::string name) {
    const std::vector<HostBar> bars = MinuteBars(days, 2);
    const TimeZone zone = TimeZone::Fixed(8 * 60);
    LevelsRequest request;
    request.levels = tool::ParseLevelList(levels);
    for (const ResampleLevel* level : request.levels) request.periods.push_back(level->period_code);
    request.structure.code = "600000";
    TimeIterations(state, name, bars, [&] {
        const LevelsResult result = ComputeLevels(bars, zone, request, Where);
        if (result.refused_level != result.levels.size()) state.SkipWithError("a level's structure was refused");
        size_t records = result.nesting.size();
        for (const tool::LevelStructure& level : result.levels)
            records += level.records.strokes.size() + level.records.segments.size();
        return records;
    });
}

}  // namespace

void RegisterLevelsCases(bool smoke, bool default_min_time) {
    auto settle = [&](benchmark::internal::Benchmark* b) {
        b->UseRealTime()->Unit(benchmark::kMillisecond);
        if (smoke)
            b->Iterations(1);
        else if (default_min_time)
            b->MinTime(0.2);
    };
    for (const int32_t days : {kYearOfBars / kBarsPerDay, 4 * kYearOfBars / kBarsPerDay}) {
        for (const ResampleLevel& level : tool::ResampleLevels()) {
            const std::string name = "resample/" + std::string(level.name) + "/" + std::to_string(days * kBarsPerDay);
            settle(benchmark::RegisterBenchmark(name.c_str(), RunResample, &level, days, name));
        }
    }
    const std::string levels = "5min,30min,daily,weekly";
    const std::string name = "levels/" + levels + "/" + std::to_string(kYearOfBars);
    settle(benchmark::RegisterBenchmark(name.c_str(), RunLevels, levels, kYearOfBars / kBarsPerDay, name));
}

std::string LevelsSummary() {
    std::string out = "\n## Levels and resampling (one-minute bars, A-share sessions, +08:00)\n\n";
    out += "| case | bars | best ms | median ms | M bars a second | baseline ns/bar | ratio | made |\n";
    out += "|---|---:|---:|---:|---:|---:|---:|---:|\n";
    bool resample_met = true, levels_met = true, levels_seen = false;
    for (const Timing& t : Timings()) {
        char line[320];
        const double n = t.bars;
        std::snprintf(line, sizeof line, "| %s | %d | %.3f | %.3f | %.1f | %.3f | %.1f | %zu |\n", t.name.c_str(), t.bars,
                      t.best_ns / 1e6, t.median_ns / 1e6, n / t.best_ns * 1e3, t.baseline_ns / n,
                      t.best_ns / t.baseline_ns, t.made);
        out += line;
        if (t.name.rfind("resample/", 0) == 0) resample_met = resample_met && n / t.best_ns * 1e3 >= 50;
        if (t.name.rfind("levels/", 0) == 0) {
            levels_seen = true;
            levels_met = levels_met && t.best_ns / 1e6 < 50;
        }
    }
    if (Timings().empty()) return std::string();
    out += std::string("\n- resampling at least 50 M one-minute bars a second to every level: ") +
           (resample_met ? "met" : "missed") + "\n";
    if (levels_seen)
        out += std::string("- levels 5min,30min,daily,weekly on a year of one-minute bars in under 50 ms: ") +
               (levels_met ? "met" : "missed") + "\n";
    return out;
}

}  // namespace tarvel::bench
