// The display of a terminal that cannot place its cursor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/display.h"
#include "platform/terminalDisplay.h"

namespace rovan::platform {

// A terminal that cannot place its cursor (TERM unset, empty or dumb) prints
// the screen as a teletype does: each row once, when the cursor leaves it by
// any means (a line end, a scroll, a clear, a move to another row), as the
// screen held it then, trailing blanks dropped, then CR LF; before a wait
// the row the cursor stands on so far. Glyphs, CR, LF and BEL only. The
// renderer shows it a frame each time the cursor leaves a row; the rows it
// prints it reads from the renderer's frame.
class TeletypeDisplay final : public Display {
public:
    TeletypeDisplay(TerminalLink& link, bool utf8);

    void begin(const ShownFrame& shown) override {
        if (shown_ == nullptr) shown_ = &shown;
    }
    void clear() override;
    void scroll(uint8_t count) override;
    // The cells are read from the renderer's frame when their row is printed.
    void cells(uint8_t, uint8_t, const ScreenCell*, size_t) override {}
    void cursor(uint8_t row, uint8_t column, bool visible) override;
    void beep() override;
    bool present() override;
    void end(uint8_t row, uint8_t column) override;

private:
    bool active() const { return shown_ != nullptr && !finished_; }
    // Prints what the head's row holds beyond what is printed of it already,
    // up to its last non-blank; leaving the row ends it with CR LF.
    void printHeadRow();
    void leaveHeadRow();
    // The head moves to a row, leaving the one it stood on.
    void placeHead(uint8_t row);
    void send();

    TerminalOutput output_;
    bool utf8_ = true;
    const ShownFrame* shown_ = nullptr;
    bool finished_ = false;
    // The row the printing head is on, and how many of its columns are
    // printed.
    bool headKnown_ = false;
    uint8_t headRow_ = 1;
    uint8_t headPrinted_ = 0;
};

}  // namespace rovan::platform
