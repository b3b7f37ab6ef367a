#include "bars_reader.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>

#include "bars_text.h"
#include "text_encoding.h"

namespace tarvel::tool {
namespace {

// A line longer than this is not a bars line: the reading stops there
// instead of holding an unbounded line in memory.
constexpr size_t kMaxLineBytes = 1 << 20;
constexpr size_t kChunkBytes = 1 << 18;
// Lines before the header that may be titles; more and the file has no header.
constexpr size_t kMaxTitleLines = 5;
// Shown in the error of ReadOneBar; it has to be kept in step with the forms ParseBarTime takes.
constexpr char kAcceptedTimes[] =
    "YYYY-MM-DD, YYYY/MM/DD or YYYYMMDD, optionally with HH:MM, HH:MM:SS or HHMM; YYYYMMDDHHMM[SS]; "
    "epoch seconds";

// --- lines -----------------------------------------------------------------

// Lines of a file read in chunks, or of bytes in memory. A line is handed
// out without its line end: '\n' (so CR LF too, the CR trimmed later with
// the blanks), or a lone '\r' when the first line end of the file is one.
// The memory held is one chunk plus the longest line.
class LineSource {
public:
    // fd is read from and, when owned, closed here; path names it again to
    // wait for a FIFO's writer (empty: never waits).
    LineSource(int fd, bool owned, const std::string& path, const std::string& name,
               const std::function<void(const std::string&)>& waiting)
        : fd_(fd), owned_(owned), path_(path), name_(name), waiting_(waiting), buffer_(ThreadBuffer()) {}
    LineSource(std::string_view bytes, const std::string& name)
        : data_(bytes.data()), end_(bytes.data() + bytes.size()), read_(bytes.size()), name_(name), eof_(true) {}
    ~LineSource() {
        if (owned_) ::close(fd_);
    }
    LineSource(const LineSource&) = delete;
    LineSource& operator=(const LineSource&) = delete;

    // False at the end. Throws for an overlong line or a read error.
    bool Next(std::string_view& line, size_t line_number) {
        while (true) {
            const size_t have = static_cast<size_t>(end_ - data_);
            if (line_end_ == 0) DecideLineEnd();
            const char sought = line_end_ == 0 ? '\n' : line_end_;
            const void* found = have > scan_ ? std::memchr(data_ + scan_, sought, have - scan_) : nullptr;
            if (found != nullptr && line_end_ != 0) {
                const char* at = static_cast<const char*>(found);
                line = std::string_view(data_, static_cast<size_t>(at - data_));
                data_ = at + 1;
                scan_ = 0;
                return true;
            }
            if (have > kMaxLineBytes)
                throw FileError(name_, line_number,
                                "a line longer than " + std::to_string(kMaxLineBytes >> 20) +
                                    " MiB: this is not a bars file with one bar per line");
            if (eof_) {
                if (have == 0) return false;
                line = std::string_view(data_, have);
                data_ = end_;
                scan_ = 0;
                unterminated_ = true;
                return true;
            }
            // Until the line end is decided the first line is searched again
            // from its start (a CR at the end of a chunk needs the next byte).
            if (line_end_ != 0) scan_ = have;
            Refill();
        }
    }

    // Bytes of the input handed out as lines so far (with their line ends).
    size_t Consumed() const { return read_ - static_cast<size_t>(end_ - data_); }

    // Whether the last line handed out ended the input without a line end.
    bool LastLineUnterminated() const { return unterminated_; }

    // Whether a regular file is still being written: open for writing
    // elsewhere (a read lease is refused), or longer now than what was read.
    bool StillBeingWritten() const {
        if (fd_ < 0) return false;
        struct stat status;
        if (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) return false;
        const off_t read_to = ::lseek(fd_, 0, SEEK_CUR);
        if (read_to >= 0 && status.st_size > read_to) return true;
#if defined(F_SETLEASE) && defined(F_SETSIG)
        // Should a writer open the file in the moment the lease is held, the
        // break is told by SIGURG, which is ignored unless handled (the
        // default SIGIO would end the process).
        if (::fcntl(fd_, F_SETSIG, SIGURG) != 0) return false;
        if (::fcntl(fd_, F_SETLEASE, F_RDLCK) == 0) {
            ::fcntl(fd_, F_SETLEASE, F_UNLCK);
            return false;
        }
        return errno == EAGAIN;
#else
        return false;
#endif
    }

private:
    // Room for the longest line and one chunk after it, one per thread,
    // allocated once and reused from file to file (never zero-filled).
    static char* ThreadBuffer() {
        thread_local std::unique_ptr<char[]> buffer(new char[kMaxLineBytes + 1 + kChunkBytes]);
        return buffer.get();
    }
    // The first '\n' or '\r' of the input decides how its lines end: CR
    // alone only when no '\n' follows it.
    void DecideLineEnd() {
        for (const char* p = data_; p != end_; ++p) {
            if (*p == '\n') {
                line_end_ = '\n';
                return;
            }
            if (*p != '\r') continue;
            if (p + 1 != end_)
                line_end_ = p[1] == '\n' ? '\n' : '\r';
            else if (eof_)
                line_end_ = '\r';
            return;
        }
    }
    void Refill() {
        // What is left of the current line moves to the front.
        const size_t have = static_cast<size_t>(end_ - data_);
        if (have > 0 && data_ != buffer_) std::memmove(buffer_, data_, have);
        data_ = buffer_;
        end_ = buffer_ + have;
        // What the file or pipe has now, not a whole chunk: a bad line is
        // seen without waiting for the rest of the input.
        const ssize_t got = ReadSome(buffer_ + have, kChunkBytes);
        if (got < 0) throw InputError(name_ + ": read error: " + std::strerror(errno));
        end_ += got;
        read_ += static_cast<size_t>(got);
        if (got == 0) eof_ = true;
    }
    // A FIFO is opened without waiting (ReadBars): its first read tells
    // whether a writer has it open. Without one, the caller is told, and the
    // FIFO is opened again, which waits for a writer.
    ssize_t ReadSome(char* into, size_t size) {
        while (true) {
            const ssize_t got = ::read(fd_, into, size);
            if (got < 0 && errno == EINTR) continue;
            if (!fifo_unsettled_) return got;
            if (got > 0 || (got < 0 && errno == EAGAIN)) {
                fifo_unsettled_ = false;
                ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
                if (got > 0) return got;
                continue;
            }
            if (got < 0) return got;
            if (waiting_) waiting_(name_ + ": note: waiting for a writer on this FIFO (nothing is read until one opens it)");
            int waited = -1;
            do {
                waited = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
            } while (waited < 0 && errno == EINTR);
            if (waited < 0) return -1;
            if (owned_) ::close(fd_);
            fd_ = waited;
            owned_ = true;
            fifo_unsettled_ = false;
        }
    }

public:
    // Set by ReadBars for a FIFO opened without waiting.
    bool fifo_unsettled_ = false;

private:
    int fd_ = -1;
    bool owned_ = false;
    std::string path_;
    const char* data_ = nullptr;  // the unread bytes: data_ .. end_
    const char* end_ = nullptr;
    size_t read_ = 0;             // bytes read from the input so far
    size_t scan_ = 0;             // bytes of data_ known to hold no line end
    std::string name_;
    std::function<void(const std::string&)> waiting_;
    char* buffer_ = nullptr;
    char line_end_ = 0;           // '\n' or '\r'; 0 until the first line end is seen
    bool eof_ = false;
    bool unterminated_ = false;
};

// --- fields ------------------------------------------------------------------

// Splits a line at sep; a field in double quotes may hold separators and
// doubled quotes. False on an unterminated quote. Stops at kMaxCells + 1
// fields: the line is refused then.
bool SplitQuoted(std::string_view line, char sep, std::vector<std::string>& fields) {
    fields.clear();
    std::string field;
    bool quoted = false, was_quoted = false;
    for (size_t k = 0; k < line.size() && fields.size() <= kMaxCells; ++k) {
        const char c = line[k];
        if (quoted) {
            if (c == '"') {
                if (k + 1 < line.size() && line[k + 1] == '"') {
                    field.push_back('"');
                    ++k;
                } else {
                    quoted = false;
                }
            } else {
                field.push_back(c);
            }
        } else if (c == '"' && TrimView(field).empty()) {
            field.clear();
            quoted = was_quoted = true;
        } else if (c == sep) {
            fields.push_back(was_quoted ? field : std::string(TrimView(field)));
            field.clear();
            was_quoted = false;
        } else {
            field.push_back(c);
        }
    }
    if (fields.size() > kMaxCells) return true;
    if (quoted) return false;
    fields.push_back(was_quoted ? field : std::string(TrimView(field)));
    return true;
}

// SplitQuoted for a line without quotes, in one pass: the fields are views
// into the line. False, with nothing split, when the line holds a quote.
// Stops at kMaxCells + 1 fields, as SplitQuoted does.
bool SplitPlain(std::string_view line, char sep, std::vector<std::string_view>& fields) {
    fields.clear();
    const char* start = line.data();
    const char* end = line.data() + line.size();
    for (const char* p = start; p != end; ++p) {
        if (*p == sep) {
            fields.push_back(TrimView(std::string_view(start, static_cast<size_t>(p - start))));
            start = p + 1;
            if (fields.size() > kMaxCells) return true;
        } else if (*p == '"') {
            return false;
        }
    }
    fields.push_back(TrimView(std::string_view(start, static_cast<size_t>(end - start))));
    return true;
}

// A line with an unterminated quote counts as a single field, so FindHeader can still treat it as
// a title.
size_t CountFields(std::string_view line, char sep) {
    std::vector<std::string> fields;
    if (!SplitQuoted(line, sep, fields)) return 1;
    return fields.size();
}

// Prices and volumes as bars files write them, [-]DIGITS[.DIGITS] with at
// most nine digits and a value below 2^24: the digits and the power of ten
// are exact floats, so one float division gives the correctly rounded value
// that from_chars gives. Anything else goes to from_chars.
bool ParseShortDecimal(const char* first, const char* last, float& out) {
#if FLT_EVAL_METHOD == 0
    static constexpr float kPowersOfTen[10] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f};
    const char* p = first;
    const bool negative = p != last && *p == '-';
    if (negative) ++p;
    uint32_t digits = 0;
    int count = 0, decimals = 0;
    const char* integer_start = p;
    // More than nine digits may wrap this unsigned number, which is well defined, and the test of
    // count then discards it.
    for (; p != last && *p >= '0' && *p <= '9'; ++p, ++count) digits = digits * 10 + static_cast<uint32_t>(*p - '0');
    if (p == integer_start || count > 9) return false;
    if (p != last && *p == '.') {
        const char* fraction_start = ++p;
        for (; p != last && *p >= '0' && *p <= '9'; ++p, ++count, ++decimals)
            digits = digits * 10 + static_cast<uint32_t>(*p - '0');
        if (p == fraction_start || count > 9) return false;
    }
    // From 2^24 = 16777216 on, not every integer is an exact float, so a number such as 98765432.1
    // is left to from_chars.
    if (p != last || digits >= (1u << 24)) return false;
    // "123.45" gives digits 12345 and decimals 2, so 12345 / 100. At least one integer digit is
    // required, so decimals is at most 8 and stays inside the table.
    const float value = static_cast<float>(digits) / kPowersOfTen[decimals];
    out = negative ? -value : value;
    return true;
#else
    return false;
#endif
}

bool ParseFloatView(std::string_view text, float& out) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars does not accept a leading plus sign, so it is dropped here.
    if (first != last && *first == '+') ++first;
    if (first == last) return false;
    if (ParseShortDecimal(first, last, out)) return true;
    auto [ptr, ec] = std::from_chars(first, last, out);
    // Text left after the number makes the cell unreadable. from_chars does read "inf" and "nan",
    // which is why NumericColumn and ReadOneBar test for finite values themselves.
    return ec == std::errc() && ptr == last;
}

}  // namespace

bool ParseFloatText(const std::string& text, float& out) { return ParseFloatView(text, out); }

// Column names are stored in lower case by FindHeader, so only the wanted name is converted. Of
// two columns with the same name the first is found; -1 means none.
int BarSeries::FindColumn(const std::string& name) const {
    const std::string wanted = Lower(name);
    for (size_t c = 0; c < column_names.size(); ++c)
        if (column_names[c] == wanted) return static_cast<int>(c);
    return -1;
}

std::vector<float> BarSeries::NumericColumn(int column) const {
    std::vector<float> values(bars.size());
    float HostBar::*const fields[5] = {&HostBar::Open, &HostBar::High, &HostBar::Low, &HostBar::Close, &HostBar::Volume};
    for (int v = 0; v < 5; ++v) {
        if (value_column[v] != column) continue;
        for (size_t k = 0; k < bars.size(); ++k) values[k] = bars[k].*fields[v];
        return values;
    }
    const TextColumn& cells = column_text[static_cast<size_t>(column)];
    if (cells.size() != bars.size())
        throw InputError(source + ": the text of column '" + column_names[static_cast<size_t>(column)] +
                         "' was not kept when the file was read (name it in the reader's text columns)");
    for (size_t k = 0; k < bars.size(); ++k) {
        const std::string_view cell = cells[k];
        if (!ParseFloatView(cell, values[k]) || !std::isfinite(values[k]))
            throw FileError(source, line[k],
                            "cannot read " + column_names[static_cast<size_t>(column)] + " " + Quote(cell));
    }
    return values;
}

// --- the reader ------------------------------------------------------------------

namespace {

// role is the name used in messages; names holds the accepted header names in order of preference,
// in lower case to match the lowered header.
struct ColumnNames {
    const char* role;
    std::initializer_list<const char*> names;
};

// The names each column goes by, in English and in the market's data tools.
const ColumnNames kStampNames{"time", {"datetime", "timestamp"}};
const ColumnNames kDateNames{"date", {"date", "trade_date", "日期"}};
const ColumnNames kClockNames{"time", {"time", "时间"}};
const ColumnNames kPriceNames[4] = {
    {"open", {"open", "开盘", "开盘价"}},
    {"high", {"high", "最高", "最高价"}},
    {"low", {"low", "最低", "最低价"}},
    {"close", {"close", "收盘", "收盘价"}},
};
const ColumnNames kVolumeNames{"volume", {"volume", "vol", "成交量"}};
const ColumnNames kCodeNames{"code", {"ts_code", "code", "股票代码", "代码"}};

}  // namespace

// Exposes the name tables the reader itself uses, so a list shown to users cannot drift from what
// is accepted.
std::vector<std::pair<std::string, std::vector<std::string>>> BarsColumnNames() {
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    auto add = [&](const char* role, const ColumnNames& names) {
        out.emplace_back(role, std::vector<std::string>(names.names.begin(), names.names.end()));
    };
    add("time", kStampNames);
    add("date", kDateNames);
    // The role is passed by hand because kClockNames carries "time" as its own role, which would
    // collide with the entry of kStampNames.
    add("clock", kClockNames);
    for (const ColumnNames& price : kPriceNames) add(price.role, price);
    add("volume", kVolumeNames);
    add("code", kCodeNames);
    return out;
}

namespace {

// The outer loop runs over the names, so preference beats position: in a header "vol,volume" the
// column "volume" is taken. The header must already be in lower case.
int FindName(const std::vector<std::string>& header, const ColumnNames& names) {
    for (const char* n : names.names)
        for (size_t c = 0; c < header.size(); ++c)
            if (header[c] == n) return static_cast<int>(c);
    return -1;
}

// Column indexes into the header, where -1 means the column is absent. After FindHeader the time
// and the four prices are set; clock, volume and code may still be -1.
struct Layout {
    int time = -1, clock = -1;  // clock >= 0: date in `time` joined with the clock column
    int price[4] = {-1, -1, -1, -1};
    int volume = -1, code = -1;
};

bool HasTimeColumn(const std::vector<std::string>& header) {
    return FindName(header, kStampNames) >= 0 || FindName(header, kDateNames) >= 0 ||
           FindName(header, kClockNames) >= 0;
}

std::string SeparatorName(char sep) {
    switch (sep) {
        case ',': return "','";
        case ';': return "';'";
        case '\t': return "tab";
    }
    return "none";
}

// The separator the line uses most, or 0 for none.
char MostUsedSeparator(std::string_view line) {
    char best = 0;
    size_t best_count = 0;
    // A separator must be strictly more frequent to win, so a tie goes to the one tried first:
    // with one comma and one semicolon the result is the comma.
    for (char sep : {',', ';', '\t'}) {
        const size_t count = static_cast<size_t>(std::count(line.begin(), line.end(), sep));
        if (count > best_count) {
            best = sep;
            best_count = count;
        }
    }
    return best;
}

class Reader {
public:
    // input_bytes: the size of the whole input, when known (0 otherwise).
    Reader(LineSource& source, const std::string& name, const TimeZone& zone, const BarsReadOptions& options,
           BarSeries& series, size_t input_bytes)
        : source_(source), name_(name), zone_(zone), options_(options), series_(series), input_bytes_(input_bytes) {}

    void Read();

private:
    // The next line, decoded to UTF-8; false at the end.
    bool NextLine(std::string_view& line);
    std::string_view Decode(std::string_view raw);
    void FindHeader();
    void ReadBarsLines();
    void ReadOneBar(const std::vector<std::string_view>& fields);
    // Makes room for more bars in every column at once.
    void Grow();
    // Refuses a line split into more than kMaxCells cells.
    void CheckCells(size_t cells, char sep) const;

    LineSource& source_;
    const std::string& name_;
    const TimeZone& zone_;
    const BarsReadOptions& options_;
    BarSeries& series_;
    size_t input_bytes_ = 0;
    size_t line_number_ = 0;
    enum class Encoding { kUndecided, kUtf8, kGb18030 } encoding_ = Encoding::kUndecided;
    bool bom_ = false;
    Gb18030Decoder decoder_;
    std::string decoded_;
    std::vector<std::string> header_;
    std::vector<char> keep_text_;  // per column: whether column_text keeps its cells
    char sep_ = ',';
    Layout layout_;
    std::string when_;
    std::unique_ptr<BarRules> rules_;
    // Bars read so far, kept or not; the first of them dropped to keep
    // only the newest (BarsReadOptions::keep_newest).
    size_t bars_read_ = 0, dropped_ = 0;
    // The line and time text of the bar being read and of the one before:
    // the rules name both, whether they are kept or not.
    uint32_t current_line_ = 0, previous_line_ = 0;
    std::string current_text_, previous_text_;
    uint32_t LineOf(size_t k) const;
    std::string TextOf(size_t k) const;
    // Drops the first count bars kept.
    void DropFront(size_t count);
};

std::string_view Reader::Decode(std::string_view raw) {
    // A byte-order mark is looked for only on the first line. It settles the encoding, so a later
    // line that is not valid UTF-8 is an error and GB18030 is not tried.
    if (line_number_ == 1 && raw.substr(0, 3) == "\xEF\xBB\xBF") {
        raw.remove_prefix(3);
        bom_ = true;
        encoding_ = Encoding::kUtf8;
    } else if (line_number_ == 1 && (raw.substr(0, 2) == "\xFF\xFE" || raw.substr(0, 2) == "\xFE\xFF")) {
        throw FileError(name_, 1, "UTF-16 text (byte-order mark " + std::string(raw[0] == '\xFF' ? "FF FE" : "FE FF") +
                                      "): save the file as UTF-8 or GB18030 (GBK)");
    }
    // This comes before the ASCII shortcut because NUL is itself an ASCII code.
    if (std::memchr(raw.data(), 0, raw.size()) != nullptr)
        throw FileError(name_, line_number_, "a NUL byte: this is a binary file, not a text file of bars");
    if (IsAscii(raw)) return raw;
    if (encoding_ == Encoding::kUndecided) {
        // The first line beyond ASCII decides: UTF-8 when it is valid UTF-8,
        // GB18030 (which covers GBK) otherwise.
        if (IsUtf8(raw))
            encoding_ = Encoding::kUtf8;
        else if (IsGb18030(raw))
            encoding_ = Encoding::kGb18030;
        else
            throw FileError(name_, line_number_, "neither UTF-8 nor GB18030 (GBK) text (tried both): not a text file of bars?");
    }
    if (encoding_ == Encoding::kUtf8) {
        // Once chosen, the encoding holds for the whole file: a line that breaks it is refused,
        // since switching midway would mix two readings of the text.
        if (!IsUtf8(raw))
            throw FileError(name_, line_number_,
                            "not valid UTF-8, though the lines before were (tried UTF-8; GB18030 only for a whole file)");
        return raw;
    }
    if (!IsGb18030(raw) || !decoder_.Decode(raw, decoded_))
        throw FileError(name_, line_number_, "not valid GB18030 (GBK), though the lines before were");
    return decoded_;
}

void Reader::CheckCells(size_t cells, char sep) const {
    if (cells > kMaxCells)
        throw FileError(name_, line_number_,
                        "more than " + std::to_string(kMaxCells) + " cells split at " + SeparatorName(sep) +
                            ": no bars file has so many columns; keep the time, price and volume columns (and "
                            "those a parameter reads)");
}

bool Reader::NextLine(std::string_view& line) {
    std::string_view raw;
    // The line being sought is not counted yet, so its number is passed as one more; an overlong
    // line is then reported at its own place.
    if (!source_.Next(raw, line_number_ + 1)) return false;
    ++line_number_;
    line = Decode(raw);
    return true;
}

void Reader::FindHeader() {
    struct Early {
        size_t line;
        std::string text;
    };
    std::vector<Early> early;
    std::string_view line;
    std::vector<std::string> fields;
    while (true) {
        if (!NextLine(line)) {
            if (early.empty()) throw FileError(name_, std::max<size_t>(line_number_, 1), "empty file: expected a header line");
            const Early& first = early.front();
            const char sep = MostUsedSeparator(first.text);
            throw FileError(name_, first.line,
                            "no header line: expected a time column (date, time, datetime, timestamp, trade_date, "
                            "日期, 时间) and open, high, low, close; the first line " + Quote(first.text) +
                                (sep ? " splits at " + SeparatorName(sep) + " into " +
                                           std::to_string(CountFields(first.text, sep)) + " fields"
                                     : " has no separator (',', ';' or tab)"));
        }
        if (TrimView(line).empty()) continue;
        bool found = false;
        for (char sep : {',', ';', '\t'}) {
            if (line.find(sep) == std::string_view::npos) continue;
            if (!SplitQuoted(line, sep, fields)) continue;
            CheckCells(fields.size(), sep);
            for (std::string& f : fields) f = Lower(f);
            if (fields.size() >= 2 && HasTimeColumn(fields)) {
                header_ = fields;
                sep_ = sep;
                found = true;
                break;
            }
        }
        if (found) break;
        // Column names of bars but no time column: a header without its time.
        const char sep = MostUsedSeparator(line);
        if (sep != 0 && SplitQuoted(line, sep, fields)) {
            CheckCells(fields.size(), sep);
            for (std::string& f : fields) f = Lower(f);
            if (FindName(fields, kPriceNames[3]) >= 0 || FindName(fields, kPriceNames[0]) >= 0)
                throw FileError(name_, line_number_,
                                "missing column 'date' (or time, datetime, timestamp, trade_date, 日期, 时间); the "
                                "header " + Quote(line) + " splits at " + SeparatorName(sep));
        }
        early.push_back({line_number_, std::string(line)});
        if (early.size() > kMaxTitleLines) {
            line = early.front().text;
            const char sep = MostUsedSeparator(line);
            throw FileError(name_, early.front().line,
                            "no header line in the first " + std::to_string(kMaxTitleLines + 1) +
                                " lines: expected a time column (date, time, datetime, timestamp, trade_date, 日期, "
                                "时间) and open, high, low, close; the first line " + Quote(line) +
                                (sep ? " splits at " + SeparatorName(sep) + " into " +
                                           std::to_string(CountFields(line, sep)) + " fields"
                                     : " has no separator (',', ';' or tab)"));
        }
    }
    const size_t header_line = line_number_;
    // Lines above the header are titles only when they are shorter than it.
    for (const Early& e : early) {
        if (CountFields(e.text, sep_) >= header_.size())
            throw FileError(name_, e.line,
                            "a line above the header (line " + std::to_string(header_line) + ") with as many fields as it: " +
                                Quote(e.text));
        series_.notes.push_back(name_ + ":" + std::to_string(e.line) + ": note: skipped a title line " + Quote(e.text));
    }

    const int stamp = FindName(header_, kStampNames);
    const int date = FindName(header_, kDateNames);
    const int clock = FindName(header_, kClockNames);
    layout_.time = stamp >= 0 ? stamp : (date >= 0 ? date : clock);
    layout_.clock = stamp < 0 && date >= 0 && clock >= 0 ? clock : -1;
    std::string seen;
    for (const std::string& h : header_) seen += (seen.empty() ? "" : ",") + h;
    for (int p = 0; p < 4; ++p) {
        layout_.price[p] = FindName(header_, kPriceNames[p]);
        if (layout_.price[p] < 0) {
            std::string names;
            for (const char* n : kPriceNames[p].names) names += std::string(names.empty() ? "" : ", ") + n;
            throw FileError(name_, header_line,
                            std::string("missing column '") + kPriceNames[p].role + "' (" + names + "); the header " +
                                Quote(seen) + " splits at " + SeparatorName(sep_));
        }
    }
    layout_.volume = FindName(header_, kVolumeNames);
    layout_.code = FindName(header_, kCodeNames);
    series_.column_names = header_;
    for (int p = 0; p < 4; ++p) series_.value_column[p] = layout_.price[p];
    series_.value_column[4] = layout_.volume;
    // Text is kept for the columns a caller reads by name.
    keep_text_.assign(header_.size(), 0);
    for (const std::string& name : options_.text_columns) {
        const std::string wanted = Lower(name);
        for (size_t c = 0; c < header_.size(); ++c)
            if (header_[c] == wanted) keep_text_[c] = 1;
    }
    // Kept from file to file (a screen reads many into one series).
    series_.column_text.resize(header_.size());
    for (auto& column : series_.column_text) column.clear();
    series_.has_volume = layout_.volume >= 0;
    series_.separator = sep_;
}

void Reader::ReadOneBar(const std::vector<std::string_view>& fields) {
    HostBar bar;
    std::memset(&bar, 0, sizeof bar);
    when_.assign(fields[static_cast<size_t>(layout_.time)]);
    if (layout_.clock >= 0) {
        when_ += ' ';
        when_ += fields[static_cast<size_t>(layout_.clock)];
    }
    std::string why;
    const bool read = options_.time_format.empty()
                          ? ParseBarTime(when_, zone_, bar.Time, &why)
                          : ParseBarTimeWithFormat(when_, options_.time_format, zone_, bar.Time, &why);
    if (!read) {
        std::string message = "cannot read time " + Quote(when_) + ": " + why;
        if (options_.time_format.empty())
            message += "; accepted: " + std::string(kAcceptedTimes) + "; or give " + options_.time_format_remedy +
                       " (e.g. %d/%m/%Y)";
        throw FileError(name_, line_number_, message);
    }
    float* targets[5] = {&bar.Open, &bar.High, &bar.Low, &bar.Close, &bar.Volume};
    for (int k = 0; k < 5; ++k) {
        const int column = k < 4 ? layout_.price[k] : layout_.volume;
        if (column < 0) continue;
        const std::string_view cell = fields[static_cast<size_t>(column)];
        if (!ParseFloatView(cell, *targets[k]) || !std::isfinite(*targets[k]))
            throw FileError(name_, line_number_,
                            std::string("cannot read ") + (k < 4 ? kPriceNames[k].role : "volume") + " " + Quote(cell) +
                                ": expected a finite number");
    }
    if (layout_.code >= 0) {
        const std::string_view code = fields[static_cast<size_t>(layout_.code)];
        if (!code.empty()) {
            if (series_.code.empty()) {
                series_.code = code;
                series_.code_line = line_number_;
            } else if (code != series_.code) {
                throw FileError(name_, line_number_,
                                "a second security code " + Quote(code) + " (line " + std::to_string(series_.code_line) +
                                    " has " + Quote(series_.code) + "): one file holds the bars of one security");
            }
        }
    }
    if (line_number_ > std::numeric_limits<uint32_t>::max())
        throw FileError(name_, line_number_, "more than 4294967295 lines: split the file");
    previous_line_ = current_line_;
    previous_text_.swap(current_text_);
    current_line_ = static_cast<uint32_t>(line_number_);
    current_text_ = when_;
    rules_->Add(bars_read_++, bar, series_.has_volume);

    const size_t keep = options_.keep_newest;
    if (keep > 0 && !options_.sort) {
        // Newest first: the bars to keep are the first ones read.
        if (rules_->NewestFirst() && series_.bars.size() >= keep) return;
        if (!rules_->NewestFirst() && series_.bars.size() >= 2 * keep) DropFront(series_.bars.size() - keep);
    }
    if (series_.bars.size() == series_.bars.capacity()) Grow();
    try {
        series_.time_text.push_back(when_);
        for (size_t c = 0; c < header_.size(); ++c)
            if (keep_text_[c]) series_.column_text[c].push_back(fields[c]);
    } catch (const std::length_error&) {
        throw FileError(name_, line_number_, "more than 4 GiB of text in one column: split the file");
    }
    series_.line.push_back(static_cast<uint32_t>(line_number_));
    series_.bars.push_back(bar);
}

uint32_t Reader::LineOf(size_t k) const {
    if (k + 1 == bars_read_) return current_line_;
    if (k + 2 == bars_read_) return previous_line_;
    if (k < dropped_ || k - dropped_ >= series_.line.size()) return 0;  // never asked for: the rules name kept bars
    return series_.line[k - dropped_];
}

std::string Reader::TextOf(size_t k) const {
    if (k + 1 == bars_read_) return current_text_;
    if (k + 2 == bars_read_) return previous_text_;
    if (k < dropped_ || k - dropped_ >= series_.time_text.size()) return std::string();
    return std::string(series_.time_text[k - dropped_]);
}

void Reader::DropFront(size_t count) {
    count = std::min(count, series_.bars.size());
    series_.bars.erase(series_.bars.begin(), series_.bars.begin() + static_cast<std::ptrdiff_t>(count));
    series_.line.erase(series_.line.begin(), series_.line.begin() + static_cast<std::ptrdiff_t>(count));
    series_.time_text.EraseFront(count);
    for (TextColumn& column : series_.column_text) column.EraseFront(count);
    dropped_ += count;
}

void Reader::Grow() {
    // Doubling would copy every column at each step and hold the old copy
    // beside the new one: with the size of the input known, the bars still
    // to come are judged from the bytes a bar took so far, with room to
    // spare (pages never written cost no memory).
    const size_t have = series_.bars.size();
    const size_t consumed = source_.Consumed();
    size_t room = std::max<size_t>(2 * have, 1024);
    if (input_bytes_ > consumed && consumed >= (64u << 10) && bars_read_ > 0) {
        const long double per_bar = static_cast<long double>(consumed) / static_cast<long double>(bars_read_);
        const size_t expected = have + static_cast<size_t>(static_cast<long double>(input_bytes_ - consumed) / per_bar);
        room = std::max(have + have / 2, expected + expected / 8 + 1024);
    }
    // Keeping the newest bars, twice as many are held at most.
    if (options_.keep_newest > 0 && !options_.sort) room = std::max(have + 1, std::min(room, 2 * options_.keep_newest));
    series_.bars.reserve(room);
    series_.line.reserve(room);
    rules_->Reserve(room);
    auto reserve_text = [&](TextColumn& column) {
        const size_t bytes_per_text = have > 0 ? column.bytes() / have + 1 : 16;
        column.reserve(room, room * bytes_per_text);
    };
    reserve_text(series_.time_text);
    for (size_t c = 0; c < header_.size(); ++c)
        if (keep_text_[c]) reserve_text(series_.column_text[c]);
}

void Reader::ReadBarsLines() {
    std::string_view line;
    std::vector<std::string_view> fields;
    std::vector<std::string> quoted;
    size_t short_line = 0;  // a line with fewer fields than the header: a source line, if nothing follows
    std::string short_text;
    size_t short_fields = 0;
    while (NextLine(line)) {
        if (source_.LastLineUnterminated() && !TrimView(line).empty() && source_.StillBeingWritten()) {
            // The writer may be in the middle of this line: its last field
            // could be cut short, and the bar would be wrong.
            series_.notes.push_back(name_ + ":" + std::to_string(line_number_) +
                                    ": note: skipped the last line " + Quote(line) +
                                    ": it has no line end and the file is still being written (it may be cut short)");
            break;
        }
        if (TrimView(line).empty()) continue;
        if (short_line != 0)
            throw FileError(name_, short_line,
                            "expected " + std::to_string(header_.size()) + " fields as in the header, found " +
                                std::to_string(short_fields));
        if (!SplitPlain(line, sep_, fields)) {
            if (!SplitQuoted(line, sep_, quoted)) throw FileError(name_, line_number_, "unterminated quote");
            fields.assign(quoted.begin(), quoted.end());
        }
        CheckCells(fields.size(), sep_);
        if (fields.size() < header_.size()) {
            short_line = line_number_;
            short_text = line;
            short_fields = fields.size();
            continue;
        }
        if (fields.size() > header_.size())
            throw FileError(name_, line_number_,
                            "expected " + std::to_string(header_.size()) + " fields as in the header, found " +
                                std::to_string(fields.size()));
        ReadOneBar(fields);
    }
    if (series_.bars.empty()) {
        if (short_line != 0)
            throw FileError(name_, short_line,
                            "expected " + std::to_string(header_.size()) + " fields as in the header, found " +
                                std::to_string(short_fields));
        throw FileError(name_, line_number_, "no bars after the header");
    }
    if (short_line != 0)
        series_.notes.push_back(name_ + ":" + std::to_string(short_line) + ": note: skipped a line after the last bar " +
                                Quote(short_text));
}

// order must name each index of values once, because the elements are moved out. Order 2, 0, 1
// turns a, b, c into c, a, b.
template <typename T>
void Permute(std::vector<T>& values, const std::vector<size_t>& order) {
    std::vector<T> sorted;
    sorted.reserve(values.size());
    for (size_t k : order) sorted.push_back(std::move(values[k]));
    values.swap(sorted);
}

void Reader::Read() {
    series_.bars.clear();
    series_.time_text.clear();
    series_.line.clear();
    series_.notes.clear();
    series_.code.clear();
    series_.code_line = 0;
    for (int& column : series_.value_column) column = -1;
    series_.source = name_;
    rules_ = std::make_unique<BarRules>(
        options_, [this](size_t k) { return name_ + ":" + std::to_string(LineOf(k)); },
        [this](size_t k) { return TextOf(k); });
    if (!options_.time_format.empty()) {
        std::string why;
        if (!CheckTimeFormat(options_.time_format, why)) throw InputError(options_.time_format_remedy + ": " + why);
    }
    FindHeader();
    ReadBarsLines();
    std::vector<size_t> order;
    switch (rules_->Finish(series_.notes, order)) {
        case BarRules::Order::kAsRead: break;
        case BarRules::Order::kReversed:
            std::reverse(series_.bars.begin(), series_.bars.end());
            std::reverse(series_.line.begin(), series_.line.end());
            series_.time_text.Reverse();
            for (TextColumn& column : series_.column_text) column.Reverse();
            break;
        case BarRules::Order::kSorted:
            Permute(series_.bars, order);
            Permute(series_.line, order);
            series_.time_text.Permute(order);
            for (TextColumn& column : series_.column_text)
                if (!column.empty()) column.Permute(order);  // columns without kept text stay empty
            break;
    }
    if (options_.keep_newest > 0 && series_.bars.size() > options_.keep_newest)
        DropFront(series_.bars.size() - options_.keep_newest);
    series_.encoding = bom_ ? "UTF-8 with BOM"
                            : encoding_ == Encoding::kUtf8    ? "UTF-8"
                              : encoding_ == Encoding::kGb18030 ? "GB18030"
                                                                : "ASCII";
}

}  // namespace

void ReadBars(const std::string& path, const TimeZone& zone, const BarsReadOptions& options, BarSeries& series) {
    if (path == "-") {
        LineSource source(STDIN_FILENO, false, "", "<stdin>", options.waiting);
        Reader(source, "<stdin>", zone, options, series, 0).Read();
        return;
    }
    const std::string name = NameForMessages(path);
    // Without waiting: a FIFO's open would wait for a writer before anyone
    // could be told (LineSource tells and waits).
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throw OpenError(name + ": cannot open file: " + std::strerror(errno));
    LineSource source(fd, true, path, name, options.waiting);
    struct stat status;
    size_t input_bytes = 0;
    const bool known = ::fstat(fd, &status) == 0;
    if (known && S_ISFIFO(status.st_mode))
        source.fifo_unsettled_ = true;
    else
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (known && S_ISREG(status.st_mode) && status.st_size > 0) input_bytes = static_cast<size_t>(status.st_size);
    Reader(source, name, zone, options, series, input_bytes).Read();
}

void ReadBarsFromBytes(std::string_view bytes, const std::string& name, const TimeZone& zone,
                       const BarsReadOptions& options, BarSeries& series) {
    const std::string shown = NameForMessages(name);
    LineSource source(bytes, shown);
    Reader(source, shown, zone, options, series, bytes.size()).Read();
}

}  // namespace tarvel::tool
