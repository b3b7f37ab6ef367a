#include <gtest/gtest.h>

#include <set>
#include <string>

#include "host/export_table.h"

namespace tarvel {
namespace {

TEST(ExportTable, NamesAndOrdinalsAreTheHostsTable) {
    const char* expected[kExportCount] = {
        "CommonActive", "VeryActive", "ddetime",  "ddz",      "ddy",         "ddx",
        "newbi",        "newkxian",   "buy2_2",   "tickstrongnew", "strongbuy3", "tickstrong2",
        "tickstrong1",  "activenum",  "zd",       "zg",       "tongji",      "macdsnum",
        "macds",        "fenxing",    "duan2",    "duan",     "bi",          "kxian"};
    std::set<ExportFunction> functions;
    for (int32_t k = 0; k < kExportCount; ++k) {
        EXPECT_STREQ(kExportTable[k].name, expected[k]);
        EXPECT_EQ(kExportTable[k].ordinal, k + 1);
        functions.insert(kExportTable[k].function);
    }
    EXPECT_EQ(functions.size(), static_cast<size_t>(kExportCount)) << "every export has its own function";
}

TEST(ExportTable, LookupIsCaseSensitive) {
    ASSERT_NE(FindExport("VeryActive"), nullptr);
    EXPECT_EQ(FindExport("VeryActive")->ordinal, 2);
    EXPECT_EQ(FindExport("veryactive"), nullptr);
    EXPECT_EQ(FindExport("KXIAN"), nullptr);
    EXPECT_EQ(FindExport("kxian")->function, kxian);
}

}  // namespace
}  // namespace tarvel
