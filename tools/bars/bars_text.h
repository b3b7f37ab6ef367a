// Small text helpers the parts of the bars reader share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvel::tool {

// Texts quoted in messages are cut to this many bytes.
inline constexpr size_t kQuoteBytes = 60;

// 'text' for a message: control characters as spaces, cut to kQuoteBytes.
inline std::string Quote(std::string_view text) {
    std::string out(text.substr(0, kQuoteBytes));
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    if (text.size() > kQuoteBytes) out += "...";
    return "'" + out + "'";
}

// A file name as messages show it: as given, or in double quotes with C
// escapes (\n, \t, \xHH ...) when it holds a control character, so that a
// name with a newline cannot split a message in two.
inline std::string NameForMessages(std::string_view name) {
    bool plain = true;
    for (char c : name) plain = plain && static_cast<unsigned char>(c) >= 0x20 && c != '\x7f';
    if (plain) return std::string(name);
    std::string out = "\"";
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                if (byte < 0x20 || byte == 0x7f) {
                    static const char kHex[] = "0123456789abcdef";
                    out += "\\x";
                    out += kHex[byte >> 4];
                    out += kHex[byte & 15];
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

inline std::string_view TrimView(std::string_view text) {
    size_t begin = 0, end = text.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

inline std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace tarvel::tool
