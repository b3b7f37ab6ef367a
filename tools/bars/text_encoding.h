// The encodings a bars file may be in: UTF-8 (with or without a byte-order
// mark) and GB18030, which covers GBK (code page 936).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tarvel::tool {

// No byte above 0x7F.
bool IsAscii(std::string_view text);
// Well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool IsUtf8(std::string_view text);
// Well-formed GB18030.
bool IsGb18030(std::string_view text);

// GB18030 text to UTF-8, through the C library's converter (iconv).
class Gb18030Decoder {
public:
    // False when the text cannot be converted.
    bool Decode(std::string_view in, std::string& out);

private:
    struct Closer {
        void operator()(void* cd) const;
    };
    std::unique_ptr<void, Closer> cd_;
};

}  // namespace tarvel::tool
