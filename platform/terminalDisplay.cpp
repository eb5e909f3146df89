// The terminal display's bytes. It sends only these to the terminal:
//
//   glyphs            printable ASCII as itself; every other byte of a cell as
//                     its code page 437 glyph in UTF-8 (or "?" outside UTF-8)
//   CR                carriage return, to column 1 of the same row
//   LF                only after CR: down one row, or on the bottom row of
//                     the scroll region, the region up one row
//   CUP               ESC [ row ; column H (ESC [ H for row 1, column 1,
//                     ESC [ 2 H for row 2, column 1):
//                     places the cursor
//   ED                ESC [ 2 J: erases the whole visible screen, as the
//                     first clear does; ESC [ J: erases from the cursor to
//                     the end of the screen, as every later clear does from
//                     row 2 on
//   EL                ESC [ K: erases the row from the cursor on
//   DECSTBM           ESC [ 1 ; R-1 r: the text area becomes the scroll
//                     region; ESC [ r sets full-screen scrolling back. Both
//                     move the cursor to the top left
//   DECTCEM           ESC [ ? 25 l hides the cursor, ESC [ ? 25 h shows it
//   SGR 0             ESC [ 0 m: attribute 7, light grey on black, is the
//                     terminal's normal text
//   BEL               the beep
//
// A scroll of n rows is n line feeds at the bottom of the scroll region,
// whose top is row 1, so that the rows it moves out of the top go to the
// terminal's history as the lines of cat do; a terminal of 1 or 2 rows has
// no room for a region, and its whole screen scrolls from its bottom row.
//
// The restore bytes, which the signal path sends if the process is killed
// or stopped, are made of the same sequences: ESC [ r, a CUP, CR LF when the
// cursor is not at the start of its row, ESC [ ? 25 h. So are the resume
// bytes, which a continue after a stop sends: SGR 0, ESC [ ? 25 l, the scroll
// region, and a CUP back to where the cursor stood; the renderer's next
// frame then paints the whole screen again.
//
// The terminal's own autowrap is never used: the model decides every wrap
// and the cursor reaches a new row only by CR LF or CUP. A line feed is sent
// only with the cursor in column 1, so a tty that turns LF into CR LF shows
// the same screen, and one whose output processing is off (as the host sets
// it while the display owns the terminal) too.
#include "platform/terminalDisplay.h"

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
constexpr std::string_view eraseToScreenEnd = "\x1b[J";
constexpr std::string_view home = "\x1b[H";
constexpr std::string_view rowTwo = "\x1b[2H";

// CUP, in its short form at the top left.
void appendPlace(std::string& out, uint8_t row, uint8_t column) {
    if (row == 1 && column == 1) {
        out += home;
    } else {
        appendCursorSequence(out, row, column);
    }
}

}  // namespace

std::string_view glyphOf(uint8_t byte, bool utf8) {
    const Glyph& glyph = utf8 ? utf8Glyphs[byte] : asciiGlyphs[byte];
    return std::string_view(glyph.bytes.data(), glyph.length);
}

// The glyphs go straight into room made for the longest, three bytes each;
// a run of printable ASCII, which a listing is made of, is copied as it is.
static void appendGlyphs(std::string& out, const ScreenCell* cells, size_t count, bool utf8) {
    const std::array<Glyph, 256>& glyphs = utf8 ? utf8Glyphs : asciiGlyphs;
    const size_t start = out.size();
    out.resize(start + 3 * count);
    char* next = out.data() + start;
    for (size_t index = 0; index < count; ++index) {
        const uint8_t byte = cells[index].byte;
        if (byte >= 32 && byte < 127) {
            *next++ = static_cast<char>(byte);
            continue;
        }
        const Glyph& glyph = glyphs[byte];
        next[0] = glyph.bytes[0];
        next[1] = glyph.bytes[1];
        next[2] = glyph.bytes[2];
        next += glyph.length;
    }
    out.resize(static_cast<size_t>(next - out.data()));
}

bool placesCursor(const char* term) {
    return term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

// --- Output -------------------------------------------------------------------

TerminalLink::Sent TerminalOutput::send(std::string_view restore, std::string_view resume) {
    const TerminalLink::Sent sent = link_.send(pending_, restore, resume);
    pending_.clear();
    return sent;
}

void TerminalOutput::sendLines(std::string_view restore) {
    std::string again;
    std::string_view rest = pending_;
    while (!rest.empty()) {
        const TerminalLink::Sent sent = link_.send(rest, restore, {});
        if (sent.kept || sent.count >= rest.size()) break;
        // The line that was cut goes again whole, on a line of its own
        // when part of it got out; those before it are out.
        const size_t lineEnd = rest.substr(0, sent.count).rfind('\n');
        const size_t lineStart = lineEnd == std::string_view::npos ? 0 : lineEnd + 1;
        again = std::string(sent.count > lineStart ? "\r\n" : "") + std::string(rest.substr(lineStart));
        rest = again;
    }
    pending_.clear();
}

// --- The terminal display ----------------------------------------------------

TerminalDisplay::TerminalDisplay(TerminalLink& link, bool utf8, uint8_t rows, uint8_t columns)
    : output_(link), utf8_(utf8), rows_(std::max<uint8_t>(rows, 1)), columns_(std::max<uint8_t>(columns, 1)) {}

void TerminalDisplay::begin(const ShownFrame&) {
    if (phase_ != Phase::before) return;
    phase_ = Phase::showing;
    std::string& out = output_.pending();
    out += normalText;
    out += hideCursor;
    cursorVisible_ = false;
    // A text area of one row cannot be a scroll region: the whole screen
    // scrolls instead, which the terminal keeps in its history as well.
    regionSet_ = rows_ >= 3;
    if (regionSet_) {
        appendScrollRegion(out, rows_ - 1u);
    } else {
        out += home;
    }
    cursor_ = Place{};
}

// Many terminals keep what a whole-screen erase takes away in their history,
// as after clear. That suits the first clear, which takes the shell's screen
// away; a later one takes rows of the listing that never left by the top,
// and whether the terminal shows them then depends only on when the last
// frame came. So a later clear erases from row 2 down and then row 1, which
// no terminal keeps, and the history holds the rows that scrolled out alone.
void TerminalDisplay::clear() {
    if (!active()) return;
    std::string& out = output_.pending();
    if (!clearedOnce_) {
        out += home;
        out += eraseScreen;
        clearedOnce_ = true;
    } else {
        out += rowTwo;
        out += eraseToScreenEnd;
        out += home;
        out += eraseToRowEnd;
    }
    cursor_ = Place{};
}

void TerminalDisplay::scroll(uint8_t count) {
    if (!active() || count == 0) return;
    // The bottom of the scroll region, or of the screen without one.
    moveTo(static_cast<uint8_t>(regionSet_ ? rows_ - 1 : rows_), 1);
    std::string& out = output_.pending();
    for (unsigned feed = 0; feed < count; ++feed) {
        out += '\n';
        scrollFeeds_.push_back(out.size());
    }
    if (output_.full()) send();
}

void TerminalDisplay::cells(uint8_t row, uint8_t column, const ScreenCell* cells, size_t count) {
    if (!active() || row < 1 || row > rows_ || column < 1 || column > columns_ || count == 0) return;
    count = std::min<size_t>(count, static_cast<size_t>(columns_ - column + 1));
    moveTo(row, column);
    appendGlyphs(output_.pending(), cells, count, utf8_);
    cursor_.column = static_cast<uint8_t>(cursor_.column + count);
    if (output_.full()) send();
}

void TerminalDisplay::cursor(uint8_t row, uint8_t column, bool visible) {
    if (!active()) return;
    frame_.row = std::clamp<uint8_t>(row, 1, rows_);
    frame_.column = std::clamp<uint8_t>(column, 1, columns_);
    if (visible != cursorVisible_) {
        output_.pending() += visible ? showCursor : hideCursor;
        cursorVisible_ = visible;
    }
}

void TerminalDisplay::beep() {
    if (active()) output_.pending() += '\a';
}

bool TerminalDisplay::present() {
    if (!active()) return true;
    moveTo(frame_.row, frame_.column);
    send();
    const bool kept = !frameLost_;
    lostFrameRows_ = kept ? 0 : frameRows_;
    frameRows_ = 0;
    frameLost_ = false;
    return kept;
}

void TerminalDisplay::end(uint8_t row, uint8_t column) {
    if (!active()) return;
    std::string& out = output_.pending();
    const uint8_t shownColumn = onScreen(std::max<uint8_t>(column, 1));
    if (regionSet_) out += fullScreenScrolling;
    regionSet_ = false;
    appendPlace(out, std::clamp<uint8_t>(row, 1, rows_), shownColumn);
    out += showCursor;
    phase_ = Phase::ended;
    // Nothing is left to undo once these are out.
    output_.send({}, {});
    output_.giveBack();
}

// Once a continue has cut a frame short, the rest of it is dropped: the
// renderer sends its rows on their way to the scrollback again over a
// screen painted afresh. The line feeds that got out tell how many of those
// rows reached the scrollback.
void TerminalDisplay::send() {
    if (frameLost_) {
        output_.pending().clear();
        scrollFeeds_.clear();
        return;
    }
    const TerminalLink::Sent sent = output_.send(restoreBytes(), resumeBytes());
    frameRows_ += static_cast<size_t>(
        std::upper_bound(scrollFeeds_.begin(), scrollFeeds_.end(), sent.count) - scrollFeeds_.begin());
    scrollFeeds_.clear();
    frameLost_ = !sent.kept;
}

std::string TerminalDisplay::restoreBytes() const {
    std::string bytes;
    if (regionSet_) bytes += fullScreenScrolling;
    const uint8_t column = onScreen(cursor_.column);
    appendCursorSequence(bytes, cursor_.row, column);
    // The shell's next line starts on a row of its own, below the output.
    if (column > 1) bytes += "\r\n";
    bytes += showCursor;
    return bytes;
}

std::string TerminalDisplay::resumeBytes() const {
    std::string bytes(normalText);
    bytes += hideCursor;
    if (regionSet_) appendScrollRegion(bytes, rows_ - 1u);
    appendCursorSequence(bytes, cursor_.row, onScreen(cursor_.column));
    return bytes;
}

void TerminalDisplay::moveTo(uint8_t row, uint8_t column) {
    std::string& out = output_.pending();
    if (cursor_.row == row && cursor_.column == column) return;
    if (column == 1 && cursor_.row == row) {
        out += '\r';
    } else if (column == 1 && row == cursor_.row + 1 && cursor_.row < rows_ - 1) {
        // Above the bottom margin a line feed only moves down.
        out += "\r\n";
    } else {
        appendPlace(out, row, column);
    }
    cursor_.row = row;
    cursor_.column = column;
}

}  // namespace rovan::platform
