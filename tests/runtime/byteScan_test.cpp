#include "runtime/byteScan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace rovan {
namespace {

// The rules one byte at a time, as the channel and the redirected writer
// state them.
uint8_t columnByteByByte(uint8_t column, std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte == 13) column = 0;
        else if (byte >= 32) column = static_cast<uint8_t>(column + 1);
    }
    return column;
}

size_t plainRunByteByByte(std::string_view text) {
    size_t length = 0;
    while (length < text.size()) {
        const auto byte = static_cast<uint8_t>(text[length]);
        if (byte == 0 || (byte >= 9 && byte <= 13)) break;
        ++length;
    }
    return length;
}

TEST(ByteScan, ZeroBytesMarksExactlyTheZeroBytes) {
    EXPECT_EQ(byteScan::zeroBytes(0), 0x8080808080808080ull);
    EXPECT_EQ(byteScan::zeroBytes(0xFFFFFFFFFFFFFFFFull), 0u);
    // Neighbours of a zero byte that carry or borrow must not be marked.
    EXPECT_EQ(byteScan::zeroBytes(0x0100FF0080017F00ull), 0x0080008000000080ull);
}

TEST(ByteScan, AgreesWithTheByteRulesOnChosenTexts) {
    const std::string texts[] = {
        "",
        "short",
        "exactly8",
        "ALPHA~BRAVO TWO~Charlie  three",
        std::string("sixteen bytes!!\r") + "after the return",
        std::string("\0\0\0\0\0\0\0\0tail", 12),
        "\t\t\t\t\t\t\t\t\t",
        std::string(300, 'x'),  // past 255 the column wraps
        "\x0f\x10\x1f\x20\x7f\x80\xff\x0d\x0e\x08\x09\x0a\x0b\x0c\x01\x02",
    };
    for (const std::string& text : texts) {
        for (const uint8_t start : {uint8_t{0}, uint8_t{7}, uint8_t{250}}) {
            EXPECT_EQ(columnAfter(start, text), columnByteByByte(start, text)) << "start " << int(start);
        }
        EXPECT_EQ(plainRedirectedRun(text), plainRunByteByByte(text));
    }
}

TEST(ByteScan, AgreesWithTheByteRulesOnRandomTexts) {
    std::mt19937 random(20261223);
    // Texts drawn mostly from printable bytes, so that long runs and words
    // occur, with every byte value mixed in.
    std::uniform_int_distribution<int> length(0, 70);
    std::uniform_int_distribution<int> anyByte(0, 255);
    std::uniform_int_distribution<int> printable(32, 126);
    std::bernoulli_distribution rare(0.05);
    for (int round = 0; round < 20000; ++round) {
        std::string text(static_cast<size_t>(length(random)), ' ');
        for (char& c : text) c = static_cast<char>(rare(random) ? anyByte(random) : printable(random));
        const auto start = static_cast<uint8_t>(anyByte(random));
        ASSERT_EQ(columnAfter(start, text), columnByteByByte(start, text)) << round;
        ASSERT_EQ(plainRedirectedRun(text), plainRunByteByByte(text)) << round;
    }
}

}  // namespace
}  // namespace rovan
