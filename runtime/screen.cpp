#include "runtime/screen.h"

#include <algorithm>
#include <stdexcept>

namespace rovan {

void Screen::reset(uint8_t rowCount, uint8_t columnCount, uint8_t attribute) {
    rows = rowCount;
    columns = columnCount;
    cells.assign(static_cast<size_t>(rows) * columns, Cell{' ', attribute});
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
