// The DOS host's screen and keyboard: the PC text screen in video memory,
// the BIOS cursor, the BIOS clock, and the key prompt.
#include <algorithm>

#include "platform/dos/dosCalls.h"
#include "platform/dos/internal.h"
#include "platform/hostPlatform.h"

namespace rovan::platform {

namespace {

using dos::Registers;

// The BIOS data area.
constexpr uint16_t biosSegment = 0x40;
constexpr uint16_t videoModeAt = 0x49;
constexpr uint16_t columnsAt = 0x4A;
constexpr uint16_t pageStartAt = 0x4E;
constexpr uint16_t activePageAt = 0x62;
constexpr uint16_t timerTicksAt = 0x6C;
constexpr uint16_t lastRowAt = 0x84;

constexpr uint16_t monochromeMode = 7;
// INT 10h function 01h takes the shape's first line in CH, and bit 5 there turns the cursor off.
constexpr uint16_t hiddenCursorShape = 0x2000;
// A space (20h) under attribute 07h, in the same word layout that cells() builds.
constexpr uint16_t blankCell = 0x0720;

// Function 03h returns the shape in CX and the position in DX; askCursorPosition makes the same
// call for DX.
uint16_t cursorShape(uint8_t page) {
    Registers in;
    in.ax = 0x0300;
    in.bx = static_cast<uint32_t>(page) << 8;
    return dos::low16(dos::callVideoBios(in).cx);
}

void setCursorShape(uint16_t shape) {
    Registers in;
    in.ax = 0x0100;
    in.cx = shape;
    (void)dos::callVideoBios(in);
}

}  // namespace

// Has to run before anything is drawn, since the later offsets and cursor calls rest on the values
// read here. The shape is read last because it is asked for the active page.
void dos::PcScreenDisplay::open() {
    const auto mode = dos::readFar<uint8_t>(biosSegment, videoModeAt);
    segment_ = mode == monochromeMode ? 0xB000 : 0xB800;
    const auto columns = dos::readFar<uint16_t>(biosSegment, columnsAt);
    columns_ = static_cast<uint8_t>(std::clamp<uint16_t>(columns, 1, 254));
    // An EGA or later keeps its last row's number; an older card has 25.
    const auto lastRow = dos::readFar<uint8_t>(biosSegment, lastRowAt);
    // A last row of 24 gives 25 rows. The sum is made as unsigned, so 255 becomes 256 and is cut
    // to 255 instead of wrapping to 0; at least two rows leave scroll() one to move.
    rows_ = lastRow == 0 ? 25 : static_cast<uint8_t>(std::clamp<unsigned>(lastRow + 1u, 2u, 255u));
    pageStart_ = dos::readFar<uint16_t>(biosSegment, pageStartAt);
    page_ = dos::readFar<uint8_t>(biosSegment, activePageAt);
    savedShape_ = cursorShape(page_);
}

uint16_t dos::PcScreenDisplay::offsetOf(uint8_t row, uint8_t column) const {
    // Rows and columns count from 1 and a cell takes two bytes: with 80 columns and the page at 0,
    // row 2, column 3 lies at (80 + 2) * 2 = 164.
    return static_cast<uint16_t>(pageStart_ + ((row - 1u) * columns_ + (column - 1u)) * 2u);
}

void dos::PcScreenDisplay::placeCursor(uint8_t row, uint8_t column) {
    Registers in;
    in.ax = 0x0200;
    in.bx = static_cast<uint32_t>(page_) << 8;
    // A column past the right edge is shown on the last one. The BIOS counts from 0, with the row
    // in DH and the column in DL: row 25, column 81 of 80 gives 184Fh.
    const uint8_t shownColumn = std::min(column, columns_);
    in.dx = static_cast<uint32_t>(row - 1u) << 8 | static_cast<uint32_t>(shownColumn - 1u);
    (void)dos::callVideoBios(in);
}

void dos::PcScreenDisplay::begin(const ShownFrame&) {
    begun_ = true;
    // Keeps the flag in step with the shape set below, so that the first cursor() call with
    // visible set brings the saved shape back.
    hidden_ = true;
    setCursorShape(hiddenCursorShape);
}

void dos::PcScreenDisplay::clear() {
    dos::fillFarWords(segment_, offsetOf(1, 1), blankCell, static_cast<size_t>(rows_) * columns_);
}

void dos::PcScreenDisplay::scroll(uint8_t count) {
    // The bottom row stays where it is. With 25 rows of 80 and a count of 3, rows 4 to 24 (21 * 80
    // words) move to row 1, then rows 22 to 24 are blanked; a count of 24 or more only blanks.
    const uint8_t textRows = static_cast<uint8_t>(rows_ - 1);
    if (count > textRows) count = textRows;
    const size_t kept = static_cast<size_t>(textRows - count) * columns_;
    dos::moveFarWordsDown(segment_, offsetOf(static_cast<uint8_t>(1 + count), 1), offsetOf(1, 1), kept);
    dos::fillFarWords(segment_, offsetOf(static_cast<uint8_t>(textRows - count + 1), 1), blankCell,
                      static_cast<size_t>(count) * columns_);
}

void dos::PcScreenDisplay::cells(uint8_t row, uint8_t column, const ScreenCell* cells, size_t count) {
    // Wider than the widest row that open() allows (254); cells beyond 256 are dropped.
    uint16_t words[256];
    count = std::min<size_t>(count, 256);
    for (size_t index = 0; index < count; ++index)
        words[index] = static_cast<uint16_t>(cells[index].attribute << 8 | cells[index].byte);
    dos::copyToFar(segment_, offsetOf(row, column), words, count * 2);
}

void dos::PcScreenDisplay::cursor(uint8_t row, uint8_t column, bool visible) {
    placeCursor(row, column);
    // The position is set even while the cursor is hidden, but the shape only when visibility
    // changes.
    if (visible == !hidden_) return;
    hidden_ = !visible;
    setCursorShape(visible ? savedShape_ : hiddenCursorShape);
}

void dos::PcScreenDisplay::beep() {
    const uint8_t bell = 7;
    dos::writeThroughBios(&bell, 1);
}

// The drawing calls write straight to video memory, so nothing is left to send.
bool dos::PcScreenDisplay::present() { return true; }

void dos::PcScreenDisplay::end(uint8_t row, uint8_t column) {
    placeCursor(row, column);
    restoreCursorShape();
}

void dos::PcScreenDisplay::restoreCursorShape() {
    // The emergency exit may come before begin(); the shape was not changed then, and savedShape_
    // may not have been read.
    if (!begun_) return;
    hidden_ = false;
    setCursorShape(savedShape_);
}

namespace {

dos::PcScreenDisplay display;
bool screenOpened = false;

}  // namespace

dos::PcScreenDisplay& dos::pcScreen() { return display; }

TerminalInfo HostPlatform::openScreen() {
    TerminalInfo info;
    display.open();
    screenOpened = true;
    info.display = &display;
    info.columns = display.columns();
    info.rows = display.rows();
    return info;
}

CursorPosition HostPlatform::askCursorPosition() {
    if (!screenOpened) return {};
    Registers in;
    in.ax = 0x0300;
    in.bx = static_cast<uint32_t>(dos::readFar<uint8_t>(biosSegment, activePageAt)) << 8;
    const Registers out = dos::callVideoBios(in);
    CursorPosition position;
    // From the BIOS's count from 0 to the screen's from 1, held within the size that open() found.
    position.row = static_cast<uint8_t>(std::min<unsigned>((out.dx >> 8 & 0xFF) + 1u, display.rows()));
    position.column = static_cast<uint8_t>(std::min<unsigned>((out.dx & 0xFF) + 1u, display.columns()));
    return position;
}

// The BIOS counts 1,573,040 ticks a day (about 18.2 a second) and starts
// again at midnight: a count that went back passed it.
int64_t HostPlatform::monotonicMilliseconds() {
    static uint32_t lastTicks = 0;
    static int64_t days = 0;
    const auto ticks = dos::readFar<uint32_t>(biosSegment, timerTicksAt);
    // One call adds one day at most, so the count holds only if calls come at least once a day.
    if (ticks < lastTicks) ++days;
    lastTicks = ticks;
    const int64_t total = days * 0x1800B0 + ticks;
    // 18.2 ticks a second in whole numbers: 182 ticks give 10,000 ms. Multiplying first keeps the
    // fraction until the division.
    return total * 10000 / 182;
}

bool HostPlatform::waitForKey() {
    // Function 0Ch flushes the keyboard, then 07h reads a key without echo
    // and without looking for Ctrl-C; an extended key sends a zero first.
    Registers in;
    in.ax = 0x0C07;
    // The second byte is read without another flush, which could discard it; left unread, it would
    // pass for the next key.
    if ((dos::callDos(in).ax & 0xFF) == 0) {
        in.ax = 0x0700;
        (void)dos::callDos(in);
    }
    return true;
}

}  // namespace rovan::platform
