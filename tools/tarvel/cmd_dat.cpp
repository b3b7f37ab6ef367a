#include "cmd_dat.h"
#include "errors.h"

#include "tarvel/embed.hpp"
#include "time_zone.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The shared object and the data files as the library lays them out.
const char* const kMappingName = tarvel::embed::kDataFolderObjectName;
constexpr size_t kMappingSize = tarvel::embed::kDataFolderObjectSize;
constexpr size_t kMaxFolderLength = tarvel::embed::kMaxDataFolderLength;
constexpr size_t kMaxCodeLength = tarvel::embed::kMaxStockCodeLength;
constexpr size_t kRecordSize = tarvel::embed::kDataRecordSize;
constexpr size_t kFigureOffsets[3] = {tarvel::embed::kDdxOffset, tarvel::embed::kDdyOffset,
                                      tarvel::embed::kDdzOffset};

using tarvel::tool::kExitBadInput;
using tarvel::tool::kExitFailure;

// A failure with its exit status: bad input (a code, a file, an option, a
// folder that is not there) 2, anything the system refused 1.
struct DatError : std::runtime_error {
    int status;
    DatError(const std::string& message, int exit_status) : std::runtime_error(message), status(exit_status) {}
};

struct Record {
    int32_t time;  // seconds since 1970-01-01 00:00 on the local clock
    float figures[3];  // ddx, ddy, ddz
};

// --- the shared object --------------------------------------------------

std::string PosixName(const std::string& name) {
    if (name.empty() || name.size() > 250 || name.find('/') != std::string::npos)
        throw DatError("--shm-name: expected a name of 1..250 characters without '/'", 2);
    return "/" + name;
}

// The folder published in the object, or nothing when there is no object.
// The object is only ever read here.
std::optional<std::string> PublishedFolder(const std::string& name) {
    const int fd = shm_open(PosixName(name).c_str(), O_RDONLY, 0);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw DatError("cannot open the shared object '" + name + "': " + std::strerror(errno), kExitFailure);
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || info.st_size < static_cast<off_t>(kMappingSize)) {
        close(fd);
        throw DatError("the shared object '" + name + "' is smaller than 255 bytes", kExitFailure);
    }
    void* view = mmap(nullptr, kMappingSize, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (view == MAP_FAILED) throw DatError("cannot map the shared object '" + name + "'", kExitFailure);
    const auto* bytes = static_cast<const unsigned char*>(view);
    const size_t length = std::min<size_t>(bytes[0], kMaxFolderLength);
    std::string folder(reinterpret_cast<const char*>(bytes + 1), length);
    munmap(view, kMappingSize);
    return folder.substr(0, folder.find('\0'));
}

// Creates the object with this folder; false when it exists already (it
// is then left as it is).
bool PublishFolder(const std::string& name, const std::string& folder) {
    const std::string posix_name = PosixName(name);
    const int fd = shm_open(posix_name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        if (errno == EEXIST) return false;
        throw DatError("cannot create the shared object '" + name + "': " + std::strerror(errno), kExitFailure);
    }
    void* view = MAP_FAILED;
    if (fchmod(fd, 0600) == 0 && ftruncate(fd, static_cast<off_t>(kMappingSize)) == 0)
        view = mmap(nullptr, kMappingSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (view == MAP_FAILED) {
        shm_unlink(posix_name.c_str());
        throw DatError("cannot set up the shared object '" + name + "'", kExitFailure);
    }
    auto* bytes = static_cast<unsigned char*>(view);
    bytes[0] = static_cast<unsigned char>(folder.size());
    std::memcpy(bytes + 1, folder.data(), folder.size());
    munmap(view, kMappingSize);
    return true;
}

// --- data files ---------------------------------------------------------

// The library's own rule: the code names a file inside the folder.
void CheckCode(const std::string& code) {
    if (code.empty() || code.size() > kMaxCodeLength)
        throw DatError("CODE: expected 1.." + std::to_string(kMaxCodeLength) + " characters", kExitBadInput);
    if (!tarvel::embed::CodeStaysInFolder(code.c_str()))
        throw DatError("CODE: '" + code +
                           "' would leave the data folder or name a device (no '/', '\\', ':', '..', CON, NUL, "
                           "COM1 ...)",
                       kExitBadInput);
}

// --data-folder, else the published folder; never created here.
std::string DataFolder(const std::string& dir, const std::string& shm_name) {
    std::string folder;
    if (!dir.empty()) {
        folder = dir.back() == '/' ? dir : dir + "/";
    } else {
        std::optional<std::string> published = PublishedFolder(shm_name);
        if (!published)
            throw DatError("no data folder is published: pass --data-folder DIR, or publish one with "
                           "'tarvel dat folder DIR'",
                           kExitBadInput);
        folder = *published;
    }
    std::error_code ec;
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec))
        throw DatError("the data folder " + folder + " does not exist: create it first (tarvel creates no folder "
                       "on its own)",
                       kExitBadInput);
    return folder;
}

std::string DataFilePath(const std::string& dir, const std::string& shm_name, const std::string& code) {
    CheckCode(code);
    return DataFolder(dir, shm_name) + code + ".dat";
}

// --- times --------------------------------------------------------------

// Seconds on the local clock as "YYYY-MM-DD HH:MM:SS".
std::string FormatLocalClock(int32_t seconds) {
    const tarvel::tool::CivilTime t = tarvel::tool::CivilFromSeconds(seconds);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

bool ParseNumber(const std::string& text, size_t pos, size_t len, int& out) {
    if (pos + len > text.size()) return false;
    const char* first = text.data() + pos;
    auto [ptr, ec] = std::from_chars(first, first + len, out);
    return ec == std::errc() && ptr == first + len;
}

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS]" (or with 'T') on the local clock, as
// stored; or epoch seconds (UTC), moved onto the local clock by the offset.
bool ParseRecordTime(const std::string& text, int32_t offset_minutes, int32_t& out) {
    int64_t value = 0;
    if (text.size() >= 10 && text[4] == '-' && text[7] == '-') {
        int y, m, d, hh = 0, mm = 0, ss = 0;
        if (!ParseNumber(text, 0, 4, y) || !ParseNumber(text, 5, 2, m) || !ParseNumber(text, 8, 2, d))
            return false;
        if (m < 1 || m > 12 || d < 1 || d > tarvel::tool::DaysInMonth(y, m)) return false;
        if (text.size() > 10) {
            if ((text[10] != ' ' && text[10] != 'T') || text.size() < 16 || text[13] != ':' ||
                !ParseNumber(text, 11, 2, hh) || !ParseNumber(text, 14, 2, mm))
                return false;
            if (text.size() > 16 && (text.size() != 19 || text[16] != ':' || !ParseNumber(text, 17, 2, ss)))
                return false;
            if (hh > 23 || mm > 59 || ss > 59) return false;
        }
        value = tarvel::tool::DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) * 86400 +
                hh * 3600 + mm * 60 + ss;
    } else {
        auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc() || ptr != text.data() + text.size() || text.empty()) return false;
        value += static_cast<int64_t>(offset_minutes) * 60;
    }
    if (value < INT32_MIN || value > INT32_MAX) return false;
    out = static_cast<int32_t>(value);
    return true;
}


// --- CSV ------------------------------------------------------------------

std::vector<std::string> SplitFields(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    for (char c : line) {
        if (c == ',') {
            fields.push_back(field);
            field.clear();
        } else if (c != '\r') {
            field.push_back(c);
        }
    }
    fields.push_back(field);
    for (std::string& f : fields) {
        const size_t begin = f.find_first_not_of(" \t");
        const size_t end = f.find_last_not_of(" \t");
        f = begin == std::string::npos ? std::string() : f.substr(begin, end - begin + 1);
    }
    return fields;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Columns time, ddx, ddy, ddz; a header line naming them (in any order) is
// optional. Blank lines and lines starting with '#' are skipped.
std::vector<Record> ReadRecordsCsv(const std::string& path, int32_t offset_minutes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw DatError(path + ": cannot open file: " + std::strerror(errno), kExitBadInput);
    int columns[4] = {0, 1, 2, 3};  // time, ddx, ddy, ddz
    std::vector<Record> records;
    std::string line;
    size_t line_number = 0;
    bool first = true;
    while (std::getline(in, line)) {
        ++line_number;
        const std::vector<std::string> fields = SplitFields(line);
        if (fields.size() == 1 && fields[0].empty()) continue;
        if (!fields[0].empty() && fields[0][0] == '#') continue;
        auto fail = [&](const std::string& reason) {
            throw DatError(path + ":" + std::to_string(line_number) + ": " + reason, kExitBadInput);
        };
        if (first) {
            first = false;
            int32_t ignored;
            if (!ParseRecordTime(fields[0], offset_minutes, ignored)) {
                // A header: find the four columns by name.
                int found[4] = {-1, -1, -1, -1};
                for (size_t c = 0; c < fields.size(); ++c) {
                    const std::string name = Lower(fields[c]);
                    if (name == "time" || name == "date" || name == "datetime" || name == "timestamp")
                        found[0] = static_cast<int>(c);
                    if (name == "ddx") found[1] = static_cast<int>(c);
                    if (name == "ddy") found[2] = static_cast<int>(c);
                    if (name == "ddz") found[3] = static_cast<int>(c);
                }
                const char* names[4] = {"time", "ddx", "ddy", "ddz"};
                for (int k = 0; k < 4; ++k)
                    if (found[k] < 0) fail(std::string("header lacks the column ") + names[k]);
                std::copy(std::begin(found), std::end(found), columns);
                continue;
            }
        }
        const int needed = *std::max_element(std::begin(columns), std::end(columns)) + 1;
        if (static_cast<int>(fields.size()) < needed)
            fail("expected " + std::to_string(needed) + " fields, found " + std::to_string(fields.size()));
        Record record{};
        const std::string& time_text = fields[static_cast<size_t>(columns[0])];
        if (!ParseRecordTime(time_text, offset_minutes, record.time))
            fail("cannot read time '" + time_text + "'");
        for (int k = 0; k < 3; ++k) {
            const std::string& text = fields[static_cast<size_t>(columns[k + 1])];
            auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), record.figures[k]);
            if (ec != std::errc() || ptr != text.data() + text.size() || text.empty())
                fail("cannot read " + std::string(k == 0 ? "ddx" : k == 1 ? "ddy" : "ddz") + " '" + text + "'");
        }
        records.push_back(record);
    }
    return records;
}

// --- subcommands ----------------------------------------------------------

int RunWrite(const std::string& code, const std::string& csv, const std::string& dir, const std::string& tz,
             const std::string& shm_name) {
    const std::string path = DataFilePath(dir, shm_name, code);
    // Epoch seconds move onto the local clock by the zone's standard-time
    // offset, the bias the library converts bar times with.
    int32_t offset = 0;
    try {
        offset = -tarvel::tool::TimeZone::Parse(tz).Bias();
    } catch (const tarvel::tool::InputError& error) {
        throw DatError(error.what(), kExitBadInput);
    }
    std::vector<Record> records = ReadRecordsCsv(csv, offset);
    // The readers need ascending times; records of equal time keep their order.
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.time < b.time; });
    std::string bytes(records.size() * kRecordSize, '\0');
    for (size_t k = 0; k < records.size(); ++k) {
        std::memcpy(&bytes[k * kRecordSize], &records[k].time, 4);
        for (int f = 0; f < 3; ++f)
            std::memcpy(&bytes[k * kRecordSize + kFigureOffsets[f]], &records[k].figures[f], sizeof(float));
    }
    // Written beside the target and renamed over it, so that no reader ever
    // sees half a file.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) throw DatError(temporary + ": cannot create file: " + std::strerror(errno), kExitFailure);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) throw DatError(temporary + ": cannot write file", kExitFailure);
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw DatError(path + ": cannot replace file: " + std::strerror(errno), kExitFailure);
    }
    std::printf("%zu records written to %s\n", records.size(), path.c_str());
    return 0;
}

int RunDump(const std::string& code, const std::string& dir, bool raw, const std::string& shm_name) {
    const std::string path = DataFilePath(dir, shm_name, code);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw DatError(path + ": no such data file", kExitBadInput);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::printf("time,ddx,ddy,ddz\n");
    const size_t count = bytes.size() / kRecordSize;
    for (size_t k = 0; k < count; ++k) {
        Record record;
        std::memcpy(&record.time, &bytes[k * kRecordSize], 4);
        for (int f = 0; f < 3; ++f)
            std::memcpy(&record.figures[f], &bytes[k * kRecordSize + kFigureOffsets[f]], sizeof(float));
        if (raw)
            std::printf("%d", record.time);
        else
            std::printf("%s", FormatLocalClock(record.time).c_str());
        for (float figure : record.figures) std::printf(",%.9g", static_cast<double>(figure));
        std::printf("\n");
    }
    if (bytes.size() % kRecordSize != 0)
        std::fprintf(stderr, "tarvel: %s: %zu trailing bytes after the last whole record ignored\n",
                     path.c_str(), bytes.size() % kRecordSize);
    return 0;
}

int RunFolder(const std::string& folder_argument, bool unpublish, const std::string& shm_name) {
    if (unpublish) {
        if (shm_unlink(PosixName(shm_name).c_str()) != 0)
            throw DatError(errno == ENOENT ? "no data folder is published" : std::string(std::strerror(errno)),
                           errno == ENOENT ? kExitBadInput : kExitFailure);
        std::printf("unpublished\n");
        return 0;
    }
    std::optional<std::string> published = PublishedFolder(shm_name);
    if (folder_argument.empty()) {
        if (!published)
            throw DatError("no data folder is published: 'tarvel dat folder DIR' publishes one", kExitBadInput);
        std::printf("%s\n", published->c_str());
        return 0;
    }
    std::string folder = std::filesystem::absolute(folder_argument).lexically_normal().string();
    if (folder.empty() || folder.back() != '/') folder += '/';
    if (folder.size() > kMaxFolderLength)
        throw DatError("PATH: " + std::to_string(folder.size()) + " characters, at most " +
                           std::to_string(kMaxFolderLength) + " fit",
                       kExitBadInput);
    if (!published) {
        std::error_code error;
        if (!std::filesystem::is_directory(folder, error)) {
            std::filesystem::create_directories(folder, error);
            if (error) throw DatError(folder + ": cannot create folder: " + error.message(), kExitFailure);
        }
        if (PublishFolder(shm_name, folder)) {
            std::printf("%s\n", folder.c_str());
            return 0;
        }
        published = PublishedFolder(shm_name);  // another process was quicker
        if (!published) throw DatError("the shared object vanished while it was being created", kExitFailure);
    }
    // Whoever created the object decided the folder: it is never rewritten.
    std::printf("%s\n", published->c_str());
    if (*published == folder) return 0;
    throw DatError("a data folder is already published (" + *published +
                       ") and was left unchanged: 'tarvel dat folder --unpublish' removes it first",
                   kExitBadInput);
}

// Runs one subcommand body: its errors end the parse with their status.
template <typename Body>
void Guarded(Body body) {
    int status = 0;
    try {
        status = body();
    } catch (const DatError& error) {
        std::fprintf(stderr, "tarvel: %s\n", error.what());
        status = error.status;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tarvel: %s\n", error.what());
        status = kExitFailure;
    }
    std::fflush(stdout);
    if (status != 0) throw tarvel::tool::ExitStatus{status};
}

struct DatOptions {
    std::string code, csv, dir, folder, shm_name = kMappingName, tz = "local";
    bool raw = false, unpublish = false;
};

void AddShmName(CLI::App* command, DatOptions& options) {
    command->add_option("--shm-name", options.shm_name, "Name of the shared object (for tests)")
        ->capture_default_str();
}

}  // namespace

void AddDatCommand(CLI::App& app) {
    auto options = std::make_shared<DatOptions>();
    CLI::App* dat = app.add_subcommand("dat", "Write, dump and publish big-order data files");
    dat->footer("Exit status: 0 done, 1 the system refused (a file or the shared object), 2 bad input or usage.");
    dat->require_subcommand(1);

    CLI::App* write = dat->add_subcommand("write", "Write CODE.dat in the data folder from a CSV file");
    write->add_option("CODE", options->code, "Security code (the file name without .dat)")->required();
    write->add_option("--from", options->csv, "CSV: time, ddx, ddy, ddz (header optional)")->required();
    write->add_option("--data-folder", options->dir, "Folder to write into instead of the published one (must exist)");
    write->add_option("--tz", options->tz,
                      "Zone whose standard-time offset moves epoch-second times onto the local clock:\n"
                      "local, UTC, +08:00, -0530 or an IANA name (date-times are stored as written)")
        ->capture_default_str();
    AddShmName(write, *options);
    write->callback([options] {
        Guarded([&] { return RunWrite(options->code, options->csv, options->dir, options->tz, options->shm_name); });
    });

    CLI::App* dump = dat->add_subcommand("dump", "Print the records of CODE.dat as CSV");
    dump->add_option("CODE", options->code, "Security code")->required();
    dump->add_option("--data-folder", options->dir, "Folder to read instead of the published one");
    dump->add_flag("--raw", options->raw, "Print the stored local-clock seconds instead of date-times");
    AddShmName(dump, *options);
    dump->callback([options] {
        Guarded([&] { return RunDump(options->code, options->dir, options->raw, options->shm_name); });
    });

    CLI::App* folder = dat->add_subcommand(
        "folder", "Show the published data folder, or publish PATH when none is published");
    folder->add_option("PATH", options->folder, "Folder to publish");
    folder->add_flag("--unpublish", options->unpublish, "Remove the shared object's name");
    AddShmName(folder, *options);
    folder->callback([options] {
        Guarded([&] { return RunFolder(options->folder, options->unpublish, options->shm_name); });
    });
}
