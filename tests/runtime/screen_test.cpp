/*
 * Checks the screen model against small grids whose contents can be written out by hand, then
 * against a plain array of rows under thousands of random operations. Rows and columns count from
 * 1, and a screen holds a grid only after reset has given it a size and a fill attribute. The
 * tests then change it through put, blank and scrollUp, and read it back by cell, by row of bytes
 * or straight from the cell storage.
 */
#include "runtime/screen.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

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

TEST(Screen, AccessOutsideTheGridThrows) {
    Screen screen;
    screen.reset(25, 80, 7);
    // The far corner is still inside: both limits are inclusive, and a reset cell is a blank with
    // the reset's attribute.
    EXPECT_EQ(screen.at(25, 80), (Cell{' ', 7}));
    EXPECT_THROW(screen.at(0, 1), std::out_of_range);
    EXPECT_THROW(screen.at(1, 0), std::out_of_range);
    EXPECT_THROW(screen.at(26, 1), std::out_of_range);
    EXPECT_THROW(screen.at(1, 81), std::out_of_range);
}

TEST(Screen, PutStopsAtTheRowEnd) {
    Screen screen;
    screen.reset(3, 10, 7);
    // Columns 8, 9 and 10 take "abc"; "def" is dropped and does not wrap into row 2.
    screen.put(1, 8, "abcdef", 7);
    EXPECT_EQ(screen.rowBytes(1), "       abc");
    EXPECT_EQ(screen.rowBytes(2), std::string(10, ' '));
    // A row below the grid is ignored by put, where at throws.
    screen.put(4, 1, "outside", 7);
    EXPECT_EQ(screen.rowBytes(3), std::string(10, ' '));
}

TEST(Screen, PutGivesEachCellItsByteAndTheAttribute) {
    // Every length up to past three steps of four cells, from every column
    // near the row's end, with bytes of every value: the cells before and
    // after keep what they held.
    for (size_t length = 1; length <= 13; ++length)
        for (uint8_t column = 1; column <= 12; ++column) {
            Screen screen = numberedScreen(2, 12);
            std::string bytes;
            // Steps of 37 taken modulo 256 give 251, 32, 69 and so on; no value repeats within 13
            // bytes, so a byte landing one cell off shows.
            for (size_t index = 0; index < length; ++index) bytes += static_cast<char>(251 + index * 37);
            screen.put(1, column, bytes, 0x9E);
            for (uint8_t at = 1; at <= 12; ++at) {
                const bool written = at >= column && at < column + length;
                const Cell expected = written ? Cell{static_cast<uint8_t>(bytes[at - column]), 0x9E} : Cell{'A', 7};
                ASSERT_EQ(screen.at(1, at), expected) << length << " " << int{column} << " " << int{at};
            }
            // Lengths that run past column 12, such as 5 from column 10, must not spill into the
            // next row.
            ASSERT_EQ(screen.rowBytes(2), std::string(12, 'B'));
        }
}

TEST(Screen, BlankClipsTheBlockToTheGrid) {
    Screen screen = numberedScreen(4, 6);
    // Rows 2 to 9, columns 3 to 4: the bottom is cut to row 4, and the columns on either side keep
    // their letters.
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
    // With top equal to bottom there is no row below to move up, so only the blanking is left.
    screen.scrollUp(1, 1, 7);
    EXPECT_EQ(screen.rowBytes(1), "   ");
    EXPECT_EQ(screen.rowBytes(2), "BBB");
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
    // The text area's scroll slides the grid through its storage and, now
    // and then, moves it back to the top: every cell must stay where a plain
    // grid keeps it, through many rounds of both, at every size.
    const struct {
        uint8_t rows;
        uint8_t columns;
    } sizes[] = {{2, 1}, {3, 5}, {25, 80}, {50, 40}, {255, 254}};
    // The fixed seed repeats the same operations on each run with the same library, so a reported
    // step can be reached again.
    std::mt19937 random(20261225);
    for (const auto& size : sizes) {
        Screen screen;
        screen.reset(size.rows, size.columns, 7);
        PlainGrid plain{std::vector<std::string>(size.rows, std::string(size.columns, ' '))};
        const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
        for (int step = 0; step < 3000; ++step) {
            // Of ten equally likely draws, 0 to 4 scroll all but the last row, 5 the whole grid, 6
            // and 7 put text, 8 scrolls a random block and 9 blanks the end of a row.
            const int what = pick(0, 9);
            if (what < 6) {
                // Mostly the text area's scroll, sometimes the whole grid's.
                const auto bottom = static_cast<uint8_t>(what == 5 ? size.rows : size.rows - 1);
                if (bottom == 0) continue;
                screen.scrollUp(1, bottom, 7);
                plain.scrollUp(1, bottom);
            } else if (what < 8) {
                const auto row = static_cast<uint8_t>(pick(1, size.rows));
                const auto column = static_cast<uint8_t>(pick(1, size.columns));
                // The characters run from '!' to '{', never a blank, so written cells stay
                // distinct from blanked ones.
                std::string text(static_cast<size_t>(pick(1, 10)), static_cast<char>('!' + pick(0, 90)));
                screen.put(row, column, text, 7);
                // Cuts the text as put does: at column 78 of 80, ten characters leave three.
                plain.rows[row - 1].replace(column - 1u, std::min<size_t>(text.size(), size.columns - column + 1u),
                                            text.substr(0, size.columns - column + 1u));
            } else if (what == 8) {
                const auto top = static_cast<uint8_t>(pick(1, size.rows));
                const auto bottom = static_cast<uint8_t>(pick(top, size.rows));
                screen.scrollUp(top, bottom, 7);
                plain.scrollUp(top, bottom);
            } else {
                const auto top = static_cast<uint8_t>(pick(1, size.rows));
                const auto left = static_cast<uint8_t>(pick(1, size.columns));
                screen.blank(top, left, top, size.columns, 7);
                plain.rows[top - 1].replace(left - 1u, std::string::npos, std::string(size.columns - left + 1u, ' '));
            }
            // Compares at every 97th step and at each of the last ten; in between, scrolls pile up
            // unchecked.
            if (step % 97 != 0 && step < 2990) continue;
            ASSERT_EQ(screen.cells.size(), static_cast<size_t>(size.rows) * size.columns);
            for (int row = 1; row <= size.rows; ++row) {
                ASSERT_EQ(screen.rowBytes(static_cast<uint8_t>(row)), plain.rows[row - 1])
                    << int{size.rows} << " rows, step " << step;
                // Indexing cells directly must find row 1 at index 0, however far the grid has
                // slid in its storage.
                ASSERT_EQ(screen.cells[static_cast<size_t>(row - 1) * size.columns].byte,
                          static_cast<uint8_t>(plain.rows[row - 1][0]));
            }
        }
        // A copy holds the same grid in storage of its own.
        const Screen copy = screen;
        // Only the original scrolls here; plain stays as it was, so a copy sharing the storage
        // would no longer match it.
        screen.scrollUp(1, static_cast<uint8_t>(size.rows - 1), 7);
        for (int row = 1; row <= size.rows; ++row)
            EXPECT_EQ(copy.rowBytes(static_cast<uint8_t>(row)), plain.rows[row - 1]);
    }
}

}  // namespace
}  // namespace rovan
