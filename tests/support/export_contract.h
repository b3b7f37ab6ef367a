// What every export promises the host, independent of the values it
// computes: the statuses it may return, which record fields it reads and
// which engine it works on. The fuzzer and the bad-input table both check
// the library against this table.
#pragma once

#include <cstdint>
#include <cstring>

#include "host/export_table.h"
#include "screens/screen_state.h"
#include "structure2/smooth_engine.h"

namespace tarvel::testing {

// Record fields an export reads (bit flags).
enum ReadsField : uint32_t {
    kReadsBars = 1u << 0,          // Bars (some field of every bar it looks at)
    kReadsBarCount = 1u << 1,      // BarCount itself (not the engine's count)
    kReadsParam1Series = 1u << 2,  // Param1, one element per bar
    kReadsParam1 = 1u << 3,        // Param1, element 0 only
    kReadsParam2 = 1u << 4,        // element 0 only
    kReadsParam3 = 1u << 5,        // element 0 only
    kReadsParam4 = 1u << 6,        // element 0 only
    kParam4MayBeNull = 1u << 7,    // a null Param4 is documented input
    kReadsStockCode = 1u << 8,
    kReadsPeriodCode = 1u << 9,
    kReadsSeriesFlag = 1u << 10,
    kReadsParam1Start = 1u << 11,
    kUsesEngineCount = 1u << 12,   // works on the count the last kxian/fenxing left
};

enum class Family { Structure, Smooth, IntradayScreen, DailyScreen, BigOrder, Activity };

struct ExportContract {
    const char* name;
    Family family;
    // True where -1 is a refusal status; the others always return `fixed`.
    bool can_refuse;
    int32_t fixed;
    uint32_t reads;
};

inline bool StatusAllowed(const ExportContract& contract, int32_t status) {
    return contract.can_refuse ? (status == 0 || status == -1) : status == contract.fixed;
}

// Indexed by ordinal - 1, like kExportTable.
inline constexpr ExportContract kExportContracts[kExportCount] = {
    {"CommonActive", Family::Activity, true, 0,
     kReadsBars | kReadsBarCount | kReadsParam1Series | kReadsPeriodCode},
    {"VeryActive", Family::Activity, true, 0,
     kReadsBars | kReadsBarCount | kReadsParam1Series | kReadsPeriodCode},
    {"ddetime", Family::BigOrder, true, 0, kReadsBarCount | kReadsStockCode},
    {"ddz", Family::BigOrder, true, 0, kReadsBars | kReadsBarCount | kReadsStockCode | kReadsPeriodCode},
    {"ddy", Family::BigOrder, true, 0, kReadsBars | kReadsBarCount | kReadsStockCode | kReadsPeriodCode},
    {"ddx", Family::BigOrder, true, 0, kReadsBars | kReadsBarCount | kReadsStockCode | kReadsPeriodCode},
    {"newbi", Family::Smooth, false, 0, kReadsBars | kReadsBarCount | kReadsPeriodCode | kReadsSeriesFlag},
    {"newkxian", Family::Smooth, false, 0, kReadsBars | kReadsBarCount},
    {"buy2_2", Family::Structure, false, 0, kReadsBars | kReadsParam1Series | kUsesEngineCount},
    {"tickstrongnew", Family::IntradayScreen, true, 0,
     kReadsBars | kReadsBarCount | kReadsParam1Series | kReadsParam2 | kReadsParam3 | kReadsParam4 |
         kReadsParam1Start},
    {"strongbuy3", Family::DailyScreen, true, 0,
     kReadsBars | kReadsBarCount | kReadsParam1 | kReadsParam2 | kReadsParam3 | kReadsParam4 |
         kParam4MayBeNull | kReadsPeriodCode},
    {"tickstrong2", Family::IntradayScreen, true, 0,
     kReadsBars | kReadsBarCount | kReadsParam1Series | kReadsParam2 | kReadsParam3 | kReadsParam4 |
         kReadsParam1Start},
    {"tickstrong1", Family::IntradayScreen, true, 0,
     kReadsBars | kReadsBarCount | kReadsParam1Series | kReadsParam2 | kReadsParam3 | kReadsParam1Start},
    {"activenum", Family::DailyScreen, true, 0,
     kReadsBars | kReadsBarCount | kReadsParam1 | kReadsParam2 | kReadsParam3 | kReadsParam4 |
         kParam4MayBeNull | kReadsPeriodCode},
    {"zd", Family::Structure, false, 0, kUsesEngineCount},
    {"zg", Family::Structure, false, 0, kReadsParam1Series | kUsesEngineCount},
    {"tongji", Family::Structure, false, 0, kReadsParam1Series | kUsesEngineCount},
    {"macdsnum", Family::Structure, false, 1, kUsesEngineCount},
    {"macds", Family::Structure, false, 0, kReadsParam1Series | kUsesEngineCount},
    {"fenxing", Family::Structure, false, 0, kReadsBars | kReadsBarCount},
    {"duan2", Family::Structure, false, 1, kReadsBars | kUsesEngineCount},
    {"duan", Family::Structure, false, 1, kReadsBars | kUsesEngineCount},
    {"bi", Family::Structure, false, 1, kReadsBars | kUsesEngineCount},
    {"kxian", Family::Structure, false, 1, kReadsBars | kReadsBarCount | kReadsPeriodCode},
};

inline const ExportContract* FindContract(const char* name) {
    for (const ExportContract& contract : kExportContracts)
        if (std::strcmp(contract.name, name) == 0) return &contract;
    return nullptr;
}

// Capacities and limits the bad-input table probes, beside the structure
// engine's kWorkBarCapacity (structure/structure_engine.h).
inline constexpr int32_t kSmoothBarCapacity = kSmoothCapacity;       // second engine's arrays
inline constexpr int32_t kSmoothBarLimit = tarvel::kSmoothBarLimit;  // newkxian's largest series
inline constexpr int32_t kIntradayBarLimit = tarvel::kIntradayBarLimit;  // tickstrong*'s largest series
inline constexpr int32_t kIntradayCloseCapacity = tarvel::kIntradayCloseCapacity;

}  // namespace tarvel::testing
