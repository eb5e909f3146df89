// The screen model: the grid of cells that the console prints into, and a
// record of what happened to the screen that the grid alone does not show:
// the rows that left the top of the text area (each as it stood when it
// left), the clears between them, and the bells; for a screen shown as a
// teletype prints it, also each row as it stood when the output position
// left it, and where each bell rang among them. The renderer makes each
// frame from the model and its own last frame; tests read the model
// directly. Rows and columns are 1-based, as on the display.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/display.h"

namespace rovan {

// A byte and its colour attribute, as the platform's display takes them.
using Cell = platform::ScreenCell;

class Screen {
public:
    // What the record holds at one place: a row that left the top of the
    // text area, or a clear.
    enum class Event : uint8_t { departed, cleared, left, rang };

    // The record keeps at least this many events more than a text area
    // holds; the renderer shows a frame before it fills (see Renderer).
    static constexpr size_t recordBlock = 512;

    // A grid of blanks of the given size (at least 2 rows), the record empty.
    // recorded: the record is kept (a display will be shown the rows that
    // leave the top); else it has no room and takes no memory.
    // rowsLeft: it keeps the rows that the output position leaves too.
    void reset(uint8_t rowCount, uint8_t columnCount, uint8_t attribute, bool recorded = true,
               bool rowsLeft = false);

    uint8_t rows() const { return grid_.rows(); }
    uint8_t columns() const { return grid_.columns(); }
    bool contains(uint8_t row, uint8_t column) const {
        return row >= 1 && row <= rows() && column >= 1 && column <= columns();
    }
    // A cell of the grid; one outside it is a programming error.
    const Cell& at(uint8_t row, uint8_t column) const {
        assert(contains(row, column));
        return grid_.row(row)[column - 1];
    }
    // A whole row, its columns one after another.
    const Cell* row(uint8_t number) const {
        assert(number >= 1 && number <= rows());
        return grid_.row(number);
    }

    // Puts the bytes into one row from the column on, with one attribute;
    // what would fall beyond the row's end is not stored.
    void put(uint8_t row, uint8_t column, std::string_view bytes, uint8_t attribute);
    // Blanks the block of rows top..bottom and columns left..right, clipped
    // to the grid.
    void blank(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right, uint8_t attribute);
    // Every cell blank: recorded as a clear.
    void clear(uint8_t attribute);
    // Moves rows top+1..bottom up by one; the old row top is lost and row
    // bottom becomes blanks. Rows outside top..bottom are not touched. A
    // scroll of the whole text area moves no cells, and records the row
    // that left its top.
    void scrollUp(uint8_t top, uint8_t bottom, uint8_t attribute);
    // A bell, recorded.
    void ring() {
        ++bells_;
        if (rowsLeft_) record(Event::rang);
    }
    // The output position leaves the row (a line end, a scroll, a clear, a
    // move to another row): recorded as the row stands, when the record
    // keeps such rows.
    void leave(uint8_t row) {
        if (!rowsLeft_ || row < 1 || row > rows()) return;
        const size_t slot = record(Event::left);
        leftRows_[slot] = row;
        std::memcpy(static_cast<void*>(slotCells(slot)), grid_.row(row), columns() * sizeof(Cell));
    }

    // The record. Events are numbered from 0 since reset; the last
    // recordRoom() of them are kept (none where the record is not kept).
    uint64_t eventCount() const { return eventCount_; }
    size_t recordRoom() const { return room_; }
    Event event(uint64_t number) const { return events_[slotOf(number)]; }
    // The cells of a departed or left row's event, and the row number of a
    // left one.
    const Cell* departedRow(uint64_t number) const { return &departed_[slotOf(number) * columns()]; }
    uint8_t leftRow(uint64_t number) const { return leftRows_[slotOf(number)]; }
    uint64_t bells() const { return bells_; }
    // The clears since reset, counted where the record is not kept too: a
    // display shown no record still learns that its screen was cleared.
    uint64_t clears() const { return clears_; }

    // The cells and the record's count at one moment, to go back to: the
    // record's events after it are recorded again, in the same slots.
    struct Checkpoint {
        platform::ScreenGrid grid;
        uint64_t eventCount = 0;
        size_t nextSlot = 0;
        uint64_t bells = 0;
    };
    void save(Checkpoint& into) const {
        into.grid = grid_;
        into.eventCount = eventCount_;
        into.nextSlot = nextSlot_;
        into.bells = bells_;
    }
    void restore(const Checkpoint& from) {
        grid_ = from.grid;
        eventCount_ = from.eventCount;
        nextSlot_ = from.nextSlot;
        bells_ = from.bells;
    }

private:
    size_t slotOf(uint64_t number) const { return static_cast<size_t>(number % room_); }
    // Records the event: its slot.
    size_t record(Event event);
    Cell* slotCells(size_t slot) { return &departed_[slot * columns()]; }

    platform::ScreenGrid grid_;
    // Taken at the first event: a run whose screen shows nothing (its
    // output redirected) never needs it.
    size_t room_ = 0;
    std::vector<Event> events_;
    std::vector<uint8_t> leftRows_;
    bool recorded_ = true;
    bool rowsLeft_ = false;
    // A row's cells for each event slot (a clear's are not used).
    std::vector<Cell> departed_;
    uint64_t eventCount_ = 0;
    // The slot of the next event, eventCount_ modulo room_ kept without a
    // division, which a scroll would pay for.
    size_t nextSlot_ = 0;
    uint64_t bells_ = 0;
    uint64_t clears_ = 0;
};

}  // namespace rovan
