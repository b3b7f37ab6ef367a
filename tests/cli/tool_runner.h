// Runs the built tarvel binary and keeps what it printed; scratch folders
// for the files a test writes.
#pragma once

#include <string>
#include <vector>

namespace tarvel::cli_test {

struct ToolRun {
    int status = -1;
    std::string out, err;
};

// Runs tarvel with these arguments (no shell), standard input from
// stdin_text, TZ set to UTC so that "local" means UTC.
ToolRun RunTool(const std::vector<std::string>& args, const std::string& stdin_text = "");

// A fresh folder under the system's temporary folder, removed at the end.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    // Writes a file (creating folders) and returns its full path.
    std::string Write(const std::string& name, const std::string& content) const;
    std::string Path(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
// Every line of a text, without the line ends.
std::vector<std::string> Lines(const std::string& text);
// How often `needle` occurs in `text`.
size_t CountOf(const std::string& text, const std::string& needle);

// A bars CSV with a date column from 2021-01-04 on (one day per bar) and
// open/close inside each (high, low).
std::string BarsCsv(const std::vector<std::pair<float, float>>& high_low, const std::string& extra_header = "",
                    const std::vector<std::string>& extra = {});

}  // namespace tarvel::cli_test
