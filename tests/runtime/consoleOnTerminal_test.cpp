// The console on a terminal: what the console does to the model, fed through
// the terminal display to a terminal emulator, shows the same.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/terminalDisplay.h"
#include "runtime/console.h"
#include "runtime/runtime.h"
#include "tests/support/consoleFixture.h"
#include "tests/support/terminalEmulator.h"
#include "tests/support/utf8.h"

namespace rovan {
namespace {

using testing::ConsoleFixture;
using testing::TerminalEmulator;
using platform::glyphOf;
using testing::decodeOne;

// Feeds everything the console sent into a terminal and checks that it shows
// the model cell for cell, with its cursor at the output position.
void expectTerminalShowsModel(ConsoleFixture& fixture, TerminalEmulator& terminal) {
    // The fake's screenBytes keeps everything sent since the fixture was made, and all of it is
    // fed here, so each call needs an emulator that has not been fed before. Pending output has to
    // be flushed first, or the terminal would lag behind the model.
    flushConsoleOutput(*fixture.runtime);
    terminal.feed(fixture.fake.screenBytes);
    EXPECT_EQ(terminal.problems, std::vector<std::string>{});
    const ConsoleState& console = fixture.console();
    for (int row = 1; row <= console.rowCount; ++row) {
        // Rows and columns count from 1. The counters are int because a uint8_t could not pass
        // 255, and the loop over a screen of 255 rows would never end.
        for (int column = 1; column <= console.screenWidth; ++column) {
            const uint8_t byte = console.screen.at(static_cast<uint8_t>(row), static_cast<uint8_t>(column)).byte;
            const char32_t expected = decodeOne(glyphOf(byte, fixture.fake.terminal.utf8));
            // A mismatch leaves this helper at once, so one wrong cell does not bring thousands of
            // further messages. The caller still runs on.
            ASSERT_EQ(terminal.at(row, column), expected) << "row " << row << " column " << column;
        }
    }
    EXPECT_EQ(terminal.cursorRow(), console.row);
    // The model's column may stand past the right edge after the last cell is filled, while the
    // terminal's cursor stays on that cell: column 81 on an 80-column screen is compared as 80.
    EXPECT_EQ(terminal.cursorColumn(), std::min(console.column, console.screenWidth));
}

// Random items of every byte value, printed and ended at random: whatever
// the console does to the model, the terminal must end up showing the same.
struct RandomCase {
    uint8_t columns;
    uint8_t rows;
    uint8_t cursorRow;
    bool utf8;
    // Goes to the emulator alone. The console is not told of it, so its bytes must give the same
    // picture with either setting.
    bool onlcr;
};

class ConsoleAgreesWithTerminal : public ::testing::TestWithParam<RandomCase> {};

TEST_P(ConsoleAgreesWithTerminal, ForRandomItemsOfEveryByte) {
    const RandomCase setup = GetParam();
    ConsoleFixture fixture({.columns = setup.columns, .rows = setup.rows, .cursorRow = setup.cursorRow,
                            .cursorColumn = 3, .shown = true, .utf8 = setup.utf8});
    TerminalEmulator terminal(setup.rows, setup.columns, setup.onlcr);
    terminal.fill(U'z');  // whatever the shell had left there
    terminal.placeCursor(setup.cursorRow, 3);

    // A seed taken from the size makes a failure repeatable. The two 80x25 cases both get 80025
    // and thus the same items, so they differ only in onlcr.
    std::mt19937 random(setup.columns * 1000u + setup.rows);
    clearScreen(*fixture.runtime);
    int bells = 0;
    for (int itemNumber = 0; itemNumber < 400; ++itemNumber) {
        // Lengths run from 0 to 39, so empty items occur, and on the 20-column screen a single
        // item can be longer than a row.
        std::string item(random() % 40, ' ');
        for (char& byte : item) {
            // Mostly printable text, with every other byte now and then.
            const unsigned pick = random() % 100;
            // A given control byte comes up about once in 1280 characters (a fifth of the picks,
            // then one of 256). With some 7800 characters per run that is around six bells, and
            // one or two form feeds after the thinning below.
            byte = static_cast<char>(pick < 80 ? 'a' + random() % 26 : random() % 256);
            // A form feed clears what the test wants to compare; keep a few.
            if (byte == '\f' && random() % 4 != 0) byte = 'f';
            if (byte == '\a') ++bells;
        }
        // About a third of the items end their line; the others leave the next item to continue on
        // the same row.
        if (random() % 3 == 0)
            printLastItem(*fixture.runtime, item);
        else
            printItem(*fixture.runtime, item);
    }
    expectTerminalShowsModel(fixture, terminal);
    EXPECT_EQ(terminal.bells, bells);
    EXPECT_FALSE(terminal.cursorVisible());

    endConsole(*fixture.runtime);
    // A second emulator replays the whole run, now with the bytes that endConsole added. Feeding
    // the first one again would draw everything twice and double its bells.
    TerminalEmulator finished(setup.rows, setup.columns, setup.onlcr);
    expectTerminalShowsModel(fixture, finished);
    EXPECT_TRUE(finished.cursorVisible());
    EXPECT_TRUE(finished.scrollRegionReset());
}

// The cases cover a start on the first, a middle and the last row, screens of only two or three
// rows, plain ASCII glyphs, and a size close to the limit of uint8_t.
INSTANTIATE_TEST_SUITE_P(Screens, ConsoleAgreesWithTerminal,
                         ::testing::Values(RandomCase{80, 25, 1, true, false}, RandomCase{80, 25, 1, true, true},
                                           RandomCase{40, 25, 25, true, true}, RandomCase{132, 50, 7, false, false},
                                           RandomCase{100, 3, 1, true, true}, RandomCase{20, 2, 2, true, false},
                                           RandomCase{254, 255, 255, true, true}),
                         [](const auto& info) {
                             const RandomCase& c = info.param;
                             // Gives names such as 80x25Row1Utf8Raw. They must be unique within
                             // the suite, and the onlcr suffix is all that separates the first two
                             // cases.
                             return std::to_string(c.columns) + "x" + std::to_string(c.rows) + "Row" +
                                    std::to_string(c.cursorRow) + (c.utf8 ? "Utf8" : "Ascii") +
                                    (c.onlcr ? "Onlcr" : "Raw");
                         });

TEST(ConsoleOnTerminal, StartingOnTheLastRowLeavesNothingOfTheScrollVisible) {
    ConsoleFixture fixture({.cursorRow = 25, .cursorColumn = 9, .shown = true});
    TerminalEmulator terminal(25, 80);
    terminal.fill(U'z');
    terminal.placeCursor(25, 9);
    clearScreen(*fixture.runtime);
    printLastItem(*fixture.runtime, "first");
    expectTerminalShowsModel(fixture, terminal);
    // The comparison above only shows that terminal and model agree, so the model's own content is
    // checked too.
    EXPECT_EQ(fixture.row(1), "first");
}

TEST(ConsoleOnTerminal, SequentialPrintingCostsLittleMoreThanOneBytePerCell) {
    ConsoleFixture fixture({.shown = true});
    clearScreen(*fixture.runtime);
    const std::string text3(35, 'T');
    size_t cells = 0;
    for (int record = 1; record <= 10000; ++record) {
        const std::string number = " " + std::to_string(record);
        printItem(*fixture.runtime, "     ");
        printItem(*fixture.runtime, number);
        printItem(*fixture.runtime, std::string(11, ' '));
        printLastItem(*fixture.runtime, text3);
        // A record has 53 cells for number 1 and 57 for 10000, always less than a row. At 1.2
        // bytes per cell this leaves about ten bytes per record for ending the line.
        cells += 5 + number.size() + 11 + text3.size();
    }
    flushConsoleOutput(*fixture.runtime);
    const double perCell = static_cast<double>(fixture.fake.screenBytes.size()) / static_cast<double>(cells);
    EXPECT_LE(perCell, 1.2);
    TerminalEmulator terminal(25, 80, true);
    terminal.feed(fixture.fake.screenBytes);
    EXPECT_LE(terminal.cursorPlacements, 2) << "no cursor addressing per cell or per line";
    EXPECT_EQ(terminal.problems, std::vector<std::string>{});
}

TEST(ConsoleOnTerminal, AScrollCostsAFewBytes) {
    ConsoleFixture fixture({.shown = true});
    clearScreen(*fixture.runtime);
    for (int line = 0; line < 30; ++line) printLastItem(*fixture.runtime, "filler");
    printItem(*fixture.runtime, "last");
    flushConsoleOutput(*fixture.runtime);
    // Measured after a flush, so the difference holds only what the empty last item costs, which
    // is the line end and its scroll.
    const size_t before = fixture.fake.screenBytes.size();
    printLastItem(*fixture.runtime, "");
    flushConsoleOutput(*fixture.runtime);
    EXPECT_LE(fixture.fake.screenBytes.size() - before, 4u);
    EXPECT_EQ(fixture.row(23), "last");
}

TEST(ConsoleOnTerminal, TheBeepIsBelAndMovesNothing) {
    ConsoleFixture fixture({.shown = true});
    clearScreen(*fixture.runtime);
    // The escape is BEL followed by the letter b. BEL takes no cell, so the two letters are
    // neighbours on the screen.
    printItem(*fixture.runtime, "a\ab");
    flushConsoleOutput(*fixture.runtime);
    // The frame's cells, then its beep.
    EXPECT_NE(fixture.fake.screenBytes.find("ab\a"), std::string::npos);
}

TEST(ConsoleOnTerminal, TheReportGoesOutInAFrameLikeAnyRow) {
    ConsoleFixture fixture({.shown = true});
    clearScreen(*fixture.runtime);
    printItem(*fixture.runtime, "abc");
    flushConsoleOutput(*fixture.runtime);
    // Resetting the scroll region moves the cursor home, so the cursor is placed after it: row 1,
    // column 4, just behind "abc". The line is unfinished, hence the CR LF before the cursor is
    // shown.
    EXPECT_EQ(fixture.fake.screenRestore, "\x1b[r\x1b[1;4H\r\n\x1b[?25h") << "the shell's line goes below";
    const size_t before = fixture.fake.screenBytes.size();
    // The empty text with true ends the "abc" line, and "report" with false leaves its line open,
    // so the cursor comes to row 2, column 7.
    showOnScreen(*fixture.runtime, "", true);
    showOnScreen(*fixture.runtime, "report", false);
    EXPECT_EQ(fixture.fake.screenBytes.size(), before) << "nothing before the frame";
    flushConsoleOutput(*fixture.runtime);
    EXPECT_EQ(fixture.fake.screenBytes.substr(before), "\r\nreport");
    EXPECT_EQ(fixture.fake.screenRestore, "\x1b[r\x1b[2;7H\r\n\x1b[?25h") << "a kill leaves the report's row alone";
    const size_t after = fixture.fake.screenBytes.size();
    flushConsoleOutput(*fixture.runtime);
    EXPECT_EQ(fixture.fake.screenBytes.size(), after) << "nothing new to send";
}

TEST(ConsoleOnTerminal, KeepsTheRestoreBytesWhileTheScreenIsInUse) {
    ConsoleFixture fixture({.shown = true});
    EXPECT_EQ(fixture.fake.screenRestore, "");
    clearScreen(*fixture.runtime);
    for (int line = 1; line <= 8; ++line) printLastItem(*fixture.runtime, "usage");
    EXPECT_EQ(fixture.fake.screenRestore, "") << "nothing sent yet: no frame";
    flushConsoleOutput(*fixture.runtime);
    // Eight ended lines leave the cursor at the start of row 9. With nothing on that row to
    // protect, no CR LF is needed.
    EXPECT_EQ(fixture.fake.screenRestore, "\x1b[r\x1b[9;1H\x1b[?25h");
    endConsole(*fixture.runtime);
    // Once endConsole has put the same sequence into the output itself, nothing is left to
    // restore.
    EXPECT_EQ(fixture.fake.screenRestore, "");
    const std::string ending = "\x1b[r\x1b[9;1H\x1b[?25h";
    EXPECT_EQ(fixture.fake.screenBytes.substr(fixture.fake.screenBytes.size() - ending.size()), ending);
}

TEST(ConsoleOnTerminal, WithoutATerminalNothingIsSent) {
    ConsoleFixture fixture({.shown = false});
    clearScreen(*fixture.runtime);
    printLastItem(*fixture.runtime, "in memory\a");
    flushConsoleOutput(*fixture.runtime);
    endConsole(*fixture.runtime);
    // The model is kept even when no terminal is shown, and the BEL leaves no cell behind.
    EXPECT_EQ(fixture.row(1), "in memory");
    EXPECT_EQ(fixture.fake.screenBytes, "");
    EXPECT_EQ(fixture.fake.screenRestore, "");
}

TEST(ConsoleOnTerminal, RedirectedOutputStillClearsTheTerminal) {
    ConsoleFixture fixture({.redirected = true, .shown = true});
    TerminalEmulator terminal(25, 80);
    terminal.fill(U'z');
    clearScreen(*fixture.runtime);
    printLastItem(*fixture.runtime, "to the file");
    endConsole(*fixture.runtime);
    terminal.feed(fixture.fake.screenBytes);
    EXPECT_EQ(terminal.problems, std::vector<std::string>{});
    // Column 1 is enough: an uncleared row would show z there, and the redirected text would show
    // its t on row 1.
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(terminal.at(row, 1), U' ');
    EXPECT_EQ(terminal.cursorRow(), 1);
    EXPECT_EQ(terminal.cursorColumn(), 1);
    EXPECT_TRUE(terminal.cursorVisible());
    EXPECT_EQ(fixture.fake.standardOutput, "to the file\r\n");
}

}  // namespace
}  // namespace rovan
