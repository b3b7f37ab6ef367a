#include "host/export_table.h"

#include "host/fpu_guard.h"

namespace tarvel {

const ExportEntry kExportTable[kExportCount] = {
    {"CommonActive", 1, CommonActive}, {"VeryActive", 2, VeryActive},
    {"ddetime", 3, ddetime},           {"ddz", 4, ddz},
    {"ddy", 5, ddy},                   {"ddx", 6, ddx},
    {"newbi", 7, newbi},               {"newkxian", 8, newkxian},
    {"buy2_2", 9, buy2_2},             {"tickstrongnew", 10, tickstrongnew},
    {"strongbuy3", 11, strongbuy3},    {"tickstrong2", 12, tickstrong2},
    {"tickstrong1", 13, tickstrong1},  {"activenum", 14, activenum},
    {"zd", 15, zd},                    {"zg", 16, zg},
    {"tongji", 17, tongji},            {"macdsnum", 18, macdsnum},
    {"macds", 19, macds},              {"fenxing", 20, fenxing},
    {"duan2", 21, duan2},              {"duan", 22, duan},
    {"bi", 23, bi},                    {"kxian", 24, kxian},
};

const ExportEntry* FindExport(std::string_view name) {
    for (const ExportEntry& entry : kExportTable)
        if (name == entry.name) return &entry;
    return nullptr;
}

int32_t CallExport(ExportFunction function, LibraryState& state, const HostCallRecord* record) {
    const FpuPrecisionGuard fpu;
    return function(state, record);
}

}  // namespace tarvel
