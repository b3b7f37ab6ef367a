// Every export on realistic and adversarial series of 300, 5000 and 40000
// bars (or the export's own limit). Each case also times a baseline pass in
// the same process: one loop that reads every bar's high and low and writes
// one float per bar. Reported: ns_per_bar, baseline_ns_per_bar and ratio.
//
//   build/bench/bench/tarvel_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/export_table.h"
#include "host/library_state.h"
#include "platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

enum class Shape { Realistic, Flat, Nested, ZigZag, ManySegments };

const char* ShapeName(Shape shape) {
    switch (shape) {
        case Shape::Realistic: return "realistic";
        case Shape::Flat: return "flat";
        case Shape::Nested: return "nested";
        case Shape::ZigZag: return "zigzag";
        case Shape::ManySegments: return "segments";
    }
    return "?";
}

struct Random {
    uint64_t state;
    uint32_t Next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
    int32_t Range(int32_t lo, int32_t hi) { return lo + static_cast<int32_t>(Next() % uint32_t(hi - lo + 1)); }
};

// One-minute clock times (UTC+8 trading day) or daily steps.
int32_t BarTime(int32_t k, bool minute) {
    if (!minute) return 1262304000 + k * 86400;
    const int32_t day = k / 240, slot = k % 240;
    const int32_t local_minute = slot < 120 ? 9 * 60 + 31 + slot : 13 * 60 + 1 + (slot - 120);
    return 1262304000 + day * 86400 + (local_minute - 8 * 60) * 60;
}

std::vector<HostBar> MakeBars(Shape shape, int32_t n, bool minute, uint64_t seed) {
    Random random{seed};
    std::vector<HostBar> bars(static_cast<size_t>(n));
    int32_t price = 100000, trend = 0;
    for (int32_t k = 0; k < n; ++k) {
        int32_t high = price, low = price, open = price, close = price;
        switch (shape) {
            case Shape::Realistic:
                // Random walk with trends and pull-backs.
                if (random.Range(0, 40) == 0) trend = random.Range(-60, 60);
                close = price + trend + random.Range(-300, 300);
                if (close < 2000) close = 2000;
                high = std::max(open, close) + random.Range(0, 200);
                low = std::min(open, close) - random.Range(0, 200);
                price = close;
                break;
            case Shape::Flat:
                // Long stretches of equal highs and lows.
                if (k % 2000 == 1999) price += random.Range(-500, 500);
                high = price + 100;
                low = price - 100;
                break;
            case Shape::Nested: {
                // Long runs of bars each inside the one before.
                const int32_t width = 5000 - (k % 400) * 12;
                high = price + width;
                low = price - width;
                if (k % 400 == 399) price += random.Range(-3000, 3000);
                break;
            }
            case Shape::ZigZag: {
                // A fractal every few bars.
                const int32_t phase = k % 6;
                const int32_t offset = (phase < 3 ? phase : 6 - phase) * 400;
                high = price + offset + 100;
                low = price + offset - 100;
                if (phase == 0) price += random.Range(-150, 150);
                break;
            }
            case Shape::ManySegments: {
                // Large swings of growing and shrinking legs: many segment ends.
                const int32_t leg = 12 + (k / 97) % 9;
                const int32_t pos = k % (2 * leg);
                const int32_t offset = (pos < leg ? pos : 2 * leg - pos) * 250;
                high = price + offset + 120;
                low = price + offset - 120;
                if (pos == 0) price += random.Range(-2000, 2000);
                break;
            }
        }
        open = low + (high - low) / 3;
        close = high - (high - low) / 4;
        HostBar& bar = bars[static_cast<size_t>(k)];
        std::memset(&bar, 0, sizeof bar);
        bar.Time = BarTime(k, minute);
        bar.Open = static_cast<float>(open) / 100.0f;
        bar.High = static_cast<float>(high) / 100.0f;
        bar.Low = static_cast<float>(low) / 100.0f;
        bar.Close = static_cast<float>(close) / 100.0f;
        bar.Volume = static_cast<float>(1000 + random.Range(0, 50000));
    }
    return bars;
}

std::vector<float> MacdHistogram(const std::vector<HostBar>& bars) {
    std::vector<float> out(bars.size());
    float fast = bars.empty() ? 0 : bars[0].Close, slow = fast, signal = 0;
    for (size_t k = 0; k < bars.size(); ++k) {
        fast += (bars[k].Close - fast) * (2.0f / 13.0f);
        slow += (bars[k].Close - slow) * (2.0f / 27.0f);
        signal += ((fast - slow) - signal) * 0.2f;
        out[k] = 2.0f * ((fast - slow) - signal);
    }
    return out;
}

// What one benchmark case needs: a chain of exports, the bars' kind and
// period, and how to fill the four parameters.
enum class ParamFill { Zero, Macd, Sections, Signal, Index, Constants };

struct ChainCase {
    const char* name;
    std::vector<const char*> chain;
    bool minute;
    uint8_t period;
    int32_t max_bars;  // the export's own limit
    ParamFill param1;
    float constants[4];  // element 0 of Param2..Param4 (and Param1 for Constants)
};

const std::vector<ChainCase>& Cases() {
    static const std::vector<ChainCase> cases = {
        {"kxian", {"kxian"}, false, 8, 40000, ParamFill::Zero, {}},
        {"bi", {"kxian", "bi"}, false, 8, 40000, ParamFill::Zero, {}},
        {"duan", {"kxian", "bi", "duan"}, false, 8, 40000, ParamFill::Zero, {}},
        {"duan2", {"kxian", "bi", "duan2"}, false, 8, 40000, ParamFill::Zero, {}},
        {"chain_kxian_bi_duan_zg_zd", {"kxian", "bi", "duan", "zg", "zd"}, false, 8, 40000, ParamFill::Sections, {}},
        {"tongji", {"kxian", "bi", "duan", "tongji"}, false, 8, 40000, ParamFill::Signal, {}},
        {"buy2_2", {"kxian", "bi", "buy2_2"}, false, 8, 40000, ParamFill::Macd, {}},
        {"macds", {"kxian", "bi", "duan", "macds", "macdsnum"}, false, 8, 40000, ParamFill::Macd, {}},
        {"fenxing", {"fenxing"}, false, 8, 40000, ParamFill::Zero, {}},
        {"newkxian_newbi", {"newkxian", "newbi"}, false, 8, 5000, ParamFill::Zero, {}},
        {"tickstrong1", {"tickstrong1"}, true, 3, 2000, ParamFill::Index, {0, 1000, 1400, 0}},
        {"tickstrong2", {"tickstrong2"}, true, 3, 2000, ParamFill::Index, {0, 1000, 1100, 1400}},
        {"tickstrongnew", {"tickstrongnew"}, true, 3, 2000, ParamFill::Index, {0, 1000, 1400, 1}},
        {"activenum", {"activenum"}, false, 8, 40000, ParamFill::Constants, {10, 5, 30, 1}},
        {"strongbuy3", {"strongbuy3"}, false, 8, 40000, ParamFill::Constants, {10, 5, 30, 1}},
        {"VeryActive", {"VeryActive"}, true, 3, 40000, ParamFill::Index, {}},
        {"CommonActive", {"CommonActive"}, true, 3, 40000, ParamFill::Index, {}},
    };
    return cases;
}

struct Prepared {
    std::vector<HostBar> bars;
    std::vector<float> params[4];
    std::vector<float> result;
    HostCallRecord record{};
};

Prepared Prepare(const ChainCase& c, Shape shape, int32_t n) {
    Prepared p;
    p.bars = MakeBars(shape, n, c.minute, 42 + static_cast<uint64_t>(n));
    const size_t size = static_cast<size_t>(n);
    for (auto& param : p.params) param.assign(size, 0.0f);
    Random random{7};
    switch (c.param1) {
        case ParamFill::Zero: break;
        case ParamFill::Macd: p.params[0] = MacdHistogram(p.bars); break;
        case ParamFill::Sections:
            for (size_t k = 0; k < size; ++k) p.params[0][k] = (k / 500) % 2 ? -1.0f : 1.0f;
            break;
        case ParamFill::Signal:
            for (size_t k = 0; k < size; ++k) p.params[0][k] = static_cast<float>(random.Range(-1, 1));
            break;
        case ParamFill::Index:
            for (size_t k = 0; k < size; ++k) p.params[0][k] = p.bars[k].Close * 30.0f + 1000.0f;
            break;
        case ParamFill::Constants:
            p.params[0].assign(size, c.constants[0]);
            break;
    }
    for (int i = 1; i < 4; ++i) p.params[i].assign(size, c.constants[i]);
    p.result.assign(size, 0.0f);
    p.record.StockCode = "600000";
    p.record.BarCount = n;
    p.record.Bars = p.bars.data();
    p.record.Param1 = p.params[0].data();
    p.record.Param2 = p.params[1].data();
    p.record.Param3 = p.params[2].data();
    p.record.Param4 = p.params[3].data();
    p.record.Result = p.result.data();
    p.record.PeriodCode = c.period;
    return p;
}

// The yardstick: read every bar's high and low, write one float per bar.
double BaselineNsPerBar(const Prepared& p) {
    std::vector<float> out(p.bars.size());
    double best = 1e30;
    for (int round = 0; round < 20; ++round) {
        const auto start = Clock::now();
        for (size_t k = 0; k < p.bars.size(); ++k) out[k] = p.bars[k].High - p.bars[k].Low;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        if (ns < best) best = ns;
    }
    return best / static_cast<double>(p.bars.size());
}

// Warnings would open boxes or write to the terminal: swallow them.
void SilentBox(tarvel::platform::WindowHandle, const char*, const char*, uint32_t) {}

void RunCase(benchmark::State& state, const ChainCase* c, Shape shape, int32_t n) {
    tarvel::platform::Platform quiet = tarvel::platform::ActivePlatform();
    quiet.message_box = SilentBox;
    tarvel::platform::SetActivePlatform(quiet);

    Prepared p = Prepare(*c, shape, n);
    std::vector<tarvel::ExportFunction> functions;
    for (const char* name : c->chain) functions.push_back(tarvel::FindExport(name)->function);
    auto library = std::make_unique<tarvel::LibraryState>();
    const double baseline = BaselineNsPerBar(p);

    double total_ns = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (tarvel::ExportFunction f : functions) benchmark::DoNotOptimize(tarvel::CallExport(f, *library, &p.record));
        benchmark::ClobberMemory();
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        state.SetIterationTime(ns * 1e-9);
        total_ns += ns;
    }
    const double per_bar = total_ns / static_cast<double>(state.iterations()) / n;
    state.counters["ns_per_bar"] = per_bar;
    state.counters["baseline_ns_per_bar"] = baseline;
    state.counters["ratio"] = per_bar / baseline;
}

int RegisterAll() {
    const Shape shapes[] = {Shape::Realistic, Shape::Flat, Shape::Nested, Shape::ZigZag, Shape::ManySegments};
    for (const ChainCase& c : Cases()) {
        for (int32_t size : {300, 5000, 40000}) {
            const int32_t n = std::min(size, c.max_bars);
            if (n != size && size != 40000) continue;  // the limit case once
            for (Shape shape : shapes) {
                const std::string name = std::string(c.name) + "/" + ShapeName(shape) + "/" + std::to_string(n);
                benchmark::RegisterBenchmark(name.c_str(), RunCase, &c, shape, n)->UseManualTime()->Unit(benchmark::kMicrosecond);
            }
        }
    }
    return 0;
}

const int kRegistered = RegisterAll();

}  // namespace

BENCHMARK_MAIN();
