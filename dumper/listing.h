// The two listings of a record: a screen line with its number and
// description, and a "~"-separated line in dirlst.o with all three texts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "dumper/dirList.h"
#include "runtime/text.h"

namespace rovan {

struct Runtime;

constexpr int16_t listingFileNumber = 1;

// A record number as the listings show it, held in place: building it for
// each record takes no storage.
class NumberText {
public:
    // The text ends two words: a copy by words of any short text stays inside.
    static constexpr size_t padding = 10;
    using Bytes = std::array<char, padding + 6>;
    NumberText(const Bytes& bytes, size_t start) : bytes_(bytes), start_(start) {}
    operator std::string_view() const { return {bytes_.data() + start_, bytes_.size() - start_}; }

private:
    Bytes bytes_;
    size_t start_;
};

// A blank (or a minus sign) and the decimal digits: 7 gives " 7".
NumberText numberText(int16_t value);

// A field's bytes exactly as stored, blanks and zero bytes included. A view
// of the record buffer: the listing copies no text.
std::string_view fieldText(std::span<const uint8_t> field);

// Drops the blanks at the end, and only those: a zero byte or a tab ends it.
std::string_view trimTrailingBlanks(std::string_view text);

// Five blanks, the number, eleven blanks and text3 untrimmed.
void printScreenLine(Runtime& runtime, int16_t recordNumber, const DirListRecord& record);

// The number, then text1, text2 and text3 trimmed, with "~" between them.
void printFileLine(Runtime& runtime, int16_t recordNumber, const DirListRecord& record);

}  // namespace rovan
