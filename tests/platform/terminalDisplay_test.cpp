#include "platform/terminalDisplay.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "runtime/console.h"
#include "runtime/runtime.h"
#include "tests/runtime/consoleFixture.h"
#include "tests/runtime/terminalEmulator.h"

namespace rovan {
namespace {

using testing::ConsoleFixture;
using testing::TerminalEmulator;
using platform::glyphOf;

char32_t decodeOne(std::string_view utf8) {
    const auto lead = static_cast<unsigned char>(utf8[0]);
    if (lead < 0x80) return lead;
    const int length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t codePoint = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (int part = 1; part < length; ++part)
        codePoint = (codePoint << 6) | (static_cast<unsigned char>(utf8[static_cast<size_t>(part)]) & 0x3F);
    return codePoint;
}

// Feeds everything the console sent into a terminal and checks that it shows
// the model cell for cell, with its cursor at the output position.
void expectTerminalShowsModel(ConsoleFixture& fixture, TerminalEmulator& terminal) {
    flushConsoleOutput(*fixture.runtime);
    terminal.feed(fixture.fake.screenBytes);
    EXPECT_EQ(terminal.problems, std::vector<std::string>{});
    const ConsoleState& console = fixture.console();
    for (int row = 1; row <= console.rowCount; ++row) {
        for (int column = 1; column <= console.screenWidth; ++column) {
            const uint8_t byte = console.screen.at(static_cast<uint8_t>(row), static_cast<uint8_t>(column)).byte;
            const char32_t expected = decodeOne(glyphOf(byte, fixture.fake.terminal.utf8));
            ASSERT_EQ(terminal.at(row, column), expected) << "row " << row << " column " << column;
        }
    }
    EXPECT_EQ(terminal.cursorRow(), console.row);
    EXPECT_EQ(terminal.cursorColumn(), std::min(console.column, console.screenWidth));
}

struct GlyphCase {
    uint8_t byte;
    bool utf8;
    const char* shown;
};

TEST(Glyphs, CodePage437InUtf8OrQuestionMarks) {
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
        for (int byte = 0; byte < 256; ++byte) {
            const std::string_view shown = glyphOf(static_cast<uint8_t>(byte), utf8);
            ASSERT_FALSE(shown.empty());
            const char32_t codePoint = decodeOne(shown);
            EXPECT_TRUE(codePoint >= 0x20 && codePoint != 0x7F && !(codePoint >= 0x80 && codePoint <= 0x9F))
                << "byte " << byte;
            if (!utf8) {
                EXPECT_EQ(shown.size(), 1u);
            }
        }
    }
}

// Random items of every byte value, printed and ended at random: whatever
// the console does to the model, the terminal must end up showing the same.
struct RandomCase {
    uint8_t columns;
    uint8_t rows;
    uint8_t cursorRow;
    bool utf8;
    bool onlcr;
};

class RendererAgreesWithModel : public ::testing::TestWithParam<RandomCase> {};

TEST_P(RendererAgreesWithModel, ForRandomItemsOfEveryByte) {
    const RandomCase setup = GetParam();
    ConsoleFixture fixture({.columns = setup.columns, .rows = setup.rows, .cursorRow = setup.cursorRow,
                            .cursorColumn = 3, .shown = true, .utf8 = setup.utf8});
    TerminalEmulator terminal(setup.rows, setup.columns, setup.onlcr);
    terminal.fill(U'z');  // whatever the shell had left there
    terminal.placeCursor(setup.cursorRow, 3);

    std::mt19937 random(setup.columns * 1000u + setup.rows);
    clearScreen(*fixture.runtime);
    int bells = 0;
    for (int itemNumber = 0; itemNumber < 400; ++itemNumber) {
        std::string item(random() % 40, ' ');
        for (char& byte : item) {
            // Mostly printable text, with every other byte now and then.
            const unsigned pick = random() % 100;
            byte = static_cast<char>(pick < 80 ? 'a' + random() % 26 : random() % 256);
            // A form feed clears what the test wants to compare; keep a few.
            if (byte == '\f' && random() % 4 != 0) byte = 'f';
            if (byte == '\a') ++bells;
        }
        if (random() % 3 == 0)
            printLastItem(*fixture.runtime, item);
        else
            printItem(*fixture.runtime, item);
    }
    expectTerminalShowsModel(fixture, terminal);
    EXPECT_EQ(terminal.bells, bells);
    EXPECT_FALSE(terminal.cursorVisible());

    endConsole(*fixture.runtime);
    TerminalEmulator finished(setup.rows, setup.columns, setup.onlcr);
    expectTerminalShowsModel(fixture, finished);
    EXPECT_TRUE(finished.cursorVisible());
    EXPECT_TRUE(finished.scrollRegionReset());
}

INSTANTIATE_TEST_SUITE_P(Screens, RendererAgreesWithModel,
                         ::testing::Values(RandomCase{80, 25, 1, true, false}, RandomCase{80, 25, 1, true, true},
                                           RandomCase{40, 25, 25, true, true}, RandomCase{132, 50, 7, false, false},
                                           RandomCase{100, 3, 1, true, true}, RandomCase{20, 2, 2, true, false},
                                           RandomCase{254, 255, 255, true, true}),
                         [](const auto& info) {
                             const RandomCase& c = info.param;
                             return std::to_string(c.columns) + "x" + std::to_string(c.rows) + "Row" +
                                    std::to_string(c.cursorRow) + (c.utf8 ? "Utf8" : "Ascii") +
                                    (c.onlcr ? "Onlcr" : "Raw");
                         });

TEST(Renderer, StartingOnTheLastRowLeavesNothingOfTheScrollVisible) {
    ConsoleFixture fixture({.cursorRow = 25, .cursorColumn = 9, .shown = true});
    TerminalEmulator terminal(25, 80);
    terminal.fill(U'z');
    terminal.placeCursor(25, 9);
    clearScreen(*fixture.runtime);
    printLastItem(*fixture.runtime, "first");
    expectTerminalShowsModel(fixture, terminal);
    EXPECT_EQ(fixture.row(1), "first");
}

TEST(Renderer, SequentialPrintingCostsLittleMoreThanOneBytePerCell) {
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

TEST(Renderer, AScrollCostsAFewBytes) {
    ConsoleFixture fixture({.shown = true});
    clearScreen(*fixture.runtime);
    for (int line = 0; line < 30; ++line) printLastItem(*fixture.runtime, "filler");
    printItem(*fixture.runtime, "last");
    flushConsoleOutput(*fixture.runtime);
    const size_t before = fixture.fake.screenBytes.size();
    printLastItem(*fixture.runtime, "");
    flushConsoleOutput(*fixture.runtime);
    EXPECT_LE(fixture.fake.screenBytes.size() - before, 4u);
    EXPECT_EQ(fixture.row(23), "last");
}

TEST(Renderer, TheBeepIsBelAndMovesNothing) {
    ConsoleFixture fixture({.shown = true});
    clearScreen(*fixture.runtime);
    printItem(*fixture.runtime, "a\ab");
    flushConsoleOutput(*fixture.runtime);
    // The frame's cells, then its beep.
    EXPECT_NE(fixture.fake.screenBytes.find("ab\a"), std::string::npos);
}

TEST(Renderer, TheReportGoesOutInAFrameLikeAnyRow) {
    ConsoleFixture fixture({.shown = true});
    clearScreen(*fixture.runtime);
    printItem(*fixture.runtime, "abc");
    flushConsoleOutput(*fixture.runtime);
    EXPECT_EQ(fixture.fake.screenRestore, "\x1b[r\x1b[1;4H\r\n\x1b[?25h") << "the shell's line goes below";
    const size_t before = fixture.fake.screenBytes.size();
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

TEST(Renderer, KeepsTheRestoreBytesWhileTheScreenIsInUse) {
    ConsoleFixture fixture({.shown = true});
    EXPECT_EQ(fixture.fake.screenRestore, "");
    clearScreen(*fixture.runtime);
    for (int line = 1; line <= 8; ++line) printLastItem(*fixture.runtime, "usage");
    EXPECT_EQ(fixture.fake.screenRestore, "") << "nothing sent yet: no frame";
    flushConsoleOutput(*fixture.runtime);
    EXPECT_EQ(fixture.fake.screenRestore, "\x1b[r\x1b[9;1H\x1b[?25h");
    endConsole(*fixture.runtime);
    EXPECT_EQ(fixture.fake.screenRestore, "");
    const std::string ending = "\x1b[r\x1b[9;1H\x1b[?25h";
    EXPECT_EQ(fixture.fake.screenBytes.substr(fixture.fake.screenBytes.size() - ending.size()), ending);
}

TEST(Renderer, WithoutATerminalNothingIsSent) {
    ConsoleFixture fixture({.shown = false});
    clearScreen(*fixture.runtime);
    printLastItem(*fixture.runtime, "in memory\a");
    flushConsoleOutput(*fixture.runtime);
    endConsole(*fixture.runtime);
    EXPECT_EQ(fixture.row(1), "in memory");
    EXPECT_EQ(fixture.fake.screenBytes, "");
    EXPECT_EQ(fixture.fake.screenRestore, "");
}

TEST(Renderer, RedirectedOutputStillClearsTheTerminal) {
    ConsoleFixture fixture({.redirected = true, .shown = true});
    TerminalEmulator terminal(25, 80);
    terminal.fill(U'z');
    clearScreen(*fixture.runtime);
    printLastItem(*fixture.runtime, "to the file");
    endConsole(*fixture.runtime);
    terminal.feed(fixture.fake.screenBytes);
    EXPECT_EQ(terminal.problems, std::vector<std::string>{});
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(terminal.at(row, 1), U' ');
    EXPECT_EQ(terminal.cursorRow(), 1);
    EXPECT_EQ(terminal.cursorColumn(), 1);
    EXPECT_TRUE(terminal.cursorVisible());
    EXPECT_EQ(fixture.fake.standardOutput, "to the file\r\n");
}

}  // namespace
}  // namespace rovan
