// The folders of src/ depend one way: host/ on the subsystems, each
// subsystem on platform/ and on shared/ (the containment merge and the value
// runs both structure engines use), shared/ on platform/, platform/ on
// nothing of the library's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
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

}  // namespace
}  // namespace tarvel
