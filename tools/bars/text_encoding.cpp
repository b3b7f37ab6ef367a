/*
 * Tells from byte form alone whether a text is ASCII, UTF-8 or GB18030, and converts GB18030 to
 * UTF-8 through iconv. The checks never ask whether a code is assigned, and an empty text passes
 * them. The forms overlap: ASCII passes all three, and some bytes are well formed both as UTF-8
 * and as GB18030, so the order in which a caller asks decides the answer. The decoder keeps its
 * converter between calls, so threads must not use one object at the same time.
 */
#include "text_encoding.h"

#include <iconv.h>

#include <cstdint>
#include <cstring>

namespace tarvel::tool {

// No byte above 0x7F, eight bytes at a time: most lines of every file.
bool IsAscii(std::string_view text) {
    constexpr uint64_t kHighBits = 0x8080808080808080ull;
    size_t k = 0;
    for (; k + 8 <= text.size(); k += 8) {
        uint64_t word;
        // memcpy because the text may start at any address; the mask is the same in each byte, so
        // byte order does not matter.
        std::memcpy(&word, text.data() + k, sizeof word);
        if (word & kHighBits) return false;
    }
    for (; k < text.size(); ++k)
        if (static_cast<unsigned char>(text[k]) >= 0x80) return false;
    return true;
}

// Well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool IsUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned c = *p;
        size_t extra = 0;
        // Only the second byte has a narrowed range: E0 80 80 fails because 80 is below A0, which
        // is how overlong forms are caught.
        unsigned low = 0x80, high = 0xBF;
        if (c < 0x80) {
            ++p;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused here, before its later bytes are
        // read.
        if (static_cast<size_t>(end - p) <= extra) return false;
        if (p[1] < low || p[1] > high) return false;
        for (size_t k = 2; k <= extra; ++k)
            if (p[k] < 0x80 || p[k] > 0xBF) return false;
        p += extra + 1;
    }
    return true;
}

// Well-formed GB18030: one byte below 0x80, two bytes 81..FE 40..7E|80..FE,
// or four bytes 81..FE 30..39 81..FE 30..39.
bool IsGb18030(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        if (*p == 0x80 || *p == 0xFF || end - p < 2) return false;
        // The second byte alone tells the two forms apart: a digit means four bytes.
        if (p[1] >= 0x30 && p[1] <= 0x39) {
            if (end - p < 4 || p[2] < 0x81 || p[2] > 0xFE || p[3] < 0x30 || p[3] > 0x39) return false;
            p += 4;
        } else if ((p[1] >= 0x40 && p[1] <= 0x7E) || (p[1] >= 0x80 && p[1] <= 0xFE)) {
            p += 2;
        } else {
            return false;
        }
    }
    return true;
}

void Gb18030Decoder::Closer::operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }

bool Gb18030Decoder::Decode(std::string_view in, std::string& out) {
        if (!cd_) {
            iconv_t cd = iconv_open("UTF-8", "GB18030");
            if (cd == reinterpret_cast<iconv_t>(-1)) return false;
            cd_.reset(cd);
        }
        // Puts the kept converter back in its initial state, so nothing carries over from an
        // earlier text.
        iconv(static_cast<iconv_t>(cd_.get()), nullptr, nullptr, nullptr, nullptr);
        // Two bytes become at most four and ASCII stays one, so twice the input is enough; the
        // unused tail is cut off below.
        out.resize(in.size() * 2 + 4);
        char* src = const_cast<char*>(in.data());
        size_t src_left = in.size();
        char* dst = out.data();
        size_t dst_left = out.size();
        if (iconv(static_cast<iconv_t>(cd_.get()), &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1))
            return false;
        out.resize(out.size() - dst_left);
        return true;
}

}  // namespace tarvel::tool
