// The scans that every byte of the listings goes through, eight bytes at a
// time. Pure, so that they can be checked against the plain byte rules.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace rovan {

namespace byteScan {

constexpr uint64_t eachByte(uint8_t value) { return 0x0101010101010101ull * value; }

// 0x80 in every byte of the word that is zero, 0 in the others. Exact: no
// carry crosses from one byte into the next.
constexpr uint64_t zeroBytes(uint64_t word) {
    constexpr uint64_t sevens = eachByte(0x7F);
    return ~(((word & sevens) + sevens) | word | sevens);
}

// The number of bytes of a zeroBytes result that are marked. A multiply
// sums them into the top byte; a plain popcount would be a library call on
// processors that are not known to have the instruction.
constexpr unsigned countMarked(uint64_t marks) {
    return static_cast<unsigned>(((marks >> 7) * eachByte(1)) >> 56);
}

inline uint64_t loadWord(const char* bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// Whether every byte of the text is 16 or more: words at a time, the last
// one overlapping the one before it, and a short text read as two
// overlapping halves, so that a text of a few bytes costs a word or two.
inline bool allAtLeastSixteen(std::string_view text) {
    constexpr uint64_t highNibbles = eachByte(0xF0);
    const char* bytes = text.data();
    const size_t length = text.size();
    if (length >= 8) {
        for (size_t at = 0; at + 8 < length; at += 8)
            if (zeroBytes(loadWord(bytes + at) & highNibbles) != 0) return false;
        return zeroBytes(loadWord(bytes + length - 8) & highNibbles) == 0;
    }
    if (length >= 4) {
        uint32_t low;
        uint32_t high;
        std::memcpy(&low, bytes, 4);
        std::memcpy(&high, bytes + length - 4, 4);
        return zeroBytes((low | static_cast<uint64_t>(high) << 32) & highNibbles) == 0;
    }
    for (size_t at = 0; at < length; ++at)
        if (static_cast<uint8_t>(bytes[at]) < 16) return false;
    return true;
}

}  // namespace byteScan

// A disk channel's column after the text: each byte of 32 and above counts
// one, a carriage return starts again from 0, in 8 bits.
inline uint8_t columnAfter(uint8_t column, std::string_view text) {
    using namespace byteScan;
    size_t index = 0;
    unsigned shown = 0;
    // Words without a carriage return count their bytes below 32 at once.
    for (; index + 8 <= text.size(); index += 8) {
        const uint64_t word = loadWord(text.data() + index);
        if (zeroBytes(word ^ eachByte(13)) != 0) break;
        shown += 8 - countMarked(zeroBytes(word & eachByte(0xE0)));
    }
    column = static_cast<uint8_t>(column + shown);
    for (; index < text.size(); ++index) {
        const auto byte = static_cast<uint8_t>(text[index]);
        column = byte == 13 ? 0 : static_cast<uint8_t>(column + (byte >= 32 ? 1 : 0));
    }
    return column;
}

// The bytes that act on the screen instead of showing a glyph: 7, 9 to 13
// and 28 to 31.
constexpr bool isScreenControl(uint8_t byte) {
    return byte == 7 || (byte >= 9 && byte <= 13) || (byte >= 28 && byte <= 31);
}

// Whether the text holds any of them. Words whose bytes are all 32 or more
// are passed whole.
inline bool holdsScreenControl(std::string_view text) {
    using namespace byteScan;
    size_t index = 0;
    while (index + 8 <= text.size() && zeroBytes(loadWord(text.data() + index) & eachByte(0xE0)) == 0) index += 8;
    for (; index < text.size(); ++index)
        if (isScreenControl(static_cast<uint8_t>(text[index]))) return true;
    return false;
}

// Bytes that the redirected writer passes on unchanged and that move its
// column on by one: all but 0 and 9 to 13.
constexpr bool isPlainRedirected(uint8_t byte) { return byte != 0 && (byte < 9 || byte > 13); }

// The length of the run of such bytes that the text begins with. Words whose
// bytes are all 16 or more are taken whole.
inline size_t plainRedirectedRun(std::string_view text) {
    using namespace byteScan;
    if (allAtLeastSixteen(text)) return text.size();
    size_t index = 0;
    while (index + 8 <= text.size() && zeroBytes(loadWord(text.data() + index) & eachByte(0xF0)) == 0) index += 8;
    while (index < text.size() && isPlainRedirected(static_cast<uint8_t>(text[index]))) ++index;
    return index;
}

}  // namespace rovan
