// The real program on real files: redirected bytes, and the screen a person
// sees in a real terminal.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/wholeRuns.h"
#include "tests/support/dirListFixtures.h"
#include "tests/support/reports.h"

namespace rovan::apptest {
namespace {

using testing::listOf;
using testing::record;
using testing::Texts;

// Records that name their number in texts one and three; their last byte is
// not a zero, and never shows.
Texts filesOf(int number) {
    return {"C:\\PCB\\DIR" + std::to_string(number), "D:\\FILES\\", "Files of #" + std::to_string(number), '\x01'};
}

TEST(Dump, RedirectedOutputAndDirlstHoldExactlyTheListings) {
    TempFolder folder;
    folder.write("DIR.LST", record("C:\\PCB\\DIR1", "D:\\UTIL\\", "Utilities", '\x01') +
                                record("", "", "", '\x01') +
                                record("C:\\PCB\\DIR3", "D:\\GAMES\\", "Games \x0c and\rmore", '\x01'));
    RunOptions options;
    options.workingDirectory = folder.path();
    const RunResult result = runProgram(rovanBinary(), {"dir.lst"}, options);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output,
              "      1           Utilities                          \r\n"
              "      2                                              \r\n"
              "      3           Games \x0c and\r\nmore" + std::string(19, ' ') + "\r\n");
    EXPECT_EQ(folder.read("dirlst.o"),
              " 1~C:\\PCB\\DIR1~D:\\UTIL\\~Utilities\r\n"
              " 2~~~\r\n"
              " 3~C:\\PCB\\DIR3~D:\\GAMES\\~Games \x0c and\rmore\r\n");
}

TEST(Dump, ARelativePathWithFoldersAndAnyLetterCaseIsFound) {
    TempFolder folder;
    std::filesystem::create_directories(folder / "Pcb" / "gen");
    folder.write("Pcb/gen/Dir.Lst", record("A", "B", "C", '\x01'));
    RunOptions options;
    options.workingDirectory = folder.path();
    const RunResult result = runProgram(rovanBinary(), {"pcb\\GEN/dir.lst"}, options);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(folder.read("dirlst.o"), " 1~A~B~C\r\n");
}

// rovan in a terminal of the given size, in the folder, held open after it.
std::unique_ptr<HeldTerminal> runInTerminal(const TempFolder& folder, int columns, int rows,
                                            const std::string& arguments) {
    return std::make_unique<HeldTerminal>(columns, rows, shellQuote(rovanBinary()) + " " + arguments,
                                          folder.path());
}

// One whole run on a terminal of the given width and 25 rows: the rows it
// checks, counted from 1, and where the cursor ends when that matters.
struct ScreenCase {
    std::string name;
    int columns;
    std::string list;
    std::vector<std::pair<int, std::string>> rows;
    std::optional<TmuxSession::Cursor> cursor;
};

const std::vector<ScreenCase>& screenCases() {
    static const std::vector<ScreenCase> cases = {
        {"TextThreeStartsAfterTheNumberAndTheCursorEndsBelow", 80, listOf(12, filesOf),
         {{1, "      1           Files of #1"},
          {9, "      9           Files of #9"},
          {10, "      10           Files of #10"},
          {12, "      12           Files of #12"},
          {13, ""}},
         TmuxSession::Cursor{1, 13, true}},
        // The last line end scrolled once more: row 24 is empty and holds the
        // cursor.
        {"ALongListingScrollsTheTextAreaAndLeavesTheLastRowBlank", 80, listOf(10001, filesOf),
         {{23, "      10001           Files of #10001"},
          {22, "      10000           Files of #10000"},
          {21, "      9999           Files of #9999"},
          {1, "      9979           Files of #9979"},
          {24, ""},
          {25, ""}},
         TmuxSession::Cursor{1, 24, true}},
        {"AFormFeedInTextThreeClearsTheScreenMidListing", 80,
         record("A", "B", "first", '\x01') + record("A", "B", "second", '\x01') +
             record("A", "B", "XY\x0cZW", '\x01') + record("A", "B", "fourth", '\x01'),
         {{1, "ZW"}, {2, "      4           fourth"}, {3, ""}},
         std::nullopt},
        {"FortyColumnsTakeTwoRowsPerRecord", 40, listOf(2, filesOf),
         {{1, "      1"}, {2, "Files of #1"}, {3, "      2"}, {4, "Files of #2"}},
         std::nullopt},
        // An escape sequence that would move the cursor and print if sent
        // raw: ESC shows as its glyph, and the rest of the sequence as plain
        // text.
        {"ControlBytesOfTheFileNeverReachTheTerminalRaw", 80,
         record("A", "B", "\x1b[12;30HOOPS\x1b]2;x\x07", '\x01'),
         {{12, ""}, {1, "      1           \u2190[12;30HOOPS\u2190]2;x"}},
         std::nullopt},
    };
    return cases;
}

class WholeRunOnTerminal : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(WholeRunOnTerminal, ShowsItsRows) {
    const ScreenCase& run = GetParam();
    TempFolder folder;
    folder.write("DIR.LST", run.list);
    const auto held = runInTerminal(folder, run.columns, 25, "dir.lst");
    ASSERT_TRUE(held->waitForEnd());
    ASSERT_EQ(held->exitCode(), "0");
    const auto screen = held->session().screen();
    for (const auto& [row, text] : run.rows) EXPECT_EQ(screen[static_cast<size_t>(row - 1)], text) << "row " << row;
    if (run.cursor) {
        const auto cursor = held->session().cursor();
        EXPECT_EQ(cursor.row, run.cursor->row);
        EXPECT_EQ(cursor.column, run.cursor->column);
        EXPECT_EQ(cursor.visible, run.cursor->visible);
    }
}

INSTANTIATE_TEST_SUITE_P(Listings, WholeRunOnTerminal, ::testing::ValuesIn(screenCases()),
                         [](const ::testing::TestParamInfo<ScreenCase>& info) { return info.param.name; });

TEST(DumpOnTerminal, ArgumentBytesNeverReachTheTerminalRaw) {
    TempFolder folder;
    const auto held = runInTerminal(folder, 80, 25, shellQuote("\x1b[12;30HOOPS\t\r"));
    ASSERT_TRUE(held->session().waitForText("Hit any key to return to system"));
    // The key is typed once the prompt has thrown away the keys typed before it.
    ASSERT_TRUE(held->session().waitForKeyMode());
    ASSERT_FALSE(held->ended()) << "the prompt should wait for a key";
    held->session().sendKeys("Enter");
    ASSERT_TRUE(held->waitForEnd());
    EXPECT_EQ(held->exitCode(), "0");
    const auto screen = held->session().screen();
    EXPECT_EQ(screen[11], "");
    EXPECT_TRUE(testing::isReportLine(screen[1], "Bad file name")) << screen[1];
}

}  // namespace
}  // namespace rovan::apptest
