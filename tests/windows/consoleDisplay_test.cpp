// The Windows console display alone: operations in, console calls out,
// through a console kept in memory (fakeConsole.h). Where a console keeps
// lines above its window, the buffer after a listing is held against what
// the same console keeps after type of the same lines.
#include "platform/windows/consoleDisplay.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/windows/fakeConsole.h"

namespace rovan::platform::windows {
namespace {

using testing::FakeConsole;

// Frames as the renderer hands them over, from a model of its own: lines
// printed from the output position, the text area scrolling at its
// bottom, the frame it shows kept for the display to read.
class Frames {
public:
    Frames(ConsoleDisplay& display, ConsoleStart start)
        : display_(display), rows_(start.rows), columns_(start.columns), row_(start.row), column_(start.column) {
        shown_.reset(rows_, columns_, ScreenCell{' ', 0});
        display_.begin(shown_);
    }

    void clear() {
        display_.clear();
        for (unsigned row = 1; row <= rows_; ++row) blankRow(static_cast<uint8_t>(row));
        row_ = 1;
        column_ = 1;
    }
    void print(std::string_view text) {
        std::vector<ScreenCell> run;
        for (const char byte : text) run.push_back(ScreenCell{static_cast<uint8_t>(byte), 7});
        if (run.empty()) return;
        display_.cells(row_, column_, run.data(), run.size());
        std::copy(run.begin(), run.end(), shown_.row(row_) + (column_ - 1));
        column_ = static_cast<uint8_t>(column_ + run.size());
    }
    void lineEnd() {
        column_ = 1;
        if (row_ < rows_ - 1) {
            ++row_;
            return;
        }
        display_.scroll(1);
        shown_.scrollTextArea(1);
        blankRow(static_cast<uint8_t>(rows_ - 1));
    }
    void line(std::string_view text) {
        print(text);
        lineEnd();
    }
    void beep() { display_.beep(); }
    void frame() {
        display_.cursor(row_, column_, false);
        display_.present();
    }
    void end() { display_.end(row_, column_); }
    uint8_t row() const { return row_; }

private:
    void blankRow(uint8_t row) { std::fill(shown_.row(row), shown_.row(row) + columns_, ScreenCell{' ', 7}); }

    ConsoleDisplay& display_;
    uint8_t rows_;
    uint8_t columns_;
    ShownFrame shown_;
    uint8_t row_;
    uint8_t column_;
};

// A console kept in memory, the display on it, and the frames that feed
// it, from the first clear on once the test has set the console up.
struct OnConsole {
    OnConsole(int columns, int rows, int windowColumns, int windowRows)
        : console(columns, rows, windowColumns, windowRows), display(console) {}

    Frames& start() {
        frames.emplace(display, *display.open());
        frames->clear();
        return *frames;
    }

    FakeConsole console;
    ConsoleDisplay display;
    std::optional<Frames> frames;
};

std::string listingLine(int number) { return "      " + std::to_string(number) + "           Files of #" + std::to_string(number); }

// The rows of the buffer that are not blank, in order.
std::vector<std::string> writtenRows(const FakeConsole& console) {
    std::vector<std::string> rows;
    for (const std::string& row : console.rows())
        if (!row.empty()) rows.push_back(row);
    return rows;
}

// --- Opening, and the window's own painting ----------------------------------------

struct OpenCase {
    const char* name;
    int windowColumns, windowRows, cursorColumn, cursorRow;
    ConsoleStart expected;
};

TEST(ConsoleDisplay, TakesTheWindowsSizeAndTheCursorAsTheStart) {
    const std::vector<OpenCase> cases = {
        {"the usual window", 80, 25, 4, 2, {25, 80, 3, 5}},
        {"a window larger than the model", 300, 300, 0, 0, {255, 254, 1, 1}},
        {"a window of one row has a model of two", 40, 1, 0, 0, {2, 40, 1, 1}},
        {"a cursor past the model's columns stands on its last", 300, 30, 280, 29, {30, 254, 30, 254}},
    };
    for (const OpenCase& open : cases) {
        FakeConsole console(open.windowColumns, open.windowRows, open.windowColumns, open.windowRows);
        console.cursorColumn = open.cursorColumn;
        console.cursorRow = open.cursorRow;
        ConsoleDisplay display(console);
        const std::optional<ConsoleStart> start = display.open();
        ASSERT_TRUE(start) << open.name;
        EXPECT_EQ(start->rows, open.expected.rows) << open.name;
        EXPECT_EQ(start->columns, open.expected.columns) << open.name;
        EXPECT_EQ(start->row, open.expected.row) << open.name;
        EXPECT_EQ(start->column, open.expected.column) << open.name;
    }
    FakeConsole none(80, 25, 80, 25);
    none.noBuffer = true;
    ConsoleDisplay display(none);
    EXPECT_FALSE(display.open());
}

TEST(ConsoleDisplay, PaintsGlyphsInTheConsolesColoursAndClearsTheWholeWindow) {
    OnConsole shown(300, 300, 300, 300);
    shown.console.attributes = 0x1F;
    for (int row = 0; row < 300; ++row) shown.console.type(std::string(row == 299 ? 299 : 300, 'X'));
    FakeConsole& console = shown.console;
    Frames& frames = shown.start();
    frames.print(std::string("\x01\x7f\xe1 A", 5));
    frames.frame();
    EXPECT_EQ(console.at(0, 0), (ConsoleCell{u'\u263A', 0x1F}));
    EXPECT_EQ(console.at(1, 0), (ConsoleCell{u'\u2302', 0x1F}));
    EXPECT_EQ(console.at(2, 0), (ConsoleCell{u'\u00DF', 0x1F}));
    EXPECT_EQ(console.at(4, 0), (ConsoleCell{u'A', 0x1F}));
    // Outside the model's 254 x 255, too, the clear left blanks only.
    EXPECT_EQ(console.row(0).substr(5), "");
    for (int row = 1; row < 300; ++row) ASSERT_EQ(console.row(row), "") << "row " << row;
    EXPECT_FALSE(console.cursorVisible);
    frames.end();
    EXPECT_TRUE(console.cursorVisible);
    EXPECT_EQ(console.cursorColumn, 5);
    EXPECT_EQ(console.cursorRow, 0);
}

TEST(ConsoleDisplay, WithoutScrollbackTheTextAreaScrollsWithinTheWindowAndTheLastRowStays) {
    OnConsole shown(80, 25, 80, 25);
    FakeConsole& console = shown.console;
    Frames& frames = shown.start();
    for (int number = 1; number <= 40; ++number) {
        frames.line(listingLine(number));
        if (number % 7 == 0) frames.frame();
    }
    frames.end();
    // The text area is rows 1 to 24; the last line end scrolled it once more.
    EXPECT_EQ(console.row(0), listingLine(18));
    EXPECT_EQ(console.row(22), listingLine(40));
    EXPECT_EQ(console.row(23), "");
    EXPECT_EQ(console.row(24), "");
    EXPECT_EQ(console.cursorRow, 23);
    EXPECT_EQ(console.window.top, 0);
}

// --- The buffer above the window, against type ---------------------------------------

struct BufferCase {
    const char* name;
    int bufferRows;
    const char* earlier;  // "used": lines of earlier output in every row; "#": rows of #; "": nothing
    int lines;
    int linesPerFrame;
};

// What the console had before: type's own lines, so that its window and
// cursor stand where a console's would.
void fillEarlier(FakeConsole& console, std::string_view earlier) {
    if (earlier.empty()) return;
    std::string text;
    for (int row = 0; row + 1 < console.bufferRows; ++row)
        text += (earlier == "#" ? std::string(80, '#').substr(0, 79) : "old " + std::to_string(row)) + "\r\n";
    console.type(text);
}

class ConsoleBuffer : public ::testing::TestWithParam<BufferCase> {};

TEST_P(ConsoleBuffer, KeepsWhatTypeKeepsAndLeavesTheWindowWhereTypeDoes) {
    const BufferCase& setup = GetParam();
    FakeConsole rovan(80, setup.bufferRows, 80, 25);
    fillEarlier(rovan, setup.earlier);
    FakeConsole typed = rovan;

    ConsoleDisplay display(rovan);
    Frames frames(display, *display.open());
    frames.clear();
    std::string text;
    for (int number = 1; number <= setup.lines; ++number) {
        frames.line(listingLine(number));
        if (number % setup.linesPerFrame == 0) frames.frame();
        text += listingLine(number) + "\r\n";
    }
    frames.end();
    typed.type(text);

    // The screen keeps two rows that type does not need (the row below the
    // text area, and the listing's own first row where type goes on after
    // the cursor), and a short listing the whole window: only that many of
    // the oldest rows that type keeps may be missing, and nothing else.
    const std::vector<std::string> kept = writtenRows(rovan);
    const std::vector<std::string> typeKept = writtenRows(typed);
    const bool full = setup.earlier[0] != '\0' || setup.lines + 2 > setup.bufferRows;
    const size_t missing = full ? static_cast<size_t>(std::max(25 - setup.lines - 1, 1)) : 0;
    ASSERT_LE(kept.size(), typeKept.size());
    EXPECT_LE(typeKept.size() - kept.size(), missing);
    const std::vector<std::string> typeTail(typeKept.end() - static_cast<std::ptrdiff_t>(kept.size()), typeKept.end());
    EXPECT_EQ(kept, typeTail);

    // The window where type leaves it: its last row is one below type's
    // cursor row (the screen's last row), or both stand at the buffer's end.
    EXPECT_EQ(rovan.window.bottom, std::min(typed.cursorRow + 1, setup.bufferRows - 1));
    EXPECT_EQ(rovan.cursorRow, rovan.window.top + std::min(setup.lines, 23));
    // Nothing moved a block above the window: the console's own line feeds
    // drop the buffer's oldest lines, as they do for type.
    for (const FakeConsole::Scroll& scroll : rovan.scrolls) EXPECT_GE(scroll.clip.top, rovan.window.top);
}

INSTANTIATE_TEST_SUITE_P(
    AgainstType, ConsoleBuffer,
    ::testing::Values(BufferCase{"used9000_example", 9000, "used", 37, 10},
                      BufferCase{"used9000_500", 9000, "used", 500, 97},
                      BufferCase{"used9000_longerThanTheBuffer", 9000, "used", 9100, 600},
                      BufferCase{"used9000_short", 9000, "used", 5, 5},
                      BufferCase{"filled100_37", 100, "#", 37, 10},
                      BufferCase{"filled100_300", 100, "#", 300, 7},
                      BufferCase{"fresh9000_2000", 9000, "", 2000, 333},
                      BufferCase{"fresh100_1000", 100, "", 1000, 61}),
    [](const ::testing::TestParamInfo<BufferCase>& info) { return std::string(info.param.name); });

// --- A bell, a shorter console, a window scrolled right --------------------------------

TEST(ConsoleDisplay, ABellInAFrameThatMovesTheWindowLeavesTheWindowWithTheScreen) {
    for (const uint32_t mode : {processedOutput | 0x0002u, 0x0002u}) {
        OnConsole shown(80, 200, 80, 9);
        shown.console.mode = mode;
        FakeConsole& console = shown.console;
        Frames& frames = shown.start();
        for (int number = 1; number <= 30; ++number) frames.line(listingLine(number));
        frames.frame();
        // One frame: more lines (the window moves down), then a bell and a
        // form feed, then the next line.
        for (int number = 31; number <= 60; ++number) frames.line(listingLine(number));
        frames.clear();
        frames.beep();
        frames.line("AFTER");
        frames.frame();
        frames.end();
        EXPECT_EQ(console.bells, 1) << mode;
        EXPECT_EQ(console.mode, mode) << "the mode put back";
        EXPECT_EQ(console.row(console.window.top), "AFTER") << mode;
        // Of the 60 line ends in a text area of 8 rows, 53 scrolled; the
        // rest went with the clear.
        EXPECT_EQ(console.window.top, 53) << mode;
        EXPECT_EQ(console.row(console.window.top - 1), listingLine(53)) << mode;
        EXPECT_EQ(console.cursorRow, console.window.top + 1) << mode;
    }
}

struct ShorterCase {
    const char* name;
    int columns, rows;        // at start
    int lines;                // before the report
    int newColumns, newRows;  // at the prompt
};

TEST(ConsoleDisplay, AConsoleMadeShorterAtThePromptStillShowsTheReportAndThePrompt) {
    const std::vector<ShorterCase> cases = {
        {"an early error, 80 x 20 to 80 x 10", 80, 20, 0, 80, 10},
        {"an early error, 60 x 20 to 60 x 6", 60, 20, 0, 60, 6},
        {"an early error, 40 x 10 to 40 x 5", 40, 10, 0, 40, 5},
        {"after a long listing, 80 x 25 to 40 x 10", 80, 25, 30, 40, 10},
    };
    for (const ShorterCase& shorter : cases) {
        OnConsole shown(shorter.columns, shorter.rows, shorter.columns, shorter.rows);
        FakeConsole& console = shown.console;
        Frames& frames = shown.start();
        for (int number = 1; number <= shorter.lines; ++number) frames.line("line " + std::to_string(number));
        frames.lineEnd();
        frames.line("File not found");
        frames.lineEnd();
        frames.print("Hit any key");
        frames.frame();
        console.resize(shorter.newColumns, shorter.newRows);
        frames.lineEnd();  // after the key
        frames.end();
        const int cursor = console.cursorRow;
        ASSERT_GE(cursor, 3) << shorter.name;
        EXPECT_EQ(console.cursorColumn, 0) << shorter.name;
        EXPECT_EQ(console.row(cursor), "") << shorter.name;
        EXPECT_EQ(console.row(cursor - 1), "Hit any key") << shorter.name;
        EXPECT_EQ(console.row(cursor - 3), "File not found") << shorter.name;
    }
}

TEST(ConsoleDisplay, AWindowScrolledRightComesBackAndTheListingStartsAtColumnOne) {
    OnConsole shown(200, 25, 80, 25);
    shown.console.type(std::string(199, 'z'));
    shown.console.window = ConsoleRect{50, 0, 129, 24};
    FakeConsole& console = shown.console;
    Frames& frames = shown.start();
    frames.line(listingLine(1));
    frames.end();
    EXPECT_EQ(console.window.left, 0);
    EXPECT_EQ(console.row(0), listingLine(1)) << "nothing of the old row is left beside it";
    EXPECT_EQ(console.cursorColumn, 0);
    EXPECT_EQ(console.cursorRow, 1);
}

TEST(ConsoleDisplay, PutsTheCursorBackOnceOnTheWayOut) {
    OnConsole shown(80, 25, 80, 25);
    FakeConsole& console = shown.console;
    Frames& frames = shown.start();
    frames.print("abc");
    frames.frame();
    EXPECT_FALSE(console.cursorVisible);
    shown.display.restore();
    EXPECT_TRUE(console.cursorVisible);
    EXPECT_EQ(console.cursorColumn, 3);
    const int calls = console.calls;
    shown.display.restore();
    frames.line("late");
    frames.frame();
    frames.end();
    EXPECT_EQ(console.calls, calls) << "nothing after the way out";
}

// --- Text for the console ---------------------------------------------------------

struct TextCase {
    const char* name;
    std::optional<Fault> fault;
    size_t mostTaken;
    Fault expected;
};

TEST(WriteAllText, HandsOverEverythingOrTellsTheFault) {
    const std::vector<TextCase> cases = {
        {"taken whole", std::nullopt, 1u << 20, Fault::none},
        {"taken a little at a time", std::nullopt, 3, Fault::none},
        {"refused", Fault::ioError, 1u << 20, Fault::ioError},
        {"taking nothing", std::nullopt, 0, Fault::other},
    };
    for (const TextCase& text : cases) {
        FakeConsole console(80, 25, 80, 25);
        console.textFault = text.fault;
        console.mostTextTaken = text.mostTaken;
        EXPECT_EQ(writeAllText(console, u"NO87 is set"), text.expected) << text.name;
        if (text.expected == Fault::none) {
            EXPECT_EQ(console.row(0), "NO87 is set") << text.name;
        }
    }
}

}  // namespace
}  // namespace rovan::platform::windows
