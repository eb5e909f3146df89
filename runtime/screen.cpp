// The screen model's grid and record.
#include "runtime/screen.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace rovan {

namespace {

static_assert(sizeof(Cell) == 2 && alignof(Cell) == 1, "a cell is its byte and its attribute");

// The same cell in a run of cells: a few set one by one, and then the run
// doubled by copies, which move many bytes a step.
void fillCells(Cell* first, size_t count, Cell value) {
    const size_t seed = std::min<size_t>(count, 16);
    for (size_t index = 0; index < seed; ++index) first[index] = value;
    for (size_t done = seed; done < count; done *= 2)
        std::memcpy(static_cast<void*>(first + done), first, std::min(done, count - done) * sizeof(Cell));
}

}  // namespace

void Screen::reset(uint8_t rowCount, uint8_t columnCount, uint8_t attribute, bool recorded, bool rowsLeft) {
    grid_.reset(rowCount, columnCount, Cell{' ', attribute});
    recorded_ = recorded;
    rowsLeft_ = recorded && rowsLeft;
    room_ = recorded ? static_cast<size_t>(rows() - 1u) + recordBlock : 0;
    events_.clear();
    leftRows_.clear();
    departed_.clear();
    eventCount_ = 0;
    nextSlot_ = 0;
    bells_ = 0;
    clears_ = 0;
}

void Screen::put(uint8_t row, uint8_t column, std::string_view bytes, uint8_t attribute) {
    if (!contains(row, column)) return;
    const size_t room = static_cast<size_t>(columns() - column + 1);
    const size_t count = std::min(room, bytes.size());
    Cell* cell = grid_.row(row) + (column - 1);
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
    bottom = std::min(bottom, rows());
    right = std::min(right, columns());
    if (top > bottom || left > right) return;
    // The counter is wider than a row number: on a screen of 255 rows a byte
    // would wrap to 0 after the last row.
    for (unsigned row = top; row <= bottom; ++row)
        fillCells(grid_.row(static_cast<uint8_t>(row)) + (left - 1), static_cast<size_t>(right - left + 1),
                  Cell{' ', attribute});
}

void Screen::clear(uint8_t attribute) {
    blank(1, 1, rows(), columns(), attribute);
    ++clears_;
    if (recorded_) record(Event::cleared);
}

void Screen::scrollUp(uint8_t top, uint8_t bottom, uint8_t attribute) {
    top = std::max<uint8_t>(top, 1);
    bottom = std::min(bottom, rows());
    if (top > bottom) return;
    const size_t width = columns();
    if (top == 1 && bottom == rows() - 1u) {
        // The whole text area: its top row goes to the record, and the ring
        // turns, which makes that row the bottom one, blanked below.
        if (recorded_)
            std::memcpy(static_cast<void*>(slotCells(record(Event::departed))), grid_.row(1), width * sizeof(Cell));
        grid_.scrollTextArea(1);
    } else {
        for (unsigned row = top; row < bottom; ++row)
            std::memcpy(static_cast<void*>(grid_.row(static_cast<uint8_t>(row))),
                        grid_.row(static_cast<uint8_t>(row + 1)), width * sizeof(Cell));
    }
    blank(bottom, 1, bottom, columns(), attribute);
}

size_t Screen::record(Event event) {
    if (events_.empty()) {
        events_.assign(room_, Event::cleared);
        leftRows_.assign(room_, 1);
        departed_.assign(room_ * columns(), Cell{});
    }
    const size_t slot = nextSlot_;
    ++eventCount_;
    if (++nextSlot_ == room_) nextSlot_ = 0;
    events_[slot] = event;
    return slot;
}

}  // namespace rovan
