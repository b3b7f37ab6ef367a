#include "cmd_dat.h"
#include "errors.h"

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

// The shared object every copy of the library looks for, and its layout: a
// length byte, then that many folder characters ending with a separator,
// 255 bytes in all.
constexpr const char* kMappingName = "brindle_memory_ddedata_path";
constexpr size_t kMappingSize = 255;
constexpr size_t kMaxFolderLength = kMappingSize - 1;
constexpr size_t kMaxCodeLength = 255;
constexpr size_t kRecordSize = 16;

struct DatError : std::runtime_error {
    int status;
    DatError(const std::string& message, int exit_status = 1)
        : std::runtime_error(message), status(exit_status) {}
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
        throw DatError("cannot open the shared object '" + name + "': " + std::strerror(errno));
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || info.st_size < static_cast<off_t>(kMappingSize)) {
        close(fd);
        throw DatError("the shared object '" + name + "' is smaller than 255 bytes");
    }
    void* view = mmap(nullptr, kMappingSize, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (view == MAP_FAILED) throw DatError("cannot map the shared object '" + name + "'");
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
        throw DatError("cannot create the shared object '" + name + "': " + std::strerror(errno));
    }
    void* view = MAP_FAILED;
    if (fchmod(fd, 0600) == 0 && ftruncate(fd, static_cast<off_t>(kMappingSize)) == 0)
        view = mmap(nullptr, kMappingSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (view == MAP_FAILED) {
        shm_unlink(posix_name.c_str());
        throw DatError("cannot set up the shared object '" + name + "'");
    }
    auto* bytes = static_cast<unsigned char*>(view);
    bytes[0] = static_cast<unsigned char>(folder.size());
    std::memcpy(bytes + 1, folder.data(), folder.size());
    munmap(view, kMappingSize);
    return true;
}

// --- data files ---------------------------------------------------------

// The same rule the library applies: the code names a file in the folder.
void CheckCode(const std::string& code) {
    if (code.empty() || code.size() > kMaxCodeLength)
        throw DatError("CODE: expected 1..255 characters", 2);
    if (code.find_first_of("/\\:") != std::string::npos || code.find("..") != std::string::npos)
        throw DatError("CODE: '" + code + "' would leave the data folder", 2);
    std::string base = code.substr(0, code.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const bool device = base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" ||
                        (base.size() == 4 && (base.rfind("COM", 0) == 0 || base.rfind("LPT", 0) == 0) &&
                         base[3] >= '0' && base[3] <= '9');
    if (device) throw DatError("CODE: '" + code + "' is a device name, not a file name", 2);
}

std::string DataFolder(const std::string& dir, const std::string& shm_name) {
    if (!dir.empty()) return dir.back() == '/' ? dir : dir + "/";
    std::optional<std::string> published = PublishedFolder(shm_name);
    if (!published)
        throw DatError("no data folder is published: run 'tarvel dat folder PATH' first, or pass --dir");
    return *published;
}

std::string DataFilePath(const std::string& dir, const std::string& shm_name, const std::string& code) {
    CheckCode(code);
    return DataFolder(dir, shm_name) + code + ".dat";
}

// --- times --------------------------------------------------------------

int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

std::string FormatLocalClock(int32_t seconds) {
    const int64_t days = (static_cast<int64_t>(seconds) >= 0 ? seconds : seconds - 86399) / 86400;
    const int64_t in_day = static_cast<int64_t>(seconds) - days * 86400;
    int64_t y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    char text[48];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02d:%02d:%02d", static_cast<long long>(y), m, d,
                  static_cast<int>(in_day / 3600), static_cast<int>(in_day / 60 % 60),
                  static_cast<int>(in_day % 60));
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
        if (m < 1 || m > 12 || d < 1 || d > 31) return false;
        if (text.size() > 10) {
            if ((text[10] != ' ' && text[10] != 'T') || text.size() < 16 || text[13] != ':' ||
                !ParseNumber(text, 11, 2, hh) || !ParseNumber(text, 14, 2, mm))
                return false;
            if (text.size() > 16 && (text.size() != 19 || text[16] != ':' || !ParseNumber(text, 17, 2, ss)))
                return false;
            if (hh > 23 || mm > 59 || ss > 59) return false;
        }
        value = DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) * 86400 + hh * 3600 +
                mm * 60 + ss;
    } else {
        auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc() || ptr != text.data() + text.size() || text.empty()) return false;
        value += static_cast<int64_t>(offset_minutes) * 60;
    }
    if (value < INT32_MIN || value > INT32_MAX) return false;
    out = static_cast<int32_t>(value);
    return true;
}

// Minutes east of UTC of the machine's standard time: the offset the
// library converts bar times with.
int32_t MachineOffsetMinutes() {
    tzset();
    return static_cast<int32_t>(-timezone / 60);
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
    if (!in) throw DatError(path + ": cannot open file");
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
            throw DatError(path + ":" + std::to_string(line_number) + ": " + reason);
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

int RunWrite(const std::string& code, const std::string& csv, const std::string& dir,
             std::optional<int32_t> offset, const std::string& shm_name) {
    const std::string path = DataFilePath(dir, shm_name, code);
    std::vector<Record> records = ReadRecordsCsv(csv, offset ? *offset : MachineOffsetMinutes());
    // The readers need ascending times; records of equal time keep their order.
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.time < b.time; });
    std::string bytes(records.size() * kRecordSize, '\0');
    for (size_t k = 0; k < records.size(); ++k) {
        std::memcpy(&bytes[k * kRecordSize], &records[k].time, 4);
        std::memcpy(&bytes[k * kRecordSize + 4], records[k].figures, 12);
    }
    const std::filesystem::path target(path);
    std::error_code ignored;
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ignored);
    // Written beside the target and renamed over it, so that no reader ever
    // sees half a file.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) throw DatError(temporary + ": cannot create file");
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) throw DatError(temporary + ": cannot write file");
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw DatError(path + ": cannot replace file");
    }
    std::printf("%zu records written to %s\n", records.size(), path.c_str());
    return 0;
}

int RunDump(const std::string& code, const std::string& dir, bool raw, const std::string& shm_name) {
    const std::string path = DataFilePath(dir, shm_name, code);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw DatError(path + ": no such data file");
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::printf("time,ddx,ddy,ddz\n");
    const size_t count = bytes.size() / kRecordSize;
    for (size_t k = 0; k < count; ++k) {
        Record record;
        std::memcpy(&record.time, &bytes[k * kRecordSize], 4);
        std::memcpy(record.figures, &bytes[k * kRecordSize + 4], 12);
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
            throw DatError(errno == ENOENT ? "no data folder is published" : std::string(std::strerror(errno)));
        std::printf("unpublished\n");
        return 0;
    }
    std::optional<std::string> published = PublishedFolder(shm_name);
    if (folder_argument.empty()) {
        if (!published) throw DatError("no data folder is published");
        std::printf("%s\n", published->c_str());
        return 0;
    }
    std::string folder = std::filesystem::absolute(folder_argument).lexically_normal().string();
    if (folder.empty() || folder.back() != '/') folder += '/';
    if (folder.size() > kMaxFolderLength)
        throw DatError("PATH: " + std::to_string(folder.size()) + " characters, at most 254 fit", 2);
    if (!published) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) throw DatError(folder + ": cannot create folder: " + error.message());
        if (PublishFolder(shm_name, folder)) {
            std::printf("%s\n", folder.c_str());
            return 0;
        }
        published = PublishedFolder(shm_name);  // another process was quicker
        if (!published) throw DatError("the shared object vanished while it was being created");
    }
    // Whoever created the object decided the folder: it is never rewritten.
    std::printf("%s\n", published->c_str());
    if (*published == folder) return 0;
    throw DatError("a data folder is already published and was left unchanged");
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
        status = 1;
    }
    std::fflush(stdout);
    if (status != 0) throw tarvel::tool::ExitStatus{status};
}

struct DatOptions {
    std::string code, csv, dir, folder, shm_name = kMappingName;
    std::optional<int32_t> offset;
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
    dat->require_subcommand(1);

    CLI::App* write = dat->add_subcommand("write", "Write CODE.dat in the data folder from a CSV file");
    write->add_option("CODE", options->code, "Security code (the file name without .dat)")->required();
    write->add_option("--from", options->csv, "CSV: time, ddx, ddy, ddz (header optional)")->required();
    write->add_option("--dir", options->dir, "Folder to write into instead of the published one");
    write->add_option("--tz-offset", options->offset,
                      "Minutes east of UTC for epoch-second times (default: the machine's standard time)");
    AddShmName(write, *options);
    write->callback([options] {
        Guarded([&] { return RunWrite(options->code, options->csv, options->dir, options->offset, options->shm_name); });
    });

    CLI::App* dump = dat->add_subcommand("dump", "Print the records of CODE.dat as CSV");
    dump->add_option("CODE", options->code, "Security code")->required();
    dump->add_option("--dir", options->dir, "Folder to read instead of the published one");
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
