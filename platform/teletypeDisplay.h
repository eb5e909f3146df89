// The teletype display: shows frames on a terminal that cannot place its
// cursor (TERM unset, empty or dumb) as a teletype prints them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/display.h"
#include "platform/terminalDisplay.h"

namespace rovan::platform {

// Prints each row once, when the cursor leaves it by any means (a line end,
// a scroll, a clear, a move to another row), as the screen held it then,
// trailing blanks dropped, then CR LF; before a wait the row the cursor
// stands on so far. Glyphs, CR, LF and BEL only. The renderer shows it a
// frame each time the cursor leaves a row; it keeps the cells it is shown in
// a grid of its own, from which it prints.
class TeletypeDisplay final : public Display {
public:
    TeletypeDisplay(TerminalLink& link, bool utf8);

    void begin(const ShownFrame& shown) override;
    void clear() override;
    void scroll(uint8_t count) override;
    void cells(uint8_t row, uint8_t column, const ScreenCell* cells, size_t count) override;
    void cursor(uint8_t row, uint8_t column, bool visible) override;
    void beep() override;
    bool present() override;
    void end(uint8_t row, uint8_t column) override;

private:
    bool active() const { return begun_ && !finished_; }
    // Prints what the head's row holds beyond what is printed of it already,
    // up to its last non-blank; leaving the row ends it with CR LF.
    void printHeadRow();
    void leaveHeadRow();
    // The head moves to a row, leaving the one it stood on.
    void placeHead(uint8_t row);
    void send();

    TerminalOutput output_;
    bool utf8_ = true;
    bool begun_ = false;
    bool finished_ = false;
    // What the screen shows, as the frames said; attribute 0 where the
    // program has not drawn (the shell's line before the first clear).
    ScreenGrid grid_;
    // The row the printing head is on, and how many of its columns are
    // printed.
    bool headKnown_ = false;
    uint8_t headRow_ = 1;
    uint8_t headPrinted_ = 0;
};

}  // namespace rovan::platform
