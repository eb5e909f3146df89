// The console in a real terminal: what a person sees on the screen, and where
// the cursor is left for the shell.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/support.h"
#include "tests/support/dirListFixtures.h"
#include "tests/support/usageScreen.h"

namespace rovan::apptest {
namespace {

using namespace std::chrono_literals;

using testing::usageScreenLines;

// A record whose first two texts fill their widths: only text3 shows.
std::string record(const std::string& text3) {
    return testing::record(std::string(30, 'a'), std::string(30, 'b'), text3);
}

// A program run in a terminal of its own, in a folder of its own, held open
// afterwards so that the screen and the cursor can be read as it left them.
struct Held {
    TempFolder folder;
    std::unique_ptr<HeldTerminal> terminal;

    void run(int columns, int rows, const std::string& command) {
        terminal = std::make_unique<HeldTerminal>(columns, rows, command, folder.path());
    }
    bool ended() const { return terminal->waitForEnd(); }
    TmuxSession& session() const { return terminal->session(); }
    std::string dump() const { return session().tmux("capture-pane -p -t t"); }
};

void expectUsageOnTop(const std::vector<std::string>& rows) {
    for (size_t line = 0; line < usageScreenLines.size(); ++line)
        EXPECT_EQ(rows[line], usageScreenLines[line]) << "row " << line + 1;
    for (size_t row = usageScreenLines.size(); row < rows.size(); ++row) EXPECT_EQ(rows[row], "") << "row " << row + 1;
}

TEST(ConsoleOnTerminal, UsageScreenStandsOnTopAndTheCursorBelowIt) {
    Held held;
    held.run(80, 25, "printf 'left by the shell\\n'; " + shellQuote(rovanBinary()));
    ASSERT_TRUE(held.ended()) << held.dump();
    EXPECT_EQ(held.terminal->exitCode(), "0");
    expectUsageOnTop(held.session().screen());
    const TmuxSession::Cursor cursor = held.session().cursor();
    EXPECT_TRUE(cursor.visible);
    EXPECT_EQ(cursor.row, 9);
    EXPECT_EQ(cursor.column, 1);
}

TEST(ConsoleOnTerminal, StartingOnTheLastRowLeavesNothingOfTheShellsScreen) {
    Held held;
    held.run(80, 25, "i=0; while [ $i -lt 30 ]; do echo shell line $i; i=$((i+1)); done; printf 'last row'; " +
                         shellQuote(rovanBinary()));
    ASSERT_TRUE(held.ended()) << held.dump();
    expectUsageOnTop(held.session().screen());
    const TmuxSession::Cursor cursor = held.session().cursor();
    EXPECT_TRUE(cursor.visible);
    EXPECT_EQ(cursor.row, 9);
    EXPECT_EQ(cursor.column, 1);
}

TEST(ConsoleOnTerminal, RedirectedOutputLeavesTheScreenClearedWithTheCursorAtTheTop) {
    Held held;
    held.run(80, 25, "printf 'left by the shell\\n'; " + shellQuote(rovanBinary()) + " > out.txt");
    ASSERT_TRUE(held.ended()) << held.dump();
    for (const std::string& row : held.session().screen()) EXPECT_EQ(row, "");
    const TmuxSession::Cursor cursor = held.session().cursor();
    EXPECT_TRUE(cursor.visible);
    EXPECT_EQ(cursor.row, 1);
    EXPECT_EQ(cursor.column, 1);
    EXPECT_EQ(testing::usageScreenDifference(held.folder.read("out.txt")), "");
}

TEST(ConsoleOnTerminal, ALongListingScrollsTheTextAreaAndKeepsTheLastRowFree) {
    Held held;
    std::string records;
    for (int n = 1; n <= 40; ++n) records += record("entry " + std::to_string(n));
    held.folder.write("dir.lst", records);
    held.run(80, 25, shellQuote(rovanBinary()) + " dir.lst");
    ASSERT_TRUE(held.ended()) << held.dump();
    const std::vector<std::string> rows = held.session().screen();
    // Lines 18 to 40 fill rows 1 to 23; the last line end left row 24 empty.
    for (int row = 1; row <= 23; ++row)
        EXPECT_EQ(rows[static_cast<size_t>(row - 1)],
                  testing::terminalRow(row + 17, "entry " + std::to_string(row + 17)))
            << "row " << row;
    EXPECT_EQ(rows[23], "");
    EXPECT_EQ(rows[24], "");
    const TmuxSession::Cursor cursor = held.session().cursor();
    EXPECT_TRUE(cursor.visible);
    EXPECT_EQ(cursor.row, 24);
    EXPECT_EQ(cursor.column, 1);
}

TEST(ConsoleOnTerminal, BytesOfTheFileShowAsGlyphsAndNeverReachTheTerminalAsControls) {
    Held held;
    // A title change, a clear and a scroll region, as a hostile DIR.LST might
    // hold them, between box-drawing characters.
    held.folder.write("dir.lst", record("\xc9\xcd\xbb\x01\x1b]2;owned\x1b[2J\x1b[5;6r\xfe"));
    held.run(80, 25, shellQuote(rovanBinary()) + " dir.lst; printf 'after'");
    ASSERT_TRUE(held.ended()) << held.dump();
    const std::vector<std::string> rows = held.session().screen();
    EXPECT_EQ(rows[0], "      1" + std::string(11, ' ') + "╔═╗☺←]2;owned←[2J←[5;6r■");
    EXPECT_EQ(rows[1], "after");
    EXPECT_EQ(held.session().tmux("display -p -t t '#{pane_title}'").find("owned"), std::string::npos);
}

TEST(ConsoleOnTerminal, KilledAtTheKeyPromptItPutsTheTerminalBack) {
    Held held;
    held.run(80, 25, shellQuote(rovanBinary()) + " nodir/dir.lst");
    ASSERT_TRUE(held.session().waitForText("Hit any key to return to system")) << held.dump();
    const int program = held.session().findProcess("rovan");
    ASSERT_GT(program, 0);
    ASSERT_EQ(kill(program, SIGTERM), 0);
    ASSERT_TRUE(held.ended()) << held.dump();
    EXPECT_EQ(held.terminal->exitCode(), std::to_string(128 + SIGTERM));
    const std::vector<std::string> rows = held.session().screen();
    EXPECT_EQ(rows[3], "Hit any key to return to system") << "the shell's next line goes below the prompt";
    EXPECT_TRUE(held.session().cursor().visible);
    const std::vector<std::string> modes = held.terminal->terminalSettings();
    for (const char* mode : {"icanon", "echo", "isig"})
        EXPECT_NE(std::find(modes.begin(), modes.end(), mode), modes.end()) << mode;
}

}  // namespace
}  // namespace rovan::apptest
