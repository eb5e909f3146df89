#include "runtime/screen.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/screenText.h"

namespace rovan {
namespace {

// Fills each row with its own letter, row 1 with A, row 2 with B, so that a later check can tell
// which row's bytes ended up where.
Screen numberedScreen(uint8_t rows, uint8_t columns) {
    Screen screen;
    screen.reset(rows, columns, 7);
    for (int row = 1; row <= rows; ++row)
        screen.put(static_cast<uint8_t>(row), 1, std::string(columns, static_cast<char>('A' + row - 1)), 7);
    return screen;
}

std::string rowBytes(const Screen& screen, unsigned row) { return testing::rowBytes(screen, row); }

std::string departedText(const Screen& screen, uint64_t number) {
    std::string text;
    const Cell* cells = screen.departedRow(number);
    for (unsigned column = 0; column < screen.columns(); ++column) text += static_cast<char>(cells[column].byte);
    return text;
}

// The record in order: "r:" and the row that left the top of the text area,
// or "clear".
std::vector<std::string> recordOf(const Screen& screen) {
    std::vector<std::string> events;
    const uint64_t count = screen.eventCount();
    const uint64_t first = count - std::min<uint64_t>(count, screen.recordRoom());
    for (uint64_t number = first; number < count; ++number)
        events.push_back(screen.event(number) == Screen::Event::cleared ? "clear" : "r:" + departedText(screen, number));
    return events;
}

TEST(Screen, RecordsTheRowsThatLeaveTheTopAsTheyLeftAndTheClearsBetween) {
    Screen screen = numberedScreen(4, 3);
    screen.scrollUp(1, 3, 7);
    // A block that is not the whole text area loses its top row unrecorded,
    // and so does the whole grid's scroll: neither reaches a scrollback.
    screen.scrollUp(2, 3, 7);
    screen.scrollUp(1, 2, 7);
    screen.scrollUp(1, 4, 7);
    screen.put(1, 1, "xyz", 7);
    screen.scrollUp(1, 3, 7);
    screen.clear(7);
    screen.put(1, 2, "q", 7);
    screen.scrollUp(1, 3, 7);
    screen.ring();
    screen.ring();
    EXPECT_EQ(recordOf(screen), (std::vector<std::string>{"r:AAA", "r:xyz", "clear", "r: q "}));
    EXPECT_EQ(screen.bells(), 2u);
    EXPECT_EQ(testing::screenText(screen), "\n\n\n\n");
}

TEST(Screen, TheRecordKeepsItsLastEventsInOrder) {
    Screen screen;
    screen.reset(3, 4, 7);
    const uint64_t total = 3 * screen.recordRoom() + 5;
    for (uint64_t line = 0; line < total; ++line) {
        screen.put(1, 1, std::to_string(line % 10000), 7);
        screen.scrollUp(1, 2, 7);
    }
    EXPECT_EQ(screen.eventCount(), total);
    for (uint64_t number = total - screen.recordRoom(); number < total; ++number) {
        std::string expected = std::to_string(number % 10000);
        expected.resize(4, ' ');
        ASSERT_EQ(departedText(screen, number), expected) << number;
    }
    // reset starts the record afresh.
    screen.reset(3, 4, 7);
    EXPECT_EQ(screen.eventCount(), 0u);
    EXPECT_EQ(screen.bells(), 0u);
    // A screen that no display shows keeps no record, but still its grid.
    screen.reset(3, 4, 7, false, true);
    screen.put(2, 1, "abc", 7);
    screen.leave(2);
    screen.scrollUp(1, 2, 7);
    screen.clear(7);
    screen.ring();
    EXPECT_EQ(screen.eventCount(), 0u);
    EXPECT_EQ(screen.bells(), 1u);
}

TEST(Screen, PutStopsAtTheRowEnd) {
    Screen screen;
    screen.reset(3, 10, 7);
    screen.put(1, 8, "abcdef", 7);
    EXPECT_EQ(rowBytes(screen, 1), "       abc");
    EXPECT_EQ(rowBytes(screen, 2), std::string(10, ' '));
    screen.put(4, 1, "outside", 7);
    EXPECT_EQ(rowBytes(screen, 3), std::string(10, ' '));
}

TEST(Screen, PutGivesEachCellItsByteAndTheAttribute) {
    // Every length up to past three steps of four cells, from every column
    // near the row's end, with bytes of every value: the cells before and
    // after keep what they held.
    for (size_t length = 1; length <= 13; ++length)
        for (uint8_t column = 1; column <= 12; ++column) {
            Screen screen = numberedScreen(2, 12);
            std::string bytes;
            for (size_t index = 0; index < length; ++index) bytes += static_cast<char>(251 + index * 37);
            screen.put(1, column, bytes, 0x9E);
            for (uint8_t at = 1; at <= 12; ++at) {
                const bool written = at >= column && at < column + length;
                const Cell expected = written ? Cell{static_cast<uint8_t>(bytes[at - column]), 0x9E} : Cell{'A', 7};
                ASSERT_EQ(screen.at(1, at), expected) << length << " " << int{column} << " " << int{at};
            }
            ASSERT_EQ(rowBytes(screen, 2), std::string(12, 'B'));
        }
}

TEST(Screen, BlankClipsTheBlockToTheGrid) {
    Screen screen = numberedScreen(4, 6);
    screen.blank(2, 3, 9, 4, 7);
    EXPECT_EQ(rowBytes(screen, 1), "AAAAAA");
    EXPECT_EQ(rowBytes(screen, 2), "BB  BB");
    EXPECT_EQ(rowBytes(screen, 4), "DD  DD");
}

TEST(Screen, ScrollUpMovesOnlyTheRowsOfTheBlock) {
    Screen screen = numberedScreen(5, 4);
    screen.scrollUp(1, 4, 7);
    EXPECT_EQ(rowBytes(screen, 1), "BBBB");
    EXPECT_EQ(rowBytes(screen, 3), "DDDD");
    EXPECT_EQ(rowBytes(screen, 4), "    ");
    EXPECT_EQ(rowBytes(screen, 5), "EEEE");
}

TEST(Screen, ScrollingASingleRowBlanksIt) {
    Screen screen = numberedScreen(2, 3);
    screen.scrollUp(1, 1, 7);
    EXPECT_EQ(rowBytes(screen, 1), "   ");
    EXPECT_EQ(rowBytes(screen, 2), "BBB");
}

TEST(Screen, TheLargestScreenIsAddressable) {
    Screen screen;
    // 255 is the most a uint8_t holds, so a row counter of that type would wrap to 0 instead of
    // passing the last row.
    screen.reset(255, 254, 7);
    screen.put(255, 254, "z", 7);
    screen.blank(1, 1, 255, 253, 7);
    // The z in the last column escaped the blanking and now moves from row 255 to row 254.
    screen.scrollUp(1, 255, 7);
    EXPECT_EQ(screen.at(254, 254).byte, 'z');
    EXPECT_EQ(screen.at(255, 254).byte, ' ');
}

// The grid as a plain array of rows, for what the screen must agree with.
struct PlainGrid {
    std::vector<std::string> rows;
    // Takes the same 1-based, inclusive rows as the screen: rows[row] is the row below rows[row -
    // 1].
    void scrollUp(size_t top, size_t bottom) {
        for (size_t row = top; row < bottom; ++row) rows[row - 1] = rows[row];
        rows[bottom - 1] = std::string(rows[0].size(), ' ');
    }
};

TEST(Screen, ScrollsPutsAndBlanksAsAPlainGridDoes) {
    // The text area's scroll turns the ring of its rows, and other scrolls
    // copy rows: every cell must stay where a plain grid keeps it, through
    // many rounds of both, at every size, and each row that left the top of
    // the text area is recorded as it left.
    const struct {
        uint8_t rows;
        uint8_t columns;
    } sizes[] = {{2, 1}, {3, 5}, {25, 80}, {50, 40}, {255, 254}};
    std::mt19937 random(20261225);
    for (const auto& size : sizes) {
        Screen screen;
        screen.reset(size.rows, size.columns, 7);
        PlainGrid plain{std::vector<std::string>(size.rows, std::string(size.columns, ' '))};
        std::vector<std::string> departed;
        const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
        for (int step = 0; step < 3000; ++step) {
            const int what = pick(0, 9);
            if (what < 6) {
                // Mostly the text area's scroll, sometimes the whole grid's.
                const auto bottom = static_cast<uint8_t>(what == 5 ? size.rows : size.rows - 1);
                if (bottom == 0) continue;
                if (bottom == size.rows - 1) departed.push_back(plain.rows[0]);
                screen.scrollUp(1, bottom, 7);
                plain.scrollUp(1, bottom);
            } else if (what < 8) {
                const auto row = static_cast<uint8_t>(pick(1, size.rows));
                const auto column = static_cast<uint8_t>(pick(1, size.columns));
                std::string text(static_cast<size_t>(pick(1, 10)), static_cast<char>('!' + pick(0, 90)));
                screen.put(row, column, text, 7);
                plain.rows[row - 1].replace(column - 1u, std::min<size_t>(text.size(), size.columns - column + 1u),
                                            text.substr(0, size.columns - column + 1u));
            } else if (what == 8) {
                const auto top = static_cast<uint8_t>(pick(1, size.rows));
                const auto bottom = static_cast<uint8_t>(pick(top, size.rows));
                if (top == 1 && bottom == size.rows - 1) departed.push_back(plain.rows[0]);
                screen.scrollUp(top, bottom, 7);
                plain.scrollUp(top, bottom);
            } else {
                const auto top = static_cast<uint8_t>(pick(1, size.rows));
                const auto left = static_cast<uint8_t>(pick(1, size.columns));
                screen.blank(top, left, top, size.columns, 7);
                plain.rows[top - 1].replace(left - 1u, std::string::npos, std::string(size.columns - left + 1u, ' '));
            }
            if (step % 97 != 0 && step < 2990) continue;
            for (int row = 1; row <= size.rows; ++row) {
                ASSERT_EQ(rowBytes(screen, static_cast<uint8_t>(row)), plain.rows[row - 1])
                    << int{size.rows} << " rows, step " << step;
                ASSERT_EQ(screen.at(static_cast<uint8_t>(row), 1).byte, static_cast<uint8_t>(plain.rows[row - 1][0]));
            }
            ASSERT_EQ(screen.eventCount(), departed.size());
            for (uint64_t number = departed.size() - std::min(departed.size(), screen.recordRoom());
                 number < departed.size(); ++number)
                ASSERT_EQ(departedText(screen, number), departed[number]) << int{size.rows} << " rows, step " << step;
        }
        // A copy holds the same grid in storage of its own.
        const Screen copy = screen;
        screen.scrollUp(1, static_cast<uint8_t>(size.rows - 1), 7);
        for (int row = 1; row <= size.rows; ++row)
            EXPECT_EQ(rowBytes(copy, static_cast<uint8_t>(row)), plain.rows[row - 1]);
    }
}

}  // namespace
}  // namespace rovan
