// The ordered output's short copy against the library's, at every length
// that a print's items take and past them, at every alignment of a word.
#include "runtime/output.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace rovan {
namespace {

TEST(OutputQueue, TheShortCopyCopiesEveryByteAndNoMore) {
    std::string source(320, '\0');
    for (size_t index = 0; index < source.size(); ++index) source[index] = static_cast<char>(index * 7 + 1);
    for (size_t length = 0; length <= 300; ++length) {
        for (size_t offset = 0; offset < 8; ++offset) {
            std::array<uint8_t, 340> copied;
            copied.fill(0xEE);
            OutputQueue::copyShort(copied.data() + 1, std::string_view(source).substr(offset, length));
            ASSERT_EQ(copied[0], 0xEE) << length;
            ASSERT_EQ(std::memcmp(copied.data() + 1, source.data() + offset, length), 0) << length << " " << offset;
            ASSERT_EQ(copied[length + 1], 0xEE) << length << " " << offset;
        }
    }
}

}  // namespace
}  // namespace rovan
