#include "runtime/screen.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace rovan {
namespace {

Screen numberedScreen(uint8_t rows, uint8_t columns) {
    Screen screen;
    screen.reset(rows, columns, 7);
    for (int row = 1; row <= rows; ++row)
        screen.put(static_cast<uint8_t>(row), 1, std::string(columns, static_cast<char>('A' + row - 1)), 7);
    return screen;
}

TEST(Screen, AccessOutsideTheGridThrows) {
    Screen screen;
    screen.reset(25, 80, 7);
    EXPECT_EQ(screen.at(25, 80), (Cell{' ', 7}));
    EXPECT_THROW(screen.at(0, 1), std::out_of_range);
    EXPECT_THROW(screen.at(1, 0), std::out_of_range);
    EXPECT_THROW(screen.at(26, 1), std::out_of_range);
    EXPECT_THROW(screen.at(1, 81), std::out_of_range);
}

TEST(Screen, PutStopsAtTheRowEnd) {
    Screen screen;
    screen.reset(3, 10, 7);
    screen.put(1, 8, "abcdef", 7);
    EXPECT_EQ(screen.rowBytes(1), "       abc");
    EXPECT_EQ(screen.rowBytes(2), std::string(10, ' '));
    screen.put(4, 1, "outside", 7);
    EXPECT_EQ(screen.rowBytes(3), std::string(10, ' '));
}

TEST(Screen, BlankClipsTheBlockToTheGrid) {
    Screen screen = numberedScreen(4, 6);
    screen.blank(2, 3, 9, 4, 7);
    EXPECT_EQ(screen.rowBytes(1), "AAAAAA");
    EXPECT_EQ(screen.rowBytes(2), "BB  BB");
    EXPECT_EQ(screen.rowBytes(4), "DD  DD");
}

TEST(Screen, ScrollUpMovesOnlyTheRowsOfTheBlock) {
    Screen screen = numberedScreen(5, 4);
    screen.scrollUp(1, 4, 7);
    EXPECT_EQ(screen.rowBytes(1), "BBBB");
    EXPECT_EQ(screen.rowBytes(3), "DDDD");
    EXPECT_EQ(screen.rowBytes(4), "    ");
    EXPECT_EQ(screen.rowBytes(5), "EEEE");
}

TEST(Screen, ScrollingASingleRowBlanksIt) {
    Screen screen = numberedScreen(2, 3);
    screen.scrollUp(1, 1, 7);
    EXPECT_EQ(screen.rowBytes(1), "   ");
    EXPECT_EQ(screen.rowBytes(2), "BBB");
}

TEST(Screen, TheLargestScreenIsAddressable) {
    Screen screen;
    screen.reset(255, 254, 7);
    screen.put(255, 254, "z", 7);
    screen.blank(1, 1, 255, 253, 7);
    screen.scrollUp(1, 255, 7);
    EXPECT_EQ(screen.at(254, 254).byte, 'z');
    EXPECT_EQ(screen.at(255, 254).byte, ' ');
}

}  // namespace
}  // namespace rovan
