/*
 * Tests how printed text reaches the screen or a redirected standard output, with a fake platform
 * that records what it is sent. Items pass the line-fit rule and go to the current print target,
 * which for the console is either a model of the screen or a block buffer. Frames carry the model
 * to the terminal as escape sequences, and a terminal emulator fed with those bytes is compared
 * with the model. Later tests depend on order: the screen state, the restore and resume strings
 * and the recorded bytes are read after a flush, a stop or the end of the console.
 */
#include "runtime/console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/codePage437.h"
#include "runtime/runtime.h"
#include "tests/fake/fakePlatform.h"
#include "tests/support/consoleFixture.h"
#include "tests/support/terminalEmulator.h"

namespace rovan {
namespace {

using testing::ConsoleFixture;
using testing::ProcessEnded;

// The parentheses matter: with braces, std::string would take the two arguments as a list of
// characters instead of a count and a character.
std::string repeated(char byte, size_t count) { return std::string(count, byte); }

// --- The line-fit rule and the screen writer --------------------------------

struct Item {
    std::string text;
    // When set, the item goes through printLastItem, which ends the line after the text; otherwise
    // printItem leaves the position right behind it.
    bool last = false;
};

// One screen test as data: the screen is cleared, the position set to the start values, the items
// printed in order, and then the rows and the final position compared.
struct ScreenCase {
    const char* name;
    uint8_t width;
    uint8_t startRow;
    uint8_t startColumn;
    std::vector<Item> items;
    // Keys count rows from 1. Trailing blanks are left out of the expected text: 79 letters and a
    // tab fill 80 cells, yet the row is given as the 79 letters.
    std::map<int, std::string> rows;  // every other row stays blank
    uint8_t endRow;
    // Runs to width + 1, not to width: 81 on an 80-column screen means that the last cell is
    // filled and the wrap is still pending. The row changes when the next character or line end
    // arrives.
    uint8_t endColumn;
};

// 35 characters long. After 18 columns of other items it does not fit a 40-column row (18 + 35 =
// 53) and moves to the next one; after 22 columns on an 80-column row it ends at column 57. It
// stands above the table because objects in one source file are initialised in the order of their
// definitions.
const std::string screenLineText3 = "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHI";

// An item fits when column + length - 1 does not pass the width: from column 60, 21 characters end
// at 80 and stay, while 30 would end at 89 and start a new row. An item already at column 1 gets
// no line end first and wraps by itself, so 100 characters give 80 and 20. From column 2, 256
// characters start on row 2 and fill three rows plus 16 cells, ending at column 17. Tab stops are
// columns 9, 17 and so on, cut off at the row end: from 97 on a 100-column screen the position
// becomes 101, not 105.
const std::vector<ScreenCase> screenCases = {
    {"ExactlyAFullRowThenLineEndLeavesNoEmptyRow", 80, 1, 1, {{repeated('a', 80), true}, {"next", true}},
     {{1, repeated('a', 80)}, {2, "next"}}, 3, 1},
    {"ThirtyAtColumnSixtyStartsANewRow", 80, 1, 60, {{repeated('b', 30)}}, {{2, repeated('b', 30)}}, 2, 31},
    {"TwentyOneAtColumnSixtyEndsWithPendingWrap", 80, 1, 60, {{repeated('c', 21)}},
     {{1, repeated(' ', 59) + repeated('c', 21)}}, 1, 81},
    {"PendingWrapThenLineEndGoesToNextRowOnly", 80, 1, 60, {{repeated('c', 21), true}, {"d"}},
     {{1, repeated(' ', 59) + repeated('c', 21)}, {2, "d"}}, 2, 2},
    {"HundredAtColumnOneWrapsOnItsOwn", 80, 1, 1, {{repeated('d', 100)}},
     {{1, repeated('d', 80)}, {2, repeated('d', 20)}}, 2, 21},
    {"TwoHundredFiftySixNotAtColumnOneStartsANewRow", 80, 1, 2, {{repeated('e', 256)}},
     {{2, repeated('e', 80)}, {3, repeated('e', 80)}, {4, repeated('e', 80)}, {5, repeated('e', 16)}}, 5, 17},
    {"TabAtColumnOnePrintsEightBlanks", 80, 1, 1, {{"\tX"}}, {{1, "        X"}}, 1, 10},
    {"TabAtColumnEightPrintsOneBlank", 80, 1, 1, {{"1234567\tX"}}, {{1, "1234567 X"}}, 1, 10},
    {"TabAtColumnEightyLeavesPendingWrap", 80, 1, 1, {{repeated('t', 79) + "\tY"}},
     {{1, repeated('t', 79)}, {2, "Y"}}, 2, 2},
    {"CarriageReturnInsideAnItemBreaksTheLine", 80, 1, 1, {{"ab\rcd"}}, {{1, "ab"}, {2, "cd"}}, 2, 3},
    {"LineFeedInsideAnItemBreaksTheLine", 80, 1, 1, {{"ab\ncd"}}, {{1, "ab"}, {2, "cd"}}, 2, 3},
    {"FormFeedClearsAndGoesOnAtTheTop", 80, 1, 1, {{"old", true}, {"old", true}, {"xy\fzw"}}, {{1, "zw"}}, 1, 3},
    {"ZeroByteTakesACell", 80, 1, 1, {{std::string("a\0b", 3)}}, {{1, std::string("a\0b", 3)}}, 1, 4},
    {"BellTakesNoCell", 80, 1, 1, {{"a\ab"}}, {{1, "ab"}}, 1, 3},
    {"VerticalTabGoesToTheTopAndBlanksNothing", 80, 3, 1, {{"abc\vZ"}}, {{1, "Z"}, {3, "abc"}}, 1, 2},
    {"CursorLeftAtTheTopLeftDoesNothing", 80, 1, 1, {{"\x1dQ"}}, {{1, "Q"}}, 1, 2},
    {"CursorLeftAtColumnOneGoesToTheRowAbove", 80, 2, 1, {{"\x1dQ"}}, {{1, repeated(' ', 79) + "Q"}}, 1, 81},
    {"CursorRightAtTheRowEndGoesDown", 80, 1, 1, {{repeated('x', 79) + "\x1cQ"}},
     {{1, repeated('x', 79)}, {2, "Q"}}, 2, 2},
    {"CursorRightAtTheEndOfTheBottomRowStays", 80, 24, 80, {{"\x1c"}}, {}, 24, 80},
    {"CursorRightInPendingWrapOnTheBottomRowStays", 80, 24, 1, {{repeated('p', 80) + "\x1c"}},
     {{24, repeated('p', 80)}}, 24, 81},
    {"CursorUpOnTheTopRowDoesNothing", 80, 1, 5, {{"\x1e"}}, {}, 1, 5},
    {"CursorDownOnTheBottomRowNeitherMovesNorScrolls", 80, 24, 1, {{"keep\x1f"}}, {{24, "keep"}}, 24, 5},
    {"FortyColumnScreenLinePutsText3OnARowOfItsOwn", 40, 1, 1,
     {{"     "}, {" 7"}, {repeated(' ', 11)}, {screenLineText3, true}},
     {{1, "      7"}, {2, screenLineText3}}, 3, 1},
    {"EightyColumnScreenLineStaysOnOneRow", 80, 1, 1,
     {{"     "}, {" 12345"}, {repeated(' ', 11)}, {screenLineText3, true}},
     {{1, "      12345" + repeated(' ', 11) + screenLineText3}}, 2, 1},
    {"TabOnAWidthNotAMultipleOfEightStopsAtTheRowEnd", 100, 1, 97, {{"\t"}}, {}, 1, 101},
    {"EmptyLastItemLeavesAnEmptyRow", 80, 1, 1, {{"", true}, {"x", true}}, {{2, "x"}}, 3, 1},
};

// Google Test finds this overload by argument type and prints the case name in failure messages
// instead of the bytes of the struct.
void PrintTo(const ScreenCase& screenCase, std::ostream* out) { *out << screenCase.name; }

class ScreenWriterTest : public ::testing::TestWithParam<ScreenCase> {};

// Clearing comes before the position is set: it counts as the first use of the screen, so the
// start cursor is not asked for later and the values written here stay in force. All rows are
// compared, including the one below the text area, so stray output anywhere fails the case.
TEST_P(ScreenWriterTest, LeavesTheRowsAndThePosition) {
    const ScreenCase& screenCase = GetParam();
    ConsoleFixture fixture({.columns = screenCase.width});
    clearScreen(*fixture.runtime);
    fixture.console().row = screenCase.startRow;
    fixture.console().column = screenCase.startColumn;
    for (const Item& item : screenCase.items) {
        if (item.last)
            printLastItem(*fixture.runtime, item.text);
        else
            printItem(*fixture.runtime, item.text);
    }
    for (int row = 1; row <= fixture.console().rowCount; ++row) {
        // A row missing from the map is expected to be blank, so a case lists just the rows that
        // hold text.
        const auto expected = screenCase.rows.find(row);
        EXPECT_EQ(fixture.row(row), expected == screenCase.rows.end() ? "" : expected->second) << "row " << row;
    }
    EXPECT_EQ(fixture.console().row, screenCase.endRow);
    EXPECT_EQ(fixture.console().column, screenCase.endColumn);
}

// The case name becomes part of the test name, so it has to be unique within the table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ScreenWriterTest, ::testing::ValuesIn(screenCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScreenWriter, TheLineEndOnTheBottomRowScrollsTheTextAreaOnly) {
    ConsoleFixture fixture;
    clearScreen(*fixture.runtime);
    for (int line = 1; line <= 24; ++line) {
        if (line == 24) {
            EXPECT_EQ(fixture.console().row, 24);
            EXPECT_EQ(fixture.console().column, 1);
        }
        printLastItem(*fixture.runtime, "line " + std::to_string(line));
    }
    EXPECT_EQ(fixture.row(1), "line 2");
    EXPECT_EQ(fixture.row(23), "line 24");
    EXPECT_EQ(fixture.row(24), "");
    EXPECT_EQ(fixture.console().row, 24);
    EXPECT_EQ(fixture.console().column, 1);
    // Row 25 lies below the text area. Its cells are read one by one because the scroll must leave
    // both the character and the second value of each cell as they were.
    for (uint8_t column = 1; column <= 80; ++column)
        EXPECT_EQ(fixture.console().screen.at(25, column), (Cell{' ', 7}));
}

TEST(ScreenWriter, ALargerScreenScrollsAtItsOwnBottomRow) {
    ConsoleFixture fixture({.columns = 132, .rows = 50});
    clearScreen(*fixture.runtime);
    for (int line = 1; line <= 50; ++line) printLastItem(*fixture.runtime, repeated('w', 132));
    EXPECT_EQ(fixture.console().row, 49);
    EXPECT_EQ(fixture.row(48), repeated('w', 132));
    EXPECT_EQ(fixture.row(49), "");
    EXPECT_EQ(fixture.row(50), "");
}

TEST(ScreenWriter, StartingOnTheLastRowScrollsOnceAtTheFirstScreenOperation) {
    // Row 25 is below the text area of a 25-row screen, so the start position cannot be used as it
    // is. The first print scrolls by one row and continues on row 24 in the same column: "x" lands
    // in column 7 and the position becomes 8.
    ConsoleFixture fixture({.cursorRow = 25, .cursorColumn = 7});
    EXPECT_FALSE(fixture.console().screenUsed);
    printItem(*fixture.runtime, "x");
    EXPECT_EQ(fixture.fake.cursorQueries, 1);
    EXPECT_TRUE(fixture.console().screenUsed);
    EXPECT_EQ(fixture.console().row, 24);
    EXPECT_EQ(fixture.console().column, 8);
    EXPECT_EQ(fixture.row(24), "      x");
    // The second print finds screenUsed already set and goes on from the position kept in the
    // console state, without a new query.
    printLastItem(*fixture.runtime, "y");
    EXPECT_EQ(fixture.fake.cursorQueries, 1) << "asked once";
}

// Clearing sets the position to the top left itself, which makes the start position irrelevant.
// The first line therefore lands on row 1 and not near row 25.
TEST(ScreenWriter, AScreenClearedFirstNeverAsksWhereTheCursorWas) {
    ConsoleFixture fixture({.cursorRow = 25, .cursorColumn = 7});
    clearScreen(*fixture.runtime);
    printLastItem(*fixture.runtime, "first");
    EXPECT_EQ(fixture.fake.cursorQueries, 0);
    EXPECT_EQ(fixture.console().row, 2);
    EXPECT_EQ(fixture.row(1), "first");
}

TEST(ScreenWriter, AReportBeforeAnyDrawingStartsAtTheStartPosition) {
    ConsoleFixture fixture({.cursorRow = 10, .cursorColumn = 30});
    // The report's first line end is the first screen operation: the start
    // position is asked for then, once.
    EXPECT_EQ(fixture.fake.cursorQueries, 0);
    showOnScreen(*fixture.runtime, "", true);
    showOnScreen(*fixture.runtime, "", true);
    EXPECT_EQ(fixture.fake.cursorQueries, 1);
    // The two line ends have moved the position from row 10 to row 12 and from column 30 to column
    // 1, so "z" stands at the start of row 12.
    printItem(*fixture.runtime, "z");
    EXPECT_EQ(fixture.fake.cursorQueries, 1);
    EXPECT_EQ(fixture.console().row, 12);
    EXPECT_EQ(fixture.row(12), "z");
}

TEST(ScreenWriter, StandardInputRedirectedStillPrintsOnTheScreen) {
    ConsoleFixture fixture;
    fixture.fake.inputIsConsole = false;
    // The fixture's runtime is replaced after the flag has changed, and startConsole runs on the
    // new one, so that the console is started with the input already redirected.
    fixture.runtime = std::make_unique<Runtime>(fixture.fake);
    startConsole(*fixture.runtime);
    EXPECT_TRUE(isInputRedirected(*fixture.runtime));
    EXPECT_FALSE(isOutputRedirected(*fixture.runtime));
    printLastItem(*fixture.runtime, "shown");
    EXPECT_EQ(fixture.row(1), "shown");
    EXPECT_TRUE(fixture.fake.standardOutput.empty());
}

// The report and the prompt are rows of the screen like any other, except
// that the line-fit rule does not break them: they wrap where the row ends,
// and a line end on the bottom row scrolls the text area.
TEST(ShowOnScreen, TheReportWrapsAndScrollsLikeAnyRow) {
    ConsoleFixture fixture({.columns = 40, .rows = 10});
    clearScreen(*fixture.runtime);
    printItem(*fixture.runtime, "abc");
    // 3 + 40 characters on a 40-column row: 37 of them complete row 1 and 3 go on to row 2.
    // Printed as an item, the text would have moved to row 2 as a whole.
    showOnScreen(*fixture.runtime, std::string(40, 'r'), true);
    EXPECT_EQ(fixture.row(1), "abc" + std::string(37, 'r'));
    EXPECT_EQ(fixture.row(2), "rrr");
    EXPECT_EQ(fixture.console().row, 3);
    EXPECT_EQ(fixture.console().column, 1);
    // Seven lines fill rows 3 to 9, the last row of the text area on a 10-row screen. The line end
    // of "row 9" is the one that scrolls, which moves "rrr" to row 1 and "row 9" to row 8.
    for (int line = 3; line <= 9; ++line) showOnScreen(*fixture.runtime, "row " + std::to_string(line), true);
    EXPECT_EQ(fixture.row(1), "rrr") << "the text area scrolled once";
    EXPECT_EQ(fixture.row(8), "row 9");
    EXPECT_EQ(fixture.row(9), "");
    EXPECT_EQ(fixture.console().row, 9);
    // Without a line end the position stays behind the 11 characters, at column 12.
    showOnScreen(*fixture.runtime, "Hit any key", false);
    EXPECT_EQ(fixture.console().column, 12);
    EXPECT_EQ(fixture.fake.standardOutput, "");
}

// --- Print targets ------------------------------------------------------------

class RecordingTarget final : public PrintTarget {
public:
    RecordingTarget(uint8_t column, uint8_t width) : column_(column), width_(width) {}
    uint8_t currentColumn(Runtime&) override { return column_; }
    uint8_t lineWidth(Runtime&) override { return width_; }
    void endLine(Runtime&) override {
        calls += "|end";
        column_ = 1;
    }
    // Records the byte but leaves the column alone, unlike writeText.
    void writeByte(Runtime&, uint8_t byte) override { calls += static_cast<char>(byte); }
    void writeText(Runtime&, std::string_view text) override {
        calls += "|" + std::string(text);
        // The column is kept in 8 bits and wraps: 200 + 300 = 500 is stored as 244. That does no
        // harm in the test that does it, since a width of 255 breaks no line at any column.
        column_ = static_cast<uint8_t>(column_ + text.size());
    }
    std::string calls;

private:
    uint8_t column_;
    uint8_t width_;
};

// A target set with setPrintTarget stays in force until printLastItem ends the statement; the next
// item goes to the console again. The target is passed by reference, so it has to live until then.
TEST(PrintTarget, TheLineFitRuleAppliesToTheTargetAndTheStatementGivesTheConsoleBack) {
    ConsoleFixture fixture({.redirected = true});
    RecordingTarget narrow(5, 10);
    setPrintTarget(*fixture.runtime, narrow);
    // 5 + 6 - 1 = 10 equals the width, so no line end comes first. The column is then 11, which is
    // why even the single "7" needs a line end before it. "8" follows at column 2 and fits.
    printItem(*fixture.runtime, "123456");  // columns 5 to 10 fit exactly
    printItem(*fixture.runtime, "7");       // does not
    printLastItem(*fixture.runtime, "8");
    EXPECT_EQ(narrow.calls, "|123456|end|7|8|end");
    printLastItem(*fixture.runtime, "console");
    flushConsoleOutput(*fixture.runtime);
    EXPECT_EQ(fixture.fake.standardOutput, "console\r\n");
}

// A width of 255 stands for no limit. 300 characters from column 200 would pass it by far, yet
// they are handed over in one call with no line end before them.
TEST(PrintTarget, AnUnlimitedTargetNeverBreaksALine) {
    ConsoleFixture fixture;
    RecordingTarget file(200, 255);
    setPrintTarget(*fixture.runtime, file);
    printItem(*fixture.runtime, repeated('f', 300));
    printLastItem(*fixture.runtime, "g");
    EXPECT_EQ(file.calls, "|" + repeated('f', 300) + "|g|end");
}

// --- The redirected writer --------------------------------------------------------

TEST(RedirectedWriter, EveryByteIsWrittenAndCountedAsTheTableSays) {
    // A new fixture for each value keeps the output and the column of one byte out of the next
    // check. The byte goes straight to the console target, past the line-fit rule.
    for (int value = 0; value < 256; ++value) {
        const auto byte = static_cast<uint8_t>(value);
        ConsoleFixture fixture({.redirected = true});
        // From column 5 the possible results can be told apart: 5 is no movement, 6 one character,
        // 9 the next tab stop and 1 a new line.
        fixture.console().redirectedColumn = 5;
        fixture.console().consoleTarget.writeByte(*fixture.runtime, byte);
        flushConsoleOutput(*fixture.runtime);
        std::string bytes;
        uint8_t column = 0;
        // Zero is dropped, and a carriage return or a line feed alone each become a full "\r\n".
        // Vertical tab and form feed go out unchanged but reset the column. Other control bytes
        // count as one column here, even the bell, which takes no cell on the screen.
        switch (byte) {
            case 0: bytes = "", column = 5; break;
            case 9: bytes = "\t", column = 9; break;
            case 10:
            case 13: bytes = "\r\n", column = 1; break;
            case 11:
            case 12: bytes = std::string(1, static_cast<char>(byte)), column = 1; break;
            default: bytes = std::string(1, static_cast<char>(byte)), column = 6; break;
        }
        EXPECT_EQ(fixture.fake.standardOutput, bytes) << "byte " << value;
        EXPECT_EQ(fixture.console().redirectedColumn, column) << "byte " << value;
        EXPECT_EQ(fixture.row(1), "") << "nothing reaches the screen, byte " << value;
    }
}

TEST(RedirectedWriter, TabsGoToTheNextStop) {
    // Stops are columns 9, 17, 25 and so on. From 250 the next one would be 257, which an 8-bit
    // column cannot hold, so the count stays at 255.
    for (const auto& [from, to] : std::vector<std::pair<uint8_t, uint8_t>>{{1, 9}, {8, 9}, {9, 17}, {80, 81}, {250, 255}}) {
        ConsoleFixture fixture({.redirected = true});
        fixture.console().redirectedColumn = from;
        fixture.console().consoleTarget.writeByte(*fixture.runtime, 9);
        EXPECT_EQ(fixture.console().redirectedColumn, to) << "from " << int{from};
    }
}

// Follows one redirected column through several statements. 80 letters from column 1 fit exactly
// and get a single line end. After 59 characters the column is 60, so 30 more would end at 89 and
// a line end comes first. The 100 letters start at column 1 and go out as one long line, since the
// redirected writer does not wrap the way the screen does.
TEST(RedirectedWriter, TheLineFitRuleUsesTheRedirectedColumn) {
    ConsoleFixture fixture({.redirected = true});
    clearScreen(*fixture.runtime);
    printLastItem(*fixture.runtime, repeated('a', 80));
    printItem(*fixture.runtime, repeated('x', 59));
    printItem(*fixture.runtime, repeated('b', 30));
    printLastItem(*fixture.runtime, "");
    printLastItem(*fixture.runtime, repeated('d', 100));
    // The zero byte is left out of the output, and the item that follows joins the same line,
    // which gives "zza" up to the carriage return inside it.
    printItem(*fixture.runtime, std::string("z\0z", 3));
    printLastItem(*fixture.runtime, "a\rb\nc");
    flushConsoleOutput(*fixture.runtime);
    EXPECT_EQ(fixture.fake.standardOutput, repeated('a', 80) + "\r\n" + repeated('x', 59) + "\r\n" +
                                               repeated('b', 30) + "\r\n" + repeated('d', 100) + "\r\n" +
                                               "zza\r\nb\r\nc\r\n");
    EXPECT_EQ(fixture.row(1), "");
    // Set by clearScreen, which uses the screen even while output is redirected; it adds nothing
    // to standard output, whose first bytes are the 80 letters.
    EXPECT_TRUE(fixture.console().screenUsed);
}

TEST(RedirectedWriter, WritesInBlocksOfTheHostsSize) {
    // 64 KiB where memory is plenty; a host with little room for data
    // answers a smaller block, which every write then keeps to.
    for (const size_t block : {platform::largeOutputBlockBytes, size_t{4096}}) {
        // The fake is set up by hand so that the block size is in place before startConsole runs.
        // It is declared before the runtime, which refers to it, and so outlives it.
        testing::FakePlatform fake;
        fake.outputIsConsole = false;
        fake.inputIsConsole = true;
        fake.outputBlock = block;
        Runtime runtime(fake);
        startConsole(runtime);
        const std::string line = repeated('r', 78);
        // Each line is 78 characters and "\r\n", 80 bytes. For a block of 4096 this gives 51 + 25
        // = 76 lines, or 6080 bytes: one write of 4096 and a rest of 1984. As 4096 is no multiple
        // of 80, the block ends in the middle of a line, so the buffer has to split text and not
        // just flush between lines.
        const size_t lines = block / 80 + block / 160;  // one block and a half
        for (size_t count = 0; count < lines; ++count) printLastItem(runtime, line);
        // The full block goes out while printing is still under way; the rest waits in the buffer
        // for the flush.
        EXPECT_EQ(fake.standardOutputWrites, std::vector<size_t>{block}) << block;
        flushConsoleOutput(runtime);
        EXPECT_EQ(fake.standardOutputWrites, (std::vector<size_t>{block, lines * 80 - block})) << block;
        EXPECT_EQ(fake.standardOutput.size(), lines * 80) << block;
    }
}

TEST(RedirectedWriter, AFullDiskLosesTheBytesAndPrintingGoesOn) {
    ConsoleFixture fixture({.redirected = true});
    // A full disk is not raised as an error. The flush discards what it could not write, so "lost"
    // does not turn up later in front of "kept", and no error code is left behind.
    fixture.fake.standardOutputFault = platform::Fault::noSpace;
    printLastItem(*fixture.runtime, "lost");
    flushConsoleOutput(*fixture.runtime);
    fixture.fake.standardOutputFault = platform::Fault::none;
    printLastItem(*fixture.runtime, "kept");
    flushConsoleOutput(*fixture.runtime);
    EXPECT_EQ(fixture.fake.standardOutput, "kept\r\n");
    EXPECT_EQ(fixture.runtime->errors.currentError, errorCode::none);
}

TEST(RedirectedWriter, ADeviceFaultIsRaised) {
    const std::vector<std::pair<platform::Fault, ErrorCode>> faults = {
        {platform::Fault::ioError, errorCode::deviceIoError},
        {platform::Fault::noDevice, errorCode::deviceUnavailable},
        {platform::Fault::noMedium, errorCode::diskNotReady},
        {platform::Fault::mediumType, errorCode::diskMediaError},
    };
    // The fault is set after printing because the short line just sits in the buffer; the flush is
    // what meets the fault. The raised error ends the program, which the test sees as a
    // ProcessEnded exception, with the matching code left in currentError.
    for (const auto& [fault, code] : faults) {
        ConsoleFixture fixture({.redirected = true});
        printLastItem(*fixture.runtime, "doomed");
        fixture.fake.standardOutputFault = fault;
        EXPECT_THROW(flushConsoleOutput(*fixture.runtime), ProcessEnded);
        EXPECT_EQ(fixture.runtime->errors.currentError, code);
    }
}

TEST(RedirectedWriter, ADeviceFaultWhileAnErrorIsReportedDropsTheBytes) {
    ConsoleFixture fixture({.redirected = true});
    printLastItem(*fixture.runtime, "dropped");
    // An error code already set marks a report in progress. A second error raised now would
    // replace the first, so the flush and the end of the console swallow the fault and diskFull
    // remains.
    fixture.runtime->errors.currentError = errorCode::diskFull;
    fixture.fake.standardOutputFault = platform::Fault::ioError;
    EXPECT_NO_THROW(flushConsoleOutput(*fixture.runtime));
    EXPECT_NO_THROW(endConsole(*fixture.runtime));
    EXPECT_EQ(fixture.runtime->errors.currentError, errorCode::diskFull);
    // With the fault gone, another flush writes nothing: the bytes were dropped at the failed
    // write and not kept for a new attempt.
    fixture.fake.standardOutputFault = platform::Fault::none;
    flushConsoleOutput(*fixture.runtime);
    EXPECT_EQ(fixture.fake.standardOutput, "");
}

// --- Start and finish -----------------------------------------------------------

TEST(StartConsole, TakesTheScreenAtStartAndTheCursorOnlyWhenItIsNeeded) {
    // The size is taken at start, and the last of the 43 rows is left out of the text area, which
    // ends at 42. The cursor is asked for at the first print: "ab" goes to columns 33 and 34 of
    // row 12. That row is inside the text area, so no scroll is pending.
    ConsoleFixture fixture({.columns = 40, .rows = 43, .cursorRow = 12, .cursorColumn = 33});
    EXPECT_EQ(fixture.console().screenWidth, 40);
    EXPECT_EQ(fixture.console().rowCount, 43);
    EXPECT_EQ(fixture.console().textTop, 1);
    EXPECT_EQ(fixture.console().textBottom, 42);
    EXPECT_FALSE(fixture.console().screenUsed);
    EXPECT_EQ(fixture.console().screen.rows(), 43);
    EXPECT_EQ(fixture.console().screen.columns(), 40);
    EXPECT_EQ(fixture.fake.cursorQueries, 0);
    EXPECT_TRUE(fixture.fake.screenBytes.empty()) << "nothing is drawn at start";
    printItem(*fixture.runtime, "ab");
    EXPECT_EQ(fixture.fake.cursorQueries, 1);
    EXPECT_EQ(fixture.console().row, 12);
    EXPECT_EQ(fixture.console().column, 35);
    EXPECT_FALSE(fixture.console().scrollPending);
}

// A program that drew nothing must leave the terminal as it found it, so ending the console sends
// no bytes, not even to show the cursor.
TEST(FinishConsole, DoesNothingWhenTheScreenWasNeverUsed) {
    ConsoleFixture fixture({.shown = true});
    endConsole(*fixture.runtime);
    EXPECT_EQ(fixture.fake.screenBytes, "");
}

// --- Stopped and continued -------------------------------------------------------

// The terminal as the glyphs of one row, trailing blanks left out.
std::string shownRow(const testing::TerminalEmulator& terminal, int row, int columns) {
    std::string text;
    // The cast keeps just the low bits of a glyph, so the text compares correctly for ASCII, which
    // is what these tests print.
    for (int column = 1; column <= columns; ++column) text += static_cast<char>(terminal.at(row, column));
    // On a blank row find_last_not_of returns npos, and npos + 1 is 0, so the whole text is
    // erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// A stop between two blocks: the restore bytes give the shell a terminal of
// its own, the shell writes what it writes, and the resume bytes set the
// program's state again with the cursor where the output stood, so that the
// listing goes on there and not after the shell's lines.
TEST(ConsoleStopAndContinue, TheResumeBytesLetTheOutputGoOnWhereItStood) {
    constexpr int rows = 10;
    constexpr int columns = 40;
    ConsoleFixture fixture({.columns = columns, .rows = rows, .shown = true});
    Runtime& runtime = *fixture.runtime;
    testing::TerminalEmulator terminal(rows, columns, true);
    clearScreen(runtime);
    for (int line = 1; line <= 12; ++line) printLastItem(runtime, "line " + std::to_string(line));
    flushConsoleOutput(runtime);
    terminal.feed(fixture.fake.screenBytes);
    EXPECT_FALSE(terminal.cursorVisible());

    // Stopped: the cursor is shown, the scroll region reset.
    terminal.feed(fixture.fake.screenRestore);
    EXPECT_TRUE(terminal.cursorVisible());
    EXPECT_TRUE(terminal.scrollRegionReset());
    terminal.feed("^Z\r\n[1]+  Stopped      rovan dir.lst\r\n$ fg\r\nrovan dir.lst\r\n");

    // Continued: hidden again, the region set again, the cursor back at the
    // output position.
    terminal.feed(fixture.fake.screenResume);
    fixture.fake.stopAndContinue();
    EXPECT_FALSE(terminal.cursorVisible());
    EXPECT_FALSE(terminal.scrollRegionReset());
    EXPECT_EQ(terminal.cursorRow(), fixture.console().row);
    EXPECT_EQ(terminal.cursorColumn(), fixture.console().column);

    // The fake keeps collecting bytes in one string. The length at this point lets the terminal be
    // fed just what is sent after the continue.
    const size_t sent = fixture.fake.screenBytes.size();
    for (int line = 13; line <= 21; ++line) printLastItem(runtime, "line " + std::to_string(line));
    endConsole(runtime);
    terminal.feed(fixture.fake.screenBytes.substr(sent));
    // Google Test evaluates the streamed message just when the check fails, so front() is not
    // called on an empty list.
    EXPECT_TRUE(terminal.problems.empty()) << terminal.problems.front();
    // The text area has been written over since; it shows the model again.
    for (int row = 1; row < rows; ++row)
        EXPECT_EQ(shownRow(terminal, row, columns), fixture.row(row)) << "row " << row;
    EXPECT_EQ(fixture.row(rows - 2), "line 21") << "the last line end left the bottom row of the text area empty";
    EXPECT_TRUE(terminal.cursorVisible());
    EXPECT_TRUE(terminal.scrollRegionReset());
    EXPECT_EQ(fixture.fake.screenResume, "") << "nothing to set again after the end";
}

// Whatever the shell wrote over the screen while the program was stopped,
// the first frame after the continue shows the model again, though the
// model has not changed since.
TEST(ConsoleStopAndContinue, TheFrameAfterAContinueRepaintsAScreenOverwrittenWhileStopped) {
    constexpr int rows = 10;
    constexpr int columns = 40;
    ConsoleFixture fixture({.columns = columns, .rows = rows, .shown = true});
    Runtime& runtime = *fixture.runtime;
    testing::TerminalEmulator terminal(rows, columns, true);
    clearScreen(runtime);
    for (int line = 1; line <= 6; ++line) printLastItem(runtime, "line " + std::to_string(line));
    flushConsoleOutput(runtime);
    fixture.fake.stopAndContinue();
    terminal.feed(fixture.fake.screenBytes);
    // Erases the display, moves the cursor home and writes shell text, so the terminal no longer
    // matches what the program last sent.
    terminal.feed("\x1b[2J\x1b[Hshell text\r\n$ fg\r\n");
    const size_t sent = fixture.fake.screenBytes.size();
    // Nothing has been printed since the last frame. The flush must still send a full repaint,
    // because comparing with the previously sent state alone would find no difference. All rows
    // are checked here, the bottom one included.
    flushConsoleOutput(runtime);
    terminal.feed(fixture.fake.screenBytes.substr(sent));
    EXPECT_TRUE(terminal.problems.empty()) << terminal.problems.front();
    for (int row = 1; row <= rows; ++row)
        EXPECT_EQ(shownRow(terminal, row, columns), fixture.row(row)) << "row " << row;
    EXPECT_EQ(terminal.cursorRow(), 7);
    EXPECT_EQ(terminal.cursorColumn(), 1);
}

// The report and the key prompt reach the terminal in frames like any
// other row: a kill at the prompt leaves the shell a fresh row below it,
// and a continue puts the cursor back where the prompt ended.
TEST(ConsoleStopAndContinue, AtThePromptTheSignalPathsKnowWhereTheCursorStands) {
    ConsoleFixture fixture({.shown = true});
    clearScreen(*fixture.runtime);
    printLastItem(*fixture.runtime, "abc");
    flushConsoleOutput(*fixture.runtime);
    // Setting or resetting the scroll region moves the cursor home, so both strings place the
    // cursor after it. The position is row 2, column 1, already a fresh row, so the restore string
    // has no line end.
    EXPECT_EQ(fixture.fake.screenRestore, "\x1b[r\x1b[2;1H\x1b[?25h");
    EXPECT_EQ(fixture.fake.screenResume, "\x1b[0m\x1b[?25l\x1b[1;24r\x1b[2;1H");
    showOnScreen(*fixture.runtime, "", true);
    showOnScreen(*fixture.runtime, "Hit any key", false);
    flushConsoleOutput(*fixture.runtime);
    // The prompt ends in the middle of row 3: 11 characters leave the cursor at column 12. The
    // restore string now adds "\r\n" to put the shell on a row of its own, while the resume string
    // returns to the exact column.
    EXPECT_EQ(fixture.fake.screenRestore, "\x1b[r\x1b[3;12H\r\n\x1b[?25h");
    EXPECT_EQ(fixture.fake.screenResume, "\x1b[0m\x1b[?25l\x1b[1;24r\x1b[3;12H");
}

TEST(ConsoleStopAndContinue, NothingToSetAgainWithoutATerminal) {
    ConsoleFixture fixture({.shown = false});
    clearScreen(*fixture.runtime);
    printLastItem(*fixture.runtime, "in memory");
    flushConsoleOutput(*fixture.runtime);
    EXPECT_EQ(fixture.fake.screenResume, "");
}

// --- Frames on a terminal ---------------------------------------------------------

// Random items printed while the fake clock moves on, so that the frames
// come as they would while a listing flows: at each frame, what the encoder
// has sent, fed to a terminal, shows the model cell for cell, with the
// cursor at the output position and hidden.
struct FrameCase {
    const char* name;
    // 254 is the widest case used: its pending wrap is column 255, the largest value an 8-bit
    // column can hold.
    uint8_t columns;
    uint8_t rows;
    unsigned maxStep;  // milliseconds the clock moves on before each item, 0 to this
    bool stopHalfway;  // a stop and a continue, the shell writing over the screen
};

void PrintTo(const FrameCase& frameCase, std::ostream* out) { *out << frameCase.name; }

class FramesShowTheModel : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FramesShowTheModel, AtEveryFrameWhileTheClockAdvances) {
    const FrameCase& setup = GetParam();
    ConsoleFixture fixture({.columns = setup.columns, .rows = setup.rows, .shown = true});
    Runtime& runtime = *fixture.runtime;
    const ConsoleState& console = fixture.console();
    testing::TerminalEmulator terminal(setup.rows, setup.columns, true);
    terminal.fill(U'z');  // whatever the shell had left there
    size_t fed = 0;
    // Feeds the terminal what has been sent since the last call. The terminal keeps its state
    // between calls, so each byte must reach it once and in order.
    const auto feedTerminal = [&] {
        terminal.feed(std::string_view(fixture.fake.screenBytes).substr(fed));
        fed = fixture.fake.screenBytes.size();
    };
    int mismatches = 0;
    // The first few differences tell enough.
    const auto mismatch = [&](const std::string& what) {
        // Counts every difference but reports the first five; the check for zero at the end covers
        // the rest.
        if (++mismatches <= 5) ADD_FAILURE() << what;
    };
    // Compares all cells, blanks included. The model holds code page 437 bytes while the terminal
    // holds Unicode characters, so each byte is looked up in the table first.
    const auto compare = [&](const std::string& when) {
        for (int row = 1; row <= console.rowCount; ++row) {
            for (int column = 1; column <= console.screenWidth; ++column) {
                const uint8_t byte = console.screen.at(static_cast<uint8_t>(row), static_cast<uint8_t>(column)).byte;
                if (terminal.at(row, column) != platform::codePage437[byte])
                    mismatch(when + ": row " + std::to_string(row) + " column " + std::to_string(column));
            }
        }
        // With a pending wrap the model's column is one past the width, but a terminal cursor
        // stays on the last cell: 81 in the model is 80 on the terminal.
        const int column = std::min(console.column, console.screenWidth);
        if (terminal.cursorRow() != console.row || terminal.cursorColumn() != column) mismatch(when + ": the cursor");
    };
    std::vector<int64_t> frameTimes;
    // Runs inside the print calls, each time a frame has been sent, so a wrong frame is caught
    // even if a later one would repair it.
    fixture.fake.afterFrame = [&] {
        feedTerminal();
        frameTimes.push_back(fixture.fake.clock);
        const std::string when = "frame " + std::to_string(frameTimes.size());
        compare(when);
        if (terminal.cursorVisible()) mismatch(when + ": the cursor is shown");
    };

    // The seed depends on the screen size alone, which makes a failure repeatable. Both 80x25
    // cases draw the same numbers, so they differ just by the stop.
    std::mt19937 random(setup.columns * 1000u + setup.rows);
    clearScreen(runtime);
    constexpr int items = 3000;
    for (int itemNumber = 1; itemNumber <= items; ++itemNumber) {
        fixture.fake.clock += static_cast<int64_t>(random() % (setup.maxStep + 1));
        // Lengths run from 0 to 39, so empty items and items longer than the narrow screens occur
        // too.
        std::string item(random() % 40, ' ');
        for (char& byte : item) {
            const unsigned pick = random() % 100;
            // About four bytes in five are letters. The rest are drawn from all 256 values, which
            // mixes in tabs, cursor movements, line breaks and zero bytes.
            byte = static_cast<char>(pick < 80 ? 'a' + random() % 26 : random() % 256);
            // A form feed clears what the frames should compare; keep a few.
            if (byte == '\f' && random() % 4 != 0) byte = 'f';
        }
        if (random() % 3 == 0)
            printLastItem(runtime, item);
        else
            printItem(runtime, item);
        // The bytes sent so far are fed before the shell text, in the order a real terminal would
        // get them. The next frame then has to repaint all cells, or the comparison in the hook
        // fails.
        if (setup.stopHalfway && itemNumber == items / 2) {
            fixture.fake.stopAndContinue();
            feedTerminal();
            terminal.feed("\x1b[2J\x1b[Hshell text\r\n$ fg\r\n");
        }
    }
    EXPECT_TRUE(terminal.problems.empty()) << terminal.problems.front();

    // Frames come while the output flows, never two within the interval.
    ASSERT_GE(frameTimes.size(), 20u);
    // The lower limit keeps frames from following each other too closely; the upper one, 100
    // milliseconds of the fake clock, keeps output from staying unseen. The stop halfway does not
    // exempt the frames around it.
    for (size_t frame = 1; frame < frameTimes.size(); ++frame) {
        const int64_t gap = frameTimes[frame] - frameTimes[frame - 1];
        EXPECT_GE(gap, Renderer::frameInterval) << "frame " << frame + 1;
        EXPECT_LE(gap, 100) << "frame " << frame + 1 << ": the output flowed that long unseen";
    }

    // The hook expects a hidden cursor, but ending the console shows it again, so the hook is
    // removed first and the last comparison made by hand.
    fixture.fake.afterFrame = nullptr;
    endConsole(runtime);
    feedTerminal();
    compare("the end");
    EXPECT_TRUE(terminal.cursorVisible());
    EXPECT_TRUE(terminal.scrollRegionReset());
    EXPECT_EQ(mismatches, 0);
}

// The sizes cover the edges: two rows leave a text area of a single row, where each line end
// scrolls, and 254x255 comes close to the limits of 8-bit positions. Smaller clock steps go with
// the smaller screens.
INSTANTIATE_TEST_SUITE_P(Screens, FramesShowTheModel,
                         ::testing::Values(FrameCase{"Screen80x25", 80, 25, 3, false},
                                           FrameCase{"Narrow30x10", 30, 10, 2, false},
                                           FrameCase{"TwoRows20x2", 20, 2, 1, false},
                                           FrameCase{"Largest254x255", 254, 255, 3, false},
                                           FrameCase{"StoppedAndContinued80x25", 80, 25, 3, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rovan
