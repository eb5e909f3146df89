// The displays of a terminal (every POSIX host, and the fake): the terminal
// display, which speaks the few VT sequences that every terminal knows, and
// the teletype display, for a terminal that cannot place its cursor. Both
// turn a frame's operations into bytes and hand them to a TerminalLink, which
// writes them; neither makes a system call, so that a test can read exactly
// what a terminal would be sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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
    // Writes the bytes whole. restore is what puts the terminal back if the
    // process is killed or stopped once they are out (the cursor shown,
    // full-screen scrolling, the next line on a row of its own), resume what
    // sets the program's state again after a continue; the link publishes
    // both for its signal path before the bytes go out, and holds back a stop
    // meanwhile. Empty: nothing to undo or to set. False when what the
    // terminal showed may have been overwritten since the last call (a
    // continue after a stop).
    virtual bool send(std::string_view bytes, std::string_view restore, std::string_view resume) = 0;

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
    // Sends what is pending; false when the terminal lost what it showed
    // since the last send, or at a send since the last frame.
    bool send(std::string_view restore, std::string_view resume);
    // The answer for the frame: whether every send since the last one kept
    // the screen.
    bool takeKept();

private:
    TerminalLink& link_;
    std::string pending_;
    bool kept_ = true;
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
    bool regionSet_ = false;
    // The first clear has gone out (see clear).
    bool clearedOnce_ = false;
    bool cursorVisible_ = true;
    // Where the terminal's cursor stands once the pending bytes are out, and
    // where the frame wants it.
    Place cursor_;
    Place frame_;
};

}  // namespace rovan::platform
