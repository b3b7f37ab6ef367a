// Runs a fixed corpus of export calls through a tarvel library loaded from
// the path given on the command line, and prints every status and every
// result element in hex. The native build and the DLL under Wine must
// print the same bytes.
//
// The series are generated from integers only, so both builds feed the
// library identical floats.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "tarvel/tarvel.h"

#if defined(_WIN32)
#include <windows.h>
using ExportPointer = int32_t(__stdcall*)(const HostCallRecord*);
static void* OpenLibrary(const char* path) { return reinterpret_cast<void*>(LoadLibraryA(path)); }
static ExportPointer Resolve(void* library, const char* name) {
    return reinterpret_cast<ExportPointer>(GetProcAddress(static_cast<HMODULE>(library), name));
}
#else
#include <dlfcn.h>
using ExportPointer = int32_t (*)(const HostCallRecord*);
static void* OpenLibrary(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
static ExportPointer Resolve(void* library, const char* name) {
    return reinterpret_cast<ExportPointer>(dlsym(library, name));
}
#endif

namespace {

struct Random {
    uint32_t state;
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    int32_t Range(int32_t lo, int32_t hi) { return lo + static_cast<int32_t>(Next() % uint32_t(hi - lo + 1)); }
};

enum class SeriesKind { Daily, Weekly, Minute, Flat, Nested, ZigZag };
enum class ParamKind { None, Macd, Sections, Signal, Index, Constant };

struct ParamSpec {
    ParamKind kind = ParamKind::None;
    int32_t constant = 0;  // for Constant: the value times 100
};

struct Case {
    const char* name;
    const char* chain;  // comma-separated exports, called in order on one record
    SeriesKind kind;
    int32_t bars;
    uint8_t period;
    uint32_t seed;
    ParamSpec params[4];
};

// Prices in cents, turned into floats by one correctly rounded division.
float Cents(int32_t cents) { return static_cast<float>(cents) / 100.0f; }

std::vector<HostBar> MakeSeries(SeriesKind kind, int32_t count, uint32_t seed) {
    Random random{seed * 2654435761u + 12345u};
    std::vector<HostBar> bars(static_cast<size_t>(count));
    int32_t price = 1000 + random.Range(0, 4000);
    int32_t trend = 0;
    int32_t time = 1262304000;  // 2010-01-01 00:00 UTC
    for (int32_t k = 0; k < count; ++k) {
        HostBar& bar = bars[static_cast<size_t>(k)];
        std::memset(&bar, 0, sizeof bar);
        switch (kind) {
            // Long series run past 2038: the 32-bit time wraps, as the host's does.
            case SeriesKind::Daily: time = static_cast<int32_t>(static_cast<uint32_t>(time) + 86400u); break;
            case SeriesKind::Weekly: time = static_cast<int32_t>(static_cast<uint32_t>(time) + 7u * 86400u); break;
            default: {
                // One-minute bars of a trading day: 09:31..11:30 and 13:01..15:00
                // at UTC+8, 240 a day.
                const int32_t day = k / 240, slot = k % 240;
                const int32_t minute = slot < 120 ? 9 * 60 + 31 + slot : 13 * 60 + 1 + (slot - 120);
                time = 1262304000 + day * 86400 + (minute - 8 * 60) * 60;
                break;
            }
        }
        int32_t open = price, close = price, high = price, low = price;
        switch (kind) {
            case SeriesKind::Flat:
                if (random.Range(0, 20) == 0) price += random.Range(-30, 30);
                open = close = price;
                high = price + (k % 7 == 0 ? 10 : 0);
                low = price - (k % 11 == 0 ? 10 : 0);
                break;
            case SeriesKind::Nested: {
                const int32_t width = 400 - (k % 40) * 9;
                high = price + width;
                low = price - width;
                open = low + width / 2;
                close = high - width / 3;
                if (k % 40 == 39) price += random.Range(-200, 200);
                break;
            }
            case SeriesKind::ZigZag: {
                const int32_t phase = k % 6;
                const int32_t offset = phase < 3 ? phase * 60 : (6 - phase) * 60;
                open = close = price + offset;
                high = close + 20;
                low = close - 20;
                if (phase == 0) price += random.Range(-50, 50);
                break;
            }
            default:
                if (random.Range(0, 30) == 0) trend = random.Range(-8, 8);
                close = price + trend + random.Range(-40, 40);
                if (close < 100) close = 100 + random.Range(0, 50);
                open = price;
                high = (open > close ? open : close) + random.Range(0, 30);
                low = (open < close ? open : close) - random.Range(0, 30);
                if (low < 50) low = 50;
                price = close;
                break;
        }
        bar.Time = time;
        bar.Open = Cents(open);
        bar.High = Cents(high);
        bar.Low = Cents(low);
        bar.Close = Cents(close);
        bar.Volume = static_cast<float>(1000 + random.Range(0, 100000));
    }
    return bars;
}

std::vector<float> MakeParam(const ParamSpec& spec, const std::vector<HostBar>& bars, uint32_t seed) {
    const size_t n = bars.size();
    std::vector<float> values(n, 0.0f);
    Random random{seed * 40503u + 777u};
    switch (spec.kind) {
        case ParamKind::None: break;
        case ParamKind::Macd: {
            // A standard MACD histogram (12, 26, 9) in float arithmetic.
            float fast = n ? bars[0].Close : 0, slow = fast, signal = 0;
            for (size_t k = 0; k < n; ++k) {
                fast = fast + (bars[k].Close - fast) * (2.0f / 13.0f);
                slow = slow + (bars[k].Close - slow) * (2.0f / 27.0f);
                const float dif = fast - slow;
                signal = signal + (dif - signal) * (2.0f / 10.0f);
                values[k] = 2.0f * (dif - signal);
            }
            break;
        }
        case ParamKind::Sections: {
            float value = 1.0f;
            for (size_t k = 0; k < n; ++k) {
                if (random.Range(0, 60) == 0) value = random.Range(0, 3) == 0 ? 0.0f : (value > 0 ? -1.0f : 1.0f);
                values[k] = value;
            }
            break;
        }
        case ParamKind::Signal:
            for (size_t k = 0; k < n; ++k) {
                const int32_t r = random.Range(0, 9);
                values[k] = r < 6 ? 0.0f : (r < 8 ? 1.0f : -1.0f);
            }
            break;
        case ParamKind::Index: {
            int32_t level = 300000;
            for (size_t k = 0; k < n; ++k) {
                level += random.Range(-300, 300);
                values[k] = Cents(level);
            }
            break;
        }
        case ParamKind::Constant:
            for (size_t k = 0; k < n; ++k) values[k] = Cents(spec.constant);
            break;
    }
    return values;
}

uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Add cases here; every export of a chain runs on the same record.
const Case kCases[] = {
    {"kxian-daily-300", "kxian", SeriesKind::Daily, 300, 8, 1, {}},
    {"kxian-daily-5000", "kxian", SeriesKind::Daily, 5000, 8, 2, {}},
    {"kxian-1min-2400", "kxian", SeriesKind::Minute, 2400, 3, 3, {}},
    {"kxian-weekly-600", "kxian", SeriesKind::Weekly, 600, 9, 4, {}},
    {"kxian-code6-1000", "kxian", SeriesKind::Daily, 1000, 6, 5, {}},
    {"kxian-code11-1000", "kxian", SeriesKind::Daily, 1000, 11, 6, {}},
    {"kxian-flat-3000", "kxian", SeriesKind::Flat, 3000, 8, 7, {}},
    {"kxian-nested-3000", "kxian", SeriesKind::Nested, 3000, 7, 8, {}},
    {"kxian-zigzag-3000", "kxian", SeriesKind::ZigZag, 3000, 4, 9, {}},
    {"kxian-daily-40000", "kxian", SeriesKind::Daily, 40000, 8, 10, {}},
};

// ---- The generated corpus ------------------------------------------------
// Beside the hand-written kCases: loops over series kinds, lengths, period
// codes and calling sequences, so that every export runs on a few hundred
// series, in its documented order and, for the structure engine, out of it
// (on what the case before left). These results are printed as one line per
// call, a 64-bit FNV-1a hash of the status and of every result byte and the
// count of elements written; "tarvel_crosscheck LIBRARY --full" prints every
// element instead, to find where two runs differ.

struct RunSpec {
    std::string name;
    std::string chain;  // comma-separated exports, called in order on one record
    SeriesKind kind;
    int32_t bars;
    uint8_t period;
    uint32_t seed;
    ParamSpec params[4];
    uint32_t series_flag = 0;
    bool closes_line = false;  // Param1: a line that follows the closes
    bool local_clock = false;  // one-minute bars at trading hours of this machine's zone
    bool full = true;          // print every element rather than a hash
};

RunSpec FromCase(const Case& c) {
    RunSpec spec{c.name, c.chain, c.kind, c.bars, c.period, c.seed, {}};
    for (int p = 0; p < 4; ++p) spec.params[p] = c.params[p];
    return spec;
}

const char* KindName(SeriesKind kind) {
    switch (kind) {
        case SeriesKind::Daily: return "daily";
        case SeriesKind::Weekly: return "weekly";
        case SeriesKind::Minute: return "1min";
        case SeriesKind::Flat: return "flat";
        case SeriesKind::Nested: return "nested";
        case SeriesKind::ZigZag: return "zigzag";
    }
    return "?";
}

ParamSpec Const(int32_t hundredths) { return {ParamKind::Constant, hundredths}; }
constexpr ParamSpec kNone{};

std::vector<RunSpec> GeneratedCases() {
    std::vector<RunSpec> cases;
    uint32_t seed = 1000;
    auto add = [&](std::string name, std::string chain, SeriesKind kind, int32_t bars, uint8_t period,
                   ParamSpec p1 = kNone, ParamSpec p2 = kNone, ParamSpec p3 = kNone, ParamSpec p4 = kNone) -> RunSpec& {
        RunSpec spec{std::move(name), std::move(chain), kind, bars, period, ++seed, {p1, p2, p3, p4}};
        spec.full = false;
        cases.push_back(std::move(spec));
        return cases.back();
    };
    const SeriesKind kAllKinds[] = {SeriesKind::Daily, SeriesKind::Weekly, SeriesKind::Minute,
                                    SeriesKind::Flat,  SeriesKind::Nested, SeriesKind::ZigZag};
    const SeriesKind kMinuteKinds[] = {SeriesKind::Minute, SeriesKind::Flat, SeriesKind::Nested, SeriesKind::ZigZag};

    // Structure engine, in the documented order.
    struct Chain {
        const char* label;
        const char* chain;
        ParamKind param1;
        bool closes_line;
    };
    const Chain kStructureChains[] = {
        {"zones", "kxian,bi,zg,zd", ParamKind::Sections, false},
        {"segment-zones", "kxian,bi,duan,zg,zd", ParamKind::Sections, false},
        {"turns", "kxian,bi,duan2,tongji", ParamKind::Signal, false},
        {"buy", "kxian,bi,duan,buy2_2,tongji", ParamKind::Constant, true},
        {"macd", "kxian,bi,duan,macds,macdsnum", ParamKind::Macd, false},
        {"macd2", "kxian,bi,duan2,macds,macdsnum", ParamKind::Macd, false},
        {"fenxing", "fenxing,kxian,bi,duan,duan,fenxing", ParamKind::None, false},
    };
    for (SeriesKind kind : kAllKinds)
        for (int32_t bars : {60, 400, 1500})
            for (uint8_t period : {3, 4, 6, 8, 255})
                for (const Chain& c : kStructureChains) {
                    RunSpec& spec = add(std::string("gen-") + c.label + "-" + KindName(kind) + "-" + std::to_string(bars) +
                                            "-p" + std::to_string(period),
                                        c.chain, kind, bars, period, {c.param1, 0});
                    spec.closes_line = c.closes_line;
                }
    // Out of the documented order: on whatever the case before left.
    for (SeriesKind kind : {SeriesKind::Daily, SeriesKind::ZigZag})
        for (int32_t bars : {50, 700}) {
            const std::string tail = std::string("-") + KindName(kind) + "-" + std::to_string(bars);
            add("gen-unordered-a" + tail, "kxian,duan,macdsnum,zd", kind, bars, 8, {ParamKind::Macd, 0});
            add("gen-unordered-b" + tail, "kxian,bi,macds,macdsnum,zg,zd", kind, bars, 3, {ParamKind::Sections, 0});
            add("gen-unordered-c" + tail, "kxian,bi,duan,macds,zg,zd,tongji,buy2_2", kind, bars, 8,
                {ParamKind::Signal, 0});
            add("gen-unordered-d" + tail, "bi,bi,duan,duan,macdsnum,newbi", kind, bars, 13, {ParamKind::Sections, 0});
        }

    // Second structure engine.
    for (SeriesKind kind : kAllKinds)
        for (int32_t bars : {60, 700, 5000})
            for (uint8_t period : {3, 8, 11, 255})
                for (uint32_t flag : {0u, 1u}) {
                    RunSpec& spec = add(std::string("gen-smooth-") + KindName(kind) + "-" + std::to_string(bars) + "-p" +
                                            std::to_string(period) + "-flag" + std::to_string(flag),
                                        bars == 700 ? "newkxian,newbi,newbi" : "newkxian,newbi", kind, bars, period);
                    spec.series_flag = flag;
                }

    // Intraday strength screens: clock sets in trading hours (and one in the
    // wrong order); no clock outside them, so that no warning box opens.
    struct Clocks {
        int32_t first, second, third;
    };
    const Clocks kClocks[] = {{935, 1000, 1030}, {1000, 1100, 1400}, {931, 1130, 1500}, {1301, 1400, 1500},
                              {1030, 1000, 1100}};
    for (SeriesKind kind : kMinuteKinds)
        for (int32_t bars : {240, 1000, 2000})
            for (const Clocks& c : kClocks) {
                const std::string tail = std::string("-") + KindName(kind) + "-" + std::to_string(bars) + "-" +
                                         std::to_string(c.first) + "-" + std::to_string(c.second);
                const ParamSpec index{ParamKind::Index, 0};
                add("gen-tick" + tail, "tickstrong1,tickstrong2", kind, bars, 3, index, Const(c.first * 100),
                    Const(c.second * 100), Const(c.third * 100))
                    .local_clock = true;
                add("gen-ticknew-strict" + tail, "tickstrongnew", kind, bars, 3, index, Const(c.first * 100),
                    Const(c.second * 100), Const(170))
                    .local_clock = true;
                add("gen-ticknew" + tail, "tickstrongnew", kind, bars, 3, index, Const(c.first * 100),
                    Const(c.second * 100), Const(0))
                    .local_clock = true;
            }

    // Daily scoring screens: ScoreSpan, MinPeakAge, PeakLookback, PullbackLimit.
    struct Scoring {
        int32_t span, age, lookback, limit;  // limit in hundredths; -1: Param4 null
    };
    const Scoring kScoring[] = {{3, 2, 10, 5}, {3, 1, 20, -1}, {5, 3, 15, 20}, {2, 2, 8, 100}, {4, 1, 1, 10}};
    for (SeriesKind kind : {SeriesKind::Daily, SeriesKind::Weekly, SeriesKind::Flat, SeriesKind::Nested,
                            SeriesKind::ZigZag})
        for (int32_t bars : {60, 200, 1000})
            for (const Scoring& s : kScoring)
                add(std::string("gen-score-") + KindName(kind) + "-" + std::to_string(bars) + "-n" +
                        std::to_string(s.span) + "-k" + std::to_string(s.lookback),
                    "activenum,strongbuy3", kind, bars, 8, Const(s.span * 100), Const(s.age * 100),
                    Const(s.lookback * 100), s.limit < 0 ? kNone : Const(s.limit));
    add("gen-score-weekly-code", "activenum,strongbuy3", SeriesKind::Weekly, 200, 9, Const(300), Const(200), Const(1000));

    // Activity screens.
    for (SeriesKind kind : kMinuteKinds)
        for (int32_t bars : {720, 1026, 2400, 4000})
            add(std::string("gen-active-") + KindName(kind) + "-" + std::to_string(bars), "VeryActive,CommonActive",
                kind, bars, 3, {ParamKind::Index, 0});
    add("gen-active-719", "VeryActive,CommonActive", SeriesKind::Minute, 719, 3, {ParamKind::Index, 0});
    add("gen-active-daily-code", "VeryActive,CommonActive", SeriesKind::Minute, 1000, 8, {ParamKind::Index, 0});

    // Big-order readers (no data file exists for the code).
    for (SeriesKind kind : {SeriesKind::Daily, SeriesKind::Weekly})
        for (int32_t bars : {10, 300})
            for (uint8_t period : {8, 9, 0})
                add(std::string("gen-bigorder-") + KindName(kind) + "-" + std::to_string(bars) + "-p" +
                        std::to_string(period),
                    "ddx,ddy,ddz,ddetime", kind, bars, period);
    return cases;
}

// The machine's standard-time bias in minutes (UTC = local + bias), as the
// library sees it.
int32_t MachineBias() {
#if defined(_WIN32)
    TIME_ZONE_INFORMATION zone;
    GetTimeZoneInformation(&zone);
    return static_cast<int32_t>(zone.Bias);
#else
    tzset();
    return static_cast<int32_t>(timezone / 60);
#endif
}

struct Fnv {
    uint64_t hash = 14695981039346656037ull;
    void Add(const void* data, size_t size) {
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        for (size_t k = 0; k < size; ++k) hash = (hash ^ bytes[k]) * 1099511628211ull;
    }
};

// Runs one case; false when an export is missing.
bool RunCase(void* library, const RunSpec& c, int32_t bias) {
    std::vector<HostBar> bars = MakeSeries(c.kind, c.bars, c.seed);
    if (c.local_clock) {
        // The series' clock is UTC+8; shift it so that the bars fall in
        // trading hours of this machine's zone, as the library reads them.
        const uint32_t shift = static_cast<uint32_t>((480 + bias) * 60);
        for (HostBar& bar : bars) bar.Time = static_cast<int32_t>(static_cast<uint32_t>(bar.Time) + shift);
    }
    std::vector<float> params[4];
    for (int p = 0; p < 4; ++p) params[p] = MakeParam(c.params[p], bars, c.seed + 97u * uint32_t(p));
    if (c.closes_line) {
        float line = bars.empty() ? 0.0f : bars[0].Close;
        for (size_t k = 0; k < bars.size(); ++k) params[0][k] = line = line + (bars[k].Close - line) * 0.1f;
    }
    const char code[] = "600000";
    HostCallRecord record;
    std::memset(&record, 0, sizeof record);
    record.StockCode = code;
    record.SeriesFlag = c.series_flag;
    record.BarCount = c.bars;
    record.Bars = bars.data();
    record.Param1Start = 0;
    record.Param1 = params[0].data();
    record.Param2 = params[1].data();
    record.Param3 = params[2].data();
    record.Param4 = c.params[3].kind == ParamKind::None ? nullptr : params[3].data();
    record.PeriodCode = c.period;
    std::printf("case %s\n", c.name.c_str());
    const std::string& chain = c.chain;
    size_t start = 0;
    while (start <= chain.size()) {
        size_t end = chain.find(',', start);
        if (end == std::string::npos) end = chain.size();
        const std::string name = chain.substr(start, end - start);
        start = end + 1;
        ExportPointer function = Resolve(library, name.c_str());
        if (function == nullptr) {
            std::fprintf(stderr, "export %s missing\n", name.c_str());
            return false;
        }
        std::vector<float> result(static_cast<size_t>(c.bars), -12345.0f);
        record.Result = result.data();
        const int32_t status = function(&record);
        if (c.full) {
            std::printf("%s status %d\n", name.c_str(), status);
            for (size_t k = 0; k < result.size(); ++k)
                std::printf("%08x%c", Bits(result[k]), (k % 16 == 15 || k + 1 == result.size()) ? '\n' : ' ');
        } else {
            Fnv fnv;
            fnv.Add(&status, sizeof status);
            size_t written = 0;
            for (float value : result) {
                const uint32_t bits = Bits(value);
                fnv.Add(&bits, sizeof bits);
                written += bits != Bits(-12345.0f);
            }
            std::printf("%s status %d written %u hash %08x%08x\n", name.c_str(), status,
                        static_cast<unsigned>(written), static_cast<unsigned>(fnv.hash >> 32),
                        static_cast<unsigned>(fnv.hash & 0xffffffffu));
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const bool full = argc == 3 && std::strcmp(argv[2], "--full") == 0;
    if (argc != 2 && !full) {
        std::fprintf(stderr, "usage: tarvel_crosscheck LIBRARY [--full]\n");
        return 2;
    }
    void* library = OpenLibrary(argv[1]);
    if (library == nullptr) {
        std::fprintf(stderr, "cannot load %s\n", argv[1]);
        return 2;
    }
    const int32_t bias = MachineBias();
    std::printf("time zone bias %d\n", bias);
    for (const Case& c : kCases)
        if (!RunCase(library, FromCase(c), bias)) return 2;
    for (RunSpec& c : GeneratedCases()) {
        c.full = c.full || full;
        if (!RunCase(library, c, bias)) return 2;
    }
    return 0;
}
