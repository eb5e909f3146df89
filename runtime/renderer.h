// Shows the screen model on the terminal. The console tells the renderer each
// change as it makes it to the model (glyphs put, a scroll, a clear, a beep),
// and the renderer turns it into the few terminal sequences that make the
// same change there, collected in a buffer and written in large blocks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace rovan {

// How a cell's byte appears on the terminal: its code page 437 glyph in
// UTF-8, or, when the terminal's character set is not UTF-8, the byte itself
// for the printable ASCII range and "?" for the rest. Never a control byte.
std::string_view glyphOf(uint8_t byte, bool utf8);

class Renderer {
public:
    static constexpr size_t blockSize = 64 * 1024;

    // shown: the screen is on a terminal; without one the renderer sends
    // nothing at all.
    void start(platform::Platform& platform, bool shown, bool utf8, uint8_t rows, uint8_t columns);

    // The first screen operation: normal text, the cursor hidden, and the
    // text area (every row but the last) made the scroll region.
    void beginScreen();
    void clear();
    // Glyphs for cells of one row from the column on; the model has already
    // decided that they fit the row.
    void put(uint8_t row, uint8_t column, std::string_view bytes);
    // The text area moves up one row and its bottom row comes in blank.
    void scrollTextArea();
    void beep();
    // Someone else (the error report) has written a line end to the
    // terminal: its cursor is no longer where the renderer left it, but on
    // the given row, where the next line of that writer may stand.
    void followLineEnd(uint8_t row);
    // Writes everything pending, with the terminal's cursor at the given
    // output position.
    void flush(uint8_t row, uint8_t column);
    // Puts the terminal back as it was found but for the screen's contents:
    // full-screen scrolling, the cursor at the output position and shown.
    void finish(uint8_t row, uint8_t column);

    bool shown() const { return shown_; }
    uint64_t bytesSent() const { return bytesSent_; }

private:
    void moveTo(uint8_t row, uint8_t column);
    void appendCursorPosition(uint8_t row, uint8_t column);
    // A column as the terminal can show it: the pending-wrap column W + 1
    // stands on column W.
    uint8_t onScreen(uint8_t column) const { return column > columns_ ? columns_ : column; }
    void appendGlyphs(std::string_view bytes);
    void writeIfFull();
    void writeOut(uint8_t restoreRow, uint8_t restoreColumn);
    std::string restoreBytes(uint8_t row, uint8_t column, bool belowIt = false) const;
    std::string resumeBytes(uint8_t row, uint8_t column) const;
    // Hands the platform the restore and the resume bytes for the terminal's
    // cursor at the given place, together.
    void registerTerminalState(uint8_t row, uint8_t column, bool belowIt = false);

    platform::Platform* platform_ = nullptr;
    bool shown_ = false;
    bool utf8_ = true;
    bool begun_ = false;
    bool finished_ = false;
    bool regionSet_ = false;
    uint8_t rows_ = 25;
    uint8_t columns_ = 80;
    // Where the terminal's cursor stands after the bytes sent or pending;
    // column W + 1 means it has just written the last column of the row.
    bool cursorKnown_ = false;
    uint8_t cursorRow_ = 1;
    uint8_t cursorColumn_ = 1;
    std::string pending_;
    uint64_t bytesSent_ = 0;
};

}  // namespace rovan
