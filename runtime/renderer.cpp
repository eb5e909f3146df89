// The renderer sends only these bytes to the terminal:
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
// The restore bytes, which the signal path sends if the process is killed or
// stopped, are made of the same sequences: ESC [ r, a CUP, perhaps an LF,
// ESC [ ? 25 h. So are the resume bytes, which a continue after a stop sends
// to set the program's screen state again: SGR 0, ESC [ ? 25 l, the scroll
// region, and a CUP back to where the terminal's cursor stood.
//
// The terminal's own autowrap is never used: the console decides every wrap
// and the cursor reaches a new row only by CR LF or CUP. A line feed is sent
// only with the cursor in column 1, so a tty that turns LF into CR LF shows
// the same screen.
#include "runtime/renderer.h"

#include <array>

namespace rovan {

namespace {

// Code page 437 as Unicode code points. Byte 0 looks like a blank on the
// display; the control range 1 to 31 and byte 127 have glyphs of their own.
constexpr std::array<uint16_t, 256> codePage437 = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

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

void Renderer::start(platform::Platform& platform, bool shown, bool utf8, uint8_t rows, uint8_t columns) {
    platform_ = &platform;
    shown_ = shown;
    utf8_ = utf8;
    rows_ = rows;
    columns_ = columns;
    if (shown_) pending_.reserve(blockSize + 64);
}

void Renderer::beginScreen() {
    if (!shown_ || begun_) return;
    begun_ = true;
    pending_ += normalText;
    pending_ += hideCursor;
    // A text area of one row cannot be a scroll region; it is scrolled by
    // erasing it instead.
    if (rows_ >= 3) {
        appendScrollRegion(pending_, rows_ - 1u);
        regionSet_ = true;
        cursorKnown_ = true;
        cursorRow_ = 1;
        cursorColumn_ = 1;
    }
    // Registered before anything that needs undoing can reach the terminal.
    registerTerminalState(rows_, 1);
}

void Renderer::clear() {
    if (!shown_) return;
    pending_ += "\x1b[H";
    pending_ += eraseScreen;
    cursorKnown_ = true;
    cursorRow_ = 1;
    cursorColumn_ = 1;
    writeIfFull();
}

void Renderer::put(uint8_t row, uint8_t column, std::string_view bytes) {
    if (!shown_ || bytes.empty()) return;
    moveTo(row, column);
    appendGlyphs(bytes);
    cursorColumn_ = static_cast<uint8_t>(cursorColumn_ + bytes.size());
    writeIfFull();
}

void Renderer::scrollTextArea() {
    if (!shown_) return;
    const auto bottom = static_cast<uint8_t>(rows_ - 1);
    moveTo(bottom, 1);
    pending_ += regionSet_ ? "\n" : eraseToRowEnd;
    writeIfFull();
}

void Renderer::beep() {
    if (!shown_) return;
    pending_ += '\a';
    writeIfFull();
}

void Renderer::followLineEnd(uint8_t row) {
    cursorKnown_ = false;
    // A kill while the key prompt waits must not put the shell's next line
    // over the prompt, which stands on this row.
    if (shown_ && begun_ && !finished_) registerTerminalState(row, 1, true);
}

void Renderer::flush(uint8_t row, uint8_t column) {
    if (!shown_) return;
    const uint8_t shownColumn = onScreen(column);
    // After a report written behind the renderer's back the terminal's
    // cursor already follows the output position; with nothing of its own
    // to send, the renderer leaves it there.
    if (!pending_.empty() || cursorKnown_) moveTo(row, shownColumn);
    writeOut(row, shownColumn);
}

void Renderer::finish(uint8_t row, uint8_t column) {
    if (!shown_ || !begun_ || finished_) return;
    // A stop between the last block and the withdrawal of the resume bytes
    // would hide the cursor again after the end.
    platform_->holdStops();
    finished_ = true;
    const uint8_t shownColumn = onScreen(column);
    if (regionSet_) pending_ += fullScreenScrolling;
    regionSet_ = false;
    appendCursorPosition(row, shownColumn);
    pending_ += showCursor;
    cursorKnown_ = true;
    cursorRow_ = row;
    cursorColumn_ = shownColumn;
    writeOut(row, shownColumn);
    platform_->setScreenRestore({});
    platform_->setScreenResume({});
    platform_->releaseStops();
}

void Renderer::moveTo(uint8_t row, uint8_t column) {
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

void Renderer::appendCursorPosition(uint8_t row, uint8_t column) {
    if (row == 1 && column == 1) {
        pending_ += "\x1b[H";
        return;
    }
    appendCursorSequence(pending_, row, column);
}

void Renderer::appendGlyphs(std::string_view bytes) {
    const std::array<Glyph, 256>& glyphs = utf8_ ? utf8Glyphs : asciiGlyphs;
    size_t index = 0;
    while (index < bytes.size()) {
        size_t plainEnd = index;
        while (plainEnd < bytes.size() && isPlainAscii(static_cast<uint8_t>(bytes[plainEnd]))) ++plainEnd;
        pending_.append(bytes.data() + index, plainEnd - index);
        index = plainEnd;
        while (index < bytes.size() && !isPlainAscii(static_cast<uint8_t>(bytes[index]))) {
            const Glyph& glyph = glyphs[static_cast<uint8_t>(bytes[index])];
            pending_.append(glyph.bytes.data(), glyph.length);
            ++index;
        }
    }
}

void Renderer::writeIfFull() {
    if (pending_.size() < blockSize) return;
    if (cursorKnown_) {
        writeOut(cursorRow_, onScreen(cursorColumn_));
    } else {
        writeOut(rows_, 1);
    }
}

void Renderer::writeOut(uint8_t restoreRow, uint8_t restoreColumn) {
    if (pending_.empty()) return;
    // The restore bytes go first, so that a kill that arrives while this
    // block is on its way still finds them matching the terminal. A stop
    // waits for the whole block: the resume bytes put the cursor where the
    // block leaves it, and the block must not go on from anywhere else.
    platform_->holdStops();
    if (begun_ && !finished_) registerTerminalState(restoreRow, restoreColumn);
    platform_->writeScreen(reinterpret_cast<const uint8_t*>(pending_.data()), pending_.size());
    platform_->releaseStops();
    bytesSent_ += pending_.size();
    pending_.clear();
}

void Renderer::registerTerminalState(uint8_t row, uint8_t column, bool belowIt) {
    platform_->holdStops();
    platform_->setScreenRestore(restoreBytes(row, column, belowIt));
    platform_->setScreenResume(resumeBytes(row, column));
    platform_->releaseStops();
}

// What puts the terminal back if the process is killed: full-screen
// scrolling, the cursor where the output stands (or at the start of the row
// below it), and the cursor shown.
std::string Renderer::restoreBytes(uint8_t row, uint8_t column, bool belowIt) const {
    std::string bytes;
    if (rows_ >= 3) bytes += fullScreenScrolling;
    appendCursorSequence(bytes, row, column);
    if (belowIt) bytes += '\n';
    bytes += showCursor;
    return bytes;
}

// What sets the program's screen state again after a stop: normal text, the
// cursor hidden, the text area as the scroll region, and the cursor where
// the terminal's own stood, since setting the region moves it.
std::string Renderer::resumeBytes(uint8_t row, uint8_t column) const {
    std::string bytes(normalText);
    bytes += hideCursor;
    if (rows_ >= 3) appendScrollRegion(bytes, rows_ - 1u);
    appendCursorSequence(bytes, row, column);
    return bytes;
}

}  // namespace rovan
