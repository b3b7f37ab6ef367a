// Fuzz target: random host records and random call sequences across all 24
// exports, on one fresh LibraryState per input.
//
// Every array the record points to is allocated with exactly BarCount
// elements (the stock code with exactly its length plus the terminator), so
// AddressSanitizer reports any read or write past what the host owns. Prices
// and parameters include NaN, infinities, zeros, negatives, denormals and
// huge values; BarCount runs over the engines' limits; period codes,
// Param1Start, SeriesFlag and stock codes are arbitrary; calls come in and
// out of the documented order, and records change between the calls of one
// sequence.
//
// After every call the target checks what holds for any input: the status
// is one the export may return, the record and every input array are
// unchanged, and the floating-point control state is the host's again.
//
// Input layout: a plain byte stream read front to back (see Input); missing
// bytes read as 0, so every input is valid and short seeds stay short.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>
#include <chrono>

#include "tarvel/embed.hpp"
#include "tarvel/tarvel.h"

namespace {

using tarvel::LibraryState;
namespace embed = tarvel::embed;

const int kExportCount = static_cast<int>(embed::Exports().size());

// ---------------------------------------------------------------------------
// Input bytes.

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t U8() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t U16() {
        const uint16_t low = U8();
        return static_cast<uint16_t>(low | (U8() << 8));
    }
    uint32_t U32() {
        const uint32_t low = U16();
        return low | (static_cast<uint32_t>(U16()) << 16);
    }
    bool Done() const { return pos_ >= size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Bulk values come from a generator seeded by the input, so that a few
// bytes can describe thousands of bars.
struct Random {
    uint32_t state;
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    uint32_t Below(uint32_t n) { return n == 0 ? 0 : Next() % n; }
};

float FromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Values that break naive arithmetic, and a few ordinary ones.
float SpecialFloat(uint32_t pick) {
    static const float kSpecials[] = {
        std::numeric_limits<float>::quiet_NaN(),
        -std::numeric_limits<float>::quiet_NaN(),
        FromBits(0x7f800001u),  // signalling NaN
        std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity(),
        0.0f,
        -0.0f,
        std::numeric_limits<float>::denorm_min(),
        -std::numeric_limits<float>::denorm_min(),
        FromBits(0x007fffffu),  // largest denormal
        std::numeric_limits<float>::min(),
        std::numeric_limits<float>::max(),
        -std::numeric_limits<float>::max(),
        1e30f,
        -1e30f,
        3e9f,   // beyond int32 when truncated
        -3e9f,
        2147483648.0f,
        -1.0f,
        1.0f,
        0.5f,
        -0.5f,
        2.0f,
        3.0f,
        10.0f,
        0.97f,
        1.0e-7f,
        1030.9f,
        931.0f,
        1500.0f,
        1130.0f,
        1301.0f,
    };
    return kSpecials[pick % (sizeof kSpecials / sizeof kSpecials[0])];
}

// ---------------------------------------------------------------------------
// The fake platform: a clock driven by the input, boxes that only count, and
// the time-zone bias the input chose.

struct FakeWorld {
    uint32_t now = 0;
    uint32_t box_open_ms = 0;
    int32_t bias = 0;
    uint32_t boxes = 0;
    // The security's big-order data file as the input describes it.
    bool data_file_exists = false;
    std::vector<uint8_t> data_file;
    // Whether the data-folder object exists (g_mapping holds its bytes), and
    // whether creating or mapping it fails.
    bool mapping_exists = false;
    bool create_fails = false;
    bool map_fails = false;
};
FakeWorld g_world;
// The data-folder object, living only in this process: exactly as long as
// the real one, so that AddressSanitizer sees a read past its end.
uint8_t g_mapping[embed::kDataFolderObjectSize];

// TARVEL_FUZZ_TRACE=1 prints every call, to read what a finding does.
bool g_trace = false;

uint32_t FakeTick() { return g_world.now++; }
void* FakeWindow() { return reinterpret_cast<void*>(0x1234); }
void FakeBox(void*, const char* text, const char* caption, uint32_t) {
    // Touch both texts, so that a bad pointer shows here.
    if (std::strlen(text) + std::strlen(caption) == 0) std::abort();
    ++g_world.boxes;
    g_world.now += g_world.box_open_ms;
}
int32_t FakeBias() { return g_world.bias; }

uint32_t FakeExecutablePath(char* buffer, uint32_t capacity) {
    static const char kPath[] = "/fuzz/host/charting";
    if (capacity < sizeof kPath) return 0;
    std::memcpy(buffer, kPath, sizeof kPath);
    return sizeof kPath - 1;
}
// The input's data file is the only file there is: any ".dat" path names it.
bool IsDataFile(const char* path) {
    const size_t n = std::strlen(path);
    return g_world.data_file_exists && n >= 4 && std::strcmp(path + n - 4, ".dat") == 0;
}
bool FakeFileExists(const char* path) { return IsDataFile(path); }
int64_t FakeFileSize(const char* path) {
    return IsDataFile(path) ? static_cast<int64_t>(g_world.data_file.size()) : -1;
}
int64_t FakeReadFile(const char* path, void* buffer, uint64_t capacity) {
    if (!IsDataFile(path)) return -1;
    const uint64_t n = std::min<uint64_t>(capacity, g_world.data_file.size());
    if (n) std::memcpy(buffer, g_world.data_file.data(), n);
    return static_cast<int64_t>(n);
}
void* FakeOpenFile(const char* path, int64_t* size) {
    if (!IsDataFile(path)) return nullptr;
    *size = static_cast<int64_t>(g_world.data_file.size());
    return &g_world.data_file;
}
int64_t FakeReadFileAt(void*, uint64_t offset, void* buffer, uint64_t capacity) {
    const uint64_t size = g_world.data_file.size();
    const uint64_t n = offset >= size ? 0 : std::min<uint64_t>(capacity, size - offset);
    if (n) std::memcpy(buffer, g_world.data_file.data() + offset, n);
    return static_cast<int64_t>(n);
}
void FakeCloseFile(void*) {}
bool FakeWriteTime(const char* path, embed::CalendarTime* time) {
    if (!IsDataFile(path)) return false;
    *time = {2024, 2, 29, 23, 59, 59};
    return true;
}
void* FakeOpenMapping(const char*) {
    return g_world.mapping_exists ? static_cast<void*>(g_mapping) : nullptr;
}
void* FakeCreateMapping(const char*, uint32_t size, bool* existed) {
    if (size > sizeof g_mapping || g_world.create_fails) return nullptr;
    *existed = g_world.mapping_exists;
    g_world.mapping_exists = true;
    return static_cast<void*>(g_mapping);
}
void* FakeMapMapping(void* handle, uint32_t size) {
    return size <= sizeof g_mapping && !g_world.map_fails ? handle : nullptr;
}
void FakeCloseMapping(void*) {}

void InstallFakePlatform() {
    embed::SystemServices fake = embed::CurrentSystemServices();
    fake.tick_count = FakeTick;
    fake.foreground_window = FakeWindow;
    fake.message_box = FakeBox;
    fake.time_zone_bias = FakeBias;
    // ===== Services that reach the outside world ===========================
    // Every member of SystemServices must be replaced here, so that no
    // box opens and no real file or shared-memory object is opened, created
    // or read. When the table grows (the big-order reader's file and
    // shared-memory services), this assertion stops the build: replace the
    // new members here with fakes backed by g_world (a mapping that lives
    // only in this process; the data file g_world.data_file, present when
    // g_world.data_file_exists; no other file exists), then update the count.
    fake.executable_path = FakeExecutablePath;
    fake.file_exists = FakeFileExists;
    fake.file_size = FakeFileSize;
    fake.read_file = FakeReadFile;
    fake.open_file = FakeOpenFile;
    fake.read_file_at = FakeReadFileAt;
    fake.close_file = FakeCloseFile;
    fake.file_local_write_time = FakeWriteTime;
    fake.open_shared_memory = FakeOpenMapping;
    fake.create_shared_memory = FakeCreateMapping;
    fake.map_shared_memory = FakeMapMapping;
    fake.close_shared_memory = FakeCloseMapping;
    static_assert(sizeof(embed::SystemServices) == 16 * sizeof(void*),
                  "SystemServices has new members: fake them here");
    // =======================================================================
    embed::ReplaceSystemServices(fake);
}

// ---------------------------------------------------------------------------
// A host record whose arrays are exactly as long as it says.

template <typename T>
struct Exact {
    std::unique_ptr<T[]> data;
    size_t size = 0;
    void Allocate(size_t n) {
        data.reset(new T[n]());  // non-null even for n = 0
        size = n;
    }
};

template <typename T>
bool SameBytes(const Exact<T>& a, const std::vector<T>& copy) {
    return a.size == copy.size() && (a.size == 0 || std::memcmp(a.data.get(), copy.data(), a.size * sizeof(T)) == 0);
}

template <typename T>
std::vector<T> Copy(const Exact<T>& a) {
    return std::vector<T>(a.data.get(), a.data.get() + a.size);
}

struct OwnedRecord {
    int32_t count = 0;
    Exact<HostBar> bars;
    Exact<float> params[4];
    bool param_null[4] = {};
    bool bars_null = false;
    bool result_null = false;
    Exact<float> result;
    Exact<char> code;
    bool code_null = false;
    uint32_t series_flag = 0;
    int32_t param1_start = 0;
    uint8_t period = 8;
    uint8_t reserved[16] = {};

    // The inputs as they were built: no call may change them.
    std::vector<HostBar> bars_copy;
    std::vector<float> param_copies[4];
    std::vector<char> code_copy;

    size_t Allocated() const { return count > 0 ? static_cast<size_t>(count) : 0; }
    void TakeCopies();
};

void OwnedRecord::TakeCopies() {
    bars_copy = Copy(bars);
    for (int p = 0; p < 4; ++p) param_copies[p] = Copy(params[p]);
    code_copy = Copy(code);
}

const int32_t kSpecialCounts[] = {
    std::numeric_limits<int32_t>::min(), -40001, -2, -1, 0, 1, 2, 3, 4, 5, 6, 9, 10, 11, 15, 16,
    20, 34, 35, 54, 55, 59, 60, 61, 80, 81, 150, 165, 500, 719, 720, 721, 1025, 1026, 1027,
    1500, 1999, 2000, 2001, 2002, 4999, 5000, 5001, 5002, 40000, 40001, 40002};

int32_t ChooseCount(Input& in) {
    const uint8_t b = in.U8();
    if (b < 150) return in.U16() % 128;
    if (b < 200) return in.U16() % 1200;
    if (b < 250) return kSpecialCounts[in.U8() % (sizeof kSpecialCounts / sizeof kSpecialCounts[0])];
    return in.U16() % 6000;
}

const uint8_t kPeriods[] = {3, 8, 9, 0, 1, 2, 4, 5, 6, 7, 10, 11, 12, 13, 14, 255};

uint8_t ChoosePeriod(Input& in) {
    const uint8_t b = in.U8();
    return b < 200 ? kPeriods[b % sizeof kPeriods] : in.U8();
}

// One price per call: a walk in cents with special values mixed in at the
// given rate (out of 256), a raw palette, a flat line, or raw bit patterns.
struct PriceSource {
    Random random;
    uint8_t mode;
    uint8_t special_rate;
    int32_t cents;

    float Next() {
        if (special_rate != 0 && random.Below(256) < special_rate) return SpecialFloat(random.Next());
        switch (mode % 4) {
            case 0: {
                cents += static_cast<int32_t>(random.Below(81)) - 40;
                if (cents < 1) cents = 1 + static_cast<int32_t>(random.Below(50));
                return static_cast<float>(cents) / 100.0f;
            }
            case 1: return SpecialFloat(random.Next());
            case 2: return static_cast<float>(cents) / 100.0f;
            default: return FromBits(random.Next());
        }
    }
};

void FillBars(Input& in, OwnedRecord& r) {
    PriceSource prices{{in.U32() | 1u}, in.U8(), in.U8(), 1000 + in.U16() % 5000};
    const uint8_t time_mode = in.U8();
    Random random{in.U32() | 1u};
    const int32_t bias = g_world.bias;
    int32_t time = static_cast<int32_t>(1262304000u + (in.U16() % 4000u) * 86400u);
    for (size_t k = 0; k < r.bars.size; ++k) {
        HostBar& bar = r.bars.data[k];
        switch (time_mode % 6) {
            case 0: {
                // One-minute bars of a trading day, local to the fake zone:
                // 09:31..11:30 and 13:01..15:00, 240 a day.
                const uint32_t day = static_cast<uint32_t>(k / 240), slot = static_cast<uint32_t>(k % 240);
                const uint32_t minute = slot < 120 ? 9 * 60 + 31 + slot : 13 * 60 + 1 + (slot - 120);
                bar.Time = static_cast<int32_t>(1262304000u + day * 86400u + minute * 60u +
                                                static_cast<uint32_t>(bias * 60));
                break;
            }
            case 1: bar.Time = time = static_cast<int32_t>(static_cast<uint32_t>(time) + 86400u); break;
            case 2: bar.Time = time = static_cast<int32_t>(static_cast<uint32_t>(time) + 604800u); break;
            case 3: bar.Time = static_cast<int32_t>(random.Next()); break;
            case 4: bar.Time = std::numeric_limits<int32_t>::min() + static_cast<int32_t>(random.Below(3)); break;
            default: bar.Time = std::numeric_limits<int32_t>::max() - static_cast<int32_t>(k); break;
        }
        bar.Open = prices.Next();
        bar.Close = prices.Next();
        const float a = prices.Next(), b = prices.Next();
        // Mostly sane bars (high above low), sometimes not.
        if ((prices.mode & 0x10) == 0 && !(a < b)) {
            bar.High = a;
            bar.Low = b;
        } else {
            bar.High = b;
            bar.Low = a;
        }
        bar.Volume = (prices.mode & 0x20) ? prices.Next() : static_cast<float>(1000 + random.Below(100000));
        for (uint8_t& byte : bar.Reserved) byte = static_cast<uint8_t>(random.Next());
    }
}

void FillParam(Input& in, OwnedRecord& r, int p) {
    const uint8_t kind = in.U8();  // bit 7: the constant is a special value
    const uint8_t shape = (kind & 0x7f) % 9;
    r.param_null[p] = shape == 0;
    Exact<float>& values = r.params[p];
    values.Allocate(r.Allocated());
    Random random{in.U32() | 1u};
    const float constant = (kind & 0x80) ? SpecialFloat(in.U8()) : static_cast<float>(in.U16() % 1600);
    float level = 3000.0f, fast = 0.0f;
    for (size_t k = 0; k < values.size; ++k) {
        float v = 0.0f;
        switch (shape) {
            case 1: v = constant; break;
            case 2: {
                // Signals and sections: mostly 0, some 1 and -1, a few others.
                const uint32_t r8 = random.Below(16);
                v = r8 < 10 ? 0.0f : r8 < 12 ? 1.0f : r8 < 14 ? -1.0f : r8 == 14 ? 2.0f : 0.5f;
                break;
            }
            case 3: v = static_cast<float>(static_cast<int32_t>(random.Below(2001)) - 1000) / 1000.0f; break;
            case 4: level += static_cast<float>(static_cast<int32_t>(random.Below(61)) - 30) / 10.0f; v = level; break;
            case 5: v = FromBits(random.Next()); break;
            case 6: v = SpecialFloat(random.Next()); break;
            case 7: {
                // A line that follows the closes.
                const float close = r.bars.data[k].Close;
                fast = k == 0 ? close : fast + (close - fast) * 0.2f;
                v = fast;
                break;
            }
            default: v = static_cast<float>(random.Below(8)); break;
        }
        values.data[k] = v;
    }
}

const char* const kCodes[] = {
    "600000", "SH600000", "000001", "", "../../../../etc/passwd", "..\\..\\..\\windows\\win.ini",
    "/tmp/tarvel-fuzz", "C:\\boot", "a/b", "con", "nul:", "\xD6\xD0\xB9\xFA", "60000\x7f", "%s%n%x",
};

void FillCode(Input& in, OwnedRecord& r) {
    const uint8_t kind = in.U8();
    r.code_null = kind % 8 == 0;
    size_t length = 0;
    std::vector<char> text;
    switch (kind % 8) {
        case 1:
        case 2:
        case 3: {
            const char* code = kCodes[in.U8() % (sizeof kCodes / sizeof kCodes[0])];
            text.assign(code, code + std::strlen(code));
            break;
        }
        case 4: text.assign(300, '6'); break;
        case 5: text.assign(255 + in.U8() % 3, 'x'); break;
        default: {
            length = in.U8() % 40;
            for (size_t k = 0; k < length; ++k) {
                char c = static_cast<char>(in.U8());
                text.push_back(c == 0 ? '0' : c);
            }
            break;
        }
    }
    r.code.Allocate(text.size() + 1);
    if (!text.empty()) std::memcpy(r.code.data.get(), text.data(), text.size());
    r.code.data[text.size()] = '\0';
}

void FillResult(OwnedRecord& r, uint32_t seed) {
    r.result.Allocate(r.Allocated());
    Random random{seed | 1u};
    for (size_t k = 0; k < r.result.size; ++k)
        r.result.data[k] = (seed & 1) ? -777.0f : FromBits(random.Next());
}

std::unique_ptr<OwnedRecord> MakeRecord(Input& in) {
    auto r = std::make_unique<OwnedRecord>();
    r->count = ChooseCount(in);
    r->period = ChoosePeriod(in);
    const uint8_t flags = in.U8();
    r->param1_start = (flags & 0x03) == 0 ? -1 : (flags & 0x03) == 1 ? static_cast<int32_t>(in.U32()) : 0;
    r->series_flag = (flags & 0x04) ? 0u : (flags & 0x08) ? in.U32() : 1u;
    r->bars_null = (flags & 0x70) == 0x70;
    r->result_null = (flags & 0x80) && (in.U8() % 8 == 0);
    for (uint8_t& byte : r->reserved) byte = flags;
    r->bars.Allocate(r->Allocated());
    FillBars(in, *r);
    for (int p = 0; p < 4; ++p) FillParam(in, *r, p);
    FillCode(in, *r);
    FillResult(*r, in.U32());
    r->TakeCopies();
    return r;
}

// Keeps the first `count` bars of every array, reallocated to the exact new
// size: a later stage called on a shorter series than the one before it.
void Shorten(OwnedRecord& r, int32_t count) {
    if (count < 0 || static_cast<size_t>(count) >= r.Allocated()) return;
    const size_t n = static_cast<size_t>(count);
    auto shrink = [n](auto& exact) {
        using T = std::remove_reference_t<decltype(exact.data[0])>;
        Exact<T> smaller;
        smaller.Allocate(n);
        for (size_t k = 0; k < n; ++k) smaller.data[k] = exact.data[k];
        exact = std::move(smaller);
    };
    shrink(r.bars);
    for (auto& p : r.params) shrink(p);
    shrink(r.result);
    r.count = count;
    r.TakeCopies();
}

HostCallRecord Describe(const OwnedRecord& r) {
    HostCallRecord record;
    std::memset(&record, 0, sizeof record);
    std::memcpy(record.Reserved0, r.reserved, sizeof record.Reserved0);
    std::memcpy(record.Reserved1, r.reserved, sizeof record.Reserved1);
    record.StockCode = r.code_null ? nullptr : r.code.data.get();
    record.SeriesFlag = r.series_flag;
    record.BarCount = r.count;
    record.Bars = r.bars_null ? nullptr : r.bars.data.get();
    record.Param1Start = r.param1_start;
    const float** params[4] = {&record.Param1, &record.Param2, &record.Param3, &record.Param4};
    for (int p = 0; p < 4; ++p) *params[p] = r.param_null[p] ? nullptr : r.params[p].data.get();
    record.Result = r.result_null ? nullptr : r.result.data.get();
    record.PeriodCode = r.period;
    return record;
}

// ---------------------------------------------------------------------------
// Invariants of every call.

[[noreturn]] void Fail(const char* export_name, const char* what) {
    std::fprintf(stderr, "tarvel fuzz: %s: %s\n", export_name, what);
    std::fflush(stderr);
    std::abort();
}

struct FpState {
    uint16_t x87 = 0;
    uint32_t mxcsr = 0;
    bool operator==(const FpState&) const = default;
};

FpState ReadFpState() {
    FpState s;
#if defined(__i386__) || defined(__x86_64__)
    __asm__ volatile("fnstcw %0" : "=m"(s.x87));
    __asm__ volatile("stmxcsr %0" : "=m"(s.mxcsr));
    s.mxcsr &= ~0x3Fu;  // the sticky exception flags are status, not control
#endif
    return s;
}


void CallChecked(int index, LibraryState& state, OwnedRecord& r, bool null_record) {
    const tarvel::ExportEntry& entry = embed::Exports()[static_cast<size_t>(index)];
    // A fresh heap copy of the record, so that reads past its end are seen.
    auto record = std::make_unique<HostCallRecord>(Describe(r));
    HostCallRecord record_copy;
    std::memcpy(&record_copy, record.get(), sizeof record_copy);  // padding included

    if (g_trace)
        std::fprintf(stderr, "call %s%s: BarCount %d, PeriodCode %u, bars %s, result %s\n", entry.name,
                     null_record ? " (null record)" : "", record->BarCount, record->PeriodCode,
                     record->Bars ? "present" : "null", record->Result ? "present" : "null");
    const FpState before = ReadFpState();
    const auto t0 = std::chrono::steady_clock::now();
    const int32_t status = embed::Call(entry, state, null_record ? nullptr : record.get());
    if (g_trace) {
        size_t nonzero = 0;
        if (!r.result_null)
            for (size_t k = 0; k < r.result.size; ++k) nonzero += r.result.data[k] != 0.0f;
        std::fprintf(stderr, "  status %d, %zu result elements not 0, %.3f ms\n", status, nonzero, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    if (!(ReadFpState() == before)) Fail(entry.name, "floating-point control state not restored");
    if (!entry.MayReturn(status)) {
        std::fprintf(stderr, "tarvel fuzz: %s returned %d\n", entry.name, status);
        Fail(entry.name, "status outside the export's documented set");
    }
    if (status == TARVEL_REFUSED && embed::LastRefusal(state).empty()) Fail(entry.name, "refused without a reason");
    if (std::memcmp(record.get(), &record_copy, sizeof record_copy) != 0) Fail(entry.name, "record changed");
    if (!SameBytes(r.bars, r.bars_copy)) Fail(entry.name, "bars changed");
    for (int p = 0; p < 4; ++p)
        if (!SameBytes(r.params[p], r.param_copies[p])) Fail(entry.name, "a parameter array changed");
    if (!SameBytes(r.code, r.code_copy)) Fail(entry.name, "stock code changed");
}

// Calling sequences in the documented order (as export names).
const char* const kChains[][12] = {
    {"kxian", "bi"},
    {"kxian", "bi", "duan"},
    {"kxian", "bi", "duan2"},
    {"kxian", "bi", "zg", "zd"},
    {"kxian", "bi", "duan", "zg", "zd"},
    {"kxian", "bi", "duan2", "zg", "zd"},
    {"kxian", "bi", "tongji", "buy2_2"},
    {"kxian", "bi", "duan", "buy2_2", "tongji"},
    {"kxian", "bi", "duan", "macds", "macdsnum"},
    {"kxian", "bi", "duan2", "macds", "macdsnum"},
    {"kxian", "bi", "duan", "duan", "zg", "zd"},
    {"fenxing", "kxian", "bi", "duan", "zg", "zd", "tongji", "buy2_2", "macds", "macdsnum", "fenxing"},
    {"newkxian", "newbi"},
    {"newkxian", "newbi", "newbi"},
    {"tickstrong1", "tickstrong2", "tickstrongnew"},
    {"activenum", "strongbuy3"},
    {"VeryActive", "CommonActive"},
    {"ddx", "ddy", "ddz", "ddetime"},
};

int IndexOf(const char* name) {
    const tarvel::ExportEntry* entry = embed::FindExport(name);
    if (entry == nullptr) Fail(name, "not in the export table");
    return entry->ordinal - 1;
}

void Run(Input& in) {
    g_world = FakeWorld{};
    g_world.now = in.U32();
    g_world.box_open_ms = in.U16();
    g_world.bias = static_cast<int32_t>(in.U16() % 1561) - 840;  // the zones there are: -14 h .. +12 h
    std::memset(g_mapping, 0, sizeof g_mapping);
    {
        // Bit 0: the data file exists (random bytes); bit 1: its records are
        // stamped one a day from a chosen day on, on the local clock of the
        // bars' days (see FillBars), with ordinary or special figures; bit 2:
        // someone else published a folder, with any length byte; bits 3 and
        // 4: the object cannot be created, or cannot be mapped.
        const uint8_t file = in.U8();
        g_world.create_fails = (file & 8) != 0;
        g_world.map_fails = (file & 16) != 0;
        g_world.data_file_exists = (file & 1) != 0;
        g_world.data_file.resize(file & 1 ? (in.U16() % 4100) : 0);
        Random random{in.U32() | 1u};
        for (uint8_t& byte : g_world.data_file) byte = static_cast<uint8_t>(random.Next());
        if (file & 2) {
            const uint32_t first_day = in.U16() % 4000u;
            const uint8_t shape = in.U8();
            const size_t records = g_world.data_file.size() / 16;
            for (size_t k = 0; k < records; ++k) {
                // Now and then a record one second off, or two on one day.
                uint32_t day = first_day + static_cast<uint32_t>(k);
                if ((shape & 1) && random.Below(8) == 0 && k > 0) day -= 1;
                const int32_t stamp = static_cast<int32_t>(1262304000u + day * 86400u -
                                                           static_cast<uint32_t>(g_world.bias * 60) +
                                                           ((shape & 2) && random.Below(8) == 0 ? 1u : 0u));
                std::memcpy(&g_world.data_file[k * 16], &stamp, 4);
                for (int f = 0; f < 3; ++f) {
                    const float figure = (shape & 4) ? SpecialFloat(random.Next())
                                                     : static_cast<float>(static_cast<int32_t>(random.Below(2001)) - 1000) / 100.0f;
                    std::memcpy(&g_world.data_file[k * 16 + 4 + 4 * f], &figure, 4);
                }
            }
        }
        if (file & 4) {
            g_world.mapping_exists = true;
            g_mapping[0] = in.U8();
            for (size_t k = 1; k < sizeof g_mapping; ++k) g_mapping[k] = static_cast<uint8_t>(random.Next());
        }
    }

    embed::State state = embed::NewState();
    embed::CaptureZone(*state);  // as at load, from the fake zone
    std::unique_ptr<OwnedRecord> record = MakeRecord(in);
    const int steps = 1 + in.U8() % 24;
    for (int step = 0; step < steps; ++step) {
        const uint8_t op = in.U8();
        switch (op % 10) {
            case 0:
            case 1:
            case 2:
            case 3: CallChecked(in.U8() % kExportCount, *state, *record, false); break;
            case 4:
            case 5: {
                const auto& chain = kChains[in.U8() % (sizeof kChains / sizeof kChains[0])];
                for (const char* name : chain)
                    if (name != nullptr) CallChecked(IndexOf(name), *state, *record, false);
                break;
            }
            case 6: record = MakeRecord(in); break;
            case 7: {
                // Change one field of the record between calls.
                const uint8_t what = in.U8();
                switch (what % 9) {
                    case 0: record->period = ChoosePeriod(in); break;
                    case 1: record->param1_start = static_cast<int32_t>(in.U32()); break;
                    case 2: record->series_flag = in.U32(); break;
                    case 3: record->param_null[in.U8() % 4] ^= true; break;
                    case 4: FillCode(in, *record); record->TakeCopies(); break;
                    case 5: record->result_null ^= true; break;
                    case 6: record->bars_null ^= true; break;
                    case 7: Shorten(*record, static_cast<int32_t>(in.U16() % (record->Allocated() + 1))); break;
                    default:
                        // A negative count: the arrays shrink to nothing.
                        Shorten(*record, 0);
                        record->count = (in.U8() & 1) ? -1 : std::numeric_limits<int32_t>::min();
                        break;
                }
                break;
            }
            case 8: CallChecked(in.U8() % kExportCount, *state, *record, true); break;
            default: g_world.now += in.U8() < 128 ? in.U16() : 10000u + in.U16(); break;
        }
        if (in.Done() && step > 0) break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* trace = std::getenv("TARVEL_FUZZ_TRACE");
    g_trace = trace != nullptr && trace[0] == '1';
    InstallFakePlatform();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    Run(in);
    return 0;
}
