// tarvel list: the export table as the tool shows it, and the README's copy.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tool_runner.h"

namespace tarvel::cli_test {
namespace {

TEST(ListCommand, ReadmeTableIsTheExportTable) {
    std::ifstream file(std::string(TARVEL_SOURCE_DIR) + "/README.md");
    std::stringstream text;
    text << file.rdbuf();
    const std::string readme = text.str();
    // The newline belongs to the marker, so the extracted text starts with the table's first
    // character.
    const std::string begin = "<!-- export table: tarvel list --markdown -->\n";
    const size_t from = readme.find(begin);
    const size_t to = readme.find("<!-- end of export table -->");
    // Both markers must exist before substr, whose start and length would be nonsense with npos.
    // An unreadable README gives an empty text and fails here too.
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    const std::string in_readme = readme.substr(from + begin.size(), to - from - begin.size());

    const ToolRun list = RunTool({"list", "--markdown"});
    ASSERT_EQ(list.status, 0);
    EXPECT_EQ(in_readme, list.out) << "regenerate the README's table with: tarvel list --markdown";
}

}  // namespace
}  // namespace tarvel::cli_test
