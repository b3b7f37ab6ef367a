#include "csv_bars.h"

#include <algorithm>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string_view>

#include "errors.h"

namespace tarvel::tool {
namespace {

std::string Trim(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return std::string();
    const auto end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Splits one line at commas; a field in double quotes may hold commas and
// doubled quotes. False on an unterminated quote.
bool SplitCsvLine(const std::string& line, std::vector<std::string>& fields) {
    fields.clear();
    std::string field;
    bool quoted = false, was_quoted = false;
    for (size_t k = 0; k < line.size(); ++k) {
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
        } else if (c == '"' && Trim(field).empty()) {
            field.clear();
            quoted = was_quoted = true;
        } else if (c == ',') {
            fields.push_back(was_quoted ? field : Trim(field));
            field.clear();
            was_quoted = false;
        } else {
            field.push_back(c);
        }
    }
    if (quoted) return false;
    fields.push_back(was_quoted ? field : Trim(field));
    return true;
}

std::string_view TrimView(std::string_view text) {
    size_t begin = 0, end = text.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// SplitCsvLine for a line without quotes, in one pass: the fields are views
// into the line. False, with nothing split, when the line holds a quote.
bool SplitPlainLine(std::string_view line, std::vector<std::string_view>& fields) {
    fields.clear();
    const char* start = line.data();
    const char* end = line.data() + line.size();
    for (const char* p = start; p != end; ++p) {
        if (*p == ',') {
            fields.push_back(TrimView(std::string_view(start, static_cast<size_t>(p - start))));
            start = p + 1;
        } else if (*p == '"') {
            return false;
        }
    }
    fields.push_back(TrimView(std::string_view(start, static_cast<size_t>(end - start))));
    return true;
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
    for (; p != last && *p >= '0' && *p <= '9'; ++p, ++count) digits = digits * 10 + static_cast<uint32_t>(*p - '0');
    if (p == integer_start || count > 9) return false;
    if (p != last && *p == '.') {
        const char* fraction_start = ++p;
        for (; p != last && *p >= '0' && *p <= '9'; ++p, ++count, ++decimals)
            digits = digits * 10 + static_cast<uint32_t>(*p - '0');
        if (p == fraction_start || count > 9) return false;
    }
    if (p != last || digits >= (1u << 24)) return false;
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
    if (first != last && *first == '+') ++first;
    if (first == last) return false;
    if (ParseShortDecimal(first, last, out)) return true;
    auto [ptr, ec] = std::from_chars(first, last, out);
    return ec == std::errc() && ptr == last;
}

// The whole file (or standard input) into text, replacing what it held.
void ReadWholeInput(const std::string& path, const std::string& name, std::string& text) {
    text.clear();
    if (path == "-") {
        char chunk[1 << 16];
        while (std::cin.read(chunk, sizeof chunk) || std::cin.gcount() > 0)
            text.append(chunk, static_cast<size_t>(std::cin.gcount()));
        if (std::cin.bad()) throw UsageError(name + ": read error");
        return;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) throw UsageError(path + ": cannot open file: " + std::strerror(errno));
    char chunk[1 << 16];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) throw UsageError(name + ": read error");
}

bool ReadInt(const std::string& text, size_t pos, size_t len, int& out) {
    if (pos + len > text.size()) return false;
    for (size_t k = pos; k < pos + len; ++k)
        if (!std::isdigit(static_cast<unsigned char>(text[k]))) return false;
    std::from_chars(text.data() + pos, text.data() + pos + len, out);
    return true;
}

// "+08:00", "+0800", "-05" after a clock reading; minutes east of UTC.
bool ReadSuffixOffset(const std::string& text, int32_t& minutes) {
    if (text == "Z" || text == "z") {
        minutes = 0;
        return true;
    }
    if (text.size() < 3 || (text[0] != '+' && text[0] != '-')) return false;
    int h = 0, m = 0;
    if (text.size() == 3) {
        if (!ReadInt(text, 1, 2, h)) return false;
    } else if (text.size() == 5) {
        if (!ReadInt(text, 1, 2, h) || !ReadInt(text, 3, 2, m)) return false;
    } else if (text.size() == 6) {
        if (!ReadInt(text, 1, 2, h) || text[3] != ':' || !ReadInt(text, 4, 2, m)) return false;
    } else {
        return false;
    }
    if (h > 14 || m > 59) return false;
    minutes = (text[0] == '-' ? -1 : 1) * (h * 60 + m);
    return true;
}

}  // namespace

bool ParseFloatText(const std::string& text, float& out) { return ParseFloatView(text, out); }

bool ParseBarTime(const std::string& text, const TimeZone& zone, int32_t& out) {
    if (text.size() >= 10 && (text[4] == '-' || text[4] == '/') && text[7] == text[4]) {
        CivilTime t;
        if (!ReadInt(text, 0, 4, t.year) || !ReadInt(text, 5, 2, t.month) || !ReadInt(text, 8, 2, t.day))
            return false;
        if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > DaysInMonth(t.year, t.month)) return false;
        size_t pos = 10;
        if (text.size() > 10) {
            if (text[10] != ' ' && text[10] != 'T') return false;
            if (!ReadInt(text, 11, 2, t.hour) || text.size() < 16 || text[13] != ':' ||
                !ReadInt(text, 14, 2, t.minute))
                return false;
            pos = 16;
            if (text.size() > 16 && text[16] == ':') {
                if (!ReadInt(text, 17, 2, t.second)) return false;
                pos = 19;
            }
            if (t.hour > 23 || t.minute > 59 || t.second > 59) return false;
        }
        if (pos < text.size()) {
            int32_t offset = 0;
            if (pos == 10 || !ReadSuffixOffset(text.substr(pos), offset)) return false;
            auto utc = TimeZone::Fixed(offset).LocalToUtc(t);
            if (!utc) return false;
            out = *utc;
            return true;
        }
        auto utc = zone.LocalToUtc(t);
        if (!utc) return false;
        out = *utc;
        return true;
    }
    int64_t seconds = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(first, last, seconds);
    if (first == last || ec != std::errc() || ptr != last || seconds < INT32_MIN || seconds > INT32_MAX)
        return false;
    out = static_cast<int32_t>(seconds);
    return true;
}

int BarSeries::FindColumn(const std::string& name) const {
    const std::string wanted = Lower(name);
    for (size_t c = 0; c < column_names.size(); ++c)
        if (column_names[c] == wanted) return static_cast<int>(c);
    return -1;
}

std::vector<float> BarSeries::NumericColumn(int column) const {
    std::vector<float> values(bars.size());
    for (size_t k = 0; k < bars.size(); ++k) {
        const std::string& cell = column_text[static_cast<size_t>(column)][k];
        if (!ParseFloatText(cell, values[k]) || !std::isfinite(values[k]))
            throw FileError(source, line[k],
                            "cannot read " + column_names[static_cast<size_t>(column)] + " '" + cell + "'");
    }
    return values;
}

BarSeries ReadBarsCsv(const std::string& path, const TimeZone& zone) {
    BarSeries series;
    ReadBarsCsv(path, zone, series);
    return series;
}

// The file is read whole and cut into lines and fields in place; only the
// texts a BarSeries keeps are copied out. A line with a quote goes through
// the full field reader.
void ReadBarsCsv(const std::string& path, const TimeZone& zone, BarSeries& series) {
    series.bars.clear();
    series.time_text.clear();
    series.line.clear();
    series.source = path == "-" ? "<stdin>" : path;
    const std::string& name = series.source;
    // One buffer per thread, reused from file to file.
    thread_local std::string input;
    ReadWholeInput(path, name, input);
    const std::string_view text(input);

    size_t pos = 0, line_number = 0;
    auto next_line = [&](std::string_view& line) {
        if (pos >= text.size()) return false;
        const size_t end = text.find('\n', pos);
        const size_t stop = end == std::string_view::npos ? text.size() : end;
        line = text.substr(pos, stop - pos);
        pos = stop + 1;
        ++line_number;
        return true;
    };

    std::string_view line;
    std::vector<std::string> header;
    // The header is the first line that is not blank.
    bool have_header = false;
    while (next_line(line)) {
        if (line_number == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
        if (!TrimView(line).empty()) {
            have_header = true;
            break;
        }
    }
    if (!have_header) throw FileError(name, line_number == 0 ? 1 : line_number, "empty file: expected a header line");
    if (!SplitCsvLine(std::string(line), header)) throw FileError(name, line_number, "unterminated quote");
    const size_t header_line = line_number;
    for (std::string& h : header) h = Lower(h);
    series.column_names = header;
    series.column_text.resize(header.size());
    for (auto& column : series.column_text) column.clear();

    auto find = [&](std::initializer_list<const char*> names) {
        for (const char* n : names)
            for (size_t c = 0; c < header.size(); ++c)
                if (header[c] == n) return static_cast<int>(c);
        return -1;
    };
    const int date_col = find({"date"});
    const int clock_col = find({"time"});
    const int stamp_col = find({"datetime", "timestamp"});
    int time_col = stamp_col >= 0 ? stamp_col : (date_col >= 0 ? date_col : clock_col);
    const bool join_date_and_clock = stamp_col < 0 && date_col >= 0 && clock_col >= 0;
    if (time_col < 0)
        throw FileError(name, header_line, "missing column 'date' (or 'time', 'datetime', 'timestamp')");
    const char* names[5] = {"open", "high", "low", "close", "volume"};
    int cols[5];
    for (int k = 0; k < 5; ++k) {
        cols[k] = k == 4 ? find({"volume", "vol"}) : find({names[k]});
        if (cols[k] < 0) throw FileError(name, header_line, std::string("missing column '") + names[k] + "'");
    }

    // Room for every line left, blank ones included.
    const size_t rows = static_cast<size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(pos), text.end(), '\n')) + 1;
    series.bars.reserve(rows);
    series.time_text.reserve(rows);
    series.line.reserve(rows);
    for (auto& column : series.column_text) column.reserve(rows);

    std::vector<std::string_view> fields;
    std::vector<std::string> quoted_fields;
    std::string when;
    while (next_line(line)) {
        if (TrimView(line).empty()) continue;
        if (!SplitPlainLine(line, fields)) {
            if (!SplitCsvLine(std::string(line), quoted_fields)) throw FileError(name, line_number, "unterminated quote");
            fields.assign(quoted_fields.begin(), quoted_fields.end());
        }
        if (fields.size() != header.size())
            throw FileError(name, line_number,
                            "expected " + std::to_string(header.size()) + " fields as in the header, found " +
                                std::to_string(fields.size()));
        HostBar bar;
        std::memset(&bar, 0, sizeof bar);
        when.assign(fields[static_cast<size_t>(time_col)]);
        if (join_date_and_clock) {
            when += ' ';
            when += fields[static_cast<size_t>(clock_col)];
        }
        if (!ParseBarTime(when, zone, bar.Time))
            throw FileError(name, line_number,
                            "cannot read time '" + when +
                                "' (expected YYYY-MM-DD, YYYY-MM-DD HH:MM[:SS] or epoch seconds)");
        float* targets[5] = {&bar.Open, &bar.High, &bar.Low, &bar.Close, &bar.Volume};
        for (int k = 0; k < 5; ++k) {
            const std::string_view cell = fields[static_cast<size_t>(cols[k])];
            if (!ParseFloatView(cell, *targets[k]) || !std::isfinite(*targets[k]))
                throw FileError(name, line_number, std::string("cannot read ") + names[k] + " '" + std::string(cell) + "'");
        }
        if (!series.bars.empty() && bar.Time <= series.bars.back().Time)
            throw FileError(name, line_number,
                            "time '" + when + "' is not after the previous bar's ('" + series.time_text.back() +
                                "'): bars must be in ascending time order");
        series.bars.push_back(bar);
        series.time_text.push_back(when);
        series.line.push_back(line_number);
        for (size_t c = 0; c < header.size(); ++c) series.column_text[c].emplace_back(fields[c]);
    }
    if (series.bars.empty()) throw FileError(name, line_number, "no bars after the header");
}

}  // namespace tarvel::tool
