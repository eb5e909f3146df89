#include "dumper/listing.h"

#include <array>
#include <cstring>

#include "runtime/byteScan.h"
#include "runtime/runtime.h"

namespace rovan {

namespace {
constexpr std::string_view screenIndent = "     ";
constexpr std::string_view screenGap = "           ";
constexpr char fieldSeparator = '~';
}  // namespace

NumberText numberText(int16_t value) {
    // Two digits a step, from a table of the hundred pairs: every record's
    // number is made twice.
    static constexpr std::array<char, 200> digitPairs = [] {
        std::array<char, 200> pairs{};
        for (size_t pair = 0; pair < 100; ++pair) {
            pairs[2 * pair] = static_cast<char>('0' + pair / 10);
            pairs[2 * pair + 1] = static_cast<char>('0' + pair % 10);
        }
        return pairs;
    }();
    // Widened first, so that -32768 has a magnitude to print.
    const int32_t wide = value;
    uint32_t magnitude = static_cast<uint32_t>(wide < 0 ? -wide : wide);
    std::array<char, 6> text;  // only the bytes from start on are ever read
    size_t start = text.size();
    while (magnitude >= 100) {
        const uint32_t pair = magnitude % 100;
        magnitude /= 100;
        start -= 2;
        text[start] = digitPairs[2 * pair];
        text[start + 1] = digitPairs[2 * pair + 1];
    }
    if (magnitude >= 10) {
        start -= 2;
        text[start] = digitPairs[2 * magnitude];
        text[start + 1] = digitPairs[2 * magnitude + 1];
    } else {
        text[--start] = static_cast<char>('0' + magnitude);
    }
    text[--start] = wide < 0 ? '-' : blank;
    return {text, start};
}

std::string_view fieldText(std::span<const uint8_t> field) {
    return {reinterpret_cast<const char*>(field.data()), field.size()};
}

std::string_view trimTrailingBlanks(std::string_view text) {
    // Padded fields end in long runs of blanks: eight at a time first.
    size_t length = text.size();
    while (length >= 8 && byteScan::loadWord(text.data() + length - 8) == byteScan::eachByte(blank)) length -= 8;
    while (length > 0 && text[length - 1] == blank) --length;
    return text.substr(0, length);
}

[[gnu::noinline]] void printScreenLine(Runtime& runtime, int16_t recordNumber, const DirListRecord& record) {
    ServiceCall call(runtime.errors, __builtin_return_address(0));
    printItem(runtime, screenIndent);
    printItem(runtime, numberText(recordNumber));
    printItem(runtime, screenGap);
    printLastItem(runtime, fieldText(record.text3()));
}

[[gnu::noinline]] void printFileLine(Runtime& runtime, int16_t recordNumber, const DirListRecord& record) {
    ServiceCall call(runtime.errors, __builtin_return_address(0));
    // A file channel has no line width, so no item of the statement is ever
    // moved to a new line: the whole line is formatted in place in the
    // channel's buffer, with the same bytes as the number, the trimmed texts
    // and the "~"s given one by one.
    constexpr size_t longest = 6 + 1 + 30 + 1 + 30 + 1 + 35;
    uint8_t* const line = beginChannelLine(runtime, listingFileNumber, longest);
    size_t length = 0;
    // Each field is copied whole, a fixed number of bytes that the compiler
    // moves in a few instructions, and the line then grows by the field's
    // trimmed length only: the next part is copied over the rest.
    const auto appendField = [&](auto field) {
        line[length++] = fieldSeparator;
        std::memcpy(line + length, field.data(), field.size());
        length += trimTrailingBlanks(fieldText(field)).size();
    };
    const NumberText number = numberText(recordNumber);
    for (const char digit : std::string_view(number)) line[length++] = static_cast<uint8_t>(digit);
    appendField(record.text1());
    appendField(record.text2());
    appendField(record.text3());
    endChannelLine(runtime, listingFileNumber, length);
}

}  // namespace rovan
