#include "runtime/screen.h"

#include <algorithm>
#include <stdexcept>

namespace rovan {

Screen::Screen() { reset(25, 80, Cell{}.attribute); }

Screen::Screen(const Screen& other) { *this = other; }

Screen& Screen::operator=(const Screen& other) {
    if (this == &other) return *this;
    rows = other.rows;
    columns = other.columns;
    storage_ = other.storage_;
    windowRow_ = other.windowRow_;
    showWindow();
    return *this;
}

void Screen::reset(uint8_t rowCount, uint8_t columnCount, uint8_t attribute) {
    rows = rowCount;
    columns = columnCount;
    windowRow_ = 0;
    // Only the grid is blanked: the rows below it are each written before
    // the grid slides over them.
    storage_.resize(2 * static_cast<size_t>(rows) * columns);
    showWindow();
    std::fill(cells.begin(), cells.end(), Cell{' ', attribute});
}

const Cell& Screen::at(uint8_t row, uint8_t column) const {
    if (!contains(row, column)) throw std::out_of_range("screen cell outside the grid");
    return cells[indexOf(row, column)];
}

void Screen::put(uint8_t row, uint8_t column, std::string_view bytes, uint8_t attribute) {
    if (!contains(row, column)) return;
    const size_t room = static_cast<size_t>(columns - column + 1);
    const size_t count = std::min(room, bytes.size());
    Cell* cell = &cells[indexOf(row, column)];
    for (size_t index = 0; index < count; ++index)
        cell[index] = Cell{static_cast<uint8_t>(bytes[index]), attribute};
}

void Screen::blank(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right, uint8_t attribute) {
    top = std::max<uint8_t>(top, 1);
    left = std::max<uint8_t>(left, 1);
    bottom = std::min(bottom, rows);
    right = std::min(right, columns);
    if (top > bottom || left > right) return;
    for (int row = top; row <= bottom; ++row) {
        Cell* first = &cells[indexOf(static_cast<uint8_t>(row), left)];
        std::fill(first, first + (right - left + 1), Cell{' ', attribute});
    }
}

void Screen::scrollUp(uint8_t top, uint8_t bottom, uint8_t attribute) {
    top = std::max<uint8_t>(top, 1);
    bottom = std::min(bottom, rows);
    if (top > bottom) return;
    const size_t width = columns;
    // From the first row, with at most the last row below the block: the
    // grid slides down a row over the storage, and only the rows below the
    // block are copied, to stay where they were.
    if (top == 1 && bottom + 1u >= rows && top < bottom) {
        const size_t below = static_cast<size_t>(rows - bottom);
        const size_t storageRows = storage_.size() / width;
        if (windowRow_ + rows >= storageRows) {
            // At the end of the storage: back to its top, the rows that stay
            // copied there once, the last row to its own place below them.
            std::copy(cells.begin() + static_cast<std::ptrdiff_t>(width), cells.end(), rowStart(0));
            if (below > 0) std::copy(cells.end() - static_cast<std::ptrdiff_t>(width), cells.end(), rowStart(rows - 1u));
            windowRow_ = 0;
        } else {
            Cell* const last = rowStart(windowRow_ + rows - 1);
            if (below > 0) std::copy(last, last + width, last + width);
            ++windowRow_;
        }
        showWindow();
        blank(bottom, 1, bottom, columns, attribute);
        return;
    }
    if (top < bottom) {
        auto begin = cells.begin() + static_cast<std::ptrdiff_t>(indexOf(top, 1));
        auto from = cells.begin() + static_cast<std::ptrdiff_t>(indexOf(static_cast<uint8_t>(top + 1), 1));
        auto end = cells.begin() + static_cast<std::ptrdiff_t>(indexOf(bottom, 1) + columns);
        std::copy(from, end, begin);
    }
    blank(bottom, 1, bottom, columns, attribute);
}

std::string Screen::rowBytes(uint8_t row) const {
    std::string bytes;
    if (row < 1 || row > rows) return bytes;
    bytes.reserve(columns);
    for (uint8_t column = 1; column <= columns; ++column) bytes += static_cast<char>(at(row, column).byte);
    return bytes;
}

}  // namespace rovan
