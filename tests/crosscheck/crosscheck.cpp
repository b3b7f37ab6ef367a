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

#include "shapes/series_shapes.h"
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

// The series of the corpus, each a shape of the shared generator on a clock:
// Minute, Flat, Nested, ZigZag, Staircase, Suspended, MinutePeaks and
// GappyMinute are one-minute bars stamped at UTC+8; MinuteUtc and FlatUtc
// are the same at UTC, so that the screens that look bars up by local clock
// time find them on a machine whose zone is UTC. Plateau, WideBottoms and
// FailingTops are daily bars whose stretches of equal highs and runs of
// marks make the structure passes skip far.
enum class SeriesKind { Daily, Weekly, Minute, Flat, Nested, ZigZag, Staircase, MinuteUtc, FlatUtc, Suspended,
                        MinutePeaks, Gappy, GappyMinute, Plateau, WideBottoms, FailingTops };
enum class ParamKind { None, Macd, Sections, Signal, Index, Constant, OneSection, CloseAverage, QuietIndex };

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
    uint32_t series_flag = 0;  // the record's SeriesFlag (read by newbi)
};

using tarvel::shapes::Cents;
using tarvel::shapes::Random;

struct KindShape {
    tarvel::shapes::Shape shape;
    tarvel::shapes::Spacing spacing;
    int32_t bias_minutes;  // UTC = local + bias
};

KindShape ShapeOf(SeriesKind kind) {
    using tarvel::shapes::Shape;
    using tarvel::shapes::Spacing;
    constexpr int32_t kUtc8 = -8 * 60;
    switch (kind) {
        case SeriesKind::Daily: return {Shape::Walk, Spacing::Daily, 0};
        case SeriesKind::Weekly: return {Shape::Walk, Spacing::Weekly, 0};
        case SeriesKind::Minute: return {Shape::Walk, Spacing::Minute, kUtc8};
        case SeriesKind::Flat: return {Shape::Quiet, Spacing::Minute, kUtc8};
        case SeriesKind::Nested: return {Shape::NestedShort, Spacing::Minute, kUtc8};
        case SeriesKind::ZigZag: return {Shape::ZigZagSmall, Spacing::Minute, kUtc8};
        case SeriesKind::Staircase: return {Shape::Staircase, Spacing::Minute, kUtc8};
        case SeriesKind::MinuteUtc: return {Shape::Walk, Spacing::Minute, 0};
        case SeriesKind::FlatUtc: return {Shape::Quiet, Spacing::Minute, 0};
        case SeriesKind::Suspended: return {Shape::Suspended, Spacing::Minute, kUtc8};
        case SeriesKind::MinutePeaks: return {Shape::MinutePeaks, Spacing::Minute, kUtc8};
        case SeriesKind::Gappy: return {Shape::Gappy, Spacing::Daily, 0};
        case SeriesKind::GappyMinute: return {Shape::Gappy, Spacing::Minute, kUtc8};
        case SeriesKind::Plateau: return {Shape::PlateauRagged, Spacing::Daily, 0};
        case SeriesKind::WideBottoms: return {Shape::WideBottoms, Spacing::Daily, 0};
        case SeriesKind::FailingTops: return {Shape::FailingTops, Spacing::Daily, 0};
    }
    return {Shape::Walk, Spacing::Daily, 0};
}

std::vector<HostBar> MakeSeries(SeriesKind kind, int32_t count, uint32_t seed) {
    const KindShape shape = ShapeOf(kind);
    return tarvel::shapes::MakeBars(
        {.shape = shape.shape, .count = count, .spacing = shape.spacing, .seed = seed, .bias_minutes = shape.bias_minutes},
        tarvel::shapes::kCorpusStyle);
}

std::vector<float> MakeParam(const ParamSpec& param, const std::vector<HostBar>& bars, uint32_t seed) {
    const size_t n = bars.size();
    std::vector<float> values(n, 0.0f);
    Random random{tarvel::shapes::Draws::XorShift32, seed * 40503u + 777u};
    switch (param.kind) {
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
            // 1 or -1 on the first bar of each section (about 60 bars long),
            // 0 on the others; now and then a section signal of 2, which
            // yields no zones.
            float value = 1.0f;
            for (size_t k = 0; k < n; ++k) {
                if (k == 0 || random.Range(0, 60) == 0) {
                    value = random.Range(0, 9) == 0 ? 2.0f : (value > 0 ? -1.0f : 1.0f);
                    values[k] = value;
                }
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
        case ParamKind::QuietIndex: {
            int32_t level = 300000;
            for (size_t k = 0; k < n; ++k) {
                level += random.Range(-60, 50);
                values[k] = Cents(level);
            }
            break;
        }
        case ParamKind::Constant:
            for (size_t k = 0; k < n; ++k) values[k] = Cents(param.constant);
            break;
        case ParamKind::OneSection:
            // A single section signal on bar 0: the whole series is one section.
            if (n) values[0] = 1.0f;
            break;
        case ParamKind::CloseAverage: {
            // A 10-bar average of the closes in float arithmetic, as a
            // reference line near the prices.
            float sum = 0.0f;
            for (size_t k = 0; k < n; ++k) {
                sum += bars[k].Close;
                if (k >= 10) sum -= bars[k - 10].Close;
                values[k] = sum / static_cast<float>(k < 10 ? k + 1 : 10);
            }
            break;
        }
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
    // The structure chain after the segment pass; one record carries one
    // Param1, so each kind of parameter gets a case of its own.
    {"chain-sections-daily-300", "kxian,bi,duan,zg,zd,tongji,buy2_2,macds,macdsnum", SeriesKind::Daily, 300, 8, 11,
     {{ParamKind::Sections}}},
    {"chain-signal-daily-300", "kxian,bi,duan,zg,zd,tongji,buy2_2,macds,macdsnum", SeriesKind::Daily, 300, 8, 11,
     {{ParamKind::Signal}}},
    {"chain-macd-daily-300", "kxian,bi,duan,zg,zd,tongji,buy2_2,macds,macdsnum", SeriesKind::Daily, 300, 8, 11,
     {{ParamKind::Macd}}},
    {"chain-line-daily-300", "kxian,bi,duan,zg,zd,tongji,buy2_2,macds,macdsnum", SeriesKind::Daily, 300, 8, 11,
     {{ParamKind::CloseAverage}}},
    {"chain-macd-duan2-daily-3000", "kxian,bi,duan2,zg,zd,tongji,buy2_2,macds,macdsnum", SeriesKind::Daily, 3000, 8,
     12, {{ParamKind::Macd}}},
    {"chain-sections-weekly-600", "kxian,bi,duan,duan,zg,zd,tongji,buy2_2,macds,macdsnum", SeriesKind::Weekly, 600, 9,
     13, {{ParamKind::Sections}}},
    {"chain-macd-1min-2400", "kxian,bi,duan,zg,zd,tongji,buy2_2,macds,macdsnum", SeriesKind::Minute, 2400, 3, 14,
     {{ParamKind::Macd}}},
    {"chain-signal-nested-3000", "kxian,bi,duan,zg,zd,tongji,buy2_2,macds,macdsnum", SeriesKind::Nested, 3000, 7, 15,
     {{ParamKind::Signal}}},
    // Stroke and fractal level: zg, tongji and buy2_2 read whatever marks the
    // stage before left.
    {"strokes-sections-daily-2000", "kxian,bi,zg,zd,tongji,buy2_2", SeriesKind::Daily, 2000, 8, 16,
     {{ParamKind::Sections}}},
    {"fractals-line-zigzag-600", "kxian,zg,zd,tongji,buy2_2,macds,macdsnum", SeriesKind::ZigZag, 600, 4, 17,
     {{ParamKind::CloseAverage}}},
    // One section over 40000 bars of fractals: more turning points than a
    // section's lists hold.
    {"fractals-onesection-daily-40000", "kxian,zg,zd", SeriesKind::Daily, 40000, 8, 18, {{ParamKind::OneSection}}},
    {"chain-macd-daily-40000", "kxian,bi,duan,zg,zd,tongji,buy2_2,macds,macdsnum", SeriesKind::Daily, 40000, 8, 19,
     {{ParamKind::Macd}}},
    {"chain-sections-daily-40000", "kxian,bi,duan,zg,zd", SeriesKind::Daily, 40000, 8, 20, {{ParamKind::Sections}}},
    {"chain-line0-staircase-300", "kxian,bi,duan,zg,zd,tongji,buy2_2,macds,macdsnum", SeriesKind::Staircase, 300, 8,
     21, {{ParamKind::Constant, 0}}},
    {"strokes-line-staircase-400", "kxian,bi,buy2_2", SeriesKind::Staircase, 400, 8, 22, {{ParamKind::CloseAverage}}},
    {"fractals-line0-staircase-200", "kxian,buy2_2", SeriesKind::Staircase, 200, 8, 23, {{ParamKind::Constant, 0}}},
    // The highs times 100 (no macds before): the extended product truncated.
    {"macdsnum-highs-daily-5000", "kxian,macdsnum", SeriesKind::Daily, 5000, 8, 24, {}},
    // Intraday screens: Param1 the index, Param2..Param4 clock values (x100)
    // or the mode. The lookups use the machine's zone, which the native run
    // and Wine both take from TZ: the UTC+8 series find their bars when TZ
    // is UTC+8, the UTC ones when it is UTC (as in CI).
    {"tickstrong-1min-utc8", "tickstrong1,tickstrong2,tickstrongnew", SeriesKind::Minute, 2000, 3, 11,
     {{ParamKind::Index}, {ParamKind::Constant, 100000}, {ParamKind::Constant, 103000},
      {ParamKind::Constant, 110000}}},
    {"tickstrong-flat-utc8", "tickstrong1,tickstrong2,tickstrongnew", SeriesKind::Flat, 1200, 3, 12,
     {{ParamKind::Index}, {ParamKind::Constant, 94500}, {ParamKind::Constant, 101500},
      {ParamKind::Constant, 140000}}},
    {"tickstrong-1min-utc", "tickstrong1,tickstrong2,tickstrongnew", SeriesKind::MinuteUtc, 2000, 3, 13,
     {{ParamKind::Index}, {ParamKind::Constant, 100000}, {ParamKind::Constant, 103000},
      {ParamKind::Constant, 110000}}},
    {"tickstrong-flat-utc", "tickstrong1,tickstrong2,tickstrongnew", SeriesKind::FlatUtc, 1200, 3, 14,
     {{ParamKind::Index}, {ParamKind::Constant, 94500}, {ParamKind::Constant, 101500},
      {ParamKind::Constant, 140000}}},
    {"tickstrongnew-strict-flat-utc", "tickstrongnew", SeriesKind::FlatUtc, 1500, 3, 15,
     {{ParamKind::Index}, {ParamKind::Constant, 133000}, {ParamKind::Constant, 143000},
      {ParamKind::Constant, 170}}},
    {"tickstrong-afternoon-utc", "tickstrong1,tickstrong2,tickstrongnew", SeriesKind::FlatUtc, 960, 3, 16,
     {{ParamKind::Index}, {ParamKind::Constant, 130500}, {ParamKind::Constant, 133000},
      {ParamKind::Constant, 145900}}},
    // Scoring screens on daily bars: Param1 N, Param2 M, Param3 K (x100),
    // Param4 E (x100, or absent: 1.0).
    {"activenum-n3", "activenum", SeriesKind::Daily, 300, 8, 17,
     {{ParamKind::Constant, 300}, {ParamKind::Constant, 300}, {ParamKind::Constant, 1000}, {}}},
    {"activenum-n2-e5", "activenum", SeriesKind::Daily, 500, 8, 18,
     {{ParamKind::Constant, 200}, {ParamKind::Constant, 100}, {ParamKind::Constant, 2000},
      {ParamKind::Constant, 5}}},
    {"activenum-n5-e10", "activenum", SeriesKind::Daily, 1000, 8, 19,
     {{ParamKind::Constant, 500}, {ParamKind::Constant, 200}, {ParamKind::Constant, 1500},
      {ParamKind::Constant, 10}}},
    // Seeds chosen so that some bars pass every strongbuy3 test.
    {"strongbuy3-n3", "strongbuy3", SeriesKind::Daily, 300, 8, 153,
     {{ParamKind::Constant, 300}, {ParamKind::Constant, 200}, {ParamKind::Constant, 1500}, {}}},
    {"strongbuy3-n5-e8", "strongbuy3", SeriesKind::Daily, 300, 8, 109,
     {{ParamKind::Constant, 500}, {ParamKind::Constant, 100}, {ParamKind::Constant, 3000},
      {ParamKind::Constant, 8}}},
    {"strongbuy3-n2-m0", "strongbuy3", SeriesKind::Daily, 300, 8, 150,
     {{ParamKind::Constant, 200}, {ParamKind::Constant, 0}, {ParamKind::Constant, 2000}, {}}},
    {"scores-zigzag", "activenum,strongbuy3", SeriesKind::ZigZag, 400, 8, 22,
     {{ParamKind::Constant, 300}, {ParamKind::Constant, 100}, {ParamKind::Constant, 800}, {}}},
    {"scores-span0-and-refusals", "activenum,strongbuy3", SeriesKind::Daily, 100, 8, 23,
     {{ParamKind::Constant, 0}, {ParamKind::Constant, 0}, {ParamKind::Constant, 500}, {}}},
    {"scores-minute-refused", "activenum,strongbuy3", SeriesKind::Minute, 300, 3, 24,
     {{ParamKind::Constant, 300}, {ParamKind::Constant, 300}, {ParamKind::Constant, 1000}, {}}},
    // The second engine. The first newbi runs before any newkxian of the
    // process: all zeros.
    {"newbi-first-after-load", "newbi", SeriesKind::Daily, 300, 8, 11, {}, 1},
    {"smooth-daily-300-flag1", "newkxian,newbi", SeriesKind::Daily, 300, 8, 12, {}, 1},
    {"smooth-daily-300-flag0", "newkxian,newbi", SeriesKind::Daily, 300, 8, 12, {}, 0},
    {"smooth-daily-5000", "newkxian,newbi", SeriesKind::Daily, 5000, 8, 13, {}, 1},
    {"smooth-daily-5001-refused", "newkxian,newbi", SeriesKind::Daily, 5001, 8, 14, {}, 1},
    {"smooth-1min-2400", "newkxian,newbi", SeriesKind::Minute, 2400, 3, 15, {}, 0},
    {"smooth-weekly-600", "newkxian,newbi", SeriesKind::Weekly, 600, 9, 16, {}, 1},
    {"smooth-code4-1000", "newkxian,newbi", SeriesKind::Daily, 1000, 4, 17, {}, 0},
    {"smooth-code5-1000", "newkxian,newbi", SeriesKind::Daily, 1000, 5, 18, {}, 1},
    {"smooth-code6-1000", "newkxian,newbi", SeriesKind::Daily, 1000, 6, 19, {}, 0},
    {"smooth-code7-1000", "newkxian,newbi", SeriesKind::Daily, 1000, 7, 20, {}, 1},
    {"smooth-code10-1000", "newkxian,newbi", SeriesKind::Weekly, 1000, 10, 21, {}, 0},
    {"smooth-code11-1000", "newkxian,newbi", SeriesKind::Weekly, 1000, 11, 22, {}, 1},
    {"smooth-code12-1000", "newkxian,newbi", SeriesKind::Weekly, 1000, 12, 23, {}, 0},
    {"smooth-code13-1000", "newkxian,newbi", SeriesKind::Daily, 1000, 13, 24, {}, 1},
    {"smooth-code0-1000", "newkxian,newbi", SeriesKind::Daily, 1000, 0, 25, {}, 0},
    {"smooth-code2-1000", "newkxian,newbi", SeriesKind::Daily, 1000, 2, 26, {}, 1},
    {"smooth-code14-1000", "newkxian,newbi", SeriesKind::Daily, 1000, 14, 27, {}, 0},
    {"smooth-code255-1000", "newkxian,newbi", SeriesKind::Daily, 1000, 255, 28, {}, 0x80000000u},
    {"smooth-flat-3000", "newkxian,newbi", SeriesKind::Flat, 3000, 8, 29, {}, 0},
    {"smooth-nested-3000", "newkxian,newbi", SeriesKind::Nested, 3000, 7, 30, {}, 1},
    {"smooth-zigzag-3000", "newkxian,newbi", SeriesKind::ZigZag, 3000, 4, 31, {}, 0},
    {"smooth-suspended-2000", "newkxian,newbi", SeriesKind::Suspended, 2000, 8, 32, {}, 1},
    {"smooth-suspended-2000-code3", "newkxian,newbi", SeriesKind::Suspended, 2000, 3, 33, {}, 0},
    {"smooth-daily-3", "newkxian,newbi", SeriesKind::Daily, 3, 8, 34, {}, 1},
    {"smooth-daily-4", "newkxian,newbi", SeriesKind::Daily, 4, 8, 35, {}, 0},
    // Refused by newkxian: newbi filters the marks the last accepted series
    // left (here the 4-bar one), as the calling order requires.
    {"smooth-daily-2", "newkxian,newbi", SeriesKind::Daily, 2, 8, 36, {}, 1},
    {"smooth-twice-500", "newkxian,newbi,newbi", SeriesKind::Daily, 500, 8, 37, {}, 0},
    // newbi on another series than the last newkxian's.
    {"smooth-prepare-800", "newkxian", SeriesKind::Daily, 800, 8, 38, {}, 1},
    {"newbi-other-series-700", "newbi", SeriesKind::ZigZag, 700, 8, 39, {}, 1},
    {"veryactive-1min-720", "VeryActive", SeriesKind::Minute, 720, 3, 11, {{ParamKind::Index}}},
    {"commonactive-1min-720", "CommonActive", SeriesKind::Minute, 720, 3, 12, {{ParamKind::Index}}},
    {"activity-1min-900", "VeryActive,CommonActive", SeriesKind::Minute, 900, 3, 13, {{ParamKind::Index}}},
    {"activity-1min-1026", "VeryActive,CommonActive", SeriesKind::Minute, 1026, 3, 14, {{ParamKind::Index}}},
    {"activity-1min-2400", "VeryActive,CommonActive", SeriesKind::Minute, 2400, 3, 15, {{ParamKind::Index}}},
    {"activity-peaks-720", "VeryActive,CommonActive", SeriesKind::MinutePeaks, 720, 3, 22, {{ParamKind::Index}}},
    {"activity-peaks-1000", "VeryActive,CommonActive", SeriesKind::MinutePeaks, 1000, 3, 19, {{ParamKind::QuietIndex}}},
    {"activity-peaks-2400", "VeryActive,CommonActive", SeriesKind::MinutePeaks, 2400, 3, 20, {{ParamKind::QuietIndex}}},
    {"activity-peaks-4000", "VeryActive,CommonActive", SeriesKind::MinutePeaks, 4000, 3, 21, {{ParamKind::Index}}},
    {"activity-peaks-850", "VeryActive,CommonActive", SeriesKind::MinutePeaks, 850, 3, 27, {{ParamKind::QuietIndex}}},
    {"activity-1min-719", "VeryActive,CommonActive", SeriesKind::Minute, 719, 3, 16, {{ParamKind::Index}}},
    {"activity-daily-1000", "VeryActive,CommonActive", SeriesKind::Daily, 1000, 8, 17, {{ParamKind::Index}}},
    {"bi-daily-300", "kxian,bi", SeriesKind::Daily, 300, 8, 11, {}},
    {"bi-daily-5000", "kxian,bi", SeriesKind::Daily, 5000, 8, 12, {}},
    {"bi-1min-2400", "kxian,bi", SeriesKind::Minute, 2400, 3, 13, {}},
    {"bi-weekly-600", "kxian,bi", SeriesKind::Weekly, 600, 9, 14, {}},
    {"bi-code4-3000", "kxian,bi", SeriesKind::Daily, 3000, 4, 15, {}},
    {"bi-code6-1000", "kxian,bi", SeriesKind::Daily, 1000, 6, 16, {}},
    {"bi-flat-3000", "kxian,bi", SeriesKind::Flat, 3000, 8, 17, {}},
    {"bi-nested-3000", "kxian,bi", SeriesKind::Nested, 3000, 7, 18, {}},
    {"bi-zigzag-3000", "kxian,bi", SeriesKind::ZigZag, 3000, 4, 19, {}},
    {"bi-gappy-3000", "kxian,bi", SeriesKind::Gappy, 3000, 3, 20, {}},
    {"bi-gappy-code4-3000", "kxian,bi", SeriesKind::Gappy, 3000, 4, 21, {}},
    {"bi-daily-40000", "kxian,bi", SeriesKind::Daily, 40000, 8, 22, {}},
    {"duan-daily-5000", "kxian,bi,duan", SeriesKind::Daily, 5000, 8, 23, {}},
    {"duan-1min-9600", "kxian,bi,duan", SeriesKind::Minute, 9600, 3, 24, {}},
    {"duan-gappy-1min-4800", "kxian,bi,duan", SeriesKind::GappyMinute, 4800, 3, 25, {}},
    {"duan-weekly-600", "kxian,bi,duan", SeriesKind::Weekly, 600, 9, 26, {}},
    {"duan-flat-3000", "kxian,bi,duan", SeriesKind::Flat, 3000, 3, 27, {}},
    {"duan-nested-3000", "kxian,bi,duan", SeriesKind::Nested, 3000, 8, 28, {}},
    {"duan-zigzag-3000", "kxian,bi,duan", SeriesKind::ZigZag, 3000, 3, 29, {}},
    {"duan-daily-40000", "kxian,bi,duan", SeriesKind::Daily, 40000, 8, 30, {}},
    {"duan2-daily-5000", "kxian,bi,duan2", SeriesKind::Daily, 5000, 8, 31, {}},
    {"duan2-1min-9600", "kxian,bi,duan2", SeriesKind::Minute, 9600, 3, 32, {}},
    {"duan2-gappy-1min-4800", "kxian,bi,duan2", SeriesKind::GappyMinute, 4800, 3, 33, {}},
    {"duan2-zigzag-3000", "kxian,bi,duan2", SeriesKind::ZigZag, 3000, 6, 34, {}},
    {"duan2-daily-40000", "kxian,bi,duan2", SeriesKind::Daily, 40000, 8, 35, {}},
    {"duan-duan-daily-10000", "kxian,bi,duan,duan", SeriesKind::Daily, 10000, 8, 36, {}},
    {"duan-duan-1min-9600", "kxian,bi,duan,duan", SeriesKind::GappyMinute, 9600, 3, 37, {}},
    {"fenxing-daily-300", "fenxing", SeriesKind::Daily, 300, 8, 38, {}},
    {"fenxing-daily-10", "fenxing", SeriesKind::Daily, 10, 8, 39, {}},
    {"fenxing-daily-9", "fenxing", SeriesKind::Daily, 9, 8, 40, {}},
    {"fenxing-flat-3000", "fenxing", SeriesKind::Flat, 3000, 8, 41, {}},
    {"fenxing-nested-500", "fenxing", SeriesKind::Nested, 500, 8, 42, {}},
    {"fenxing-zigzag-40", "fenxing", SeriesKind::ZigZag, 40, 8, 43, {}},
    {"fenxing-1min-2400", "fenxing", SeriesKind::Minute, 2400, 3, 44, {}},
    {"fenxing-then-bi", "fenxing,bi,duan", SeriesKind::Daily, 500, 8, 45, {}},
    // Long skips: the merge's direction search over equal highs and one-price
    // bars, bi taking in stroke after stroke, the separation check removing
    // top after top behind one low; and the same series in the second engine.
    {"plateau-chain-3000", "kxian,bi,duan,zg,zd,tongji,buy2_2,fenxing", SeriesKind::Plateau, 3000, 8, 46,
     {{ParamKind::Sections}}},
    {"widebottoms-chain-3000", "kxian,bi,duan2,zg,zd,tongji,macds,macdsnum", SeriesKind::WideBottoms, 3000, 8, 47,
     {{ParamKind::Macd}}},
    {"failingtops-code8-3000", "kxian,bi,duan,zg,zd,buy2_2", SeriesKind::FailingTops, 3000, 8, 48,
     {{ParamKind::CloseAverage}}},
    {"failingtops-code3-3000", "kxian,bi,duan,tongji", SeriesKind::FailingTops, 3000, 3, 49, {{ParamKind::Signal}}},
    {"plateau-second-engine-5000", "newkxian,newbi", SeriesKind::Plateau, 5000, 8, 50, {}},
    {"widebottoms-second-engine-3000", "newkxian,newbi", SeriesKind::WideBottoms, 3000, 4, 51, {}},
};

// ---- The generated corpus ------------------------------------------------
// Beside the hand-written kCases: loops over series kinds, lengths, period
// codes and calling sequences, so that every export but the big-order
// readers (see below) runs on a few hundred series, in its documented order
// and, for the structure engine, out of it (on what the case before left).
// These results are printed as one line per
// call, a 64-bit FNV-1a hash of the status and of every result byte and the
// count of elements written; "tarvel_crosscheck LIBRARY --full" prints every
// element instead, to find where two runs differ.

struct CallCase {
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

CallCase FromCase(const Case& c) {
    CallCase run{c.name, c.chain, c.kind, c.bars, c.period, c.seed, {}};
    for (int p = 0; p < 4; ++p) run.params[p] = c.params[p];
    run.series_flag = c.series_flag;
    return run;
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

std::vector<CallCase> GeneratedCases() {
    std::vector<CallCase> cases;
    uint32_t seed = 1000;
    auto add = [&](std::string name, std::string chain, SeriesKind kind, int32_t bars, uint8_t period,
                   ParamSpec p1 = kNone, ParamSpec p2 = kNone, ParamSpec p3 = kNone, ParamSpec p4 = kNone) -> CallCase& {
        CallCase run{std::move(name), std::move(chain), kind, bars, period, ++seed, {p1, p2, p3, p4}};
        run.full = false;
        cases.push_back(std::move(run));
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
                    CallCase& run = add(std::string("gen-") + c.label + "-" + KindName(kind) + "-" + std::to_string(bars) +
                                            "-p" + std::to_string(period),
                                        c.chain, kind, bars, period, {c.param1, 0});
                    run.closes_line = c.closes_line;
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
                    CallCase& run = add(std::string("gen-smooth-") + KindName(kind) + "-" + std::to_string(bars) + "-p" +
                                            std::to_string(period) + "-flag" + std::to_string(flag),
                                        bars == 700 ? "newkxian,newbi,newbi" : "newkxian,newbi", kind, bars, period);
                    run.series_flag = flag;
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

    // No big-order readers here: through the exports they always go to the
    // machine-wide data-folder object (creating it when nobody has) and to
    // the files of the folder it names, which no test may touch. The unit
    // tests run them on fake storage and the DLL's own tests under Wine.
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
bool RunCase(void* library, const CallCase& c, int32_t bias) {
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
    for (CallCase& c : GeneratedCases()) {
        c.full = c.full || full;
        if (!RunCase(library, c, bias)) return 2;
    }
    return 0;
}
