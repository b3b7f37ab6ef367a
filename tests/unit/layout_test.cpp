// The folders of the tree depend one way. Inside src/: host/ on the
// subsystems, each subsystem on platform/ and on shared/ (the containment
// merge and the value runs both structure engines use), shared/ on
// platform/, platform/ on nothing of the library's own. Above src/: the
// tool, the records layer, the Python module, the fuzz target and the
// benchmarks see the library only through its face (tarvel/embed.hpp) and
// the C header; only the unit tests see src/.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace tarvel {
namespace {

// The library folders a file in `folder` includes headers of.
std::vector<std::string> IncludedFolders(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> folders;
    const std::regex include(R"(^\s*#\s*include\s+"(\w+)/)");
    for (std::string line; std::getline(in, line);) {
        std::smatch match;
        if (std::regex_search(line, match, include)) folders.push_back(match[1].str());
    }
    return folders;
}

TEST(Layout, NoArrowRunsBackUp) {
    const std::filesystem::path src = std::filesystem::path(TARVEL_SOURCE_DIR) / "src";
    size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        const std::string folder = entry.path().parent_path().filename().string();
        if (folder == "host" || folder == "src") continue;
        ++files;
        for (const std::string& included : IncludedFolders(entry.path())) {
            // A subsystem includes its own headers, platform's and shared's;
            // shared/ only its own and platform's.
            const bool shared_pass = included == "shared" && folder != "platform";
            EXPECT_TRUE(included == folder || included == "platform" || included == "tarvel" || shared_pass)
                << entry.path() << " includes " << included;
        }
    }
    EXPECT_GT(files, 0u);
}

namespace fs = std::filesystem;

const fs::path kRoot = TARVEL_SOURCE_DIR;

// What each folder of C and C++ sources may include, as layers: a folder of
// the tree ("tools/bars", "src/platform"), "src/*" for any folder of src/,
// "face" (include/tarvel/embed.hpp) and "c-header" (include/tarvel/tarvel.h).
// A folder's own headers are always allowed.
const std::map<std::string, std::set<std::string>> kMayInclude = {
    {"include/tarvel", {"c-header"}},
    {"src/platform", {"c-header"}},
    {"src/structure", {"src/shared", "src/platform", "c-header"}},
    {"src/structure2", {"src/structure", "src/shared", "src/platform", "c-header"}},
    {"src/shared", {"src/platform", "c-header"}},
    {"src/screens", {"src/shared", "src/platform", "c-header"}},
    {"src/bigorder", {"src/shared", "src/platform", "c-header"}},
    {"src/activity", {"src/shared", "src/platform", "c-header"}},
    {"src/host", {"src/*", "face", "c-header"}},
    {"tools/bars", {"c-header"}},
    {"tools/records", {"tools/bars", "face", "c-header"}},
    {"tools/tarvel", {"tools/records", "tools/bars", "face", "c-header"}},
    {"python/src", {"tools/records", "tools/bars", "face", "c-header"}},
    {"fuzz", {"tools/bars", "face", "c-header"}},
    {"bench", {"tests/shapes", "face", "c-header"}},
    {"tests/unit", {"tests/support", "tests/shapes", "tests/cli", "src/*", "tools/tarvel", "tools/records", "tools/bars", "face",
                    "c-header"}},
    {"tests/support", {"src/*", "face", "c-header"}},
    {"tests/cli", {"tools/tarvel", "tools/records", "tools/bars", "face", "c-header"}},
    {"tests/windows", {"tests/support", "c-header"}},  // the worked examples' data, no stage
    {"tests/crosscheck", {"tests/shapes", "c-header"}},
    {"tests/shapes", {"c-header"}},  // the series shapes of the bench and the crosscheck
    {"tests/install/consumer", {"c-header"}},
};

// Single files that may include more than their folder's rule, and what.
// The replay bench times the records layer's replay (the loop `tarvel
// replay` runs over the library), which no exported symbol offers;
// levels_bench.cpp times resampling and `tarvel levels`, the records layer's
// Resample and ComputeLevels. Each sees only the headers of what it times
// (the rest of the bench sees the library only through the shipped
// libtarvel.so).
const std::map<std::string, std::set<std::string>> kFileMayAlsoInclude = {
    {"bench/replay_bench.cpp", {"replay.h", "replay_resumed.h"}},
    {"bench/levels_bench.cpp", {"levels.h", "resample.h"}},
};

// Folders whose headers are included by bare name ("bars_reader.h"), in the
// order a build's include path would find them.
const char* const kFlatHeaderFolders[] = {"tools/tarvel", "tools/records", "tools/bars", "python/src", "tests/cli"};

bool IsSource(const fs::path& file) {
    static const std::set<std::string> extensions = {".c", ".cpp", ".h", ".hpp", ".inc"};
    return extensions.count(file.extension().string()) > 0;
}

std::string Folder(const fs::path& file) { return fs::relative(file.parent_path(), kRoot).generic_string(); }

// The layer a quoted include of `file` names, or "" when no file of the tree has that name.
std::string LayerOf(const fs::path& file, const std::string& header) {
    if (fs::exists(file.parent_path() / header)) return Folder(file);
    if (header == "tarvel/embed.hpp") return "face";
    if (header == "tarvel/tarvel.h") return "c-header";
    if (fs::exists(kRoot / "src" / header)) return Folder(kRoot / "src" / header);
    if (fs::exists(kRoot / "tests" / header)) return Folder(kRoot / "tests" / header);
    for (const char* folder : kFlatHeaderFolders)
        if (fs::exists(kRoot / folder / header)) return folder;
    return "";
}

std::vector<std::string> QuotedIncludes(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> headers;
    const std::regex include(R"re(^\s*#\s*include\s+"([^"]+)")re");
    for (std::string line; std::getline(in, line);) {
        std::smatch match;
        if (std::regex_search(line, match, include)) headers.push_back(match[1].str());
    }
    return headers;
}

bool Allowed(const std::set<std::string>& allowed, const std::string& folder, const std::string& layer) {
    if (layer == folder || allowed.count(layer) > 0) return true;
    return layer.rfind("src/", 0) == 0 && allowed.count("src/*") > 0;
}

TEST(Layout, EveryFolderIncludesOnlyWhatItMayUse) {
    std::set<std::string> seen;
    for (auto it = fs::recursive_directory_iterator(kRoot); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_directory() && (name == "build" || name == "node_modules" || name[0] == '.')) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file() || !IsSource(it->path())) continue;
        const std::string folder = Folder(it->path());
        seen.insert(folder);
        const auto rule = kMayInclude.find(folder);
        if (rule == kMayInclude.end()) {
            ADD_FAILURE() << folder << " holds " << name
                          << " but has no rule of what it may include: add it to kMayInclude and to the "
                             "README's Layout section";
            continue;
        }
        const auto extra = kFileMayAlsoInclude.find(fs::relative(it->path(), kRoot).generic_string());
        for (const std::string& header : QuotedIncludes(it->path())) {
            if (extra != kFileMayAlsoInclude.end() && extra->second.count(header) > 0) continue;
            const std::string layer = LayerOf(it->path(), header);
            EXPECT_FALSE(layer.empty()) << it->path() << " includes \"" << header << "\", which is no file of the tree";
            if (!layer.empty()) {
                EXPECT_TRUE(Allowed(rule->second, folder, layer))
                    << it->path() << " includes \"" << header << "\" of " << layer << "; " << folder
                    << " may use only its own headers and those of the layers its rule names";
            }
        }
    }
    // Every rule stands for a folder that is there.
    for (const auto& [folder, allowed] : kMayInclude) EXPECT_TRUE(seen.count(folder) > 0) << folder;
}

// The layers above the library find only include/ on their include path:
// a header of src/ named from there would not even compile, but a file of
// src/ moved next to them would; the face itself includes the C header alone.
TEST(Layout, TheFaceIncludesOnlyTheCHeader) {
    const std::vector<std::string> headers = QuotedIncludes(kRoot / "include" / "tarvel" / "embed.hpp");
    EXPECT_EQ(headers, std::vector<std::string>{"tarvel/tarvel.h"});
}

}  // namespace
}  // namespace tarvel
