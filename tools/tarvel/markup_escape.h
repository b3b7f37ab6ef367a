// Text put into HTML or SVG: the characters markup would read as its own
// (&, <, >, ") are written as entities; everything else passes as it is.
#pragma once

#include <string>

namespace tarvel::tool {

inline std::string MarkupEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

}  // namespace tarvel::tool
