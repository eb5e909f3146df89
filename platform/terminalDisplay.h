// The terminal display: shows frames on a terminal that places its cursor,
// in the few VT sequences that every terminal knows. Beside it, what every
// display of a terminal shares (the teletype's too): the glyph of a cell's
// byte, and the link and output buffer through which its bytes reach the
// terminal. No display makes a system call, so that a test reads exactly
// what a terminal would be sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display.h"

namespace rovan::platform {

// How a cell's byte appears on the terminal: its code page 437 glyph in
// UTF-8, or, when the terminal's character set is not UTF-8, the byte itself
// for the printable ASCII range and "?" for the rest. Never a control byte.
std::string_view glyphOf(uint8_t byte, bool utf8);

// Whether TERM names a terminal that can place its cursor; unset, empty and
// "dumb" cannot, and get the screen as a teletype prints it.
bool placesCursor(const char* term);

// Where a terminal display's bytes go: the host's terminal, or a test's
// record of it.
class TerminalLink {
public:
    // What became of bytes handed to send: how many reached the terminal,
    // and whether what it showed was kept (false after a continue: the
    // rest of the bytes was dropped, or it may have been overwritten).
    struct Sent {
        size_t count = 0;
        bool kept = true;
    };

    // Writes the bytes whole, unless a continue after a stop cuts them
    // short. restore is what puts the terminal back if the process is killed
    // or stopped once they are out (the cursor shown, full-screen scrolling,
    // the next line on a row of its own), resume what sets the program's
    // state again after a continue; the link publishes both for its signal
    // path before the bytes go out, and holds back a stop meanwhile. Empty:
    // nothing to undo or to set, and the bytes are written whole whatever
    // comes between.
    virtual Sent send(std::string_view bytes, std::string_view restore, std::string_view resume) = 0;

    // The display is done with the terminal: every setting that the link
    // changed for it is put back.
    virtual void giveBack() = 0;

protected:
    TerminalLink() = default;
    TerminalLink(const TerminalLink&) = default;
    TerminalLink& operator=(const TerminalLink&) = default;
    ~TerminalLink() = default;
};

// Collects what a display is to send; a frame goes out whole at present, and
// a long one (the rows of a fast listing on their way to the scrollback) in
// blocks of this size before it.
class TerminalOutput {
public:
    static constexpr size_t blockSize = 64 * 1024;

    explicit TerminalOutput(TerminalLink& link) : link_(link) { pending_.reserve(blockSize + 1024); }

    std::string& pending() { return pending_; }
    bool full() const { return pending_.size() >= blockSize; }
    // Sends what is pending, and drops it.
    TerminalLink::Sent send(std::string_view restore, std::string_view resume);
    // Sends what is pending as lines that stay where they were printed (a
    // teletype's paper): a continue that cuts them short has them sent
    // again from the start of the line it cut, on a line of its own.
    void sendLines(std::string_view restore);
    void giveBack() { link_.giveBack(); }

private:
    TerminalLink& link_;
    std::string pending_;
};

// A terminal that places its cursor. The sequences it sends are listed at
// the top of terminalDisplay.cpp. It keeps no cells: only where the
// terminal's cursor stands once its bytes are out and which settings it
// changed, for the restore and resume bytes.
class TerminalDisplay final : public Display {
public:
    TerminalDisplay(TerminalLink& link, bool utf8, uint8_t rows, uint8_t columns);

    void begin(const ShownFrame& shown) override;
    void clear() override;
    void scroll(uint8_t count) override;
    void cells(uint8_t row, uint8_t column, const ScreenCell* cells, size_t count) override;
    void cursor(uint8_t row, uint8_t column, bool visible) override;
    void beep() override;
    bool present() override;
    size_t scrolledRowsKept() const override { return lostFrameRows_; }
    void end(uint8_t row, uint8_t column) override;

private:
    // Where a cursor stands, 1-based. The terminal's stands in column W + 1
    // when it has just written the last column of its row.
    struct Place {
        uint8_t row = 1;
        uint8_t column = 1;
    };
    enum class Phase : uint8_t { before, showing, ended };

    bool active() const { return phase_ == Phase::showing; }
    void send();
    std::string restoreBytes() const;
    std::string resumeBytes() const;
    void moveTo(uint8_t row, uint8_t column);
    uint8_t onScreen(uint8_t column) const { return column > columns_ ? columns_ : column; }

    TerminalOutput output_;
    bool utf8_ = true;
    uint8_t rows_ = 25;
    uint8_t columns_ = 80;
    Phase phase_ = Phase::before;
    // The text area is a scroll region (a terminal of 3 rows or more); on a
    // smaller one the whole screen scrolls, from its bottom row.
    bool regionSet_ = false;
    // The first clear has gone out (see clear).
    bool clearedOnce_ = false;
    bool cursorVisible_ = true;
    // Where the terminal's cursor stands once the pending bytes are out, and
    // where the frame wants it.
    Place cursor_;
    Place frame_;
    // Where each of the pending scrolls' line feeds stands in the pending
    // bytes: the rows that reached the scrollback are counted by those
    // that got out.
    std::vector<size_t> scrollFeeds_;
    // The frame's rows that reached the scrollback, and whether a send of
    // the frame found the screen lost: the rest of it is then dropped.
    size_t frameRows_ = 0;
    bool frameLost_ = false;
    size_t lostFrameRows_ = 0;
};

}  // namespace rovan::platform
