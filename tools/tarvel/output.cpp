/*
 * Formats values as CSV and JSON text without keeping state between calls, and passes finished
 * content to the common file writer, with an empty path turned into "-".
 */
#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "errors.h"

namespace tarvel::tool {

std::string FormatFloat(float value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // The shortest form of a float, such as -1.1754944e-38, fits well within 32 characters, so ec
    // needs no test.
    char buf[32];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, ptr);
}

std::string JsonNumber(float value) {
    if (!std::isfinite(value)) return "null";
    return FormatFloat(value);
}

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    return out + "\"";
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    // The loop variable is unsigned because UTF-8 bytes from 0x80 up would be negative in a signed
    // char, pass the c < 0x20 test and be escaped as control characters.
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    return out + "\"";
}

void WriteOutput(const std::string& path, const std::string& content) {
    WriteFileSafely(path.empty() ? "-" : path, content);
}

}  // namespace tarvel::tool
