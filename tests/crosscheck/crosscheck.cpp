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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tarvel_crosscheck LIBRARY\n");
        return 2;
    }
    void* library = OpenLibrary(argv[1]);
    if (library == nullptr) {
        std::fprintf(stderr, "cannot load %s\n", argv[1]);
        return 2;
    }
    for (const Case& c : kCases) {
        std::vector<HostBar> bars = MakeSeries(c.kind, c.bars, c.seed);
        std::vector<float> params[4];
        for (int p = 0; p < 4; ++p) params[p] = MakeParam(c.params[p], bars, c.seed + 97u * uint32_t(p));
        const char code[] = "600000";
        HostCallRecord record;
        std::memset(&record, 0, sizeof record);
        record.StockCode = code;
        record.BarCount = c.bars;
        record.Bars = bars.data();
        record.Param1Start = 0;
        record.Param1 = params[0].data();
        record.Param2 = params[1].data();
        record.Param3 = params[2].data();
        record.Param4 = c.params[3].kind == ParamKind::None ? nullptr : params[3].data();
        record.PeriodCode = c.period;
        std::printf("case %s\n", c.name);
        std::string chain = c.chain;
        size_t start = 0;
        while (start <= chain.size()) {
            size_t end = chain.find(',', start);
            if (end == std::string::npos) end = chain.size();
            const std::string name = chain.substr(start, end - start);
            start = end + 1;
            ExportPointer function = Resolve(library, name.c_str());
            if (function == nullptr) {
                std::fprintf(stderr, "export %s missing\n", name.c_str());
                return 2;
            }
            std::vector<float> result(static_cast<size_t>(c.bars), -12345.0f);
            record.Result = result.data();
            const int32_t status = function(&record);
            std::printf("%s status %d\n", name.c_str(), status);
            for (size_t k = 0; k < result.size(); ++k)
                std::printf("%08x%c", Bits(result[k]), (k % 16 == 15 || k + 1 == result.size()) ? '\n' : ' ');
        }
    }
    return 0;
}
