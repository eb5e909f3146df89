// The screen as plain data: rows x columns of cells, each a byte and its
// colour attribute. The console changes it; the renderer shows it; tests read
// it directly. Rows and columns are 1-based, as on the display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace rovan {

// A byte and its colour attribute, as the platform's display takes them.
using Cell = platform::ScreenCell;

struct Screen {
    // A grid of 25 x 80 blanks, until reset gives it its size.
    Screen();
    Screen(const Screen& other);
    Screen& operator=(const Screen& other);
    ~Screen() = default;

    uint8_t rows = 25;
    uint8_t columns = 80;
    // The grid, row after row: the cell at (row, column) is
    // cells[(row - 1) * columns + column - 1]. A view into storage that
    // moves down by a row each time every row but the last scrolls up, so
    // that such a scroll moves no row of the text: valid until the next
    // change of the screen.
    std::span<Cell> cells;

    // A grid of blanks of the given size.
    void reset(uint8_t rowCount, uint8_t columnCount, uint8_t attribute);

    bool contains(uint8_t row, uint8_t column) const {
        return row >= 1 && row <= rows && column >= 1 && column <= columns;
    }
    // Throws std::out_of_range outside the grid, like std::vector::at.
    const Cell& at(uint8_t row, uint8_t column) const;

    // Puts the bytes into one row from the column on, with one attribute;
    // what would fall beyond the row's end is not stored.
    void put(uint8_t row, uint8_t column, std::string_view bytes, uint8_t attribute);

    // Blanks the block of rows top..bottom and columns left..right, clipped
    // to the grid.
    void blank(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right, uint8_t attribute);

    // Moves rows top+1..bottom up by one; the old row top is lost and row
    // bottom becomes blanks. Rows outside top..bottom are not touched. From
    // the first row, it costs the same whatever the number of rows.
    void scrollUp(uint8_t top, uint8_t bottom, uint8_t attribute);

    // The bytes of one row, all of its columns.
    std::string rowBytes(uint8_t row) const;

private:
    size_t indexOf(uint8_t row, uint8_t column) const {
        return static_cast<size_t>(row - 1) * columns + static_cast<size_t>(column - 1);
    }
    Cell* rowStart(size_t storageRow) { return storage_.data() + storageRow * columns; }
    void showWindow() { cells = std::span<Cell>(rowStart(windowRow_), static_cast<size_t>(rows) * columns); }

    // Room for the grid twice over: the grid slides down through it, a row
    // per scroll, and moves back to the top once it reaches the end.
    std::vector<Cell> storage_;
    size_t windowRow_ = 0;
};

}  // namespace rovan
