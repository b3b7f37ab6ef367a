// Bad input, export by export: each row names a record the host should not
// send (or sends at a limit), the status the export must return and what
// the result buffer must hold afterwards. The rows follow from what the
// export table states about each export (statuses, fields read, bar limits,
// period codes, earlier stages) and from what each writes when it serves.
// Every array of every call, the earlier stages' included, lies between
// guard pages (tried flush against the page after it and flush against the
// page before it), the host's inputs are read-only, and the unused bytes
// beside each array are checked for writes: nothing outside the arrays the
// record describes may be touched.
//
// A call that cannot be served writes nothing and returns kRefusedStatus
// where the export has a refusal status, otherwise its fixed status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/export_table.h"
#include "host/library_state.h"
#include "structure/structure_engine.h"
#include "support/bars.h"
#include "support/export_contract.h"
#include "support/fake_platform.h"
#include "support/guarded_buffer.h"

namespace tarvel {
namespace {

using testing::ExportContract;
using testing::Family;
using testing::GuardedArray;
using testing::GuardSide;

// What a row does to an otherwise sound call. RunRow and the test body turn the value into a
// CallShape, a choice of stock codes or a change to the earlier stages, so a new enumerator needs
// a branch in one of them and a label in RowName.
enum class Bad {
    Count,                // BarCount as given, every array exactly that long
    NullBars,             // Bars null
    NullResult,           // Result null
    NullParam,            // Param<value> null
    Period,               // PeriodCode = value, also for the earlier stages
    CodeNull,             // StockCode null
    CodeEmpty,            // StockCode ""
    Code300,              // 300 characters
    CodePath,             // path-like codes
    NegativeParam1Start,  // no market-index data
    // With bars 300 and value 100, the earlier stages see 100 bars and the tested export is then
    // handed 300, so the count in its record and the count the engine holds disagree.
    AfterOtherSeries,     // the earlier stages ran on `value` bars
    NoEarlierStage,       // called on a fresh state, without its earlier stages
    NullRecord,           // the record pointer itself is null
};

// What the Result buffer must look like after the call; CheckOutcome holds the test for each
// value. The bytes beside the arrays are checked for every row, so None and Any still fail on a
// stray write there.
enum class Outcome {
    None,             // there is no buffer
    Untouched,        // every element still holds what the host put there
    All,              // every element written
    Marks,            // every element written, each -1.0, 0.0 or 1.0
    NewestOnly,       // only the newest element written
    NewestZero,       // only the newest element written, with 0
    NewestOrNothing,  // nothing but the newest element written
    FirstSixZero,     // elements 0..5 written with 0, the others untouched
    FirstSix,         // elements 0..5 written, the others untouched
    WithinEarlier,    // nothing written from element `value` on
    Any,              // no claim beyond the bounds
};

struct Row {
    // Finds the function, the contract and the earlier stages and begins the test name, so it must
    // match the export table letter for letter, the capitals in VeryActive included.
    const char* name;
    Bad bad;
    // Goes into the record unchanged, also when it is negative or beyond a capacity; the arrays
    // are as long as this count, or empty when it is below 1.
    int32_t bars;   // BarCount of the call
    int32_t value;  // see Bad
    int32_t status;
    Outcome outcome;
    // When set, RunRow puts a file for 600000 into the fake storage. That gives the same input
    // another result: ddx with 300 bars is -1 and untouched without the file, but 0 and fully
    // written with it.
    bool data_file = false;  // the security's big-order data file exists
};

// Test names say what a row is; keep gtest from dumping its bytes.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// The table tries each of these limits and the count just above it. For kxian, kCap bars must give
// marks in every element, and kCap + 1 must leave the buffer as it was while the status stays 1.
constexpr int32_t kCap = kWorkBarCapacity;
constexpr int32_t kSmoothCap = testing::kSmoothBarCapacity;
// The served range ends here and not at kSmoothCap: the rows expect newkxian to mark kSmoothLimit
// bars, but to write nothing for kSmoothLimit + 1 or for kSmoothCap.
constexpr int32_t kSmoothLimit = testing::kSmoothBarLimit;
constexpr int32_t kIntraLimit = testing::kIntradayBarLimit;
constexpr int32_t kIntraCap = testing::kIntradayCloseCapacity;

using B = Bad;
using O = Outcome;

// ---------------------------------------------------------------------------
// The rows, derived from what the export table states about each export
// (statuses, the fields it reads, bar limits, period codes, earlier
// stages) and from what a served call writes, which the table does not say.

// What an export writes when it serves a call, and where it writes less.
struct Writes {
    const char* name;
    Outcome served;                      // a served call of a sound series
    Outcome too_short = O::Untouched;    // fewer than its fewest bars
    Outcome missing_file = O::Untouched; // its data file is missing (or the code names none)
    // Under a period code it does not serve it returns its served status
    // and writes nothing, instead of refusing.
    bool other_periods_served = false;
};

// clang-format off
const Writes kWrites[] = {
    {"CommonActive", O::Marks},
    {"VeryActive", O::Marks},
    // ddetime zeroes elements 0..5 before it looks for the file.
    {"ddetime", O::FirstSix, O::Untouched, O::FirstSixZero},
    {"ddz", O::All, O::Untouched, O::Untouched, true},
    {"ddy", O::All, O::Untouched, O::Untouched, true},
    {"ddx", O::All, O::Untouched, O::Untouched, true},
    {"newbi", O::Marks},
    {"newkxian", O::Marks},
    {"buy2_2", O::Marks, O::Marks},  // a short series gets zeros
    {"tickstrongnew", O::NewestOnly},
    {"strongbuy3", O::All},
    {"tickstrong2", O::NewestOnly},
    {"tickstrong1", O::NewestOnly},
    {"activenum", O::All},
    {"zd", O::All},
    {"zg", O::All},
    {"tongji", O::Marks},
    {"macdsnum", O::All},
    {"macds", O::Any},
    {"fenxing", O::NewestOrNothing},
    {"duan2", O::Marks},
    {"duan", O::Marks},
    {"bi", O::Marks},
    {"kxian", O::Marks},
};

// Rows whose outcome the rules below cannot tell; each replaces the derived
// row of the same record, or adds one.
const Row kSpecialRows[] = {
    {"macds", B::Count, 1, 0, 0, O::Untouched},  // one bar holds no segment end
    // One bar holds neither clock time: the verdict is 0, then the call is refused.
    {"tickstrong1", B::Count, 1, 0, kRefusedStatus, O::NewestZero},
    {"tickstrong2", B::Count, 1, 0, kRefusedStatus, O::NewestZero},
    {"tickstrongnew", B::Count, 1, 0, kRefusedStatus, O::NewestZero},
    // newbi may refuse marks that newkxian did not leave for this series.
    {"newbi", B::Count, 1, 0, 0, O::Any},
    {"newbi", B::Count, kSmoothLimit + 1, 0, 0, O::Any},
    {"newbi", B::Count, kSmoothCap, 0, 0, O::Any},
    {"newbi", B::AfterOtherSeries, 300, 100, 0, O::Any},
    {"newbi", B::NoEarlierStage, 300, 0, 0, O::Any},
    // The trough walk would reach before bar 0.
    {"VeryActive", B::Count, 1025, 0, 0, O::Marks},
    {"CommonActive", B::Count, 1025, 0, 0, O::Marks},
};
// clang-format on

const Writes* FindWrites(const char* name) {
    for (const Writes& writes : kWrites)
        if (std::strcmp(writes.name, name) == 0) return &writes;
    return nullptr;
}

// The length of a series the export serves: a long enough one, within its
// limits (the intraday screens at their longest, where every clock time of
// the day is there).
int32_t SoundBars(const ExportEntry& entry) {
    switch (entry.family) {
        case ExportFamily::kIntradayScreen: return entry.max_bars;
        case ExportFamily::kDailyScreen: return 200;
        case ExportFamily::kActivity: return entry.min_bars;
        default: return 300;
    }
}

// Period codes no export serves, at both ends and between.
constexpr int32_t kProbedPeriods[] = {0, 2, 14, 255};

// Whether a period code reaches this export's work: it reads the code, or
// one of its earlier stages does.
bool PeriodMatters(const ExportEntry& entry) {
    if ((entry.reads & kReadsPeriodCode) != 0) return true;
    for (int32_t k = 0; k < entry.PrerequisiteCount(); ++k)
        if ((FindExport(entry.after[k])->reads & kReadsPeriodCode) != 0) return true;
    return false;
}

// The rows of one export, with or without its data file on the machine.
void AddExportRows(const ExportEntry& entry, const Writes& writes, bool data_file, std::vector<Row>& rows) {
    const int32_t served = entry.served_status;
    const int32_t refused = entry.refuses ? kRefusedStatus : entry.served_status;
    const int32_t sound = SoundBars(entry);
    const bool reads_code = (entry.reads & kReadsStockCode) != 0;
    // Without its data file an export that reads one refuses whatever it
    // would have served.
    const bool file_missing = reads_code && !data_file;
    auto add = [&](Bad bad, int32_t bars, int32_t value, int32_t status, Outcome outcome) {
        if (file_missing && status == served && outcome != O::None) {
            status = refused;
            outcome = outcome == O::Untouched ? O::Untouched : writes.missing_file;
        }
        rows.push_back({entry.name, bad, bars, value, status, outcome, data_file});
    };
    // A served call of `bars` bars, or what fewer than the fewest give.
    auto add_count = [&](int32_t bars) {
        if (bars < entry.min_bars)
            add(B::Count, bars, 0, refused, entry.refuses ? O::Untouched : writes.too_short);
        else if (bars > entry.max_bars)
            add(B::Count, bars, 0, refused, O::Untouched);
        else
            add(B::Count, bars, 0, served, writes.served);
    };

    // Nothing to work on.
    const int32_t empty_status = entry.min_bars > 0 ? refused : served;
    add(B::Count, -1, 0, refused, O::Untouched);
    add(B::Count, 0, 0, empty_status, O::Untouched);
    add(B::NullBars, 0, 0, empty_status, O::Untouched);
    add(B::NullRecord, sound, 0, refused, O::None);
    add(B::NullResult, sound, 0, refused, O::None);
    if ((entry.reads & kReadsBars) != 0) add(B::NullBars, sound, 0, refused, O::Untouched);

    // Bar counts: the smallest, both sides of each limit, a sound one, and
    // the capacities the intraday screens and the second engine once had.
    add_count(1);
    if (entry.min_bars > 1) {
        add_count(entry.min_bars - 1);
        add_count(entry.min_bars);
    }
    add_count(sound);
    if (entry.max_bars != kAnyBarCount) {
        add_count(entry.max_bars);
        add_count(entry.max_bars + 1);
    }
    const int32_t old_capacity = entry.max_bars == kIntraLimit ? kIntraCap
                                 : entry.max_bars == kSmoothLimit ? kSmoothCap
                                                                  : 0;
    if (old_capacity > 0) {
        add_count(old_capacity);
        add_count(old_capacity + 1);
    }

    // Parameters: each array it reads, missing.
    const uint32_t param_bits[4] = {kReadsParam1Series | kReadsParam1, kReadsParam2, kReadsParam3, kReadsParam4};
    for (int32_t p = 1; p <= 4; ++p) {
        if ((entry.reads & param_bits[p - 1]) == 0) continue;
        if (p == 4 && (entry.reads & kParam4MayBeNull) != 0)
            add(B::NullParam, sound, p, served, writes.served);
        else
            add(B::NullParam, sound, p, refused, O::Untouched);
    }
    if ((entry.reads & kReadsParam1Start) != 0) add(B::NegativeParam1Start, sound, 0, refused, O::Untouched);

    // Period codes: the ones it serves and some it does not.
    if (PeriodMatters(entry)) {
        std::vector<int32_t> codes(std::begin(kProbedPeriods), std::end(kProbedPeriods));
        for (int32_t k = 0; k < entry.periods.count; ++k) codes.push_back(entry.periods.codes[k]);
        for (int32_t code : codes) {
            if (entry.periods.Accepts(static_cast<uint32_t>(code)))
                add(B::Period, sound, code, served, writes.served);
            else if (writes.other_periods_served)
                add(B::Period, sound, code, served, O::Untouched);
            else
                add(B::Period, sound, code, refused, O::Untouched);
        }
    }

    // The security code: null is a broken record; the others name no file.
    if (reads_code) {
        add(B::CodeNull, sound, 0, refused, O::Untouched);
        for (Bad bad : {B::CodeEmpty, B::Code300, B::CodePath})
            rows.push_back({entry.name, bad, sound, 0, refused, writes.missing_file, data_file});
    }

    // The calling order: earlier stages on another series, or none.
    if (entry.PrerequisiteCount() > 0) {
        add(B::AfterOtherSeries, 100, 300, served, O::Any);
        add(B::AfterOtherSeries, 300, 100, served, O::WithinEarlier);
        add(B::NoEarlierStage, 300, 0, served, O::Untouched);
    }
}

bool SameRecord(const Row& a, const Row& b) {
    return std::strcmp(a.name, b.name) == 0 && a.bad == b.bad && a.bars == b.bars && a.value == b.value &&
           a.data_file == b.data_file;
}

std::vector<Row> DerivedRows() {
    std::vector<Row> derived;
    for (const ExportEntry& entry : kExportTable) {
        const Writes* writes = FindWrites(entry.name);
        if (writes == nullptr) continue;  // CoversEveryExport says which
        AddExportRows(entry, *writes, false, derived);
        if ((entry.reads & kReadsStockCode) != 0) AddExportRows(entry, *writes, true, derived);
    }
    for (const Row& special : kSpecialRows) {
        auto same = [&special](const Row& row) { return SameRecord(row, special); };
        derived.erase(std::remove_if(derived.begin(), derived.end(), same), derived.end());
        derived.push_back(special);
    }
    // One row per record (a sound series may be a limit too); two rows of one
    // record that disagree keep both, and their names clash.
    std::vector<Row> rows;
    for (const Row& row : derived) {
        auto same = [&row](const Row& kept) {
            return SameRecord(kept, row) && kept.status == row.status && kept.outcome == row.outcome;
        };
        if (std::none_of(rows.begin(), rows.end(), same)) rows.push_back(row);
    }
    return rows;
}

const std::vector<Row> kRows = DerivedRows();


// ---------------------------------------------------------------------------
// The series and parameters of a row.

constexpr int32_t kDefaultBars = 300;
// memcpy reads the bytes of the float without breaking the aliasing rules. Comparing bits keeps
// apart values that compare equal as floats, such as 0.0 and -0.0, and would match a NaN with
// itself.
uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The sentinel GuardedCall puts into each Result element. An element with exactly these bits
// counts as not written, so it must be a value that no export gives as a result.
const uint32_t kUntouchedBits = Bits(testing::RecordFixture::kUntouched);

bool OneMinuteFamily(Family family) { return family == Family::kIntradayScreen || family == Family::kActivity; }

// Rows other than those of Bad::Period run with this code, so the status they expect assumes the
// code that fits the family's bars.
uint8_t DefaultPeriod(Family family) { return OneMinuteFamily(family) ? 3 : 8; }

// A plain random walk in cents: daily bars, or one-minute bars of trading
// days at UTC+8 (the fake platform's zone), 09:31..11:30 and 13:01..15:00.
std::vector<HostBar> MakeSeries(Family family, size_t count) {
    std::vector<HostBar> bars(count);
    uint32_t random = 2463534242u;
    // Xorshift steps followed by a remainder give a whole number from -span to span: next(40)
    // takes the remainder by 81, which is 0 to 80, and subtracts 40. The seed must not be 0, since
    // shifts and xors would keep a zero at zero.
    auto next = [&random](int32_t span) {
        random ^= random << 13;
        random ^= random >> 17;
        random ^= random << 5;
        return static_cast<int32_t>(random % static_cast<uint32_t>(2 * span + 1)) - span;
    };
    int32_t price = 2000;
    for (size_t k = 0; k < count; ++k) {
        HostBar& bar = bars[k];
        std::memset(&bar, 0, sizeof bar);
        if (OneMinuteFamily(family)) {
            // A trading day has 240 one-minute bars, 120 before the noon break and 120 after it.
            // Bar 240 is thus slot 0 of day 1, and the days follow each other without weekends.
            const uint32_t day = static_cast<uint32_t>(k / 240), slot = static_cast<uint32_t>(k % 240);
            // Minutes since local midnight. Slot 0 gives 571, which is 09:31, and slot 119 gives
            // 690, 11:30; slot 120 jumps to 781, 13:01, and slot 239 ends at 900, 15:00.
            const uint32_t minute = slot < 120 ? 9 * 60 + 31 + slot : 13 * 60 + 1 + (slot - 120);
            // The base is a multiple of 86400 and so a midnight in UTC; taking off 8 hours turns
            // local minutes into UTC ones. Slot 0 becomes 571 - 480 = 91 minutes, 01:31 UTC, which
            // the UTC+8 clock shows as 09:31.
            bar.Time = static_cast<int32_t>(1262304000u + day * 86400u + (minute - 8 * 60) * 60u);
        } else {
            bar.Time = static_cast<int32_t>(1262304000u + static_cast<uint32_t>(k) * 86400u);
        }
        // Prices are whole cents until the division by 100, so no rounding error builds up along
        // the walk. The floor of 100 keeps the close at 1.00 or more, however long the series
        // gets.
        const int32_t open = price, close = std::max(100, price + next(40));
        bar.Open = static_cast<float>(open) / 100.0f;
        bar.Close = static_cast<float>(close) / 100.0f;
        // next(20) + 20 lies in 0..40, so the high is never below the open or the close, and by
        // the mirrored sum on the next line the low is never above them. As open and close are at
        // least 100 cents, the low stays at 60 or more.
        bar.High = static_cast<float>(std::max(open, close) + next(20) + 20) / 100.0f;
        bar.Low = static_cast<float>(std::min(open, close) - next(20) - 20) / 100.0f;
        bar.Volume = static_cast<float>(10000 + next(5000));
        price = close;
    }
    return bars;
}

float ParamValue(Family family, int p, size_t k) {
    switch (family) {
        case Family::kStructure:
            // Section starts and signal runs (zg, tongji), a MACD-like sign
            // change (macds), a line near nothing in particular (buy2_2).
            return p == 0 ? (k % 29 == 7 ? 1.0f : k % 29 == 21 ? -1.0f : 0.0f) : 0.0f;
        case Family::kIntradayScreen: {
            // Market index; clock times 09:35, 10:00, 10:30 (Param4 of
            // tickstrongnew is its mode: 1030 is not 1, the lenient one).
            const float clocks[4] = {0.0f, 935.0f, 1000.0f, 1030.0f};
            return p == 0 ? 3000.0f + static_cast<float>(k % 50) : clocks[p];
        }
        case Family::kDailyScreen: {
            const float values[4] = {3.0f, 2.0f, 10.0f, 0.5f};  // ScoreSpan, MinPeakAge, PeakLookback, PullbackLimit
            return values[p];
        }
        case Family::kActivity: return p == 0 ? 3000.0f + static_cast<float>(k % 70) : 0.0f;
        default: return 0.0f;
    }
}

// The stages that come before an export on one series, in calling order.
std::vector<const char*> EarlierStages(const std::string& name) {
    // RunRow calls the names from left to right, each on the state the one before it left. The
    // order matters: bi works on the series kxian loaded, and zd comes after zg.
    if (name == "bi") return {"kxian"};
    if (name == "duan" || name == "duan2" || name == "tongji") return {"kxian", "bi"};
    if (name == "zg" || name == "macds" || name == "buy2_2") return {"kxian", "bi", "duan"};
    if (name == "zd") return {"kxian", "bi", "duan", "zg"};
    // Repeats the macds chain and adds macds itself, so a change to what macds needs has to be
    // made in both places. The same holds for zd and zg.
    if (name == "macdsnum") return {"kxian", "bi", "duan", "macds"};
    if (name == "newbi") return {"newkxian"};
    // An empty list makes RunRow skip the block that calls earlier stages; kxian and fenxing, for
    // example, load the series themselves.
    return {};
}

// ---------------------------------------------------------------------------
// One call's record, every array guarded.

struct CallShape {
    // The defaults describe a sound record apart from the count, which the caller has to set.
    // RunRow sets only count and period for the earlier stages, and all seven fields for the
    // tested call.
    int32_t count = 0;
    uint8_t period = 8;
    bool bars_null = false;
    bool result_null = false;
    int null_param = 0;  // 1..4
    const char* code = "600000";
    int32_t param1_start = 0;
};

// Owns the record and the arrays it points to, so those pointers are valid only as long as this
// object lives. Everything is built in the constructor: inputs are sealed once they are filled,
// Result stays writable, and several stages can then be called on one object in turn.
class GuardedCall {
public:
    // The series must hold at least shape.count bars, since that many are copied from its start.
    GuardedCall(const std::vector<HostBar>& series, Family family, const CallShape& shape, GuardSide side) {
        // A negative count would become a huge size_t, so it makes empty arrays here, while the
        // record below still gets the count as given. With -1 the export sees BarCount -1 and
        // arrays without a single element.
        const size_t n = shape.count > 0 ? static_cast<size_t>(shape.count) : 0;
        bars_ = std::make_unique<GuardedArray<HostBar>>(n, side, "Bars");
        for (size_t k = 0; k < n; ++k) (*bars_)[k] = series[k];
        bars_->Seal();
        static const char* const kParamNames[4] = {"Param1", "Param2", "Param3", "Param4"};
        for (int p = 0; p < 4; ++p) {
            params_[p] = std::make_unique<GuardedArray<float>>(n, side, kParamNames[p]);
            for (size_t k = 0; k < n; ++k) (*params_[p])[k] = ParamValue(family, p, k);
            params_[p]->Seal();
        }
        result_ = std::make_unique<GuardedArray<float>>(n, side, "Result");
        // Result starts as sentinels and is not sealed, as it is the one array an export may
        // write. CheckOutcome later tells written elements from the others by these values.
        for (size_t k = 0; k < n; ++k) (*result_)[k] = testing::RecordFixture::kUntouched;
        if (shape.code != nullptr) {
            const size_t length = std::strlen(shape.code);
            // length + 1 takes in the terminating zero, so with the array flush against the
            // following page a read past the terminator meets the guard page. An empty code still
            // has one byte, whereas a null code has no array at all.
            code_ = std::make_unique<GuardedArray<char>>(length + 1, side, "StockCode");
            std::memcpy(code_->data(), shape.code, length + 1);
            code_->Seal();
        }
        record_ = std::make_unique<GuardedArray<HostCallRecord>>(1, side, "the record");
        HostCallRecord& record = (*record_)[0];
        std::memset(&record, 0x5A, sizeof record);  // fields never read hold garbage
        // Each field an export reads has to be set after the fill above; a pointer left out would
        // hold 0x5A bytes and not be null.
        record.StockCode = code_ ? code_->data() : nullptr;
        record.SeriesFlag = 1;
        record.BarCount = shape.count;
        record.Bars = shape.bars_null ? nullptr : bars_->data();
        record.Param1Start = shape.param1_start;
        // Addresses of the four pointers, so that one loop can set them. null_param counts from 1,
        // so 2 nulls Param2 when p is 1, while 0 matches no p and leaves all four set.
        const float** params[4] = {&record.Param1, &record.Param2, &record.Param3, &record.Param4};
        for (int p = 0; p < 4; ++p) *params[p] = shape.null_param == p + 1 ? nullptr : params_[p]->data();
        record.Result = shape.result_null ? nullptr : result_->data();
        record.PeriodCode = shape.period;
        record_->Seal();
    }

    // Goes through the export table, so the name must be in it. null_record hands over a null
    // pointer instead of the record, which is built all the same.
    int32_t Call(const char* name, LibraryState& state, bool null_record) const {
        const ExportEntry* entry = FindExport(name);
        return CallExport(entry->function, state, null_record ? nullptr : record_->data());
    }

    const GuardedArray<float>& result() const { return *result_; }

    // The names of the arrays whose unused neighbouring bytes were written.
    std::vector<std::string> SpoiltCanaries() const {
        std::vector<std::string> spoilt;
        // A generic lambda because the arrays hold different element types. The test for null is
        // needed for code_, which stays empty when the row asks for a null StockCode.
        auto check = [&spoilt](const auto& array) {
            if (array && !array->CanaryIntact()) spoilt.push_back(array->label());
        };
        check(bars_);
        for (const auto& p : params_) check(p);
        check(result_);
        check(code_);
        check(record_);
        return spoilt;
    }

private:
    std::unique_ptr<GuardedArray<HostBar>> bars_;
    std::unique_ptr<GuardedArray<float>> params_[4];
    std::unique_ptr<GuardedArray<float>> result_;
    std::unique_ptr<GuardedArray<char>> code_;
    std::unique_ptr<GuardedArray<HostCallRecord>> record_;
};

// Where the big-order readers look for the file of "600000": the folder they
// publish, below the fake host executable's own.
constexpr char kDataFilePath[] = "/opt/host/bin/data/ddedata/600000.dat";

// Puts a data file for the stock code "600000" where the big-order readers
// look for it: one record per bar, stamped with the bar's time on the local
// clock (a fresh state's bias is 0), with figures that are never 0 and
// whose weekly sums never equal the untouched mark (-777), then a partial
// record.
void PlaceDataFile(testing::FakeStorage& storage, const std::vector<HostBar>& series) {
    std::vector<testing::FileRecord> records;
    for (size_t k = 0; k < series.size(); ++k) {
        const float figure = static_cast<float>(k + 1);
        records.push_back({series[k].Time, figure, -figure - 0.25f, figure / 4.0f});
    }
    storage.files[kDataFilePath].bytes = testing::BigOrderFileBytes(records) + "tail";
}

std::string Describe(const GuardedArray<float>& result) {
    std::ostringstream out;
    // With 300 elements the message shows 0 to 7 and then 299, the newest. An empty buffer fails
    // the size test below, so size() - 1 is not formed for it.
    const size_t shown = std::min<size_t>(result.size(), 8);
    out << "[";
    for (size_t k = 0; k < shown; ++k) out << (k ? " " : "") << result[k];
    if (result.size() > shown) out << " ... " << result[result.size() - 1];
    out << "] (" << result.size() << " elements; " << testing::RecordFixture::kUntouched << " = untouched)";
    return out.str();
}

// Empty when the buffer holds what the row promises.
std::string CheckOutcome(const Row& row, const GuardedArray<float>& result) {
    // n is 0 for rows with a count below 1. The loops then check nothing, and a stray write is
    // left to the guard pages and the check of the neighbouring bytes.
    const size_t n = result.size();
    auto untouched = [&result](size_t k) { return Bits(result[k]) == kUntouchedBits; };
    // -0.0 compares equal to 0.0 and passes as a mark. An element left alone fails, provided the
    // sentinel is none of the three values.
    auto is_mark = [&result](size_t k) { return result[k] == -1.0f || result[k] == 0.0f || result[k] == 1.0f; };
    bool ok = true;
    const char* promise = "";
    switch (row.outcome) {
        case O::None:
        case O::Any: return "";
        case O::Untouched:
            promise = "untouched";
            for (size_t k = 0; k < n; ++k) ok = ok && untouched(k);
            break;
        case O::All:
            promise = "every element written";
            for (size_t k = 0; k < n; ++k) ok = ok && !untouched(k);
            break;
        case O::Marks:
            promise = "every element -1, 0 or 1";
            for (size_t k = 0; k < n; ++k) ok = ok && is_mark(k);
            break;
        case O::NewestOnly:
        case O::NewestZero:
        case O::NewestOrNothing:
            promise = row.outcome == O::NewestOnly   ? "only the newest element written"
                      : row.outcome == O::NewestZero ? "only the newest element written, with 0"
                                                     : "nothing but the newest element written";
            // The bound is k + 1 < n because n - 1 would wrap to a huge number when n is 0. With
            // one bar the loop is empty and element 0 is itself the newest.
            for (size_t k = 0; k + 1 < n; ++k) ok = ok && untouched(k);
            // NewestOrNothing matches neither of these two tests, so it makes no claim about the
            // last element, only about the ones before it.
            if (n > 0 && row.outcome == O::NewestOnly) ok = ok && !untouched(n - 1);
            if (n > 0 && row.outcome == O::NewestZero) ok = ok && result[n - 1] == 0.0f;
            break;
        case O::FirstSix:
        case O::FirstSixZero:
            promise = row.outcome == O::FirstSix ? "elements 0..5 written, the rest untouched"
                                                 : "elements 0..5 zero, the rest untouched";
            // With 6 bars every element belongs to the first six and none is left that must be
            // untouched; with 300 bars, elements 6 to 299 must still hold the sentinel.
            for (size_t k = 0; k < n; ++k) {
                if (k >= 6) ok = ok && untouched(k);
                else if (row.outcome == O::FirstSix) ok = ok && !untouched(k);
                else ok = ok && result[k] == 0.0f;
            }
            break;
        case O::WithinEarlier:
            promise = "nothing written beyond the earlier stages' bar count";
            // Starts at the earlier stages' count. For 300 bars after 100, elements 100 to 299
            // must be untouched, and the first 100 may hold anything.
            for (size_t k = static_cast<size_t>(row.value); k < n; ++k) ok = ok && untouched(k);
            break;
    }
    return ok ? "" : std::string("buffer not ") + promise + ": " + Describe(result);
}

std::string SideName(GuardSide side) {
    return side == GuardSide::After ? "arrays flush against the page after them"
                                    : "arrays flush against the page before them";
}

// Runs the row once, with fresh state; appends what went wrong.
void RunRow(const Row& row, const ExportContract& contract, GuardSide side, const char* code,
            std::vector<std::string>& problems) {
    // No box opens, and no shared object or file of the machine is touched.
    testing::FakePlatform fake;
    // Both fakes are declared before the state and so outlive it: whatever the state does when it
    // is destroyed still meets the fakes.
    testing::FakeStorage storage;
    // Made anew for each run, so what one row or guard side leaves in the engines cannot make the
    // next one pass.
    auto state = testing::FreshState();

    // For a count of -1 or 0 the earlier stages run on 300 bars, so a row such as bi with 0 bars
    // shows that nothing is written although the engine was given a series. A count of kCap + 1
    // goes to the earlier stages as it is.
    const int32_t earlier_count = row.bad == B::AfterOtherSeries ? row.value
                                  : row.bars >= 1                ? row.bars
                                                                 : kDefaultBars;
    // Long enough for both calls: 100 bars after 300 needs 300. Each GuardedCall copies its own
    // count from the start, so the shorter series is the beginning of the longer one.
    const std::vector<HostBar> series =
        MakeSeries(contract.family, static_cast<size_t>(std::max({row.bars, earlier_count, 0})));
    if (row.data_file) PlaceDataFile(storage, series);
    const uint8_t period = row.bad == B::Period ? static_cast<uint8_t>(row.value) : DefaultPeriod(contract.family);

    // The earlier stages of the calling order, on a sound record.
    const std::vector<const char*> stages = EarlierStages(row.name);
    if (row.bad != B::NoEarlierStage && !stages.empty()) {
        CallShape sound;
        sound.count = earlier_count;
        sound.period = period;
        // One record serves all earlier stages, so they share its Result buffer, while the tested
        // call gets a fresh one below. This object is destroyed at the end of the block, so the
        // tested export has to work from the state and not from pointers into the earlier record.
        const GuardedCall earlier(series, contract.family, sound, side);
        for (const char* stage : stages) {
            const int32_t status = earlier.Call(stage, *state, false);
            // The contract is the measure here, and not the row's status, because the stages have
            // statuses of their own: in the table kxian returns 1 and zg returns 0. A wrong status
            // is noted and the run goes on.
            if (!testing::StatusAllowed(*testing::FindContract(stage), status))
                problems.push_back(std::string("earlier stage ") + stage + " returned " + std::to_string(status));
        }
        for (const std::string& label : earlier.SpoiltCanaries())
            problems.push_back("an earlier stage wrote just outside " + label);
    }

    // Each flag below depends on a single value of Bad, so for the other values that part of the
    // record stays sound and a failure can be put down to the one thing changed.
    CallShape shape;
    shape.count = row.bars;
    shape.period = period;
    shape.bars_null = row.bad == B::NullBars;
    shape.result_null = row.bad == B::NullResult;
    shape.null_param = row.bad == B::NullParam ? row.value : 0;
    shape.code = code;
    shape.param1_start = row.bad == B::NegativeParam1Start ? -1 : 0;
    const GuardedCall call(series, contract.family, shape, side);
    const int32_t status = call.Call(row.name, *state, row.bad == B::NullRecord);

    // code is tested first because a null pointer must not be added to a string. The code is named
    // only for path-like rows, as those run several codes.
    const std::string where = std::string(" (") + SideName(side) + (code && row.bad == B::CodePath ? std::string(", code \"") + code + "\"" : "") + ")";
    if (status != row.status)
        problems.push_back("status " + std::to_string(status) + ", expected " + std::to_string(row.status) + where);
    if (row.outcome != O::None) {
        const std::string outcome = CheckOutcome(row, call.result());
        if (!outcome.empty()) problems.push_back(outcome + where);
    }
    for (const std::string& label : call.SpoiltCanaries()) problems.push_back("wrote just outside " + label + where);
}

class BadInput : public ::testing::TestWithParam<Row> {};

TEST_P(BadInput, StatusBufferAndBounds) {
    const Row& row = GetParam();
    const ExportContract* contract = testing::FindContract(row.name);
    // Ends the test before contract is dereferenced if the row's name is not a known export.
    ASSERT_NE(contract, nullptr) << row.name;
    // Checks the row before the export: a status outside the contract points to a mistake in the
    // table, and the runs are not started.
    ASSERT_TRUE(testing::StatusAllowed(*contract, row.status)) << "the row expects a status the export never returns";

    // One entry means two runs, one for each guard side. The default has to match the file name in
    // kDataFilePath, or the rows with a data file would expect figures that cannot be found.
    std::vector<const char*> codes = {"600000"};
    if (row.bad == B::CodeNull) codes = {nullptr};
    if (row.bad == B::CodeEmpty) codes = {""};
    static const std::string kLongCode(300, '6');
    if (row.bad == B::Code300) codes = {kLongCode.c_str()};
    // Five codes make ten runs, each with its own state and storage. The rows expect what any code
    // without a file gives: -1 with nothing written, or for ddetime the six zeros.
    if (row.bad == B::CodePath)
        codes = {"../../../../etc/passwd", "..\\..\\..\\windows\\win.ini", "C:\\tarvel\\600000", "/tmp/600000",
                 "sub/600000"};

    std::vector<std::string> problems;
    // The two sides complement each other: After puts the guard page where element n would be,
    // Before puts it where element -1 would be.
    for (GuardSide side : {GuardSide::After, GuardSide::Before})
        for (const char* code : codes) RunRow(row, *contract, side, code, problems);
    if (problems.empty()) return;
    // All runs add to one message, so a row shows up as a single failure with every problem
    // listed, from both guard sides.
    std::string all;
    for (const std::string& p : problems) all += "\n  " + p;
    ADD_FAILURE() << row.name << ":" << all;
}

// Test names must be unique and may hold only letters, digits and underscores, so -1 is written
// minus1. The first row becomes kxian_count_minus1.
std::string RowName(const ::testing::TestParamInfo<Row>& info) {
    const Row& row = info.param;
    // Widened to 64 bits before the sign is turned, because the negative of the smallest int32_t
    // does not fit in 32 bits.
    auto number = [](int32_t v) { return v < 0 ? "minus" + std::to_string(-static_cast<int64_t>(v)) : std::to_string(v); };
    std::string label;
    // The label has to separate the rows of one export. Count and null-bars rows carry the bar
    // count; null_result does not, so a second null_result row for the same export and data file
    // setting would repeat a name, which gtest rejects.
    switch (row.bad) {
        case B::Count: label = "count_" + number(row.bars); break;
        case B::NullBars: label = "null_bars_count_" + number(row.bars); break;
        case B::NullResult: label = "null_result"; break;
        case B::NullParam: label = "null_param" + number(row.value); break;
        case B::Period: label = "period_" + number(row.value); break;
        case B::CodeNull: label = "code_null"; break;
        case B::CodeEmpty: label = "code_empty"; break;
        case B::Code300: label = "code_300_characters"; break;
        case B::CodePath: label = "code_path_like"; break;
        case B::NegativeParam1Start: label = "param1start_negative"; break;
        case B::AfterOtherSeries: label = "count_" + number(row.bars) + "_after_" + number(row.value); break;
        case B::NoEarlierStage: label = "without_earlier_stages"; break;
        case B::NullRecord: label = "null_record"; break;
    }
    return std::string(row.name) + "_" + label + (row.data_file ? "_with_data_file" : "");
}

// ValuesIn makes one test per row, so a new row needs no code here. A row can be run alone by its
// name, for example with the filter *ddx_code_null.
INSTANTIATE_TEST_SUITE_P(AllExports, BadInput, ::testing::ValuesIn(kRows), RowName);


// Fails when an export is added to the table without rows. It asks for at least one row, not for
// every kind of bad input; in a set, count is 1 or 0 however many rows share the name.
TEST(BadInputTable, CoversEveryExport) {
    std::set<std::string> covered;
    for (const Row& row : kRows) covered.insert(row.name);
    for (const ExportEntry& entry : kExportTable) EXPECT_EQ(covered.count(entry.name), 1u) << entry.name;
}

// The contracts are a separate table, compared place by place, so a swapped order fails as well as
// a wrong name. A new export has to go into both at the same position.
TEST(BadInputTable, ContractsFollowTheExportTable) {
    for (int32_t k = 0; k < kExportCount; ++k) EXPECT_STREQ(testing::kExportContracts[k].name, kExportTable[k].name);
}

}  // namespace
}  // namespace tarvel
