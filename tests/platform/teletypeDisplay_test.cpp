// The teletype display alone: operations and the renderer's frame in, the
// printed lines out; then the console on a teletype, where every row is
// printed as the screen held it when the cursor left it.
#include "platform/teletypeDisplay.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/console.h"
#include "runtime/runtime.h"
#include "tests/support/recordingLink.h"
#include "tests/support/consoleFixture.h"

namespace rovan::platform {
namespace {

using testing::RecordingLink;

// A teletype of 5 rows by 20 columns, shown frames as the renderer would
// show them.
struct Teletype {
    Teletype() : display(link, true) {
        ShownFrame frame;
        frame.reset(5, 20, ScreenCell{' ', 0});
        display.begin(frame);
    }
    // The whole row becomes the text, then blanks.
    void row(uint8_t number, std::string_view text) {
        std::vector<ScreenCell> cells(20);
        for (size_t column = 0; column < 20; ++column)
            cells[column] = ScreenCell{static_cast<uint8_t>(column < text.size() ? text[column] : ' '), 7};
        display.cells(number, 1, cells.data(), cells.size());
    }
    void clear() { display.clear(); }
    void frameWithCursor(uint8_t row, uint8_t column) {
        display.cursor(row, column, false);
        display.present();
    }

    RecordingLink link;
    TeletypeDisplay display;
};

struct PrintCase {
    const char* name;
    std::function<void(Teletype&)> ops;
    std::string printed;
};

TEST(TeletypeDisplay, PrintsEachRowOnceWhenTheCursorLeavesIt) {
    const std::vector<PrintCase> cases = {
        {"the shell's line at the start prints nothing",
         [](Teletype& t) {
             t.frameWithCursor(3, 1);
             t.display.clear();
         },
         ""},
        {"a row left by a move to the next, trailing blanks dropped",
         [](Teletype& t) {
             t.clear();
             t.row(1, "abc");
             t.frameWithCursor(1, 4);
             t.frameWithCursor(2, 1);
         },
         "abc\r\n"},
        {"before a wait, the row so far; the rest when it is left",
         [](Teletype& t) {
             t.clear();
             t.row(1, "Hit");
             t.frameWithCursor(1, 4);
             t.row(1, "Hit any");
             t.frameWithCursor(2, 1);
         },
         "Hit any\r\n"},
        {"text overwritten before the row is left is not printed",
         [](Teletype& t) {
             t.clear();
             t.row(1, "first");
             t.display.cursor(1, 6, false);
             t.row(1, "FIRST");
             t.frameWithCursor(2, 1);
         },
         "FIRST\r\n"},
        {"a clear leaves the row, as a form feed does",
         [](Teletype& t) {
             t.clear();
             t.row(1, "X-before-FF");
             t.frameWithCursor(1, 12);
             t.clear();
             t.row(1, "AFTER-FF");
             t.frameWithCursor(1, 9);
         },
         "X-before-FF\r\nAFTER-FF"},
        {"a scroll leaves the bottom row; an empty row is an empty line",
         [](Teletype& t) {
             t.clear();
             t.frameWithCursor(4, 1);
             t.row(4, "last");
             t.frameWithCursor(4, 5);
             t.display.scroll(1);
             t.row(4, "");
             t.frameWithCursor(4, 1);
         },
         "\r\nlast\r\n"},
        {"up a row: the row left, then the row above as it stands, with what was there",
         [](Teletype& t) {
             t.clear();
             t.row(1, "one two");
             t.frameWithCursor(1, 8);
             t.frameWithCursor(2, 1);
             t.row(1, "UP  two");
             t.frameWithCursor(1, 3);
             t.frameWithCursor(2, 1);
         },
         "one two\r\n\r\nUP  two\r\n"},
        {"the bell rings where it comes",
         [](Teletype& t) {
             t.clear();
             t.row(1, "ding");
             t.display.beep();
             t.frameWithCursor(1, 5);
         },
         "\ading"},
        {"the end finishes a row printed in part on a line of its own",
         [](Teletype& t) {
             t.clear();
             t.row(1, "part");
             t.frameWithCursor(1, 5);
             t.display.end(1, 5);
         },
         "part\r\n"},
        {"the end on an empty row adds nothing",
         [](Teletype& t) {
             t.clear();
             t.frameWithCursor(1, 1);
             t.display.end(1, 1);
         },
         ""},
    };
    for (const PrintCase& printCase : cases) {
        Teletype teletype;
        printCase.ops(teletype);
        EXPECT_EQ(teletype.link.bytes, printCase.printed) << printCase.name;
    }
}

// A kill while a row is printed in part leaves the shell a line of its own;
// nothing is set again after a continue, and a teletype never loses what it
// printed.
TEST(TeletypeDisplay, RestoresWithALineEndOnlyAfterAPartRow) {
    Teletype teletype;
    teletype.clear();
    teletype.frameWithCursor(1, 1);
    EXPECT_EQ(teletype.link.restore, "");
    teletype.row(1, "part");
    teletype.frameWithCursor(1, 5);
    EXPECT_EQ(teletype.link.restore, "\r\n");
    EXPECT_EQ(teletype.link.resume, "");
    teletype.link.lose = true;
    teletype.display.cursor(1, 5, false);
    EXPECT_TRUE(teletype.display.present());
}

// A continue that cuts a send short has the line it cut printed again whole,
// on a line of its own, and nothing after it lost: the rows before it are on
// the paper already.
TEST(TeletypeDisplay, AContinueThatCutsALinePrintsItAgainWhole) {
    for (const size_t cut : {size_t{0}, size_t{3}, size_t{7}, size_t{9}, size_t{13}}) {
        Teletype teletype;
        teletype.clear();
        teletype.row(1, "alpha");
        teletype.display.cursor(2, 1, false);
        teletype.row(2, "beta");
        teletype.display.cursor(3, 1, false);
        teletype.row(3, "gam");
        teletype.link.lose = true;
        teletype.link.cutAt = cut;
        teletype.frameWithCursor(3, 4);
        const std::string whole = "alpha\r\nbeta\r\ngam";
        const size_t lineEnd = cut == 0 ? std::string::npos : whole.rfind('\n', cut - 1);
        const size_t lineStart = lineEnd == std::string::npos ? 0 : lineEnd + 1;
        const std::string expected =
            whole.substr(0, cut) + (cut > lineStart ? "\r\n" : "") + whole.substr(lineStart);
        EXPECT_EQ(teletype.link.bytes, expected) << "cut after " << cut;
    }
}

// The console on a teletype: a form feed, a vertical tab (to the top row)
// and cursor up move the cursor off its row; each row is printed as the
// screen held it then, in the order the rows were left, and the report and
// the prompt are the last rows.
TEST(TeletypeDisplay, TheConsoleLosesNoRowAndInventsNone) {
    rovan::testing::ConsoleFixture fixture({.columns = 20, .rows = 6, .shown = true, .teletype = true});
    Runtime& runtime = *fixture.runtime;
    clearScreen(runtime);
    printLastItem(runtime, "X-before-FF\fAFTER-FF");
    printLastItem(runtime, "record 2");
    printLastItem(runtime, "record 3");
    printLastItem(runtime, "record 4");
    printLastItem(runtime, "\vover");
    printLastItem(runtime, "\x1eUPTEXT");
    showOnScreen(runtime, "", true);
    showOnScreen(runtime, "Report line", true);
    showOnScreen(runtime, "", true);
    showOnScreen(runtime, "Hit a key", false);
    flushConsoleOutput(runtime);
    const std::string atPrompt = fixture.fake.screenBytes;
    showOnScreen(runtime, "", true);
    endConsole(runtime);
    const std::string printed =
        "X-before-FF\r\n"   // left by the form feed
        "AFTER-FF\r\n"      // left by its line end
        "record 2\r\n"
        "record 3\r\n"
        "record 4\r\n"
        "\r\n"              // row 5, empty, left by the vertical tab
        "overR-FF\r\n"      // row 1 as the vertical tab's text left it
        "record 2\r\n"      // row 2, left by cursor up
        "UPTEXTFF\r\n"      // row 1 again, left by its line end
        "record 2\r\n"      // row 2, left by the report's first line end
        "Report line\r\n"   // over record 3
        "record 4\r\n"      // row 4, left by the prompt's first line end
        "Hit a key\r\n";    // the bottom row, left by the scroll of the last line end
    EXPECT_EQ(fixture.fake.screenBytes, printed);
    EXPECT_EQ(atPrompt, printed.substr(0, printed.size() - 2)) << "the prompt stands before the wait";
    EXPECT_EQ(fixture.fake.screenBytes.find('\x1b'), std::string::npos);
    EXPECT_EQ(fixture.row(1), "record 2") << "UPTEXTFF scrolled out";
}

}  // namespace
}  // namespace rovan::platform
