#include "runtime/screen.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace rovan {

namespace {

static_assert(sizeof(Cell) == 2 && alignof(Cell) == 1, "a cell is its byte and its attribute");

// The same cell in a run of cells: a few set one by one, and then the run
// doubled by copies, which move many bytes a step.
void fillCells(Cell* first, size_t count, Cell value) {
    const size_t seed = std::min<size_t>(count, 16);
    for (size_t index = 0; index < seed; ++index) first[index] = value;
    for (size_t done = seed; done < count; done *= 2)
        std::memcpy(first + done, first, std::min(done, count - done) * sizeof(Cell));
}

}  // namespace

Screen::Screen(const Screen& other) { *this = other; }

Screen& Screen::operator=(const Screen& other) {
    if (this == &other) return *this;
    rows = other.rows;
    columns = other.columns;
    windowRow_ = 0;
    storage_ = std::make_unique_for_overwrite<std::byte[]>(storageRows() * columns * sizeof(Cell));
    showWindow();
    std::copy(other.cells.begin(), other.cells.end(), cells.begin());
    return *this;
}

void Screen::reset(uint8_t rowCount, uint8_t columnCount, uint8_t attribute) {
    rows = rowCount;
    columns = columnCount;
    windowRow_ = 0;
    // Only the grid is blanked: the rows below it are each written before
    // the grid slides over them.
    storage_ = std::make_unique_for_overwrite<std::byte[]>(storageRows() * columns * sizeof(Cell));
    showWindow();
    fillCells(cells.data(), cells.size(), Cell{' ', attribute});
}

const Cell& Screen::at(uint8_t row, uint8_t column) const {
    if (!contains(row, column)) {
#if defined(__cpp_exceptions)
        throw std::out_of_range("screen cell outside the grid");
#else
        std::abort();
#endif
    }
    return cells[indexOf(row, column)];
}

void Screen::put(uint8_t row, uint8_t column, std::string_view bytes, uint8_t attribute) {
    if (!contains(row, column)) return;
    const size_t room = static_cast<size_t>(columns - column + 1);
    const size_t count = std::min(room, bytes.size());
    Cell* cell = &cells[indexOf(row, column)];
    size_t index = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Four cells a step: the four bytes spread to every other byte of a
        // word, the attribute in the bytes between them.
        const uint64_t attributes = 0x0100010001000100ull * attribute;
        for (; index + 4 <= count; index += 4) {
            uint32_t four;
            std::memcpy(&four, bytes.data() + index, sizeof four);
            uint64_t spread = four;
            spread = (spread | (spread << 16)) & 0x0000FFFF0000FFFFull;
            spread = (spread | (spread << 8)) & 0x00FF00FF00FF00FFull;
            spread |= attributes;
            std::memcpy(static_cast<void*>(cell + index), &spread, sizeof spread);
        }
    }
    for (; index < count; ++index) cell[index] = Cell{static_cast<uint8_t>(bytes[index]), attribute};
}

void Screen::blank(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right, uint8_t attribute) {
    top = std::max<uint8_t>(top, 1);
    left = std::max<uint8_t>(left, 1);
    bottom = std::min(bottom, rows);
    right = std::min(right, columns);
    if (top > bottom || left > right) return;
    // Whole rows lie one after another.
    if (left == 1 && right == columns) {
        fillCells(&cells[indexOf(top, 1)], static_cast<size_t>(bottom - top + 1) * columns, Cell{' ', attribute});
        return;
    }
    for (int row = top; row <= bottom; ++row) {
        fillCells(&cells[indexOf(static_cast<uint8_t>(row), left)], static_cast<size_t>(right - left + 1),
                  Cell{' ', attribute});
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
        if (windowRow_ + rows >= storageRows()) {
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
