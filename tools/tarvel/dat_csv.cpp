/*
 * Turns a CSV of timed ddx, ddy and ddz figures into DatRecord values, and converts record times
 * between text and seconds on the local clock. ReadRecordsCsv drives the work: CsvLines hands it
 * one checked line at a time, SplitFields cuts the line up, and ParseRecordTime and from_chars
 * convert the pieces. The first line that is neither blank nor a comment settles the column order
 * for the rest of the file. Bad content throws DatError at once, so a caller gets the complete
 * list of records or none.
 */
#include "dat.h"
#include "time_zone.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace tarvel::tool {
namespace {

// Exactly len decimal digits: no sign, no space ("-1:-5" is no time of day).
bool ParseNumber(const std::string& text, size_t pos, size_t len, int& out) {
    // Checked before the pointer is formed, so callers may ask for digits past the end of a short
    // text and simply get false.
    if (pos + len > text.size()) return false;
    const char* first = text.data() + pos;
    for (size_t k = 0; k < len; ++k)
        if (first[k] < '0' || first[k] > '9') return false;
    auto [ptr, ec] = std::from_chars(first, first + len, out);
    return ec == std::errc() && ptr == first + len;
}

// Quotes have no special meaning, so a comma always separates. The result has at least one field:
// an empty line gives one empty field, and "a,,b" gives three with the middle one empty. Carriage
// returns are dropped, which makes CRLF files read like LF files.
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
    // tolower is undefined for negative values, which a plain char can hold for bytes above 0x7f;
    // hence the cast to unsigned char first.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// Applies no zone offset, because the stored seconds are already local: 0 gives "1970-01-01
// 00:00:00".
std::string FormatLocalClock(int32_t seconds) {
    const CivilTime t = CivilFromSeconds(seconds);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

// Returns false without touching out when the text cannot be read. "1970-01-02 00:01" gives 86400
// + 60 = 86460, whatever the offset; "0" with an offset of 480 minutes gives 28800.
bool ParseRecordTime(const std::string& text, int32_t offset_minutes, int32_t& out) {
    int64_t value = 0;
    // The dashes at positions 4 and 7 tell a date from epoch seconds, so a ten-digit epoch value
    // still takes the other branch.
    if (text.size() >= 10 && text[4] == '-' && text[7] == '-') {
        int y, m, d, hh = 0, mm = 0, ss = 0;
        if (!ParseNumber(text, 0, 4, y) || !ParseNumber(text, 5, 2, m) || !ParseNumber(text, 8, 2, d))
            return false;
        if (m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return false;
        if (text.size() > 10) {
            // The length test stands before text[13] is read. With the next check, only 16 or 19
            // characters pass, so fractions of a second and zone suffixes are refused.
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
    // Records hold 32-bit seconds, so both forms must fit: the latest time accepted is 2038-01-19
    // 03:14:07.
    if (value < INT32_MIN || value > INT32_MAX) return false;
    out = static_cast<int32_t>(value);
    return true;
}

namespace {

// The lines of a file, read in chunks; a read error, a line longer than any
// record can be and bytes that are not text end the reading with an error.
class CsvLines {
public:
    explicit CsvLines(const std::string& path) : path_(path) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) throw DatError(path + ": cannot open file: " + std::strerror(errno), kExitBadInput);
        struct stat info {};
        // A folder can be opened read-only and would fail only at the first read. The descriptor
        // is closed by hand because the destructor does not run when a constructor throws.
        if (::fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode)) {
            ::close(fd_);
            throw DatError(path + ": a folder, not a CSV file: pass --from FILE", kExitBadInput);
        }
    }
    ~CsvLines() { ::close(fd_); }
    // The object owns its descriptor; a copy would close it a second time.
    CsvLines(const CsvLines&) = delete;
    CsvLines& operator=(const CsvLines&) = delete;

    // The next line without its line end; false at the end of the file.
    bool Next(std::string& line, size_t line_number) {
        line.clear();
        while (true) {
            if (at_ == size_) {
                // A last line without a newline is still returned, while a file ending in a
                // newline yields no extra empty line.
                if (end_) return !line.empty();
                Refill();
                continue;
            }
            const char c = buffer_[at_++];
            if (c == '\n') return true;
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r') || c == 0x7f) {
                char code[8];
                std::snprintf(code, sizeof code, "0x%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
                Fail(line_number, std::string("not text (byte ") + code +
                                      "): expected a CSV of time, ddx, ddy, ddz");
            }
            // Tested before the byte is added, so a line of exactly 4096 bytes passes and the next
            // byte fails. This also bounds memory on input without newlines.
            if (line.size() == kMaxDatCsvLineBytes)
                Fail(line_number, "a line longer than " + std::to_string(kMaxDatCsvLineBytes) +
                                      " bytes: expected one record (time, ddx, ddy, ddz) per line");
            line.push_back(c);
        }
    }

private:
    [[noreturn]] void Fail(size_t line_number, const std::string& reason) const {
        throw DatError(path_ + ":" + std::to_string(line_number) + ": " + reason, kExitBadInput);
    }

    void Refill() {
        while (true) {
            const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
            // A signal can interrupt the read before any data arrives; that is not a failure, so
            // it is retried.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0)
                throw DatError(path_ + ": cannot read file: " + std::strerror(errno) + " (nothing was written)",
                               kExitFailure);
            at_ = 0;
            size_ = static_cast<size_t>(n);
            end_ = n == 0;
            return;
        }
    }

    std::string path_;
    int fd_ = -1;
    char buffer_[1 << 16];
    size_t at_ = 0, size_ = 0;
    bool end_ = false;
};

}  // namespace

std::vector<DatRecord> ReadRecordsCsv(const std::string& path, int32_t offset_minutes) {
    CsvLines lines(path);
    int columns[4] = {0, 1, 2, 3};  // time, ddx, ddy, ddz
    std::vector<DatRecord> records;
    std::string line;
    size_t line_number = 0;
    bool first = true;
    // The number is passed one ahead because Next may fail inside the line, before the counter
    // moves. Skipped lines count too, so messages match the file.
    while (lines.Next(line, line_number + 1)) {
        ++line_number;
        const std::vector<std::string> fields = SplitFields(line);
        if (fields.size() == 1 && fields[0].empty()) continue;
        if (!fields[0].empty() && fields[0][0] == '#') continue;
        auto fail = [&](const std::string& reason) {
            throw DatError(path + ":" + std::to_string(line_number) + ": " + reason, kExitBadInput);
        };
        if (first) {
            first = false;
            // A header names at least one of the columns; any other first
            // line is a record (and a time it cannot read is reported so).
            int found[4] = {-1, -1, -1, -1};
            for (size_t c = 0; c < fields.size(); ++c) {
                const std::string name = Lower(fields[c]);
                if (name == "time" || name == "date" || name == "datetime" || name == "timestamp")
                    found[0] = static_cast<int>(c);
                if (name == "ddx") found[1] = static_cast<int>(c);
                if (name == "ddy") found[2] = static_cast<int>(c);
                if (name == "ddz") found[3] = static_cast<int>(c);
            }
            // One known name makes the line a header, and then all four are required.
            // "ddz,time,ddx,ddy" gives columns {1, 2, 3, 0}; if a name occurs twice, the later
            // column wins.
            if (*std::max_element(std::begin(found), std::end(found)) >= 0) {
                const char* names[4] = {"time", "ddx", "ddy", "ddz"};
                for (int k = 0; k < 4; ++k)
                    if (found[k] < 0) fail(std::string("header lacks the column ") + names[k]);
                std::copy(std::begin(found), std::end(found), columns);
                continue;
            }
        }
        // Only the highest column in use must exist, so further fields are ignored and a line may
        // omit unused trailing ones.
        const int needed = *std::max_element(std::begin(columns), std::end(columns)) + 1;
        if (static_cast<int>(fields.size()) < needed)
            fail("expected " + std::to_string(needed) + " fields, found " + std::to_string(fields.size()));
        DatRecord record{};
        const std::string& time_text = fields[static_cast<size_t>(columns[0])];
        if (!ParseRecordTime(time_text, offset_minutes, record.time))
            fail("cannot read time '" + time_text + "': expected YYYY-MM-DD, YYYY-MM-DD HH:MM[:SS] or epoch seconds");
        for (int k = 0; k < 3; ++k) {
            const std::string& text = fields[static_cast<size_t>(columns[k + 1])];
            // from_chars ignores the locale, so the decimal point is always a dot. The pointer
            // check refuses trailing text such as "1.5x".
            auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), record.figures[k]);
            // The readers add figures up: nan and inf would poison every sum they enter.
            if (ec != std::errc() || ptr != text.data() + text.size() || text.empty() ||
                !std::isfinite(record.figures[k]))
                fail("cannot read " + std::string(k == 0 ? "ddx" : k == 1 ? "ddy" : "ddz") + " '" + text +
                     "': expected a finite decimal number");
        }
        records.push_back(record);
    }
    return records;
}

}  // namespace tarvel::tool
