// Every file the tool writes: a plain file is replaced whole, a link is
// written through to its file, a device or a FIFO is written in place and
// stays what it is, and nothing is left beside the target.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "errors.h"
#include "output.h"
#include "tool_runner.h"

namespace tarvel::cli_test {
namespace {

namespace fs = std::filesystem;

const std::string kSource = TARVEL_SOURCE_DIR;

// The names in a folder, sorted, as one line.
std::string Listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names) text += name + " ";
    return text;
}

mode_t Mode(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode;
}

TEST(FileWrite, PlainFilesLinksAndMissingNames) {
    const mode_t mask = ::umask(022);
    struct Case {
        const char* name;
        void (*set_up)(const ScratchDir& dir);  // builds the folder; the tool writes "out"
        const char* written;                    // the file that must hold the new bytes
        mode_t mode;                            // its permission bits afterwards
        const char* listing;                    // the folder afterwards
    };
    const Case cases[] = {
        {"missing name: created for the umask", [](const ScratchDir&) {}, "out", 0644, "out "},
        {"plain file: replaced, its bits kept",
         [](const ScratchDir& dir) { ::chmod(dir.Write("out", "old").c_str(), 0640); }, "out", 0640, "out "},
        {"link: its file written, the link kept",
         [](const ScratchDir& dir) {
             ::chmod(dir.Write("real", "old").c_str(), 0600);
             fs::create_symlink("real", dir.Path("out"));
         },
         "real", 0600, "out real "},
        {"links in a chain, relative to their own folder",
         [](const ScratchDir& dir) {
             dir.Write("sub/real", "old");
             fs::create_symlink("real", dir.Path("sub/hop"));
             fs::create_symlink("sub/hop", dir.Path("out"));
         },
         "sub/real", 0644, "out sub "},
        {"dangling link: its file created",
         [](const ScratchDir& dir) { fs::create_symlink("made", dir.Path("out")); }, "made", 0644, "made out "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        c.set_up(dir);
        tool::WriteOutput(dir.Path("out"), "new bytes");
        EXPECT_EQ(ReadFile(dir.Path(c.written)), "new bytes");
        EXPECT_EQ(Mode(dir.Path(c.written)) & 07777, c.mode);
        EXPECT_EQ(Listing(dir.path()), c.listing);
        if (std::string(c.written) != "out") {
            EXPECT_TRUE(S_ISLNK(Mode(dir.Path("out"))));
        }
    }
    ::umask(mask);
}

TEST(FileWrite, AFolderIsRefusedAndLeftAlone) {
    ScratchDir dir;
    dir.Write("out/inside", "kept");
    EXPECT_THROW(tool::WriteOutput(dir.Path("out"), "new"), tool::OutputError);
    EXPECT_EQ(Listing(dir.path()), "out ");
    EXPECT_EQ(ReadFile(dir.Path("out/inside")), "kept");
}

// A private device node like /dev/null, never the machine's own.
TEST(FileWrite, ADeviceIsWrittenInPlaceAndStaysADevice) {
    ScratchDir dir;
    const std::string null = dir.Path("null");
    if (::mknod(null.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot make a device node here (needs root): " << std::strerror(errno);
    const ToolRun run = RunTool({"run", "kxian", "--bars", kSource + "/data/daily/SMP001.csv", "--tz", "+08:00", "-o",
                                 null, "--status", null});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(S_ISCHR(Mode(null)));
    EXPECT_EQ(Listing(dir.path()), "null ");
}

TEST(FileWrite, AFifoIsWrittenInPlaceAndStaysAFifo) {
    ScratchDir dir;
    const std::string fifo = dir.Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opened for reading first, without waiting: the tool's bytes (less than
    // a pipe holds) wait in it until the tool is done.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const ToolRun run = RunTool({"run", "kxian", "--bars", kSource + "/data/daily/SMP001.csv", "--tz", "+08:00", "-o",
                                 fifo});
    std::string received;
    char chunk[4096];
    for (ssize_t n; (n = ::read(reader, chunk, sizeof chunk)) > 0;) received.append(chunk, static_cast<size_t>(n));
    ::close(reader);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(received.rfind("time,kxian\n", 0), 0u) << received.substr(0, 40);
    EXPECT_TRUE(S_ISFIFO(Mode(fifo)));
    EXPECT_EQ(Listing(dir.path()), "fifo ");
}

}  // namespace
}  // namespace tarvel::cli_test
