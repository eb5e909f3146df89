// Run-time error reports, the key prompt and the ending, seen from outside:
// the bytes of a redirected run, and the screen of a real terminal.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/support.h"

namespace rovan::apptest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string reportTail = " in module ROVAN    at address ";

std::string raiseTool() { return toolPath("rovan-raise"); }

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The address of a report line, "XXXX:XXXX", or "" when the line is not a
// report.
std::string reportedAddress(const std::string& output, const std::string& message) {
    const std::regex report("\r\n" + message + " in module ROVAN    at address ([0-9A-F]{4}:[0-9A-F]{4})\r\n$");
    std::smatch match;
    if (!std::regex_search(output, match, report)) return "";
    return match[1];
}

TEST(ErrorReport, RedirectedBytesAreExact) {
    const struct {
        std::string code;
        std::string message;
    } cases[] = {
        {"76", "Path not found"},
        {"61", "Disk full"},
        {"5", "Illegal function call"},
        {"200", "Unprintable error"},
    };
    for (const auto& row : cases) {
        const RunResult result = runProgram(raiseTool(), {"--lines=0", row.code});
        EXPECT_EQ(result.exitCode, 0) << row.code;
        const std::string address = reportedAddress(result.output, row.message);
        ASSERT_FALSE(address.empty()) << row.code << ": " << result.output;
        EXPECT_EQ(result.output, "\r\n" + row.message + reportTail + address + "\r\n");
    }
}

TEST(ErrorReport, FollowsWhatWasPrintedBefore) {
    const RunResult result = runProgram(raiseTool(), {"--lines=2", "53"});
    EXPECT_EQ(result.exitCode, 0);
    const std::string address = reportedAddress(result.output, "File not found");
    ASSERT_FALSE(address.empty()) << result.output;
    EXPECT_EQ(result.output, "rovan-raise line 1\r\nrovan-raise line 2\r\n\r\nFile not found" +
                                 reportTail + address + "\r\n");
}

// The first line of a source file that holds the text.
int lineHolding(const std::string& sourceFile, const std::string& text) {
    std::ifstream source(std::string(ROVAN_SOURCE_DIR) + "/" + sourceFile);
    std::string line;
    for (int number = 1; std::getline(source, line); ++number)
        if (line.find(text) != std::string::npos) return number;
    return -1;
}

// What addr2line makes of a reported return address: the call itself ends
// one byte before it.
std::string locate(const std::string& binary, const std::string& address) {
    const unsigned long value = std::stoul(address.substr(0, 4) + address.substr(5, 4), nullptr, 16);
    std::ostringstream query;
    query << "addr2line -e " << shellQuote(binary) << " 0x" << std::hex << (value - 1);
    std::string located;
    if (FILE* pipe = popen(query.str().c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr) located += buffer;
        pclose(pipe);
    }
    return located;
}

TEST(ErrorReport, AddressIsStableAndNamesTheFlowsCall) {
    const RunResult first = runProgram(raiseTool(), {"--lines=0", "64"});
    const RunResult second = runProgram(raiseTool(), {"--lines=0", "64"});
    const std::string address = reportedAddress(first.output, "Bad file name");
    ASSERT_FALSE(address.empty()) << first.output;
    EXPECT_EQ(reportedAddress(second.output, "Bad file name"), address);

    const int line = lineHolding("tests/tools/rovan-raise.cpp", "// the reported call");
    ASSERT_GT(line, 0);
    const std::string located = locate(raiseTool(), address);
    EXPECT_NE(located.find("rovan-raise.cpp:" + std::to_string(line)), std::string::npos) << located;
}

TEST(ErrorReport, RovansAddressNamesTheOpenThatFailed) {
    TempFolder folder;
    RunOptions options;
    options.workingDirectory = folder.path();
    const struct {
        std::string argument;
        std::string message;
        std::string call;  // the text of the flow's line that made the failing call
    } cases[] = {
        {"nodir/dir.lst", "Path not found", "openChannel(runtime, \"R\""},
        {"dirlst.o", "File already open", "openChannel(runtime, \"O\""},
    };
    folder.write("dirlst.o", "");
    for (const auto& row : cases) {
        const RunResult first = runProgram(rovanBinary(), {row.argument}, options);
        const RunResult second = runProgram(rovanBinary(), {row.argument}, options);
        const std::string address = reportedAddress(first.output, row.message);
        ASSERT_FALSE(address.empty()) << first.output;
        EXPECT_EQ(reportedAddress(second.output, row.message), address);
        const int line = lineHolding("dumper/flow.cpp", row.call);
        ASSERT_GT(line, 0);
        const std::string located = locate(rovanBinary(), address);
        EXPECT_NE(located.find("flow.cpp:" + std::to_string(line)), std::string::npos) << row.argument << ": " << located;
    }
}

TEST(ErrorReport, ArithmeticFaultsBecomeTheirErrors) {
    const struct {
        std::string action;
        std::string message;
    } cases[] = {{"divide", "Division by zero"}, {"overflow", "Overflow"}};
    for (const auto& row : cases) {
        const RunResult result = runProgram(raiseTool(), {"--lines=0", row.action});
        EXPECT_EQ(result.exitCode, 0) << row.action;
        EXPECT_FALSE(reportedAddress(result.output, row.message).empty())
            << row.action << ": " << result.output;
    }
}

TEST(ErrorReport, NormalEndHasNoReport) {
    const RunResult result = runProgram(raiseTool(), {"--lines=1", "end"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "rovan-raise line 1\r\n");
}

TEST(ErrorReport, No87EntryComesFirst) {
    RunOptions options;
    options.environment.push_back("NO87=  no coprocessor");
    const RunResult result = runProgram(raiseTool(), {"--lines=1", "end"}, options);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "no coprocessor\r\nrovan-raise line 1\r\n");
}

TEST(Process, ClosedStandardOutputIsNotTakenByAFile) {
    TempFolder folder;
    // Enough records for the listing to fill the output block more than once
    // during the dump, while the input is open.
    const std::string record = std::string(30, 'A') + std::string(30, 'B') + std::string(35, 'C') + '\0';
    std::string records;
    for (int count = 0; count < 3000; ++count) records += record;
    folder.write("dir.lst", records);
    RunOptions options;
    options.workingDirectory = folder.path();
    options.shellPrefix = "exec 1>&-;";
    const RunResult result = runProgram(rovanBinary(), {"dir.lst"}, options);
    EXPECT_EQ(result.exitCode, 0);
    // Had the input been opened as descriptor 1, the listing would be in it.
    EXPECT_TRUE(folder.read("dir.lst") == records);
    const std::string firstLine =
        " 1~" + std::string(30, 'A') + "~" + std::string(30, 'B') + "~" + std::string(35, 'C') + "\r\n";
    EXPECT_EQ(folder.read("dirlst.o").substr(0, firstLine.size()), firstLine);
}

// --- In a real terminal ------------------------------------------------------

// rovan-raise, or rovan, in a terminal of its own, held open after it ends.
struct Terminal {
    TempFolder folder;
    std::unique_ptr<HeldTerminal> held;

    void run(int columns, int rows, const std::string& arguments) {
        runCommand(columns, rows, shellQuote(raiseTool()) + " " + arguments);
    }
    // rovan itself, failing for real.
    void runRovan(int columns, int rows, const std::string& arguments) {
        runCommand(columns, rows, shellQuote(rovanBinary()) + " " + arguments);
    }
    void runCommand(int columns, int rows, const std::string& command) {
        held = std::make_unique<HeldTerminal>(columns, rows, command, folder.path());
    }
    TmuxSession& session() const { return held->session(); }
    bool ended(std::chrono::milliseconds timeout = 5000ms) const { return held->waitForEnd(timeout); }
    std::string exitCode() const { return held->exitCode(); }
    std::vector<std::string> settings() const { return held->terminalSettings(); }
};

bool hasWord(const std::vector<std::string>& words, const std::string& word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

const std::string prompt = "Hit any key to return to system";

bool isReport(const std::string& row, const std::string& message) {
    return std::regex_match(row, std::regex(message + " in module ROVAN    at address [0-9A-F]{4}:[0-9A-F]{4}"));
}

TEST(KeyPrompt, ShowsBelowTheReportAndWaitsForAKey) {
    Terminal terminal;
    terminal.runRovan(80, 25, "nodir/dir.lst");
    ASSERT_TRUE(terminal.session().waitForText(prompt)) << terminal.session().tmux("capture-pane -p -t t");

    const std::vector<std::string> rows = terminal.session().screen();
    EXPECT_EQ(rows[0], "");
    EXPECT_TRUE(isReport(rows[1], "Path not found")) << rows[1];
    EXPECT_EQ(rows[2], "");
    EXPECT_EQ(rows[3], prompt);
    EXPECT_FALSE(terminal.ended(600ms)) << "ended without a key";

    terminal.session().sendLiteral("k");
    ASSERT_TRUE(terminal.ended());
    EXPECT_EQ(terminal.exitCode(), "0");
    const TmuxSession::Cursor cursor = terminal.session().cursor();
    EXPECT_TRUE(cursor.visible);
    EXPECT_EQ(cursor.row, 5);
    EXPECT_EQ(cursor.column, 1);
    const std::vector<std::string> settings = terminal.settings();
    EXPECT_TRUE(hasWord(settings, "echo") && hasWord(settings, "icanon") && hasWord(settings, "isig"))
        << readFile(terminal.folder / ".stty");
}

TEST(KeyPrompt, AKeyTypedBeforeThePromptDoesNotEndIt) {
    Terminal terminal;
    terminal.run(80, 25, "--clear --lines=1 --delay-ms=800 76");
    ASSERT_TRUE(terminal.session().waitForText("rovan-raise line 1"));
    terminal.session().sendLiteral("q");
    ASSERT_TRUE(terminal.session().waitForText(prompt)) << terminal.session().tmux("capture-pane -p -t t");
    EXPECT_FALSE(terminal.ended(800ms)) << "the key typed before the prompt ended it";
    terminal.session().sendLiteral("k");
    ASSERT_TRUE(terminal.ended());
    EXPECT_EQ(terminal.exitCode(), "0");
}

TEST(KeyPrompt, TheInterruptKeyDoesNotStopTheRun) {
    Terminal terminal;
    terminal.run(80, 25, "--clear --lines=1 --delay-ms=800 end");
    ASSERT_TRUE(terminal.session().waitForText("rovan-raise line 1"));
    terminal.session().sendKeys("C-c");
    ASSERT_TRUE(terminal.ended());
    // Stopped by SIGINT, the shell would have seen 130.
    EXPECT_EQ(terminal.exitCode(), "0");
    EXPECT_TRUE(terminal.session().cursor().visible);
}

TEST(KeyPrompt, ReportOnTheBottomRowScrollsTheTextAreaOnly) {
    // Eight records fill a ten-row terminal's text area down to its bottom
    // row; then dirlst.o cannot be written past a file-size limit of 0.
    Terminal terminal;
    std::string records;
    for (int n = 1; n <= 8; ++n) records += std::string(60, ' ') + "record " + std::to_string(n) + std::string(27, ' ') + '\0';
    terminal.folder.write("dir.lst", records);
    terminal.runCommand(80, 10, "(ulimit -f 0; exec " + shellQuote(rovanBinary()) + " dir.lst)");
    ASSERT_TRUE(terminal.session().waitForText(prompt)) << terminal.session().tmux("capture-pane -p -t t");
    std::this_thread::sleep_for(200ms);
    const std::vector<std::string> rows = terminal.session().screen();
    EXPECT_EQ(rows[0], "      4           record 4");
    EXPECT_EQ(rows[4], "      8           record 8");
    EXPECT_EQ(rows[5], "");
    EXPECT_TRUE(isReport(rows[6], "Disk full")) << rows[6];
    EXPECT_EQ(rows[7], "");
    EXPECT_EQ(rows[8], prompt);
    EXPECT_EQ(rows[9], "");
    terminal.session().sendLiteral(" ");
    ASSERT_TRUE(terminal.ended());
    EXPECT_EQ(terminal.exitCode(), "0");
}

TEST(KeyPrompt, NotShownWhenAStreamIsRedirected) {
    const struct {
        std::string redirection;
        bool reportOnScreen;
    } cases[] = {{"< /dev/null", true}, {"> out.txt", false}};
    for (const auto& row : cases) {
        Terminal terminal;
        terminal.runRovan(80, 25, "nodir/dir.lst " + row.redirection);
        ASSERT_TRUE(terminal.ended()) << row.redirection << ": waited for a key";
        EXPECT_EQ(terminal.exitCode(), "0");
        const std::vector<std::string> rows = terminal.session().screen();
        for (const std::string& shown : rows) EXPECT_EQ(shown.find(prompt), std::string::npos);
        if (row.reportOnScreen) {
            EXPECT_TRUE(isReport(rows[1], "Path not found")) << rows[1];
        } else {
            const std::string output = readFile(terminal.folder / "out.txt");
            EXPECT_FALSE(reportedAddress(output, "Path not found").empty()) << output;
            EXPECT_EQ(output.find(prompt), std::string::npos);
        }
    }
}

TEST(KeyPrompt, TerminationSignalLeavesTheTerminalUsable) {
    Terminal terminal;
    terminal.runRovan(80, 25, "nodir/dir.lst");
    ASSERT_TRUE(terminal.session().waitForText(prompt));
    const int pid = terminal.session().findProcess("rovan");
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    ASSERT_TRUE(terminal.ended());
    // The shell reports an end by SIGTERM as 128 + 15.
    EXPECT_EQ(terminal.exitCode(), "143");
    EXPECT_TRUE(terminal.session().cursor().visible);
    const std::vector<std::string> settings = terminal.settings();
    EXPECT_TRUE(hasWord(settings, "echo")) << readFile(terminal.folder / ".stty");
    EXPECT_TRUE(hasWord(settings, "icanon"));
    EXPECT_TRUE(hasWord(settings, "isig"));
}

}  // namespace
}  // namespace rovan::apptest
