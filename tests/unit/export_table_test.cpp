#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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

std::string ReadSourceFile(const std::string& relative) {
    std::ifstream file(std::string(TARVEL_SOURCE_DIR) + "/" + relative);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

struct DeclaredExport {
    std::string name;
    int32_t ordinal;
};

// Every (name, ordinal) the pattern finds, in the order written.
std::vector<DeclaredExport> FindDeclared(const std::string& text, const std::regex& pattern) {
    std::vector<DeclaredExport> found;
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
        found.push_back({(*it)[1].str(), std::stoi((*it)[2].str())});
    return found;
}

void ExpectTheTable(const std::vector<DeclaredExport>& declared, const char* where) {
    ASSERT_EQ(declared.size(), static_cast<size_t>(kExportCount)) << where;
    for (int32_t k = 0; k < kExportCount; ++k) {
        EXPECT_EQ(declared[k].name, kExportTable[k].name) << where;
        EXPECT_EQ(declared[k].ordinal, kExportTable[k].ordinal) << where << ": " << declared[k].name;
    }
}

// The binary interface is written out twice by hand, as the host sees it:
// the .def file that names and numbers the DLL's exports, and the public
// header's declarations. Both must say what the table says.
TEST(ExportTable, DefFileExportsEveryRowUnderItsOrdinal) {
    const std::string def = ReadSourceFile("src/tarvel.def");
    ASSERT_FALSE(def.empty());
    ExpectTheTable(FindDeclared(def, std::regex(R"(\n\s*(\w+) = \1@4 @(\d+))")), "src/tarvel.def");
}

TEST(ExportTable, PublicHeaderDeclaresEveryRowUnderItsOrdinal) {
    const std::string header = ReadSourceFile("include/tarvel/tarvel.h");
    ASSERT_FALSE(header.empty());
    const std::regex declaration(R"(TARVEL_API int32_t TARVEL_CALL (\w+)\(const HostCallRecord\* record\); */\* *(\d+) \*/)");
    ExpectTheTable(FindDeclared(header, declaration), "include/tarvel/tarvel.h");
}

// What the table states must hold together: a fact that contradicts another
// would mislead every consumer at once.
TEST(ExportTable, FactsAreConsistent) {
    for (const ExportEntry& e : kExportTable) {
        SCOPED_TRACE(e.name);
        EXPECT_TRUE(e.served_status == 0 || e.served_status == 1);
        EXPECT_GE(e.min_bars, 0);
        EXPECT_LE(e.min_bars, e.max_bars);
        EXPECT_NE(std::string(e.description), "");
        // Only the stages that work on the engine's count have prerequisites
        // in the structure engine; newbi follows newkxian.
        const bool has_prerequisites = e.PrerequisiteCount() > 0;
        EXPECT_EQ(has_prerequisites, (e.reads & kUsesEngineCount) != 0 || std::string(e.name) == "newbi");
        // A prerequisite chain is itself a valid chain: each of its stages
        // has its own prerequisites earlier in it.
        for (int32_t k = 0; k < e.PrerequisiteCount(); ++k) {
            const ExportEntry* before = FindExport(e.after[k]);
            ASSERT_NE(before, nullptr) << e.after[k];
            EXPECT_LE(before->PrerequisiteCount(), k) << e.after[k];
        }
        // The volume is a field of the bars.
        if ((e.reads & kReadsVolume) != 0) {
            EXPECT_NE(e.reads & kReadsBars, 0u);
        }
        // An export limited to some periods reads the period code.
        if (!e.periods.Any()) {
            EXPECT_NE(e.reads & kReadsPeriodCode, 0u);
        }
    }
}

TEST(ExportTable, LookupWorksAtCompileTime) {
    static_assert(FindExport("kxian")->max_bars == kWorkBarCapacity);
    static_assert(FindExport("newkxian")->max_bars == kSmoothBarLimit);
    static_assert(FindExport("nothing") == nullptr);
    static_assert(FindExport("macdsnum")->PrerequisiteCount() == 4);
}

}  // namespace
}  // namespace tarvel
