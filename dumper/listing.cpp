// The two listings of a record: the number, the fields as stored and
// trimmed, and the screen line and the file line printed from them.
#include "dumper/listing.h"

#include <array>
#include <bit>
#include <cstring>

#include "runtime/byteScan.h"
#include "runtime/channels.h"
#include "runtime/console.h"
#include "runtime/runtimeState.h"

namespace rovan {

namespace {
constexpr std::string_view screenIndent = "     ";
constexpr std::string_view screenGap = "           ";
constexpr char fieldSeparator = '~';
}  // namespace

namespace {

// Inline in the listings' own statements: each is a few instructions, made
// for every record, where a call would cost as much again.
[[gnu::always_inline]] inline NumberText numberTextInPlace(int16_t value) {
    // Straight through, two digits a step from a table of the hundred
    // pairs: every record's number is made twice.
    static constexpr std::array<char, 200> digitPairs = [] {
        std::array<char, 200> pairs{};
        for (size_t pair = 0; pair < 100; ++pair) {
            pairs[2 * pair] = static_cast<char>('0' + pair / 10);
            pairs[2 * pair + 1] = static_cast<char>('0' + pair % 10);
        }
        return pairs;
    }();
    // Widened first, so that -32768 has a magnitude to print: at most five
    // digits, made with their leading zeros, which the sign then covers.
    const int32_t wide = value;
    const auto magnitude = static_cast<uint32_t>(wide < 0 ? -wide : wide);
    const uint32_t high = magnitude / 100;
    const uint32_t low = magnitude % 100;
    const uint32_t middle = high % 100;
    constexpr size_t at = NumberText::padding;
    NumberText::Bytes text{};
    text[at] = blank;
    text[at + 1] = static_cast<char>('0' + high / 100);
    text[at + 2] = digitPairs[2 * middle];
    text[at + 3] = digitPairs[2 * middle + 1];
    text[at + 4] = digitPairs[2 * low];
    text[at + 5] = digitPairs[2 * low + 1];
    const size_t digits = magnitude >= 10000 ? 5 : magnitude >= 1000 ? 4 : magnitude >= 100 ? 3 : magnitude >= 10 ? 2 : 1;
    const size_t start = text.size() - 1 - digits;
    text[start] = wide < 0 ? '-' : blank;
    return {text, start};
}

[[gnu::always_inline]] inline std::string_view storedText(std::span<const uint8_t> field) {
    return {reinterpret_cast<const char*>(field.data()), field.size()};
}

[[gnu::always_inline]] inline std::string_view trimmedOfBlanks(std::string_view text) {
    // Padded fields end in long runs of blanks: eight bytes at a time from
    // the end, and in the first word that holds anything else, its last such
    // byte found at once from the word's bits.
    using namespace byteScan;
    size_t length = text.size();
    for (; length >= 8; length -= 8) {
        const uint64_t others = loadWord(text.data() + length - 8) ^ eachByte(blank);
        if (others == 0) continue;
        // The bytes after the last one that is not a blank, all blanks: the
        // word's high end in memory order.
        const int blanksAfter =
            (std::endian::native == std::endian::little ? std::countl_zero(others) : std::countr_zero(others)) / 8;
        return text.substr(0, length - static_cast<size_t>(blanksAfter));
    }
    while (length > 0 && text[length - 1] == blank) --length;
    return text.substr(0, length);
}

}  // namespace

NumberText numberText(int16_t value) { return numberTextInPlace(value); }

std::string_view fieldText(std::span<const uint8_t> field) { return storedText(field); }

std::string_view trimTrailingBlanks(std::string_view text) { return trimmedOfBlanks(text); }

// Each listing is one call of the flow: its report names the flow's line.
[[gnu::noinline]] void printScreenLine(Runtime& runtime, int16_t recordNumber, const DirListRecord& record) {
    ServiceCall call(runtime.errors, __builtin_return_address(0));
    printItem(runtime, screenIndent);
    printItem(runtime, numberTextInPlace(recordNumber));
    printItem(runtime, screenGap);
    printLastItem(runtime, storedText(record.text3()));
}

[[gnu::noinline]] void printFileLine(Runtime& runtime, int16_t recordNumber, const DirListRecord& record) {
    ServiceCall call(runtime.errors, __builtin_return_address(0));
    // A file channel has no line width, so no item of the statement is ever
    // moved to a new line: the number, the trimmed texts and the "~"s are
    // one item, made here with the same bytes as given one by one. Each
    // field is copied whole, a fixed number of bytes that the compiler moves
    // in a few instructions, and the line then grows by the field's trimmed
    // length only: the next part is copied over the rest.
    std::array<char, 6 + 1 + 30 + 1 + 30 + 1 + 35> line;
    size_t length = 0;
    const auto appendField = [&](auto field) {
        line[length++] = fieldSeparator;
        OutputQueue::copyShort(reinterpret_cast<uint8_t*>(line.data() + length), storedText(field));
        length += trimmedOfBlanks(storedText(field)).size();
    };
    const NumberText number = numberTextInPlace(recordNumber);
    for (const char digit : std::string_view(number)) line[length++] = digit;
    appendField(record.text1());
    appendField(record.text2());
    appendField(record.text3());
    selectPrintChannel(runtime, listingFileNumber);
    printLastItem(runtime, std::string_view(line.data(), length));
}

}  // namespace rovan
