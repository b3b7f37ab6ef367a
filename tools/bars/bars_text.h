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
