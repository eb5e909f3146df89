// The help words as whole runs of the real program: redirected, and on a
// real terminal, where --version must leave the shell's screen as it was.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/wholeRuns.h"
#include "tests/support/dirListFixtures.h"
#include "tests/support/usageScreen.h"

namespace rovan::apptest {
namespace {

using testing::record;

// The run without argument is held against the expected usage screen first and then serves as the
// reference for the four words. If it is wrong the test ends there, so four runs that merely
// repeat a wrong screen cannot pass.
TEST(HelpWords, UsageScreenBytesEqualThoseOfARunWithoutArgument) {
    TempFolder folder;
    RunOptions options;
    options.workingDirectory = folder.path();
    const RunResult plain = runProgram(rovanBinary(), {}, options);
    ASSERT_EQ(testing::usageScreenDifference(plain.output), "");
    for (const char* word : {"/?", "-?", "-h", "--help"}) {
        const RunResult result = runProgram(rovanBinary(), {word}, options);
        EXPECT_EQ(result.exitCode, 0) << word;
        EXPECT_EQ(result.output, plain.output) << word;
        EXPECT_EQ(result.errorOutput, "") << word;
        // All runs share one folder, so a dirlst.o made by one word would fail the words after it
        // as well.
        EXPECT_FALSE(folder.exists("dirlst.o")) << word;
    }
}

TEST(HelpWords, VersionIsOneLineAndNothingElse) {
    TempFolder folder;
    RunOptions options;
    options.workingDirectory = folder.path();
    for (const char* word : {"--version", "-V"}) {
        const RunResult result = runProgram(rovanBinary(), {word}, options);
        EXPECT_EQ(result.exitCode, 0) << word;
        EXPECT_EQ(result.output, "rovan 1.0\n") << word;
        EXPECT_EQ(result.errorOutput, "") << word;
        EXPECT_FALSE(folder.exists("dirlst.o")) << word;
    }
}

TEST(HelpWords, VersionOnATerminalLeavesTheScreenAndWaitsForNoKey) {
    TempFolder folder;
    // The shell prints its own line before the program starts: a run that cleared or switched the
    // screen would lose that line from the first row.
    HeldTerminal held(80, 25, "printf 'left by the shell\\n'; " + shellQuote(rovanBinary()) + " --version",
                      folder.path());
    // Exit code and screen are read only once the command has ended, so a run still waiting for a
    // key stops the test here.
    ASSERT_TRUE(held.waitForEnd()) << "waits for something";
    EXPECT_EQ(held.exitCode(), "0");
    const std::vector<std::string> rows = held.session().screen();
    EXPECT_EQ(rows[0], "left by the shell");
    EXPECT_EQ(rows[1], "rovan 1.0");
    for (size_t row = 2; row < rows.size(); ++row) EXPECT_EQ(rows[row], "") << "row " << row + 1;
}

// A help word with a blank typed before or after it, as quotes keep it, is a
// name like any other: the program looks for that list file (and "/?" is
// no name DOS allows).
TEST(HelpWords, AWordWithABlankBeforeOrAfterItIsAName) {
    TempFolder folder;
    RunOptions options;
    options.workingDirectory = folder.path();
    const struct {
        const char* spelling;
        const char* report;
    } cases[] = {{" --help", "File not found"}, {"--help ", "File not found"},   {" -h", "File not found"},
                 {" --version", "File not found"}, {"--version ", "File not found"}, {" -V", "File not found"},
                 {"/? ", "Bad file name"}};
    for (const auto& [spelling, report] : cases) {
        const RunResult result = runProgram(rovanBinary(), {spelling}, options);
        // A reported error also ends with exit code 0, so only the output tells these cases apart.
        EXPECT_EQ(result.exitCode, 0) << "[" << spelling << "]";
        EXPECT_EQ(result.output.find("Syntax:"), std::string::npos) << "[" << spelling << "]";
        EXPECT_EQ(result.output.find("rovan 1.0"), std::string::npos) << "[" << spelling << "]";
        EXPECT_NE(result.output.find(std::string(report) + " in module ROVAN"), std::string::npos)
            << "[" << spelling << "] " << result.output;
    }
}

TEST(HelpWords, AListFileNamedLikeAHelpWordIsDumpedByItsPath) {
    TempFolder folder;
    folder.write("--help", record("C:\\PCB\\DIR1", "D:\\HELP\\", "Help Desk"));
    RunOptions options;
    options.workingDirectory = folder.path();
    // The leading "./" makes the argument differ from the help word while it still leads to the
    // same file.
    const RunResult result = runProgram(rovanBinary(), {"./--help"}, options);
    EXPECT_EQ(result.exitCode, 0);
    // The text stands after an 18-character lead and is padded to 35 characters: "Help Desk" has
    // 9, so 26 blanks follow.
    EXPECT_EQ(result.output, "      1           Help Desk" + std::string(26, ' ') + "\r\n");
    // In dirlst.o the same record keeps all three texts, joined by "~" and without padding.
    EXPECT_EQ(folder.read("dirlst.o"), " 1~C:\\PCB\\DIR1~D:\\HELP\\~Help Desk\r\n");
}

}  // namespace
}  // namespace rovan::apptest
