// The teletype display's printing: only glyphs (as the terminal display
// sends them), CR LF at the end of each row it leaves, and BEL.
#include "platform/teletypeDisplay.h"

#include <algorithm>

namespace rovan::platform {

namespace {

constexpr std::string_view rowEnd = "\r\n";

}  // namespace

TeletypeDisplay::TeletypeDisplay(TerminalLink& link, bool utf8) : output_(link), utf8_(utf8) {}

void TeletypeDisplay::begin(const ShownFrame& shown) {
    if (begun_) return;
    begun_ = true;
    grid_.reset(shown.rows(), shown.columns(), ScreenCell{' ', 0});
}

void TeletypeDisplay::clear() {
    if (!active()) return;
    placeHead(1);
    for (unsigned number = 1; number <= grid_.rows(); ++number) {
        ScreenCell* row = grid_.row(static_cast<uint8_t>(number));
        std::fill(row, row + grid_.columns(), ScreenCell{});
    }
}

void TeletypeDisplay::cells(uint8_t row, uint8_t column, const ScreenCell* cells, size_t count) {
    if (!active() || row < 1 || row > grid_.rows() || column < 1 || column > grid_.columns()) return;
    count = std::min<size_t>(count, static_cast<size_t>(grid_.columns() - column + 1));
    std::copy(cells, cells + count, grid_.row(row) + (column - 1));
}

// Only the head's row is left by a scroll: the rows above it were printed
// when the cursor left them. Where the head goes on, the frame's cursor
// tells.
void TeletypeDisplay::scroll(uint8_t count) {
    if (!active() || count == 0) return;
    if (headKnown_) leaveHeadRow();
    headKnown_ = false;
    const unsigned areaRows = grid_.rows() - 1u;
    count = static_cast<uint8_t>(std::min<unsigned>(count, areaRows));
    grid_.scrollTextArea(count);
    for (unsigned number = areaRows - count + 1; number <= areaRows; ++number) {
        ScreenCell* row = grid_.row(static_cast<uint8_t>(number));
        std::fill(row, row + grid_.columns(), ScreenCell{});
    }
}

void TeletypeDisplay::cursor(uint8_t row, uint8_t, bool) {
    if (!active()) return;
    row = std::clamp<uint8_t>(row, 1, grid_.rows());
    if (!headKnown_ || row != headRow_) placeHead(row);
}

void TeletypeDisplay::beep() {
    if (active()) output_.pending() += '\a';
}

// The renderer presents a frame just before the cursor leaves a row and
// before every wait: what the head's row holds then is what it held when the
// cursor left it, or what stands before the waiting cursor.
bool TeletypeDisplay::present() {
    if (!active()) return true;
    printHeadRow();
    send();
    // What a teletype printed stays on its paper, whatever a stop did.
    return true;
}

void TeletypeDisplay::end(uint8_t, uint8_t) {
    if (!active()) return;
    printHeadRow();
    // The shell's next line starts on a line of its own.
    if (headPrinted_ > 0) output_.pending() += rowEnd;
    finished_ = true;
    output_.send({}, {});
    output_.giveBack();
}

void TeletypeDisplay::printHeadRow() {
    if (!headKnown_) return;
    const ScreenCell* row = grid_.row(headRow_);
    unsigned last = grid_.columns();
    // A blank, or a cell whose look is not known, prints nothing at the end
    // of the row.
    while (last > headPrinted_ && (row[last - 1].byte == ' ' || row[last - 1].attribute == 0)) --last;
    if (last <= headPrinted_) return;
    std::string& out = output_.pending();
    for (unsigned column = headPrinted_ + 1u; column <= last; ++column) {
        const ScreenCell& cell = row[column - 1];
        out += cell.attribute == 0 ? std::string_view(" ") : glyphOf(cell.byte, utf8_);
    }
    headPrinted_ = static_cast<uint8_t>(last);
}

void TeletypeDisplay::leaveHeadRow() {
    printHeadRow();
    // The line the head stood on when the program started holds the
    // shell's text, none of the program's: leaving it prints nothing.
    const ScreenCell* row = grid_.row(headRow_);
    const bool unknown = std::all_of(row, row + grid_.columns(), [](const ScreenCell& cell) { return cell.attribute == 0; });
    if (headPrinted_ > 0 || !unknown) output_.pending() += rowEnd;
    headPrinted_ = 0;
}

void TeletypeDisplay::placeHead(uint8_t row) {
    if (headKnown_) leaveHeadRow();
    headKnown_ = true;
    headRow_ = row;
    headPrinted_ = 0;
}

void TeletypeDisplay::send() {
    // A kill after a row printed in part still lets the shell start its line
    // on a line of its own.
    output_.sendLines(headPrinted_ > 0 ? rowEnd : std::string_view{});
}

}  // namespace rovan::platform
