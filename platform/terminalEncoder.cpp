// The encoder sends only these bytes to the terminal:
//
//   glyphs            printable ASCII as itself; every other byte of a cell as
//                     its code page 437 glyph in UTF-8 (or "?" outside UTF-8)
//   CR                carriage return, to column 1 of the same row
//   LF                only after CR: down one row, or on the bottom row of
//                     the scroll region, the region up one row
//   CUP               ESC [ row ; column H (ESC [ H for row 1, column 1):
//                     places the cursor
//   ED                ESC [ 2 J: erases the whole visible screen (never the
//                     scrollback), as the clear does
//   EL                ESC [ K: erases the row from the cursor on; scrolls a
//                     text area of a single row
//   DECSTBM           ESC [ 1 ; R-1 r: the text area becomes the scroll
//                     region; ESC [ r sets full-screen scrolling back. Both
//                     move the cursor to the top left
//   DECTCEM           ESC [ ? 25 l hides the cursor, ESC [ ? 25 h shows it
//   SGR 0             ESC [ 0 m: attribute 7, light grey on black, is the
//                     terminal's normal text
//   BEL               the beep
//
// A scroll of n rows is n line feeds at the bottom of the scroll region. The
// restore bytes, which the signal path sends if the process is killed or
// stopped, are made of the same sequences: ESC [ r, a CUP, CR LF when the
// cursor is not at the start of its row, ESC [ ? 25 h. So are the resume
// bytes, which a continue after a stop sends: SGR 0, ESC [ ? 25 l, the scroll
// region, and a CUP back to where the cursor stood; the next frame then
// paints the whole screen again.
//
// The terminal's own autowrap is never used: the model decides every wrap
// and the cursor reaches a new row only by CR LF or CUP. A line feed is sent
// only with the cursor in column 1, so a tty that turns LF into CR LF shows
// the same screen.
//
// A teletype (TERM unset, empty or dumb) gets glyphs, CR LF and BEL only.
#include "platform/terminalEncoder.h"

#include "platform/codePage437.h"

#include <algorithm>
#include <array>

namespace rovan::platform {

namespace {

struct Glyph {
    std::array<char, 3> bytes{};
    uint8_t length = 0;
};

constexpr Glyph encodeUtf8(uint16_t codePoint) {
    Glyph glyph;
    if (codePoint < 0x80) {
        glyph.bytes[0] = static_cast<char>(codePoint);
        glyph.length = 1;
    } else if (codePoint < 0x800) {
        glyph.bytes[0] = static_cast<char>(0xC0 | (codePoint >> 6));
        glyph.bytes[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
        glyph.length = 2;
    } else {
        glyph.bytes[0] = static_cast<char>(0xE0 | (codePoint >> 12));
        glyph.bytes[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        glyph.bytes[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
        glyph.length = 3;
    }
    return glyph;
}

constexpr std::array<Glyph, 256> makeUtf8Glyphs() {
    std::array<Glyph, 256> glyphs{};
    for (size_t byte = 0; byte < glyphs.size(); ++byte) glyphs[byte] = encodeUtf8(codePage437[byte]);
    return glyphs;
}

// Outside UTF-8 only printable ASCII can be shown as it is. Byte 0 still
// looks like the blank it is on the display.
constexpr std::array<Glyph, 256> makeAsciiGlyphs() {
    std::array<Glyph, 256> glyphs{};
    for (size_t byte = 0; byte < glyphs.size(); ++byte) {
        const bool printable = byte >= 32 && byte <= 126;
        glyphs[byte] = encodeUtf8(byte == 0 ? uint16_t{' '} : printable ? static_cast<uint16_t>(byte) : uint16_t{'?'});
    }
    return glyphs;
}

constexpr std::array<Glyph, 256> utf8Glyphs = makeUtf8Glyphs();
constexpr std::array<Glyph, 256> asciiGlyphs = makeAsciiGlyphs();

bool isPlainAscii(uint8_t byte) { return byte >= 32 && byte <= 126; }

void appendNumber(std::string& out, unsigned value) {
    char digits[3];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && count < 3);
    while (count > 0) out += digits[--count];
}

// CUP, always in its long form.
void appendCursorSequence(std::string& out, uint8_t row, uint8_t column) {
    out += "\x1b[";
    appendNumber(out, row);
    out += ';';
    appendNumber(out, column);
    out += 'H';
}

// DECSTBM: rows 1 to bottom scroll.
void appendScrollRegion(std::string& out, unsigned bottom) {
    out += "\x1b[1;";
    appendNumber(out, bottom);
    out += 'r';
}

constexpr std::string_view normalText = "\x1b[0m";
constexpr std::string_view hideCursor = "\x1b[?25l";
constexpr std::string_view showCursor = "\x1b[?25h";
constexpr std::string_view fullScreenScrolling = "\x1b[r";
constexpr std::string_view eraseScreen = "\x1b[2J";
constexpr std::string_view eraseToRowEnd = "\x1b[K";

}  // namespace

std::string_view glyphOf(uint8_t byte, bool utf8) {
    const Glyph& glyph = utf8 ? utf8Glyphs[byte] : asciiGlyphs[byte];
    return std::string_view(glyph.bytes.data(), glyph.length);
}

bool placesCursor(const char* term) {
    return term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

void TerminalEncoder::start(bool teletype, bool utf8, uint8_t rows, uint8_t columns) {
    teletype_ = teletype;
    utf8_ = utf8;
    rows_ = std::max<uint8_t>(rows, 1);
    columns_ = std::max<uint8_t>(columns, 1);
    grid_.assign(static_cast<size_t>(rows_) * columns_, ScreenCell{});
    pending_.reserve(64 * 1024);
}

void TerminalEncoder::begin() {
    if (begun_) return;
    begun_ = true;
    if (teletype_) return;
    pending_ += normalText;
    pending_ += hideCursor;
    cursorVisible_ = false;
    // A text area of one row cannot be a scroll region; it is scrolled by
    // erasing it instead.
    if (rows_ >= 3) {
        appendScrollRegion(pending_, rows_ - 1u);
        regionSet_ = true;
        cursorKnown_ = true;
        cursorRow_ = 1;
        cursorColumn_ = 1;
    }
}

void TerminalEncoder::clear() {
    textSinceCells_ = false;
    if (teletype_) {
        if (headKnown_) leaveHeadRow();
        headKnown_ = true;
        headRow_ = 1;
        headPrinted_ = 0;
    } else {
        pending_ += "\x1b[H";
        pending_ += eraseScreen;
        cursorKnown_ = true;
        cursorRow_ = 1;
        cursorColumn_ = 1;
    }
    grid_.assign(grid_.size(), ScreenCell{});
}

void TerminalEncoder::shiftTextArea(unsigned count) {
    const unsigned areaRows = rows_ > 1 ? rows_ - 1u : 1u;
    count = std::min(count, areaRows);
    const auto rowBegin = [this](unsigned row) {
        return grid_.begin() + static_cast<std::ptrdiff_t>((row - 1) * columns_);
    };
    std::copy(rowBegin(1 + count), rowBegin(areaRows + 1), rowBegin(1));
    std::fill(rowBegin(areaRows + 1 - count), rowBegin(areaRows + 1), ScreenCell{});
}

void TerminalEncoder::scroll(uint8_t count) {
    if (count == 0) return;
    textSinceCells_ = false;
    if (teletype_) {
        // The head's row is left by the scroll; the cursor of the frame
        // tells where the head goes on.
        if (headKnown_) leaveHeadRow();
        headKnown_ = false;
    } else {
        const auto bottom = static_cast<uint8_t>(rows_ > 1 ? rows_ - 1 : 1);
        moveTo(bottom, 1);
        if (regionSet_) {
            pending_.append(count, '\n');
        } else {
            pending_ += eraseToRowEnd;
        }
    }
    shiftTextArea(count);
}

void TerminalEncoder::cells(uint8_t row, uint8_t column, const ScreenCell* cells, size_t count) {
    if (row < 1 || row > rows_ || column < 1 || column > columns_ || count == 0) return;
    count = std::min<size_t>(count, static_cast<size_t>(columns_ - column + 1));
    textSinceCells_ = false;
    std::copy(cells, cells + count, &at(row, column));
    if (teletype_) return;
    moveTo(row, column);
    for (size_t index = 0; index < count; ++index) appendGlyph(cells[index].byte);
    cursorColumn_ = static_cast<uint8_t>(cursorColumn_ + count);
}

void TerminalEncoder::cursor(uint8_t row, uint8_t column, bool visible) {
    frameCursorSet_ = true;
    frameRow_ = std::clamp<uint8_t>(row, 1, rows_);
    frameColumn_ = std::clamp<uint8_t>(column, 1, columns_);
    if (teletype_) {
        if (headKnown_ && frameRow_ != headRow_) leaveHeadRow();
        if (!headKnown_ || frameRow_ != headRow_) {
            headKnown_ = true;
            headRow_ = frameRow_;
            headPrinted_ = 0;
        }
        return;
    }
    if (visible != cursorVisible_) {
        pending_ += visible ? showCursor : hideCursor;
        cursorVisible_ = visible;
    }
}

void TerminalEncoder::beep() { pending_ += '\a'; }

void TerminalEncoder::foreignLineFeed() {
    if (teletype_) {
        pending_ += '\n';
        if (headKnown_ && headRow_ + 1 < rows_) ++headRow_;
        headPrinted_ = 0;
        return;
    }
    if (!cursorKnown_) {
        pending_ += '\n';
        return;
    }
    const auto bottom = static_cast<uint8_t>(regionSet_ ? rows_ - 1 : rows_);
    if (cursorRow_ == bottom && regionSet_) {
        pending_ += '\n';
        shiftTextArea(1);
    } else if (cursorRow_ < rows_) {
        pending_ += '\n';
        ++cursorRow_;
    }
}

void TerminalEncoder::text(std::string_view bytes) {
    textSinceCells_ = true;
    for (const char character : bytes) {
        const auto byte = static_cast<uint8_t>(character);
        if (byte == '\r') {
            pending_ += '\r';
            cursorColumn_ = 1;
            if (teletype_) headPrinted_ = 0;
        } else if (byte == '\n') {
            foreignLineFeed();
        } else if (byte == '\a') {
            pending_ += '\a';
        } else {
            if (!teletype_ && cursorKnown_ && cursorColumn_ > columns_) {
                pending_ += '\r';
                cursorColumn_ = 1;
                foreignLineFeed();
            }
            appendGlyph(byte);
            if (teletype_) {
                if (headPrinted_ < 255) ++headPrinted_;
            } else if (cursorKnown_) {
                if (cursorColumn_ <= columns_) at(cursorRow_, cursorColumn_) = ScreenCell{byte, 7};
                ++cursorColumn_;
            }
        }
    }
}

void TerminalEncoder::endFrame() {
    if (teletype_) {
        printHeadRow();
        return;
    }
    if (textSinceCells_ && cursorKnown_) {
        // Another writer's text stands after the cells of the model; with
        // nothing of the model's own to show since, the cursor stays where
        // that text ended (after the key prompt, say), which is also where
        // the shell's next line must not go.
        frameRow_ = cursorRow_;
        frameColumn_ = onScreen(cursorColumn_);
    } else if (frameCursorSet_) {
        moveTo(frameRow_, frameColumn_);
    }
    frameCursorSet_ = false;
}

void TerminalEncoder::repaint() {
    if (teletype_ || !active()) return;
    pending_.clear();
    pending_ += normalText;
    pending_ += hideCursor;
    cursorVisible_ = false;
    if (regionSet_) appendScrollRegion(pending_, rows_ - 1u);
    pending_ += "\x1b[H";
    pending_ += eraseScreen;
    cursorKnown_ = true;
    cursorRow_ = 1;
    cursorColumn_ = 1;
    for (uint8_t row = 1; row <= rows_; ++row) {
        uint8_t last = columns_;
        while (last >= 1 && at(row, last) == ScreenCell{}) --last;
        if (last == 0) continue;
        moveTo(row, 1);
        for (uint8_t column = 1; column <= last; ++column) appendGlyph(at(row, column).byte);
        cursorColumn_ = static_cast<uint8_t>(last + 1);
        if (row == rows_) break;
    }
    moveTo(frameRow_, frameColumn_);
}

void TerminalEncoder::finish(uint8_t row, uint8_t column) {
    if (!active()) return;
    finished_ = true;
    if (teletype_) {
        printHeadRow();
        if (headPrinted_ > 0) pending_ += "\r\n";
        return;
    }
    const uint8_t shownColumn = onScreen(column);
    if (regionSet_) pending_ += fullScreenScrolling;
    regionSet_ = false;
    appendCursorPosition(row, shownColumn);
    pending_ += showCursor;
    cursorVisible_ = true;
    cursorKnown_ = true;
    cursorRow_ = row;
    cursorColumn_ = shownColumn;
}

void TerminalEncoder::taken() {
    bytesSent_ += pending_.size();
    pending_.clear();
}

std::string TerminalEncoder::restoreBytes() const {
    if (!active()) return {};
    if (teletype_) return headPrinted_ > 0 ? "\r\n" : "";
    std::string bytes;
    if (regionSet_) bytes += fullScreenScrolling;
    const uint8_t row = cursorKnown_ ? cursorRow_ : rows_;
    const uint8_t column = cursorKnown_ ? onScreen(cursorColumn_) : 1;
    appendCursorSequence(bytes, row, column);
    // The shell's next line starts on a row of its own, below the output.
    if (!cursorKnown_ || column > 1) bytes += "\r\n";
    bytes += showCursor;
    return bytes;
}

std::string TerminalEncoder::resumeBytes() const {
    if (!active() || teletype_) return {};
    std::string bytes(normalText);
    bytes += hideCursor;
    if (regionSet_) appendScrollRegion(bytes, rows_ - 1u);
    appendCursorSequence(bytes, cursorKnown_ ? cursorRow_ : rows_, cursorKnown_ ? onScreen(cursorColumn_) : 1);
    return bytes;
}

void TerminalEncoder::moveTo(uint8_t row, uint8_t column) {
    if (cursorKnown_ && cursorRow_ == row && cursorColumn_ == column) return;
    if (cursorKnown_ && column == 1 && cursorRow_ == row) {
        pending_ += '\r';
    } else if (cursorKnown_ && column == 1 && row == cursorRow_ + 1 && cursorRow_ < rows_ - 1) {
        // Above the bottom margin a line feed only moves down.
        pending_ += "\r\n";
    } else {
        appendCursorPosition(row, column);
    }
    cursorKnown_ = true;
    cursorRow_ = row;
    cursorColumn_ = column;
}

void TerminalEncoder::appendCursorPosition(uint8_t row, uint8_t column) {
    if (row == 1 && column == 1) {
        pending_ += "\x1b[H";
        return;
    }
    appendCursorSequence(pending_, row, column);
}

void TerminalEncoder::appendGlyph(uint8_t byte) {
    if (isPlainAscii(byte)) {
        pending_ += static_cast<char>(byte);
        return;
    }
    const Glyph& glyph = utf8_ ? utf8Glyphs[byte] : asciiGlyphs[byte];
    pending_.append(glyph.bytes.data(), glyph.length);
}

void TerminalEncoder::printHeadRow() {
    if (!headKnown_) return;
    uint8_t last = columns_;
    while (last > headPrinted_ && at(headRow_, last).byte == ' ') --last;
    for (unsigned column = headPrinted_ + 1u; column <= last; ++column)
        appendGlyph(at(headRow_, static_cast<uint8_t>(column)).byte);
    headPrinted_ = std::max(headPrinted_, last);
}

void TerminalEncoder::leaveHeadRow() {
    printHeadRow();
    pending_ += "\r\n";
    headPrinted_ = 0;
}

}  // namespace rovan::platform
