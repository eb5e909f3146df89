// The first character of a UTF-8 sequence, for tests that compare what a
// display sent with the glyph a byte stands for.
#pragma once

#include <string_view>

namespace rovan::testing {

inline char32_t decodeOne(std::string_view utf8) {
    const auto lead = static_cast<unsigned char>(utf8[0]);
    if (lead < 0x80) return lead;
    const int length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t codePoint = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (int part = 1; part < length; ++part)
        codePoint = (codePoint << 6) | (static_cast<unsigned char>(utf8[static_cast<size_t>(part)]) & 0x3F);
    return codePoint;
}

}  // namespace rovan::testing
