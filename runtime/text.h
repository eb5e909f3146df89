// Text: a counted string of 8-bit bytes. No character set is applied
// anywhere; a blank is the byte 32 alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rovan {

using Text = std::string;

constexpr char blank = ' ';

inline uint8_t byteAt(std::string_view text, size_t index) {
    return static_cast<uint8_t>(text[index]);
}

}  // namespace rovan
