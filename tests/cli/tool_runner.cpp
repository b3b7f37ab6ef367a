/*
 * Starts the command-line tool as a child process and hands back its exit status and output as
 * strings, with helpers for building input files and picking the output apart. A run passes all
 * three standard streams through files in its own scratch folder, so no pipe has to be drained
 * while the child works. The output is read only after the child has been waited for, and the
 * folder goes when the run returns.
 */
#include "tool_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace tarvel::cli_test {

ScratchDir::ScratchDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") + "/tarvel-cli-XXXXXX";
    // mkdtemp replaces the X's inside pattern itself, so the real folder name exists only after
    // this call.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // The error_code overload reports a failed removal through ec instead of throwing out of the
    // destructor.
    std::filesystem::remove_all(path_, ec);
}

std::string ScratchDir::Write(const std::string& name, const std::string& content) const {
    const std::string full = Path(name);
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    // The temporary stream closes at the end of this statement, so the content is flushed before a
    // caller or child process opens the path.
    std::ofstream(full, std::ios::binary) << content;
    return full;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

size_t CountOf(const std::string& text, const std::string& needle) {
    size_t count = 0;
    // Resumes after the whole match, so overlaps are not counted: "aa" occurs twice in "aaaa".
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
    return count;
}

ToolRun RunTool(const std::vector<std::string>& args, const std::string& stdin_text) {
    ScratchDir io;
    const std::string in_path = io.Write("stdin", stdin_text);
    const std::string out_path = io.Path("stdout"), err_path = io.Path("stderr");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    std::vector<std::string> argv_text = {TARVEL_TOOL_PATH};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers refer into argv_text, which must not grow or change from here until the
    // spawn.
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env_text = {"TZ=UTC", "LC_ALL=C"};
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // Inherited values are dropped so that the child sees just one TZ and one LC_ALL.
        if (entry.rfind("TZ=", 0) != 0 && entry.rfind("LC_ALL=", 0) != 0) env_text.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    ToolRun run;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        throw std::runtime_error("cannot start " + argv_text[0]);
    posix_spawn_file_actions_destroy(&actions);
    int wait_status = 0;
    ::waitpid(pid, &wait_status, 0);
    // Death by a signal maps to 128 plus its number, as shells do: signal 11 gives 139.
    run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    run.out = ReadFile(out_path);
    run.err = ReadFile(err_path);
    return run;
}

std::string BarsCsv(const std::vector<std::pair<float, float>>& high_low, const std::string& extra_header,
                    const std::vector<std::string>& extra) {
    std::string text = "date,open,high,low,close,volume" + (extra_header.empty() ? "" : "," + extra_header) + "\n";
    for (size_t k = 0; k < high_low.size(); ++k) {
        const int day = 4 + static_cast<int>(k);
        char date[32];
        // Every month counts 28 days, which keeps dates valid without a calendar: k = 24 gives
        // 2021-01-28, k = 25 gives 2021-02-01. Month 12 ends at k = 332.
        std::snprintf(date, sizeof date, "2021-%02d-%02d", 1 + (day - 1) / 28, 1 + (day - 1) % 28);
        const float h = high_low[k].first, l = high_low[k].second;
        char row[160];
        std::snprintf(row, sizeof row, "%s,%g,%g,%g,%g,%d", date, l, h, l, h, 1000 + static_cast<int>(k));
        text += row;
        // With an extra header, extra needs an entry for each bar; without one it is ignored.
        if (!extra_header.empty()) text += "," + extra[k];
        text += "\n";
    }
    return text;
}

}  // namespace tarvel::cli_test
