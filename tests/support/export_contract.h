// What every export promises the host, independent of the values it
// computes: the statuses it may return, which record fields it reads and
// which engine it works on, as the export table states them. The fuzzer and
// the bad-input table both check the library against it.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "host/export_table.h"
#include "screens/screen_state.h"
#include "structure2/smooth_engine.h"

namespace tarvel::testing {

// The record fields (RecordReads bits) and families come from the export
// table; this header gives the tests the table's promises in one record
// per export.
using Family = ExportFamily;

struct ExportContract {
    const char* name;
    Family family;
    // True where kRefusedStatus is a refusal status; the others always return `fixed`.
    bool can_refuse;
    int32_t fixed;
    uint32_t reads;
};

inline bool StatusAllowed(const ExportContract& contract, int32_t status) {
    return contract.can_refuse ? (status == 0 || status == kRefusedStatus) : status == contract.fixed;
}

constexpr std::array<ExportContract, kExportCount> ContractsFromTable() {
    std::array<ExportContract, kExportCount> contracts{};
    for (int32_t k = 0; k < kExportCount; ++k) {
        const ExportEntry& entry = kExportTable[k];
        contracts[k] = {.name = entry.name,
                        .family = entry.family,
                        .can_refuse = entry.refuses,
                        .fixed = entry.served_status,
                        .reads = entry.reads};
    }
    return contracts;
}

// Indexed by ordinal - 1, like kExportTable.
inline constexpr std::array<ExportContract, kExportCount> kExportContracts = ContractsFromTable();

inline const ExportContract* FindContract(const char* name) {
    for (const ExportContract& contract : kExportContracts)
        if (std::strcmp(contract.name, name) == 0) return &contract;
    return nullptr;
}

// Capacities and limits the bad-input table probes, beside the structure
// engine's kWorkBarCapacity (structure/structure_engine.h).
// Far above the second engine's limit: the size its arrays once had.
inline constexpr int32_t kSmoothBarCapacity = kWorkBarCapacity;
inline constexpr int32_t kSmoothBarLimit = tarvel::kSmoothBarLimit;  // newkxian's largest series
inline constexpr int32_t kIntradayBarLimit = tarvel::kIntradayBarLimit;  // tickstrong*'s largest series
// Far above the intraday screens' limit: the size their copy of the closes
// once had.
inline constexpr int32_t kIntradayCloseCapacity = 5001;

}  // namespace tarvel::testing
