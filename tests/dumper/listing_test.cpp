#include "dumper/listing.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace rovan {
namespace {

TEST(NumberText, HasASignPositionAndNoPadding) {
    const struct {
        int16_t value;
        const char* text;
    } cases[] = {{0, " 0"}, {7, " 7"}, {10, " 10"}, {204, " 204"}, {9999, " 9999"},
                 {12345, " 12345"}, {32767, " 32767"}, {-1, "-1"}, {-32768, "-32768"}};
    for (const auto& c : cases) EXPECT_EQ(std::string_view(numberText(c.value)), c.text) << c.value;
}

TEST(TrimTrailingBlanks, DropsOnlyBlanksAtTheEnd) {
    using namespace std::string_literals;
    const struct {
        std::string text;
        std::string trimmed;
    } cases[] = {
        {"", ""},
        {"     ", ""},
        {"ALPHA     ", "ALPHA"},
        {"  lead  and inside   ", "  lead  and inside"},
        {"X\0   "s, "X\0"s},          // a zero byte ends the trim
        {"P\tQ\t   ", "P\tQ\t"},     // and so does a tab
        {"  \0"s, "  \0"s},           // blanks before that byte stay
        {"A\xff ", "A\xff"},
        {"x" + std::string(29, ' '), "x"},                 // runs of blanks longer than a word
        {"\0"s + std::string(16, ' '), "\0"s},
        {std::string(7, ' ') + "\t" + std::string(8, ' '), std::string(7, ' ') + "\t"},
        {std::string(35, ' '), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(trimTrailingBlanks(c.text), c.trimmed);
}

TEST(FieldText, KeepsEveryByteOfTheField) {
    std::array<uint8_t, 5> field{'A', 0, ' ', 26, 255};
    EXPECT_EQ(fieldText(field), std::string("A\0 \x1a\xff", 5));
}

}  // namespace
}  // namespace rovan
