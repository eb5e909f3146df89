// The real program on real files: redirected bytes, and the screen a person
// sees in a real terminal.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <thread>
#include <string>

#include "tests/app/support.h"

namespace rovan::apptest {
namespace {

std::string padded(std::string text, size_t length) {
    text.resize(length, ' ');
    return text;
}

std::string record(const std::string& text1, const std::string& text2, const std::string& text3) {
    return padded(text1, 30) + padded(text2, 30) + padded(text3, 35) + '\x01';
}

std::string numberedRecords(int count) {
    std::string bytes;
    for (int n = 1; n <= count; ++n)
        bytes += record("C:\\PCB\\DIR" + std::to_string(n), "D:\\FILES\\", "Files of #" + std::to_string(n));
    return bytes;
}

TEST(Dump, RedirectedOutputAndDirlstHoldExactlyTheListings) {
    TempFolder folder;
    folder.write("DIR.LST", record("C:\\PCB\\DIR1", "D:\\UTIL\\", "Utilities") +
                                record("", "", "") +
                                record("C:\\PCB\\DIR3", "D:\\GAMES\\", "Games \x0c and\rmore"));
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
    folder.write("Pcb/gen/Dir.Lst", record("A", "B", "C"));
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

TEST(DumpOnTerminal, TextThreeStartsAfterTheNumberAndTheCursorEndsBelow) {
    TempFolder folder;
    folder.write("DIR.LST", numberedRecords(12));
    const auto held = runInTerminal(folder, 80, 25, "dir.lst");
    ASSERT_TRUE(held->waitForEnd());
    ASSERT_EQ(held->exitCode(), "0");
    const auto screen = held->session().screen();
    EXPECT_EQ(screen[0], "      1           Files of #1");
    EXPECT_EQ(screen[8], "      9           Files of #9");
    EXPECT_EQ(screen[9], "      10           Files of #10");
    EXPECT_EQ(screen[11], "      12           Files of #12");
    EXPECT_EQ(screen[12], "");
    const auto cursor = held->session().cursor();
    EXPECT_EQ(cursor.row, 13);
    EXPECT_EQ(cursor.column, 1);
    EXPECT_TRUE(cursor.visible);
}

TEST(DumpOnTerminal, ALongListingScrollsTheTextAreaAndLeavesTheLastRowBlank) {
    TempFolder folder;
    folder.write("DIR.LST", numberedRecords(10001));
    const auto held = runInTerminal(folder, 80, 25, "dir.lst");
    ASSERT_TRUE(held->waitForEnd());
    ASSERT_EQ(held->exitCode(), "0");
    const auto screen = held->session().screen();
    // The last line end scrolled once more: row 24 is empty and holds the cursor.
    EXPECT_EQ(screen[22], "      10001           Files of #10001");
    EXPECT_EQ(screen[21], "      10000           Files of #10000");
    EXPECT_EQ(screen[20], "      9999           Files of #9999");
    EXPECT_EQ(screen[0], "      9979           Files of #9979");
    EXPECT_EQ(screen[23], "");
    EXPECT_EQ(screen[24], "");
    const auto cursor = held->session().cursor();
    EXPECT_EQ(cursor.row, 24);
    EXPECT_EQ(cursor.column, 1);
}

TEST(DumpOnTerminal, AFormFeedInTextThreeClearsTheScreenMidListing) {
    TempFolder folder;
    folder.write("DIR.LST", record("A", "B", "first") + record("A", "B", "second") +
                                record("A", "B", "XY\x0cZW") + record("A", "B", "fourth"));
    const auto held = runInTerminal(folder, 80, 25, "dir.lst");
    ASSERT_TRUE(held->waitForEnd());
    ASSERT_EQ(held->exitCode(), "0");
    const auto screen = held->session().screen();
    EXPECT_EQ(screen[0], "ZW");
    EXPECT_EQ(screen[1], "      4           fourth");
    EXPECT_EQ(screen[2], "");
}

TEST(DumpOnTerminal, FortyColumnsTakeTwoRowsPerRecord) {
    TempFolder folder;
    folder.write("DIR.LST", numberedRecords(2));
    const auto held = runInTerminal(folder, 40, 25, "dir.lst");
    ASSERT_TRUE(held->waitForEnd());
    ASSERT_EQ(held->exitCode(), "0");
    const auto screen = held->session().screen();
    EXPECT_EQ(screen[0], "      1");
    EXPECT_EQ(screen[1], "Files of #1");
    EXPECT_EQ(screen[2], "      2");
    EXPECT_EQ(screen[3], "Files of #2");
}

TEST(DumpOnTerminal, ControlBytesOfTheFileNeverReachTheTerminalRaw) {
    TempFolder folder;
    // An escape sequence that would move the cursor and print if sent raw.
    folder.write("DIR.LST", record("A", "B", "\x1b[12;30HOOPS\x1b]2;x\x07"));
    const auto held = runInTerminal(folder, 80, 25, "dir.lst");
    ASSERT_TRUE(held->waitForEnd());
    ASSERT_EQ(held->exitCode(), "0");
    const auto screen = held->session().screen();
    EXPECT_EQ(screen[11], "");
    // ESC shows as its glyph, and the rest of the sequence as plain text.
    EXPECT_EQ(screen[0], "      1           \u2190[12;30HOOPS\u2190]2;x");
}

TEST(DumpOnTerminal, ArgumentBytesNeverReachTheTerminalRaw) {
    TempFolder folder;
    const auto held = runInTerminal(folder, 80, 25, shellQuote("\x1b[12;30HOOPS\t\r"));
    ASSERT_TRUE(held->session().waitForText("Hit any key to return to system"));
    // The key is typed once the prompt has thrown away the keys typed before it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_FALSE(held->ended()) << "the prompt should wait for a key";
    held->session().sendKeys("Enter");
    ASSERT_TRUE(held->waitForEnd());
    EXPECT_EQ(held->exitCode(), "0");
    const auto screen = held->session().screen();
    EXPECT_EQ(screen[11], "");
    EXPECT_EQ(screen[1].rfind("Bad file name in module ROVAN    at address ", 0), 0u) << screen[1];
}

}  // namespace
}  // namespace rovan::apptest
