// The display on a terminal that speaks escape sequences (every POSIX host):
// the cells and operations of a frame become the few sequences that make the
// terminal show them. The encoder keeps the grid that the terminal shows, so
// that it can paint it again whole after a continue, and knows the settings
// that it changed, so that it can say what puts them back. It makes no
// system call: its owner writes the bytes and publishes the restore and
// resume bytes where the signal path finds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace rovan::platform {

// How a cell's byte appears on the terminal: its code page 437 glyph in
// UTF-8, or, when the terminal's character set is not UTF-8, the byte itself
// for the printable ASCII range and "?" for the rest. Never a control byte.
std::string_view glyphOf(uint8_t byte, bool utf8);

// Whether TERM names a terminal that can place its cursor; unset, empty and
// "dumb" cannot, and get the screen as a teletype prints it.
bool placesCursor(const char* term);

class TerminalEncoder {
public:
    // teletype: the terminal cannot place its cursor. Each row's text is
    // printed once, when the cursor leaves it by a line end or a scroll,
    // without trailing blanks, then CR LF; no escape sequence at all.
    void start(bool teletype, bool utf8, uint8_t rows, uint8_t columns);

    void begin();
    void clear();
    void scroll(uint8_t count);
    void cells(uint8_t row, uint8_t column, const ScreenCell* cells, size_t count);
    void cursor(uint8_t row, uint8_t column, bool visible);
    void beep();
    // Bytes that another writer puts on the terminal through the display
    // (the error report and the key prompt): glyphs, CR, LF and BEL, at the
    // terminal's cursor.
    void text(std::string_view bytes);
    // The frame is complete: the cursor goes where the frame put it.
    void endFrame();
    // The terminal's contents may have been overwritten while the process
    // was stopped: the whole grid is painted again, replacing what was
    // pending, which the grid holds already.
    void repaint();
    // Puts back what begin changed, the cursor at the output position and
    // shown; the contents stay.
    void finish(uint8_t row, uint8_t column);

    // What is to be written to the terminal; taken clears it.
    const std::string& pending() const { return pending_; }
    void taken();

    // What puts the terminal back if the process is killed or stopped once
    // the pending bytes are written (the cursor shown, full-screen
    // scrolling, the next line on a fresh row), and what sets the program's
    // state again after a continue. Empty: nothing to undo or to set.
    std::string restoreBytes() const;
    std::string resumeBytes() const;

    bool active() const { return begun_ && !finished_; }
    bool teletype() const { return teletype_; }
    uint64_t bytesSent() const { return bytesSent_; }

private:
    ScreenCell& at(uint8_t row, uint8_t column) {
        return grid_[static_cast<size_t>(row - 1) * columns_ + static_cast<size_t>(column - 1)];
    }
    void shiftTextArea(unsigned count);
    void moveTo(uint8_t row, uint8_t column);
    void appendCursorPosition(uint8_t row, uint8_t column);
    void appendGlyph(uint8_t byte);
    uint8_t onScreen(uint8_t column) const { return column > columns_ ? columns_ : column; }
    // The line feed of foreign text: down one row, or at the bottom of the
    // text area the area up one row.
    void foreignLineFeed();
    // Teletype: prints what the head's row holds beyond what is printed
    // already, up to its last non-blank; leaving the row ends it with CR LF.
    void printHeadRow();
    void leaveHeadRow();

    bool teletype_ = false;
    bool utf8_ = true;
    bool begun_ = false;
    bool finished_ = false;
    bool regionSet_ = false;
    uint8_t rows_ = 25;
    uint8_t columns_ = 80;
    std::vector<ScreenCell> grid_;
    // Where the terminal's cursor stands after the pending bytes; column
    // W + 1 means it has just written the last column of the row.
    bool cursorKnown_ = false;
    uint8_t cursorRow_ = 1;
    uint8_t cursorColumn_ = 1;
    bool cursorVisible_ = true;
    // Another writer's text came after the model's last cells.
    bool textSinceCells_ = false;
    // Where the frame wants the cursor.
    bool frameCursorSet_ = false;
    uint8_t frameRow_ = 1;
    uint8_t frameColumn_ = 1;
    // Teletype: the row the printing head is on, and how many of its
    // columns are printed.
    bool headKnown_ = false;
    uint8_t headRow_ = 1;
    uint8_t headPrinted_ = 0;
    std::string pending_;
    uint64_t bytesSent_ = 0;
};

}  // namespace rovan::platform
