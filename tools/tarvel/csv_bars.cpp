#include "csv_bars.h"

#include <charconv>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace tarvel::tool {
namespace {

std::vector<std::string> SplitCsvLine(const std::string& line) {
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
    for (auto& f : fields) {
        const auto begin = f.find_first_not_of(" \t");
        const auto end = f.find_last_not_of(" \t");
        f = begin == std::string::npos ? std::string() : f.substr(begin, end - begin + 1);
    }
    return fields;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool ParseInt(const std::string& text, size_t pos, size_t len, int& out) {
    if (pos + len > text.size()) return false;
    const char* first = text.data() + pos;
    auto [ptr, ec] = std::from_chars(first, first + len, out);
    return ec == std::errc() && ptr == first + len;
}

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS]" (also with 'T') or epoch seconds.
bool ParseTime(const std::string& text, int32_t offset_minutes, int32_t& out) {
    if (text.size() >= 10 && text[4] == '-' && text[7] == '-') {
        int y, m, d, hh = 0, mm = 0, ss = 0;
        if (!ParseInt(text, 0, 4, y) || !ParseInt(text, 5, 2, m) || !ParseInt(text, 8, 2, d)) return false;
        if (m < 1 || m > 12 || d < 1 || d > 31) return false;
        if (text.size() > 10) {
            if (text[10] != ' ' && text[10] != 'T') return false;
            if (!ParseInt(text, 11, 2, hh) || text.size() < 16 || text[13] != ':' || !ParseInt(text, 14, 2, mm))
                return false;
            if (text.size() > 16 && (text[16] != ':' || !ParseInt(text, 17, 2, ss) || text.size() != 19)) return false;
        }
        const int64_t local = DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) * 86400 +
                              hh * 3600 + mm * 60 + ss;
        const int64_t utc = local - static_cast<int64_t>(offset_minutes) * 60;
        if (utc < INT32_MIN || utc > INT32_MAX) return false;
        out = static_cast<int32_t>(utc);
        return true;
    }
    int64_t seconds = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (ec != std::errc() || ptr != text.data() + text.size() || seconds < INT32_MIN || seconds > INT32_MAX)
        return false;
    out = static_cast<int32_t>(seconds);
    return true;
}

bool ParseFloat(const std::string& text, float& out) {
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && ptr == text.data() + text.size();
}

}  // namespace

BarSeries ReadBarsCsv(const std::string& path, int32_t utc_offset_minutes) {
    std::ifstream file_stream;
    std::istream* in = &std::cin;
    if (path != "-") {
        file_stream.open(path, std::ios::binary);
        if (!file_stream) throw std::runtime_error(path + ": cannot open file");
        in = &file_stream;
    }
    auto fail = [&](size_t line, const std::string& reason) {
        throw std::runtime_error(path + ":" + std::to_string(line) + ": " + reason);
    };
    std::string line;
    if (!std::getline(*in, line)) fail(1, "empty file: expected a header line");
    const std::vector<std::string> header = SplitCsvLine(line);
    int time_col = -1, cols[5] = {-1, -1, -1, -1, -1};
    const char* names[5] = {"open", "high", "low", "close", "volume"};
    for (size_t c = 0; c < header.size(); ++c) {
        const std::string name = Lower(header[c]);
        if (name == "date" || name == "time" || name == "datetime" || name == "timestamp") time_col = int(c);
        for (int k = 0; k < 5; ++k)
            if (name == names[k]) cols[k] = int(c);
    }
    if (time_col < 0) fail(1, "missing column: date, time, datetime or timestamp");
    for (int k = 0; k < 5; ++k)
        if (cols[k] < 0) fail(1, std::string("missing column: ") + names[k]);

    BarSeries series;
    size_t line_number = 1;
    while (std::getline(*in, line)) {
        ++line_number;
        if (line.empty() || line == "\r") continue;
        const std::vector<std::string> fields = SplitCsvLine(line);
        if (fields.size() < header.size())
            fail(line_number, "expected " + std::to_string(header.size()) + " fields, found " +
                                  std::to_string(fields.size()));
        HostBar bar;
        std::memset(&bar, 0, sizeof bar);
        if (!ParseTime(fields[size_t(time_col)], utc_offset_minutes, bar.Time))
            fail(line_number, "cannot read time '" + fields[size_t(time_col)] + "'");
        float* targets[5] = {&bar.Open, &bar.High, &bar.Low, &bar.Close, &bar.Volume};
        for (int k = 0; k < 5; ++k)
            if (!ParseFloat(fields[size_t(cols[k])], *targets[k]))
                fail(line_number, std::string("cannot read ") + names[k] + " '" + fields[size_t(cols[k])] + "'");
        series.bars.push_back(bar);
        series.time_text.push_back(fields[size_t(time_col)]);
    }
    if (series.bars.empty()) fail(line_number, "no bars after the header");
    return series;
}

}  // namespace tarvel::tool
