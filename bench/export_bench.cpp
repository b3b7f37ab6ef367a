// Every export on realistic and adversarial series of 300, 5000 and 40000
// bars (or the export's own limits), called as a charting host calls it:
// through the exported C symbols of the shipped shared library (the native
// build's libtarvel.so, loaded at run time), one record at a time, with the
// parameters a host's formulas pass (the MACD line and histogram, moving
// averages, sections). Each case runs a chain of exports (the stages an
// export needs before it) and times the exports it measures one by one;
// every iteration also times the baseline pass, one loop that reads every
// bar's high and low and writes one float per bar, on the same bars in the
// same process. Short series come in several variants, taken in turn.
//
// The machine is shared, and other work only ever adds time, so each case
// reports the minimum over its iterations (ns_per_bar, baseline_ns_per_bar,
// ratio = minimum over minimum); the medians are reported beside them.
// At the end a markdown summary lists every case and checks the targets.
//
//   build/bench/bin/tarvel_bench                  all cases, about three minutes
//   build/bench/bin/tarvel_bench --smoke          every case once (CI)
//   build/bench/bin/tarvel_bench --summary=FILE   also write the summary to FILE
//   build/bench/bin/tarvel_bench --benchmark_filter=kxian/   some cases only
//   build/bench/bin/tarvel_bench --library=PATH   another libtarvel.so than the
//                                                 native build's
//   build/bench/bin/tarvel_bench --cases          each case's chain (timed part
//                                                 in brackets), limits, period
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "replay_bench.h"
#include "series.h"
#include "tarvel/embed.hpp"

namespace {

using tarvel::bench::Shape;
using tarvel::bench::Spacing;
using Clock = std::chrono::steady_clock;

enum class ParamFill { Zero, MacdLine, MacdHistogram, Sections, Signal, Line, Index, IntradayIndex, Constants, BigOrder };

// Which target a case is held to (on the realistic series).
enum class Target {
    None,
    StructureExport,  // 20x the baseline at 40000 bars
    StructureChain,   // 60x at 40000 bars
    Bare2,            // 2x at 40000 bars (macdsnum: one product and one truncation a bar)
    SecondEngine,     // 20x at 5000 bars
    ActivityCall,     // 20 us a call at 720 and 1026 bars
    IntradayCall,     // 2 us a call at 300 bars
};

// What a case measures; the rest comes from the library's export table.
struct CaseSpec {
    const char* name;
    std::vector<const char*> measured;  // timed, called in this order
    // A stage to run before the measured ones besides the table's
    // prerequisites (duan: the stage works on segments, as a host's formula
    // for it mostly asks), or null.
    const char* through;
    ParamFill param1;
    float constants[4];  // element 0 of Param2..Param4 (and of Param1 for Constants)
    Target target;
    int32_t fewest_bars = 0;      // more than the table's minimum, for the export to do all its work
    int32_t most_bars = 0;        // fewer than the table's maximum (0: the table's)
    uint8_t period_override = 0;  // another of the export's period codes (0: its first, or daily)
};

// A case as it runs: the whole chain and what is derived from the table.
struct ChainCase {
    const char* name;
    std::vector<const char*> chain;  // called in this order every iteration
    size_t measured_from;            // the exports from this one on are timed
    Spacing spacing;
    uint8_t period;
    int32_t min_bars;  // the chain's lower limit (or what it needs to do its work)
    int32_t max_bars;  // and upper limit
    ParamFill param1;
    float constants[4];
    Target target;
};

const tarvel::ExportEntry& Entry(const char* name) {
    const tarvel::ExportEntry* entry = tarvel::embed::FindExport(name);
    if (entry == nullptr) {
        std::fprintf(stderr, "the export table has no %s\n", name);
        std::exit(1);
    }
    return *entry;
}

// The chain: the first measured export's prerequisites from the table, the
// case's extra stage, then the measured exports; checked against the
// library's calling order. Bar limits and the period code from the table.
ChainCase Derive(const CaseSpec& row) {
    ChainCase c{.name = row.name,
                .chain = {},
                .measured_from = 0,
                .spacing = Spacing::Daily,
                .period = TARVEL_PERIOD_DAILY,
                .min_bars = 1,
                .max_bars = 40000,
                .param1 = row.param1,
                .constants = {},
                .target = row.target};
    std::memcpy(c.constants, row.constants, sizeof c.constants);
    const tarvel::ExportEntry& first = Entry(row.measured.front());
    for (int32_t k = 0; k < first.PrerequisiteCount(); ++k) c.chain.push_back(first.after[size_t(k)]);
    if (row.through != nullptr &&
        std::find_if(c.chain.begin(), c.chain.end(), [&](const char* n) { return std::strcmp(n, row.through) == 0; }) ==
            c.chain.end())
        c.chain.push_back(row.through);
    c.measured_from = c.chain.size();
    c.chain.insert(c.chain.end(), row.measured.begin(), row.measured.end());
    std::vector<std::string_view> names(c.chain.begin(), c.chain.end());
    const std::string problem = tarvel::embed::CheckChain(names);
    if (!problem.empty()) {
        std::fprintf(stderr, "case %s: %s\n", row.name, problem.c_str());
        std::exit(1);
    }
    for (const char* name : c.chain) {
        c.min_bars = std::max(c.min_bars, Entry(name).min_bars);
        c.max_bars = std::min(c.max_bars, Entry(name).max_bars);
    }
    c.min_bars = std::max(c.min_bars, row.fewest_bars);
    if (row.most_bars > 0) c.max_bars = std::min(c.max_bars, row.most_bars);
    const tarvel::PeriodCodes periods = first.periods;
    c.period = row.period_override != 0 ? row.period_override
               : periods.Any()           ? uint8_t{TARVEL_PERIOD_DAILY}
                                         : periods.codes[0];
    if (!periods.Accepts(c.period)) {
        std::fprintf(stderr, "case %s: %s does not take period code %d\n", row.name, first.name, c.period);
        std::exit(1);
    }
    c.spacing = c.period == TARVEL_PERIOD_1MIN     ? Spacing::Minute
                : c.period == TARVEL_PERIOD_WEEKLY ? Spacing::Weekly
                                                   : Spacing::Daily;
    return c;
}

// Parameters chosen so that each export does its whole work: zg gets real
// sections, tongji a signal with runs, buy2_2 a moving-average line, macds
// the MACD line (EMA 12 minus EMA 26 of the closes, what a formula passes;
// macds_histogram the histogram), the intraday screens a last day on which
// every test is reached, activenum a span of 3 (its volume tests run only
// then), CommonActive a series long enough for its 360-bar trough walk.
const std::vector<ChainCase>& Cases() {
    using P = ParamFill;
    using T = Target;
    // The intraday screens take any period code; a host calls them on
    // one-minute bars.
    constexpr uint8_t kOneMinute = TARVEL_PERIOD_1MIN;
    static const std::vector<CaseSpec> specs = {
        {"kxian", {"kxian"}, nullptr, P::Zero, {}, T::StructureExport},
        {"bi", {"bi"}, nullptr, P::Zero, {}, T::StructureExport},
        {"duan", {"duan"}, nullptr, P::Zero, {}, T::StructureExport},
        {"duan2", {"duan2"}, nullptr, P::Zero, {}, T::StructureExport},
        {"zg_zd", {"zg", "zd"}, "duan", P::Sections, {}, T::StructureExport},
        {"chain_kxian_bi_duan_zg_zd", {"kxian", "bi", "duan", "zg", "zd"}, nullptr, P::Sections, {},
         T::StructureChain},
        {"tongji", {"tongji"}, "duan", P::Signal, {}, T::StructureExport},
        {"buy2_2", {"buy2_2"}, nullptr, P::Line, {}, T::StructureExport},
        {"macds_macdsnum", {"macds", "macdsnum"}, nullptr, P::MacdLine, {}, T::StructureExport},
        {"macds", {"macds"}, nullptr, P::MacdLine, {}, T::StructureExport},
        {"macdsnum", {"macdsnum"}, nullptr, P::MacdLine, {}, T::Bare2},
        {"macds_histogram", {"macds", "macdsnum"}, nullptr, P::MacdHistogram, {}, T::StructureExport},
        {"fenxing", {"fenxing"}, nullptr, P::Zero, {}, T::StructureExport},
        {"newkxian", {"newkxian"}, nullptr, P::Zero, {}, T::SecondEngine},
        {"newbi", {"newbi"}, nullptr, P::Zero, {}, T::SecondEngine},
        {"tickstrong1", {"tickstrong1"}, nullptr, P::IntradayIndex, {0, 1000, 1100, 0}, T::IntradayCall, 0, 0, kOneMinute},
        {"tickstrong2", {"tickstrong2"}, nullptr, P::IntradayIndex, {0, 1000, 1100, 1400}, T::IntradayCall, 0, 0, kOneMinute},
        {"tickstrongnew", {"tickstrongnew"}, nullptr, P::IntradayIndex, {0, 1000, 1100, 1}, T::IntradayCall, 0, 0, kOneMinute},
        {"activenum", {"activenum"}, nullptr, P::Constants, {3, 5, 30, 1}, T::None},
        {"strongbuy3", {"strongbuy3"}, nullptr, P::Constants, {10, 5, 30, 1}, T::None},
        {"VeryActive", {"VeryActive"}, nullptr, P::Index, {}, T::ActivityCall},
        {"CommonActive", {"CommonActive"}, nullptr, P::Index, {}, T::ActivityCall, /*fewest_bars=*/1026},
        {"ddx_daily", {"ddx"}, nullptr, P::BigOrder, {}, T::None},
        {"ddy_daily", {"ddy"}, nullptr, P::BigOrder, {}, T::None},
        {"ddz_daily", {"ddz"}, nullptr, P::BigOrder, {}, T::None},
        // 5000 weeks from 1920 reach 2015; 40000 would not fit a 32-bit bar time.
        {"ddx_weekly", {"ddx"}, nullptr, P::BigOrder, {}, T::None, /*fewest_bars=*/0, /*most_bars=*/5000,
         /*period_override=*/TARVEL_PERIOD_WEEKLY},
        {"ddetime", {"ddetime"}, nullptr, P::BigOrder, {}, T::None},
    };
    static const std::vector<ChainCase> cases = [] {
        std::vector<ChainCase> all;
        for (const CaseSpec& row : specs) all.push_back(Derive(row));
        return all;
    }();
    return cases;
}

// A data folder of the bench's own for the big-order exports, published as
// the data collector publishes it: in the shared-memory object the library
// looks up, created by the bench before the first call. When another process
// holds the object already with another folder, the big-order cases are
// skipped (the bench does not rewrite someone else's folder).
constexpr char kDataFolderObject[] = "/brindle_memory_ddedata_path";
constexpr size_t kDataFolderObjectSize = 255;

struct DataFolder {
    std::string path;          // ends with '/'
    bool published = false;    // the library will find this folder
    bool created_object = false;
};

DataFolder& BenchDataFolder() {
    static DataFolder folder = [] {
        DataFolder f;
        char pattern[] = "/tmp/tarvel-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        f.path = std::string(pattern) + "/";
        const int fd = shm_open(kDataFolderObject, O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd < 0) return f;
        f.created_object = true;
        if (ftruncate(fd, kDataFolderObjectSize) == 0) {
            void* view = mmap(nullptr, kDataFolderObjectSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (view != MAP_FAILED) {
                auto* bytes = static_cast<uint8_t*>(view);
                bytes[0] = static_cast<uint8_t>(f.path.size());
                std::memcpy(bytes + 1, f.path.data(), f.path.size());
                munmap(view, kDataFolderObjectSize);
                f.published = true;
            }
        }
        close(fd);
        return f;
    }();
    return folder;
}

// The shipped library, loaded as a host loads it, and its exports.
using Export = int32_t (*)(const HostCallRecord*);
using SetAlertHandler = void (*)(void (*)(const char*, const char*, uint32_t, void*), void*);

struct Library {
    std::string path;
    void* handle = nullptr;
};

Library& Shipped() {
    static Library library;
    return library;
}

Export ExportNamed(const char* name) {
    void* symbol = dlsym(Shipped().handle, name);
    if (symbol == nullptr) {
        std::fprintf(stderr, "%s exports no %s\n", Shipped().path.c_str(), name);
        std::exit(1);
    }
    return reinterpret_cast<Export>(symbol);
}

// Warnings would write to the terminal: swallow them.
void SilentAlert(const char*, const char*, uint32_t, void*) {}

void LoadShipped(const std::string& path) {
    Shipped().path = path;
    Shipped().handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (Shipped().handle == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n(build the native preset first, or pass --library=PATH)\n",
                     path.c_str(), dlerror());
        std::exit(1);
    }
    auto set_handler = reinterpret_cast<SetAlertHandler>(dlsym(Shipped().handle, "tarvel_set_alert_handler"));
    if (set_handler != nullptr) set_handler(SilentAlert, nullptr);
}

// The machine's zone, which the library reads (at load for the big-order
// files, at every call for the intraday screens' clock times), in minutes,
// UTC = local + bias. The bench does not set one: the library pays for its
// look-ups what it pays in a host on this machine.
int32_t MachineBias() {
    tzset();
    return static_cast<int32_t>(timezone / 60);
}

// Series of one case taken in turn, at most.
constexpr int32_t kMostVariants = 128;

struct Prepared {
    std::string code = "600000";
    std::vector<HostBar> bars;
    std::vector<float> params[4];
    std::vector<float> result;
    HostCallRecord record{};
};

void Prepare(Prepared& p, const ChainCase& c, Shape shape, int32_t n, uint64_t variant) {
    using namespace tarvel::bench;
    p.bars = MakeBars(shape, n, c.spacing, 42 + static_cast<uint64_t>(n) + 1000003 * variant, MachineBias());
    const size_t size = static_cast<size_t>(n);
    for (auto& param : p.params) param.assign(size, 0.0f);
    switch (c.param1) {
        case ParamFill::Zero:
        case ParamFill::BigOrder: break;
        case ParamFill::MacdLine: p.params[0] = MacdLine(p.bars); break;
        case ParamFill::MacdHistogram: p.params[0] = MacdHistogram(p.bars); break;
        case ParamFill::Sections: p.params[0] = Sections(n, 500); break;
        case ParamFill::Signal: p.params[0] = TrendSignal(p.bars); break;
        case ParamFill::Line: p.params[0] = MovingAverage(p.bars, 20); break;
        case ParamFill::Index: p.params[0] = MarketIndex(p.bars); break;
        case ParamFill::IntradayIndex: p.params[0] = ShapeLastDayForIntradayScreens(p.bars); break;
        case ParamFill::Constants: p.params[0].assign(size, c.constants[0]); break;
    }
    for (int i = 1; i < 4; ++i) p.params[i].assign(size, c.constants[i]);
    if (c.param1 == ParamFill::BigOrder) {
        // One file per variant, named by the record's code.
        p.code = std::to_string(610000 + variant);
        WriteBigOrderFile(BenchDataFolder().path + p.code + ".dat", p.bars, c.spacing, MachineBias());
    }
    p.result.assign(size, 0.0f);
    p.record.StockCode = p.code.c_str();
    p.record.BarCount = n;
    p.record.Bars = p.bars.data();
    p.record.Param1 = p.params[0].data();
    p.record.Param2 = p.params[1].data();
    p.record.Param3 = p.params[2].data();
    p.record.Param4 = p.params[3].data();
    p.record.Result = p.result.data();
    p.record.PeriodCode = c.period;
}

// The yardstick: read every bar's high and low, write one float per bar.
__attribute__((noinline)) void BaselinePass(const HostBar* bars, float* out, size_t n) {
    for (size_t k = 0; k < n; ++k) out[k] = bars[k].High - bars[k].Low;
}

struct Measurement {
    std::string case_name;
    Shape shape;
    int32_t n;
    Target target;
    double ns_per_bar;           // minimum over iterations
    double ns_per_bar_median;
    double baseline_ns_per_bar;  // minimum over iterations
    double ratio;                // minimum over minimum baseline
    int64_t nonzero;             // non-zero result elements after the last call
    int64_t iterations;
};

std::map<std::string, Measurement>& Measurements() {
    static std::map<std::string, Measurement> all;
    return all;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

void RunCase(benchmark::State& state, const ChainCase* c, Shape shape, int32_t n, std::string key) {
    if (c->param1 == ParamFill::BigOrder && !BenchDataFolder().published) {
        state.SkipWithError("another process holds the data folder object; big-order cases skipped");
        for (auto _ : state) {}
        return;
    }
    // Several series of the shape, taken in turn, at least 40000 bars in
    // all: a CPU's branch predictor learns a short series that comes back
    // every iteration, which no host sees when it goes through a market.
    const int32_t count = std::clamp(40000 / n, 1, kMostVariants);
    std::vector<Prepared> variants(static_cast<size_t>(count));
    for (int32_t v = 0; v < count; ++v) Prepare(variants[size_t(v)], *c, shape, n, static_cast<uint64_t>(v));
    std::vector<Export> functions;
    for (const char* name : c->chain) functions.push_back(ExportNamed(name));
    std::vector<float> baseline_out(static_cast<size_t>(n));
    size_t turn = 0;

    std::vector<double> measured_ns, baseline_ns;
    measured_ns.reserve(static_cast<size_t>(state.max_iterations));
    baseline_ns.reserve(static_cast<size_t>(state.max_iterations));
    for (auto _ : state) {
        Prepared& p = variants[turn++ % variants.size()];
        const auto b0 = Clock::now();
        BaselinePass(p.bars.data(), baseline_out.data(), p.bars.size());
        benchmark::ClobberMemory();
        const auto b1 = Clock::now();
        baseline_ns.push_back(std::chrono::duration<double, std::nano>(b1 - b0).count());

        double ns = 0;
        for (size_t e = 0; e < functions.size(); ++e) {
            const auto start = Clock::now();
            benchmark::DoNotOptimize(functions[e](&p.record));
            benchmark::ClobberMemory();
            const auto stop = Clock::now();
            if (e >= c->measured_from) ns += std::chrono::duration<double, std::nano>(stop - start).count();
        }
        measured_ns.push_back(ns);
    }

    Measurement m;
    m.case_name = c->name;
    m.shape = shape;
    m.n = n;
    m.target = c->target;
    m.ns_per_bar = *std::min_element(measured_ns.begin(), measured_ns.end()) / n;
    m.ns_per_bar_median = Median(measured_ns) / n;
    m.baseline_ns_per_bar = *std::min_element(baseline_ns.begin(), baseline_ns.end()) / n;
    m.ratio = m.ns_per_bar / m.baseline_ns_per_bar;
    const Prepared& first = variants.front();
    m.nonzero = std::count_if(first.result.begin(), first.result.end(), [](float v) { return v != 0.0f; });
    m.iterations = static_cast<int64_t>(measured_ns.size());
    Measurements()[key] = m;

    state.counters["ns_per_bar"] = m.ns_per_bar;
    state.counters["median_ns_per_bar"] = m.ns_per_bar_median;
    state.counters["baseline_ns_per_bar"] = m.baseline_ns_per_bar;
    state.counters["ratio"] = m.ratio;
    state.counters["nonzero"] = static_cast<double>(m.nonzero);
}

std::vector<int32_t> Sizes(const ChainCase& c) {
    std::vector<int32_t> sizes;
    // 720 and 1026: the shortest series of the two activity screens.
    for (int32_t size : {300, 720, 1026, 5000, 40000}) {
        if ((size == 720 || size == 1026) && c.target != Target::ActivityCall) continue;
        const int32_t n = std::clamp(size, c.min_bars, c.max_bars);
        if (std::find(sizes.begin(), sizes.end(), n) == sizes.end()) sizes.push_back(n);
    }
    return sizes;
}

std::vector<std::string>& Order() {
    static std::vector<std::string> order;
    return order;
}

void RegisterAll(bool smoke, bool default_min_time) {
    for (const ChainCase& c : Cases()) {
        for (int32_t n : Sizes(c)) {
            for (Shape shape : tarvel::bench::kShapes) {
                const std::string name = std::string(c.name) + "/" + tarvel::bench::ShapeName(shape) + "/" +
                                         std::to_string(n);
                Order().push_back(name);
                auto* b = benchmark::RegisterBenchmark(name.c_str(), RunCase, &c, shape, n, name);
                // The iteration count follows the wall time of whole iterations
                // (prerequisite stages and baseline included); the counters
                // carry the times of the measured exports alone.
                b->UseRealTime()->Unit(benchmark::kMicrosecond);
                if (smoke)
                    b->Iterations(1);
                else if (default_min_time)
                    b->MinTime(0.1);
            }
        }
    }
}

// One row per case and size: the realistic series against the baseline,
// and the slowest adversarial shape against the realistic series.
std::string CompactTable() {
    std::string out;
    char line[512];
    out += "| case | bars | realistic ns/bar | median | baseline ns/bar | ratio | us a call | slowest other shape | its "
           "ns/bar | vs realistic |\n";
    out += "|---|---:|---:|---:|---:|---:|---:|---|---:|---:|\n";
    const auto& all = Measurements();
    for (const std::string& key : Order()) {
        auto it = all.find(key);
        if (it == all.end() || it->second.shape != Shape::Realistic) continue;
        const Measurement& real = it->second;
        const Measurement* worst = nullptr;
        for (Shape shape : tarvel::bench::kShapes) {
            if (shape == Shape::Realistic) continue;
            auto other = all.find(real.case_name + "/" + tarvel::bench::ShapeName(shape) + "/" + std::to_string(real.n));
            if (other != all.end() && (worst == nullptr || other->second.ns_per_bar > worst->ns_per_bar))
                worst = &other->second;
        }
        std::snprintf(line, sizeof line, "| %s | %d | %.2f | %.2f | %.3f | %.1f | %.2f | %s | %.2f | %.2f |\n",
                      real.case_name.c_str(), real.n, real.ns_per_bar, real.ns_per_bar_median,
                      real.baseline_ns_per_bar, real.ratio, real.ns_per_bar * real.n / 1000.0,
                      worst != nullptr ? tarvel::bench::ShapeName(worst->shape) : "-",
                      worst != nullptr ? worst->ns_per_bar : 0.0,
                      worst != nullptr ? worst->ns_per_bar / real.ns_per_bar : 0.0);
        out += line;
    }
    return out;
}

// The goal of a measurement on the realistic series, if it has one:
// a ratio to the baseline, or microseconds a call.
struct Goal {
    double limit;
    bool per_call;
};

bool GoalOf(const Measurement& m, Goal& goal) {
    if (m.shape != Shape::Realistic) return false;
    switch (m.target) {
        case Target::None: return false;
        case Target::StructureExport: goal = {20, false}; return m.n == 40000;
        case Target::StructureChain: goal = {60, false}; return m.n == 40000;
        case Target::Bare2: goal = {2, false}; return m.n == 40000;
        case Target::SecondEngine: goal = {20, false}; return m.n == 5000;
        case Target::ActivityCall: goal = {20, true}; return m.n == 720 || m.n == 1026;
        case Target::IntradayCall: goal = {2, true}; return m.n == 300;
    }
    return false;
}

// The markdown summary: the compact table, then one row per case, size and
// shape, then the targets.
std::string Summary() {
    std::string out = CompactTable() + "\n";
    char line[512];
    out += "| case | bars | shape | ns/bar | baseline ns/bar | ratio | vs realistic | non-zero |\n";
    out += "|---|---:|---|---:|---:|---:|---:|---:|\n";
    std::vector<std::string> misses, goals;
    const auto& all = Measurements();
    for (const std::string& key : Order()) {
        auto it = all.find(key);
        if (it == all.end()) continue;
        const Measurement& m = it->second;
        const std::string realistic_key =
            m.case_name + "/" + tarvel::bench::ShapeName(Shape::Realistic) + "/" + std::to_string(m.n);
        auto real = all.find(realistic_key);
        double versus = 0;
        if (real != all.end() && real->second.ns_per_bar > 0) versus = m.ns_per_bar / real->second.ns_per_bar;
        std::snprintf(line, sizeof line, "| %s | %d | %s | %.2f | %.3f | %.1f | %.2f | %lld |\n",
                      m.case_name.c_str(), m.n, tarvel::bench::ShapeName(m.shape), m.ns_per_bar,
                      m.baseline_ns_per_bar, m.ratio, versus, static_cast<long long>(m.nonzero));
        out += line;
        if (m.shape != Shape::Realistic && versus > 2.0) {
            std::snprintf(line, sizeof line, "- %s: %s series %.2fx the realistic one (target 2x)", key.c_str(),
                          tarvel::bench::ShapeName(m.shape), versus);
            misses.push_back(line);
        }
        Goal goal{};
        if (GoalOf(m, goal)) {
            const double micros = m.ns_per_bar * m.n / 1000.0;
            if (goal.per_call) {
                std::snprintf(line, sizeof line, "- %s: %.2f us a call (target %.0f us): %s", key.c_str(), micros,
                              goal.limit, micros <= goal.limit ? "met" : "MISSED");
            } else {
                std::snprintf(line, sizeof line, "- %s: %.1fx the baseline (target %.0fx): %s", key.c_str(),
                              m.ratio, goal.limit, m.ratio <= goal.limit ? "met" : "MISSED");
            }
            goals.push_back(line);
        }
    }
    out += "\nTargets on the realistic series: structure-engine exports within 20x of the baseline at 40000 "
           "bars, the chain within 60x, macdsnum within 2x; the second engine within 20x at 5000 bars; the "
           "activity screens 20 us a call at 720 and 1026 bars, the intraday screens 2 us at 300; every "
           "adversarial shape within 2x of the realistic series.\n";
    for (const std::string& g : goals) out += g + "\n";
    if (misses.empty()) {
        out += "Every adversarial shape within 2x.\n";
    } else {
        out += "Adversarial shapes beyond 2x:\n";
        for (const std::string& miss : misses) out += miss + "\n";
    }
    return out;
}

}  // namespace

// The cases of levels_bench.cpp: resampling and the levels of one security.
namespace tarvel::bench {
void RegisterLevelsCases(bool smoke, bool default_min_time);
std::string LevelsSummary();
}  // namespace tarvel::bench

int main(int argc, char** argv) {
    bool smoke = false, default_min_time = true;
    std::string summary_path, library_path = TARVEL_BENCH_LIBRARY;
    if (const char* from_environment = std::getenv("TARVEL_NATIVE_LIBRARY")) library_path = from_environment;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--smoke") {
            smoke = true;
        } else if (arg.rfind("--summary=", 0) == 0) {
            summary_path = arg.substr(10);
        } else if (arg == "--cases") {
            // The chains, bar limits and period codes the table gave each case.
            for (const ChainCase& c : Cases()) {
                std::printf("%-26s period %3d bars %5d..%5d  chain", c.name, c.period, c.min_bars, c.max_bars);
                for (size_t e = 0; e < c.chain.size(); ++e)
                    std::printf(e >= c.measured_from ? " [%s]" : " %s", c.chain[e]);
                std::printf("\n");
            }
            return 0;
        } else if (arg.rfind("--library=", 0) == 0) {
            library_path = arg.substr(10);
        } else {
            if (arg.rfind("--benchmark_min_time", 0) == 0) default_min_time = false;
            args.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(args.size());
    LoadShipped(library_path);
    std::printf("library: %s\n", library_path.c_str());
    RegisterAll(smoke, default_min_time);
    tarvel::bench::RegisterLevelsCases(smoke, default_min_time);
    tarvel::bench::RegisterReplayCases(smoke);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const std::string summary = Summary() + tarvel::bench::LevelsSummary() + "\n" + tarvel::bench::ReplaySummary();
    std::printf("\n%s", summary.c_str());
    if (!summary_path.empty()) {
        FILE* file = std::fopen(summary_path.c_str(), "w");
        if (file == nullptr || std::fputs(summary.c_str(), file) < 0 || std::fclose(file) != 0) {
            std::perror(summary_path.c_str());
            return 1;
        }
    }
    for (int32_t v = 0; v < kMostVariants; ++v)
        std::remove((BenchDataFolder().path + std::to_string(610000 + v) + ".dat").c_str());
    rmdir(BenchDataFolder().path.c_str());
    if (BenchDataFolder().created_object) shm_unlink(kDataFolderObject);
    return 0;
}
