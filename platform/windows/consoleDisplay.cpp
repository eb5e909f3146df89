// The Windows console display (consoleDisplay.h): the model's frames as a
// few console calls each.
#include "platform/windows/consoleDisplay.h"

#include <algorithm>
#include <string>

#include "platform/codePage437.h"

namespace rovan::platform::windows {

// --- The console as it stands ------------------------------------------------

std::optional<ConsoleStart> ConsoleDisplay::open() {
    const std::optional<ConsoleLayout> layout = console_.layout();
    if (!layout) return std::nullopt;
    const ConsoleRect& window = layout->window;
    // The model has at most 254 columns and 255 rows; a larger window shows
    // it in its top left part.
    columns_ = static_cast<unsigned>(std::clamp(window.right - window.left + 1, 1, 254));
    rows_ = static_cast<unsigned>(std::clamp(window.bottom - window.top + 1, 2, 255));
    attribute_ = layout->attributes;
    cursorSize_ = layout->cursorSize != 0 ? layout->cursorSize : 25;
    // The screen is painted from column 1 of the buffer, as type writes its
    // lines there (begin brings a window scrolled to the right back).
    ConsoleStart start;
    start.rows = static_cast<uint8_t>(rows_);
    start.columns = static_cast<uint8_t>(columns_);
    start.row = static_cast<uint8_t>(std::clamp(layout->cursorRow - window.top + 1, 1, static_cast<int>(rows_)));
    start.column = static_cast<uint8_t>(std::clamp(layout->cursorColumn + 1, 1, static_cast<int>(columns_)));
    cursorRow_ = start.row;
    cursorColumn_ = start.column;
    takeLayout(*layout);
    const int rowsAbove = std::clamp(layout->cursorRow - window.top, 0, static_cast<int>(windowRows_));
    earlierRows_ = std::min(static_cast<unsigned>(rowsAbove) + (layout->cursorColumn > 0 ? 1u : 0u), windowRows_);
    opened_ = true;
    return start;
}

void ConsoleDisplay::takeLayout(const ConsoleLayout& layout) {
    top_ = layout.window.top;
    windowRows_ = static_cast<unsigned>(std::max(layout.window.bottom - layout.window.top + 1, 1));
    windowColumns_ = static_cast<unsigned>(std::max(layout.window.right - layout.window.left + 1, 1));
    bufferRows_ = static_cast<unsigned>(std::max(layout.bufferRows, 1));
    bufferColumns_ = static_cast<unsigned>(std::max(layout.bufferColumns, 1));
    // A window shorter than the model shows the output position and as
    // many rows above it as fit: the report and the key prompt stay in
    // view when the console is made shorter at the prompt.
    hiddenRows_ = rows_ > windowRows_ && cursorRow_ > windowRows_ ? cursorRow_ - windowRows_ : 0;
}

// The window's row that is the bottom of the text area.
unsigned ConsoleDisplay::textBottomInWindow() const {
    return textAreaRows() > hiddenRows_ ? std::min(textAreaRows() - hiddenRows_, windowRows_) : 0;
}

ConsoleCell ConsoleDisplay::cellOf(const ScreenCell& cell) const {
    return ConsoleCell{static_cast<char16_t>(codePage437[cell.byte]), attribute_};
}

// --- Painting -------------------------------------------------------------------

// Cells over a block of the buffer: rows from the buffer row on, columns
// from the window column on.
void ConsoleDisplay::writeBlock(int bufferRow, const ConsoleCell* cells, unsigned rowCount, unsigned columnCount) {
    if (rowCount == 0 || columnCount == 0) return;
    console_.writeCells(cells, static_cast<int>(columnCount), static_cast<int>(rowCount),
                        ConsoleRect{0, bufferRow, static_cast<int>(columnCount) - 1,
                                    bufferRow + static_cast<int>(rowCount) - 1});
}

// One run of the model's cells at a row of the window as the console has it now.
void ConsoleDisplay::writeRun(unsigned windowRow, unsigned column, const ScreenCell* cells, size_t count) {
    if (windowRow < 1 || windowRow > windowRows_ || column > windowColumns_) return;
    count = std::min<size_t>(count, windowColumns_ - column + 1);
    std::vector<ConsoleCell> run(count);
    for (size_t index = 0; index < count; ++index) run[index] = cellOf(cells[index]);
    console_.writeCells(run.data(), static_cast<int>(count), 1,
                        ConsoleRect{static_cast<int>(column) - 1, top_ + static_cast<int>(windowRow) - 1,
                                    static_cast<int>(column + count) - 2, top_ + static_cast<int>(windowRow) - 1});
}

// Every cell of the window's rows becomes a blank, across the whole width
// of the buffer: also the cells outside the model's part of a window larger
// than 254 x 255, as a terminal's clear blanks its whole screen, and those
// that a window scrolled to the right would show. What the buffer keeps
// above the window stays.
void ConsoleDisplay::blankWindow() {
    const std::vector<ConsoleCell> blanks(static_cast<size_t>(windowRows_) * bufferColumns_, blank());
    writeBlock(top_, blanks.data(), windowRows_, bufferColumns_);
}

void ConsoleDisplay::moveWindow(int rows) {
    top_ += rows;
    console_.placeWindow(ConsoleRect{0, top_, static_cast<int>(windowColumns_) - 1,
                                     top_ + static_cast<int>(windowRows_) - 1});
}

// The console's own scrolling, as type's line ends make it: line feeds at
// the buffer's last row move every line of the buffer up, the oldest one
// dropping off for each. The window stands at the buffer's end, so the
// cursor there keeps it in place. One call for all of them: moving the
// lines as a block instead is a far larger change for a console to redraw.
void ConsoleDisplay::feedLines(unsigned count) {
    console_.placeCursor(0, static_cast<int>(bufferRows_) - 1);
    writeControls(std::u16string(std::min(count, bufferRows_), u'\n'));
}

// Moves the window's rows from its top up into the scrollback: the window
// moves down while the buffer has rows below it, the buffer's lines move up
// after that. What the window's rows hold afterwards is written by the caller.
void ConsoleDisplay::advance(unsigned count) {
    const int below = static_cast<int>(bufferRows_) - (top_ + static_cast<int>(windowRows_));
    const unsigned moved = std::min<unsigned>(count, static_cast<unsigned>(std::max(below, 0)));
    if (moved > 0) moveWindow(static_cast<int>(moved));
    if (count > moved) feedLines(count - moved);
}

// The gathered scrolls, then the rows that came in with them. With a
// scrollback the rows that leave the top of the text area stay in the
// buffer above the window; without one, the text area's rows move up within
// the window. Either way the rows that came in are then written in one
// block over the rows at the text area's bottom (those of them that have
// left already over the scrollback's last lines, in order), with a
// scrollback together with the window's rows under the text area, which the
// move brought in blank.
void ConsoleDisplay::writeIncoming() {
    const unsigned count = pendingScroll_;
    pendingScroll_ = 0;
    const unsigned bottom = textBottomInWindow();
    if (!cleared_) earlierRows_ -= std::min(earlierRows_, count);
    if (count == 0 || bottom == 0) {
        incoming_.clear();
        return;
    }
    unsigned written = 0;
    unsigned under = 0;
    if (keepsScrollback()) {
        advance(count);
        written = std::min<unsigned>(count, static_cast<unsigned>(top_) + bottom);
        under = windowRows_ - bottom;
    } else {
        written = std::min(count, bottom);
        const int right = static_cast<int>(bufferColumns_) - 1;
        const int lowest = top_ + static_cast<int>(bottom) - 1;
        if (written < bottom)
            console_.scroll(ConsoleRect{0, top_ + static_cast<int>(written), right, lowest},
                            ConsoleRect{0, top_, right, lowest}, 0, top_, blank());
    }
    std::vector<ConsoleCell> block(incoming_.end() - static_cast<std::ptrdiff_t>(written) * windowColumns_,
                                   incoming_.end());
    block.resize(block.size() + static_cast<size_t>(under) * windowColumns_, blank());
    writeBlock(top_ + static_cast<int>(bottom - written), block.data(), written + under, windowColumns_);
    incoming_.clear();
}

// At the first clear, the window's rows that held earlier output go above
// it, as the line ends of type would push them there, instead of being
// blanked: in a buffer taller than the window nothing of the user's earlier
// lines is lost that type would keep.
void ConsoleDisplay::pushEarlierLines() {
    if (keepsScrollback() && earlierRows_ > 0) advance(earlierRows_);
    earlierRows_ = 0;
}

// The whole model again, as the frame shown holds it, over a blank window;
// cells whose look the program does not know stay blank.
void ConsoleDisplay::repaint() {
    pendingScroll_ = 0;
    incoming_.clear();
    blankWindow();
    for (unsigned row = hiddenRows_ + 1; row <= rows_; ++row) {
        const ScreenCell* cells = shown_->row(static_cast<uint8_t>(row));
        unsigned column = 1;
        while (column <= columns_) {
            if (cells[column - 1].attribute == 0) {
                ++column;
                continue;
            }
            unsigned end = column;
            while (end < columns_ && cells[end].attribute != 0) ++end;
            writeRun(row - hiddenRows_, column, cells + column - 1, end - column + 1);
            column = end + 1;
        }
    }
}

// A window whose size changed since the last frame (the user made it
// smaller at the key prompt, say) is taken as it now stands, and the model
// is painted into it again whole, so that the line end of the last frame
// still starts a row of the window's own. The rows gathered for the
// scrollback in that frame are dropped. True when it did so.
bool ConsoleDisplay::followWindow() {
    const std::optional<ConsoleLayout> layout = console_.layout();
    if (!layout) return false;
    const auto windowRows = static_cast<unsigned>(layout->window.bottom - layout->window.top + 1);
    const auto windowColumns = static_cast<unsigned>(layout->window.right - layout->window.left + 1);
    if (windowRows == windowRows_ && windowColumns == windowColumns_ &&
        static_cast<unsigned>(layout->bufferRows) == bufferRows_ &&
        static_cast<unsigned>(layout->bufferColumns) == bufferColumns_)
        return false;
    takeLayout(*layout);
    repaint();
    return true;
}

// The cursor at the output position, within the window: after the window
// has become smaller than the model, on its nearest cell.
void ConsoleDisplay::placeCursor() {
    const unsigned windowRow =
        std::clamp<unsigned>(cursorRow_ > hiddenRows_ ? cursorRow_ - hiddenRows_ : 1, 1, windowRows_);
    const unsigned windowColumn = std::clamp<unsigned>(cursorColumn_, 1, std::min(columns_, windowColumns_));
    console_.placeCursor(static_cast<int>(windowColumn) - 1, top_ + static_cast<int>(windowRow) - 1);
}

void ConsoleDisplay::setCursorShown(bool shown) {
    console_.setCursor(cursorSize_, shown);
    cursorHidden_ = !shown;
}

// Control characters for the console to act on, the bell and the line
// feed: only processed output makes them that rather than glyphs, so it is
// on for them and the mode put back after.
void ConsoleDisplay::writeControls(std::u16string_view text) {
    const std::optional<uint32_t> mode = console_.outputMode();
    if (!mode) return;
    const bool processed = (*mode & processedOutput) != 0;
    if (!processed) console_.setOutputMode(*mode | processedOutput);
    (void)writeAllText(console_, text);
    if (!processed) console_.setOutputMode(*mode);
}

void ConsoleDisplay::noteCursor(unsigned row, unsigned column) {
    cursorRow_ = std::clamp<unsigned>(row, 1, rows_);
    cursorColumn_ = std::clamp<unsigned>(column, 1, columns_);
}

// The frame's scrolls and rows, then the cursor in the window, then the
// bells: a bell written while the cursor stood elsewhere (above a window
// that has just moved down) would bring the window to the cursor.
void ConsoleDisplay::finishFrame() {
    if (!followWindow()) writeIncoming();
    placeCursor();
    if (pendingBells_ > 0) writeControls(std::u16string(pendingBells_, u'\a'));
    pendingBells_ = 0;
}

// --- The display's operations ----------------------------------------------------

void ConsoleDisplay::begin(const ShownFrame& shown) {
    if (!opened_ || begun_) return;
    begun_ = true;
    shown_ = &shown;
    const std::optional<ConsoleLayout> layout = console_.layout();
    if (layout && layout->window.left != 0) {
        // A window scrolled to the right comes back to column 1, where the
        // screen is painted.
        console_.placeWindow(ConsoleRect{0, top_, static_cast<int>(windowColumns_) - 1,
                                         top_ + static_cast<int>(windowRows_) - 1});
    }
    setCursorShown(false);
}

// What left the text area before the clear goes to the scrollback first.
void ConsoleDisplay::clear() {
    if (!drawing()) return;
    writeIncoming();
    if (!cleared_) pushEarlierLines();
    cleared_ = true;
    blankWindow();
}

void ConsoleDisplay::scroll(uint8_t count) {
    if (!drawing()) return;
    pendingScroll_ += count;
    incoming_.resize(static_cast<size_t>(pendingScroll_) * windowColumns_, blank());
    // Without a scrollback only the rows that still stand in the text area
    // matter: a scroll by its height or more replaces all of it.
    const unsigned bottom = textBottomInWindow();
    if (!keepsScrollback() && pendingScroll_ > bottom) {
        if (!cleared_) earlierRows_ -= std::min(earlierRows_, pendingScroll_ - bottom);
        const size_t gone = static_cast<size_t>(pendingScroll_ - bottom) * windowColumns_;
        incoming_.erase(incoming_.begin(), incoming_.begin() + static_cast<std::ptrdiff_t>(gone));
        pendingScroll_ = bottom;
    }
    if (pendingScroll_ >= mostIncomingRows) writeIncoming();
}

void ConsoleDisplay::cells(uint8_t row, uint8_t column, const ScreenCell* cells, size_t count) {
    if (!drawing() || count == 0 || row <= hiddenRows_ || column < 1) return;
    const unsigned windowRow = row - hiddenRows_;
    const unsigned bottom = textBottomInWindow();
    const unsigned incomingShown = std::min(pendingScroll_, bottom);
    if (row > textAreaRows() || windowRow + incomingShown <= bottom) {
        // A row that the console has: the last row, or a row of the text
        // area from before the gathered scrolls, which has not moved up yet.
        const unsigned shift = row > textAreaRows() ? 0 : pendingScroll_;
        writeRun(windowRow + shift, column, cells, count);
        return;
    }
    if (windowRow > bottom || column > windowColumns_) return;
    count = std::min<size_t>(count, windowColumns_ - column + 1);
    ConsoleCell* target = incoming_.data() +
                          static_cast<size_t>(pendingScroll_ - (bottom - windowRow) - 1) * windowColumns_ +
                          (column - 1);
    for (size_t index = 0; index < count; ++index) target[index] = cellOf(cells[index]);
}

void ConsoleDisplay::cursor(uint8_t row, uint8_t column, bool) { noteCursor(row, column); }

void ConsoleDisplay::beep() {
    if (drawing()) ++pendingBells_;
}

// Nothing stops a console program behind its back: what was shown is still there.
bool ConsoleDisplay::present() {
    if (drawing()) finishFrame();
    return true;
}

void ConsoleDisplay::end(uint8_t row, uint8_t column) {
    if (!drawing()) return;
    noteCursor(row, column);
    finishFrame();
    finished_ = true;
    setCursorShown(true);
}

void ConsoleDisplay::restore() {
    if (!begun_ || finished_) return;
    finished_ = true;
    placeCursor();
    if (cursorHidden_) setCursorShown(true);
}

Fault writeAllText(ConsoleApi& console, std::u16string_view text) {
    while (!text.empty()) {
        const TextWritten written = console.writeText(text);
        if (written.fault != Fault::none) return written.fault;
        if (written.count == 0) return Fault::other;
        text.remove_prefix(std::min(written.count, text.size()));
    }
    return Fault::none;
}

}  // namespace rovan::platform::windows
