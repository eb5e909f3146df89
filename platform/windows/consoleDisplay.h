// The Windows console display: the renderer's frames painted with the
// console API (platform/windows/consoleApi.h), never written as text for
// the console to interpret, so no byte of a file can act on it. Rows and
// columns of the model are those of the console's window, 1-based; the
// model stands in the window's top left part, and the window stands at
// column 1 of the buffer.
//
// In a buffer taller than the window, the rows that leave the top of the
// text area stay in the buffer above the window, as the console keeps the
// lines of type: the window moves down while the buffer has rows below it;
// at the buffer's end the console's own scrolling (line feeds at its last
// row) moves the buffer up, its oldest lines dropping off one for each row
// that leaves, as they do for type. The earlier lines in the window go
// above it at the first clear, as type's first line end would push them.
//
// It keeps no lock: the console's owner (console.cpp) serialises its calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/display.h"
#include "platform/windows/consoleApi.h"

namespace rovan::platform::windows {

// The model's size and the start position, as the console had them.
struct ConsoleStart {
    uint8_t rows = 25;
    uint8_t columns = 80;
    uint8_t row = 1;
    uint8_t column = 1;
};

class ConsoleDisplay final : public Display {
public:
    explicit ConsoleDisplay(ConsoleApi& console) : console_(console) {}

    // Reads the console at start: the model is the window's size (at most
    // 254 x 255, at least 2 rows), the start position the cursor's. None
    // without a screen buffer.
    std::optional<ConsoleStart> open();

    void begin(const ShownFrame& shown) override;
    void clear() override;
    void scroll(uint8_t count) override;
    void cells(uint8_t row, uint8_t column, const ScreenCell* cells, size_t count) override;
    void cursor(uint8_t row, uint8_t column, bool visible) override;
    void beep() override;
    bool present() override;
    void end(uint8_t row, uint8_t column) override;

    // Every way out: the cursor at the output position and shown again,
    // once; nothing after it.
    void restore();

    // Rows gathered before a frame goes out: past this many, they go out at once.
    static constexpr unsigned mostIncomingRows = 512;

private:
    bool drawing() const { return begun_ && !finished_; }
    unsigned textAreaRows() const { return rows_ - 1; }
    unsigned textBottomInWindow() const;
    bool keepsScrollback() const { return bufferRows_ > windowRows_; }
    void takeLayout(const ConsoleLayout& layout);
    ConsoleCell cellOf(const ScreenCell& cell) const;
    ConsoleCell blank() const { return ConsoleCell{u' ', attribute_}; }
    void writeBlock(int bufferRow, const ConsoleCell* cells, unsigned rowCount, unsigned columnCount);
    void writeRun(unsigned windowRow, unsigned column, const ScreenCell* cells, size_t count);
    void blankWindow();
    void moveWindow(int rows);
    void advance(unsigned count);
    void feedLines(unsigned count);
    void writeIncoming();
    void pushEarlierLines();
    void repaint();
    bool followWindow();
    void placeCursor();
    void setCursorShown(bool shown);
    void writeControls(std::u16string_view text);
    void noteCursor(unsigned row, unsigned column);
    void finishFrame();

    ConsoleApi& console_;
    bool opened_ = false;
    bool begun_ = false;
    bool finished_ = false;
    bool cleared_ = false;

    // The model's size, fixed at start, and the window as it stands: its
    // place in the buffer (its top moves down as rows go to the
    // scrollback), its size, and the buffer's.
    unsigned rows_ = 25;
    unsigned columns_ = 80;
    int top_ = 0;
    unsigned windowRows_ = 25;
    unsigned windowColumns_ = 80;
    unsigned bufferRows_ = 25;
    unsigned bufferColumns_ = 80;
    // Model rows above the window's first row: nonzero only after the
    // window has become shorter than the model, chosen so that the output
    // position stays in view and as much of the top as will fit with it.
    unsigned hiddenRows_ = 0;
    uint16_t attribute_ = 7;  // the console's normal text, which attribute 7 shows as
    unsigned cursorSize_ = 25;
    bool cursorHidden_ = false;
    // The window's rows that held earlier output when the screen was
    // taken: those above the cursor, and the cursor's own when it stood
    // past column 1.
    unsigned earlierRows_ = 0;

    // What the renderer has shown, lent at begin: read only to paint the
    // window again whole after it changed size.
    const ShownFrame* shown_ = nullptr;
    // The scrolls of the text area since the last frame, not yet carried
    // out, and the rows that came in at its bottom with them, oldest first,
    // the window's width each. They go out joined, at the next frame, in a
    // few calls, since each call to the console is slow; rows that were
    // there before are written at once. Empty after each frame.
    unsigned pendingScroll_ = 0;
    std::vector<ConsoleCell> incoming_;
    unsigned pendingBells_ = 0;
    unsigned cursorRow_ = 1;
    unsigned cursorColumn_ = 1;
};

// Hands all of the text to the console, the part that a write leaves
// included: Fault::none, or the fault of the write that failed
// (Fault::other for one that took nothing).
Fault writeAllText(ConsoleApi& console, std::u16string_view text);

}  // namespace rovan::platform::windows
