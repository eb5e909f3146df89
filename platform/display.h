// The display: what shows the screen model to the user. The renderer
// (runtime/renderer.h) turns the model into frames and hands each frame to a
// display as a few operations on cells, never as bytes of a terminal
// language; how they reach the terminal or the console window is the
// display's business, and so is every setting of the terminal or console
// that showing them needs: the display alone changes those, and puts them
// back at the end and on every path out (a kill, a stop, a closed console).
//
// Opening the screen (Platform::openScreen) hands one out, or none when there
// is no terminal to show the screen on. Its kinds: the terminal display (VT
// sequences, every POSIX host and the fake), the teletype display (a terminal
// that cannot place its cursor) and the Windows console display.
//
// The renderer alone keeps the last frame shown. It lends it to the display
// at begin, for a display that must paint whole rows again (a console whose
// window moved): such a display reads it only at present and end, where it
// holds the frame whole, never during the operations of a frame.
//
// A frame is, in this order:
//   - what happened to the screen since the last frame, in the order it
//     happened: each clear, and each run of scroll steps, each scroll with
//     the cells that make the top row hold what it held when it left the
//     screen (sent before the scroll when the row was overwritten after the
//     last frame) and the cells of the row that comes in on the bottom row
//     after it (a row that passed through the text area between two frames,
//     so that it too leaves by the top, or one that stays on the screen);
//   - the cells of the screen as it stands that differ from what is shown;
//   - cursor;
//   - beep, once for each bell since the last frame;
//   - present.
// Rows and columns are 1-based; the text area is rows 1 to R - 1, the last
// row R is touched only by a clear.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rovan::platform {

// One cell of the screen: a byte shown as its code page 437 glyph, and its
// colour attribute.
struct ScreenCell {
    uint8_t byte = ' ';
    uint8_t attribute = 7;

    bool operator==(const ScreenCell&) const = default;
};

// A screen's rows x columns of cells, whose text area (rows 1 to R - 1) is
// kept as a ring of rows: a scroll of the whole text area moves no cells.
// The screen model and the renderer's last frame are each one of these.
class ScreenGrid {
public:
    // rows is at least 2: a text area and the last row.
    void reset(uint8_t rows, uint8_t columns, ScreenCell fill) {
        rows_ = rows < 2 ? 2 : rows;
        columns_ = columns < 1 ? 1 : columns;
        first_ = 0;
        cells_.assign(static_cast<size_t>(rows_) * columns_, fill);
    }
    uint8_t rows() const { return rows_; }
    uint8_t columns() const { return columns_; }
    // Row number (1-based) of the screen: its columns lie one after another.
    const ScreenCell* row(uint8_t number) const { return cells_.data() + storedRow(number) * columns_; }
    ScreenCell* row(uint8_t number) { return cells_.data() + storedRow(number) * columns_; }
    // Moves the text area up by count rows (at most its height): the rows
    // that come in at its bottom hold what left the top, for the caller to
    // fill. The last row does not move.
    void scrollTextArea(unsigned count) {
        unsigned first = first_ + count % areaRows();
        if (first >= areaRows()) first -= areaRows();
        first_ = static_cast<uint8_t>(first);
    }

private:
    unsigned areaRows() const { return rows_ - 1u; }
    // No division: a row is read at every put and every scroll.
    size_t storedRow(uint8_t number) const {
        unsigned index = number - 1u;
        if (number < rows_) {
            index += first_;
            if (index >= areaRows()) index -= areaRows();
        }
        return index;
    }

    std::vector<ScreenCell> cells_;
    uint8_t rows_ = 0;
    uint8_t columns_ = 0;
    // Where row 1 is stored, 0-based.
    uint8_t first_ = 0;
};

// What the display shows, as the renderer records it. A cell of attribute 0
// is one whose look the renderer does not know (what stood on the terminal
// before the program's first clear, or after a continue).
using ShownFrame = ScreenGrid;

class Display {
public:
    virtual ~Display() = default;

    // The first screen operation: from here on the program owns the screen
    // (cursor hidden, the text area scrolling on its own). shown stays valid
    // until end; see ShownFrame for when it may be read.
    virtual void begin(const ShownFrame& shown) = 0;

    // Every cell of the screen, the last row included, becomes a blank of
    // attribute 7. The visible screen only: what the terminal or console
    // keeps above it (its scrollback) stays.
    virtual void clear() = 0;

    // The text area moves up by count rows (1 to its height); the rows that
    // come in at its bottom are blank, and the last row does not move.
    // The rows that leave the top go to the scrollback, in order, each once,
    // as plain lines, exactly as the display shows them at that moment (the
    // renderer has made them hold what the screen held when they left): on a
    // terminal by line feeds at the bottom of a scroll region whose top is
    // row 1 (on a terminal of 1 or 2 rows, on its bottom row: the whole
    // screen moves, its last row blank), which the terminal keeps in its
    // history as it keeps the lines of cat; on the Windows console into the buffer's lines above the
    // window when the buffer is taller than the window, as type leaves
    // them. A display without a scrollback drops them.
    virtual void scroll(uint8_t count) = 0;

    // count cells of one row from the column on, all within the row.
    virtual void cells(uint8_t row, uint8_t column, const ScreenCell* cells, size_t count) = 0;

    // Where the cursor stands once the frame is shown, and whether it is
    // seen. A column beyond the width (the pending wrap) stands on the last
    // one.
    virtual void cursor(uint8_t row, uint8_t column, bool visible) = 0;

    // The bell: the terminal's BEL, the console's own bell.
    virtual void beep() = 0;

    // Shows the frame at once. A stop waits until it is out, and what puts
    // the terminal back after a kill matches what went out, so that the
    // terminal is never left with half a frame and no way back. A display
    // may send part of a long frame before (a buffer that fills), never out
    // of order.
    // False when what the display showed may have been overwritten behind
    // the program's back since the frame before (a continue after a stop):
    // the renderer then forgets its last frame, sends again the rows of the
    // frame on their way to the scrollback that did not reach it (see
    // scrolledRowsKept), and paints the screen whole.
    virtual bool present() = 0;

    // After a present that answered false: how many of the rows that the
    // frame's scrolls moved out of the top reached the scrollback before
    // the screen was lost. A display that never answers false need not
    // count.
    virtual size_t scrolledRowsKept() const { return 0; }

    // Whether the rows that leave the top are kept anywhere (a scrollback,
    // a teletype's paper). A display that drops them (a PC's text screen)
    // is shown the screen as it stands at each frame alone, so that the
    // program keeps no record of the rows that left it.
    virtual bool keepsScrolledRows() const { return true; }

    // After the last frame: the cursor at the output position (row, column;
    // a column beyond the width stands on the last one) and shown again,
    // every setting that begin changed put back, the screen's contents kept.
    // Nothing is sent after it.
    virtual void end(uint8_t row, uint8_t column) = 0;

protected:
    Display() = default;
    Display(const Display&) = default;
    Display& operator=(const Display&) = default;
};

}  // namespace rovan::platform
