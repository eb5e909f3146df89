// The terminal display alone: operations in, the bytes for the terminal out.
#include "platform/terminalDisplay.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/recordingLink.h"
#include "tests/support/utf8.h"

namespace rovan::platform {
namespace {

using testing::RecordingLink;
using rovan::testing::decodeOne;

// One row of the glyph table: a byte from the screen, whether the terminal takes UTF-8, and the
// exact text that glyphOf must give.
struct GlyphCase {
    uint8_t byte;
    bool utf8;
    const char* shown;
};

TEST(Glyphs, CodePage437InUtf8OrQuestionMarks) {
    // With UTF-8 the control bytes have pictures too: 27 becomes an arrow, not an escape. Without
    // it 1, 127 and the bytes from 0x80 listed here become question marks, while 0 is a space
    // either way.
    const std::vector<GlyphCase> cases = {
        {0, true, " "},      {1, true, "☺"},       {2, true, "☻"},  {7, true, "•"},  {10, true, "◙"},
        {16, true, "►"},     {17, true, "◄"},      {27, true, "←"}, {31, true, "▼"}, {'A', true, "A"},
        {'~', true, "~"},    {127, true, "⌂"},     {0x80, true, "Ç"}, {0x9B, true, "¢"}, {0xB3, true, "│"},
        {0xE1, true, "ß"},   {0xFE, true, "■"},    {0xFF, true, "\u00A0"},
        {0, false, " "},     {1, false, "?"},      {'A', false, "A"}, {127, false, "?"}, {0x80, false, "?"},
        {0xFF, false, "?"},
    };
    for (const GlyphCase& glyph : cases)
        EXPECT_EQ(glyphOf(glyph.byte, glyph.utf8), glyph.shown) << "byte " << int{glyph.byte} << " utf8 " << glyph.utf8;
}

TEST(Glyphs, NoByteShowsAsAControlByte) {
    for (bool utf8 : {true, false}) {
        // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not
        // end.
        for (int byte = 0; byte < 256; ++byte) {
            const std::string_view shown = glyphOf(static_cast<uint8_t>(byte), utf8);
            ASSERT_FALSE(shown.empty());
            const char32_t codePoint = decodeOne(shown);
            // Besides the bytes below 0x20 and 0x7F, this rules out U+0080 to U+009F, which a
            // terminal may also take as controls: U+009B, for one, opens a control sequence.
            EXPECT_TRUE(codePoint >= 0x20 && codePoint != 0x7F && !(codePoint >= 0x80 && codePoint <= 0x9F))
                << "byte " << byte;
            if (!utf8) {
                EXPECT_EQ(shown.size(), 1u);
            }
        }
    }
}

ScreenCell cellOf(char byte) { return ScreenCell{static_cast<uint8_t>(byte), 7}; }

// Rows and columns count from 1. The cells die when this returns, yet the tests compare bytes
// after a later present, so the display must take what it needs during the call.
void showText(Display& display, uint8_t row, uint8_t column, std::string_view text) {
    std::vector<ScreenCell> cells;
    for (const char byte : text) cells.push_back(cellOf(byte));
    display.cells(row, column, cells.data(), cells.size());
}

// The last two members have defaults, so a case names them only for a smaller screen or a terminal
// without UTF-8. The width is 80 for every case.
struct BytesCase {
    const char* name;
    std::function<void(Display&)> ops;  // after begin and a first frame
    std::string bytes;                   // what the operations send
    uint8_t rows = 25;
    bool utf8 = true;
};

TEST(TerminalDisplay, SendsTheFewSequencesOfEachOperation) {
    const std::vector<BytesCase> cases = {
        {"a frame where the cursor already stands", [](Display& d) { d.cursor(1, 1, false); }, ""},
        {"text at the cursor", [](Display& d) { showText(d, 1, 1, "abc"); d.cursor(1, 4, false); }, "abc"},
        {"the next row from its start: CR LF",
         [](Display& d) {
             showText(d, 1, 1, "ab");
             // After "ab" the cursor stands at row 1, column 3. CR LF reaches row 2, column 1 in
             // two bytes, where a placement would take six.
             showText(d, 2, 1, "cd");
             d.cursor(2, 3, false);
         },
         "ab\r\ncd"},
        {"elsewhere: a cursor placement", [](Display& d) { showText(d, 7, 12, "x"); d.cursor(7, 13, false); },
         "\x1b[7;12Hx"},
        {"back to the top left: the short placement", [](Display& d) { showText(d, 3, 3, "x"); d.cursor(1, 1, false); },
         "\x1b[3;3Hx\x1b[H"},
        {"a clear erases the visible screen", [](Display& d) { d.clear(); d.cursor(1, 1, false); }, "\x1b[H\x1b[2J"},
        // A whole-screen erase puts the rows it takes into many terminals'
        // history: after the first, rows 2 on, then row 1.
        {"a later clear erases without a whole-screen erase",
         [](Display& d) {
             d.clear();
             showText(d, 5, 1, "x");
             // Row 2 to the bottom goes first, then row 1. That leaves the cursor at the top left,
             // so the cursor call after it adds no bytes.
             d.clear();
             d.cursor(1, 1, false);
         },
         "\x1b[H\x1b[2J\x1b[5;1Hx\x1b[2H\x1b[J\x1b[H\x1b[K"},
        {"a scroll is line feeds at the bottom of the region",
         [](Display& d) {
             // A line feed scrolls only from the bottom row of the region, so the cursor must go
             // to row 24 first.
             d.scroll(3);
             d.cursor(24, 1, false);
         },
         "\x1b[24;1H\n\n\n"},
        {"a row passing through: LF, then its text, then CR LF again",
         [](Display& d) {
             d.scroll(1);
             showText(d, 24, 1, "row");
             // The text left the cursor in column 4 and a line feed alone keeps the column, so
             // this scroll needs a CR. The first one started in column 1 and did not.
             d.scroll(1);
             d.cursor(24, 1, false);
         },
         "\x1b[24;1H\nrow\r\n"},
        {"a terminal of two rows scrolls whole from its bottom row, into its history",
         [](Display& d) {
             d.scroll(2);
             d.cursor(1, 1, false);
         },
         "\x1b[2;1H\n\n\x1b[H", 2},
        {"a terminal of one row scrolls from it",
         [](Display& d) {
             showText(d, 1, 1, "only");
             d.scroll(1);
             d.cursor(1, 1, false);
         },
         "only\r\n", 1},
        {"the bell", [](Display& d) { d.beep(); d.cursor(1, 1, false); }, "\a"},
        {"showing and hiding the cursor", [](Display& d) { d.cursor(1, 1, true); d.present(); d.cursor(1, 1, false); },
         "\x1b[?25h\x1b[?25l"},
        {"a pending wrap stands on the last column", [](Display& d) { d.cursor(5, 81, false); }, "\x1b[5;80H"},
        {"glyphs of code page 437 in UTF-8",
         [](Display& d) {
             const ScreenCell cells[] = {{1, 7}, {0, 7}, {0x1b, 7}, {0xE1, 7}};
             d.cells(1, 1, cells, 4);
             // The four cells take nine bytes in UTF-8 but four columns. The display must count
             // columns, or a needless placement would follow here.
             d.cursor(1, 5, false);
         },
         "☺ ←ß"},
        {"outside UTF-8 question marks",
         [](Display& d) {
             const ScreenCell cells[] = {{1, 7}, {'A', 7}, {0xE1, 7}};
             d.cells(1, 1, cells, 3);
             d.cursor(1, 4, false);
         },
         "?A?", 25, false},
        {"the end puts back the region and shows the cursor at the output position",
         [](Display& d) { d.end(9, 1); }, "\x1b[r\x1b[9;1H\x1b[?25h"},
    };
    for (const BytesCase& bytesCase : cases) {
        RecordingLink link;
        TerminalDisplay display(link, bytesCase.utf8, bytesCase.rows, 80);
        const ShownFrame shown;
        display.begin(shown);
        display.present();
        // Setting the region also moves the cursor to the top left, so only the screens without a
        // region need the explicit placement. A region needs at least two rows, and here it leaves
        // out the last row, hence the limit of three. The 24 is fixed: a case with three rows or
        // more must keep to 25.
        const std::string setup =
            bytesCase.rows >= 3 ? "\x1b[0m\x1b[?25l\x1b[1;24r" : "\x1b[0m\x1b[?25l\x1b[H";
        EXPECT_EQ(link.bytes, setup) << bytesCase.name;
        // Drops the setup, so that the comparison below sees only what the case's own operations
        // send.
        link.bytes.clear();
        bytesCase.ops(display);
        display.present();
        EXPECT_EQ(link.bytes, bytesCase.bytes) << bytesCase.name;
    }
}

// Where the terminal's cursor stands after each block decides the restore
// bytes (a kill: the cursor shown on a row of its own below the output) and
// the resume bytes (a continue: the program's settings and the cursor back).
TEST(TerminalDisplay, EachBlockCarriesTheBytesThatUndoAndRedoIt) {
    RecordingLink link;
    TerminalDisplay display(link, true, 25, 80);
    const ShownFrame shown;
    display.begin(shown);
    showText(display, 3, 1, "abc");
    display.cursor(3, 4, false);
    display.present();
    // Resetting the region moves the cursor to the top left, so the placement must come after it.
    // CR LF follows because column 4 is not the start of a row.
    EXPECT_EQ(link.restore, "\x1b[r\x1b[3;4H\r\n\x1b[?25h");
    EXPECT_EQ(link.resume, "\x1b[0m\x1b[?25l\x1b[1;24r\x1b[3;4H");
    display.cursor(4, 1, false);
    display.present();
    EXPECT_EQ(link.restore, "\x1b[r\x1b[4;1H\x1b[?25h") << "already at the start of a row";
    // The end has already put the terminal back, so no bytes may remain that would undo or redo
    // the setup.
    display.end(4, 1);
    EXPECT_EQ(link.restore, "");
    EXPECT_EQ(link.resume, "");
    const size_t sent = link.bytes.size();
    showText(display, 1, 1, "late");
    display.present();
    EXPECT_EQ(link.bytes.size(), sent) << "nothing after the end";
}

TEST(TerminalDisplay, ALostScreenIsToldAtPresentOnce) {
    RecordingLink link;
    TerminalDisplay display(link, true, 25, 80);
    const ShownFrame shown;
    display.begin(shown);
    EXPECT_TRUE(display.present());
    link.lose = true;
    EXPECT_FALSE(display.present());
    // The loss is told by one present only: the next gives true again, with no operation in
    // between.
    EXPECT_TRUE(display.present());
}

// A frame longer than a block goes out in blocks, in order, before present.
TEST(TerminalDisplay, ALongFrameGoesOutInBlocks) {
    RecordingLink link;
    TerminalDisplay display(link, true, 25, 80);
    const ShownFrame shown;
    display.begin(shown);
    // One short of the width, so the cursor ends in column 80 with no wrap pending.
    const std::string row(79, 'r');
    for (int line = 0; line < 2000; ++line) {
        display.scroll(1);
        showText(display, 24, 1, row);
    }
    // Nothing has called present yet, so these sends come from the display's own full blocks.
    EXPECT_GE(link.sends, 2);
    display.cursor(24, 80, false);
    // Sends the rest, so that the total is complete. The setup's 17 bytes are 4, 6 and 7 for its
    // three sequences, and the placement at row 24 takes 7. The first scroll starts in column 1,
    // which leaves 1999 CRs for 2000 rows: 162,023 bytes in all.
    display.present();
    // The setup, one cursor placement, then each row: LF, its text, and CR
    // before the next LF.
    EXPECT_EQ(link.bytes.size(), 17u + 7u + 2000u * (1u + 79u) + 1999u);
}

}  // namespace
}  // namespace rovan::platform
