// Run-time error reports, the key prompt and the ending, seen from outside:
// the bytes of a redirected run, and the screen of a real terminal.
#include <fcntl.h>
#include <fenv.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/arithmeticTraps.h"
#include "tests/support/wholeRuns.h"
#include "tests/support/dirListFixtures.h"
#include "tests/support/reports.h"

namespace rovan::apptest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::isOnlyTheReport;
using testing::isReportLine;
using testing::reportedAddress;

const std::string reportTail(testing::reportModule);

std::string raiseTool() { return toolPath("rovan-raise"); }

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
    const bool traps = rovan::testing::processorTraps(FE_DIVBYZERO);
    const struct {
        std::string action;
        std::string message;
    } cases[] = {{"divide", "Division by zero"}, {"overflow", "Overflow"}};
    for (const auto& row : cases) {
        const RunResult result = runProgram(raiseTool(), {"--lines=0", row.action});
        EXPECT_EQ(result.exitCode, 0) << row.action;
        if (traps) {
            EXPECT_FALSE(reportedAddress(result.output, row.message).empty())
                << row.action << ": " << result.output;
        } else {
            // The run is not stopped, neither at start-up nor by the step.
            EXPECT_EQ(result.output, "rovan-raise: no fault\r\n") << row.action;
        }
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
    const std::string texts[] = {std::string(30, 'A'), std::string(30, 'B'), std::string(35, 'C')};
    const std::string records =
        testing::listOf(3000, [&](int) { return testing::Texts{texts[0], texts[1], texts[2]}; });
    folder.write("dir.lst", records);
    RunOptions options;
    options.workingDirectory = folder.path();
    options.shellPrefix = "exec 1>&-;";
    const RunResult result = runProgram(rovanBinary(), {"dir.lst"}, options);
    EXPECT_EQ(result.exitCode, 0);
    // Had the input been opened as descriptor 1, the listing would be in it.
    EXPECT_TRUE(folder.read("dir.lst") == records);
    const std::string firstLine = testing::dirlstLine(1, texts[0], texts[1], texts[2]);
    EXPECT_EQ(folder.read("dirlst.o").substr(0, firstLine.size()), firstLine);
}

TEST(ErrorReport, GoesToStandardErrorWhenStandardOutputRefusesIt) {
    TempFolder folder;
    folder.write("dir.lst", std::string(96 * 3, 'x'));
    const struct {
        std::string name;
        std::string shellPrefix;
        std::string argument;
        std::string message;
    } cases[] = {
        // Every write fails with ENOSPC.
        {"/dev/full", "exec 1>/dev/full;", "nodir/dir.lst", "Path not found"},
        // Standard output and dirlst.o on one disk that is full: the listing
        // and dirlst.o are cut, and only standard error can tell.
        {"ulimit -f 0", "ulimit -f 0; exec 1>out.txt;", "dir.lst", "Disk full"},
        // Closed at start: what stands in for it swallows every byte.
        {"closed", "exec 1>&-;", "nosuch.lst", "File not found"},
    };
    for (const auto& row : cases) {
        RunOptions options;
        options.workingDirectory = folder.path();
        options.shellPrefix = row.shellPrefix;
        const RunResult result = runProgram(rovanBinary(), {row.argument}, options);
        EXPECT_EQ(result.exitCode, 0) << row.name;
        const std::string address = reportedAddress(result.errorOutput, row.message);
        ASSERT_FALSE(address.empty()) << row.name << ": " << result.errorOutput;
        EXPECT_EQ(result.errorOutput, "\r\n" + row.message + reportTail + address + "\r\n") << row.name;
    }
    EXPECT_EQ(folder.read("out.txt"), "");
}

TEST(ErrorReport, StaysOnStandardOutputWhenItIsTaken) {
    const RunResult result = runProgram(rovanBinary(), {"nodir/dir.lst"});
    EXPECT_FALSE(reportedAddress(result.output, "Path not found").empty()) << result.output;
    EXPECT_EQ(result.errorOutput, "");
}

// --- Start-up without storage -------------------------------------------------

enum class LimitedOutcome { notStarted, outOfMemory, report, other };

struct LimitedRun {
    LimitedOutcome outcome = LimitedOutcome::other;
    std::string detail;
};

// Runs rovan in the folder with its address space limited to the given
// size, without a controlling terminal, and sorts out what came of it: it
// could not start (the exec failed, the kernel ended it by SIGSEGV during
// the exec, or the loader gave up with exit code 127, all with nothing on
// standard output), the "Out of memory" report, or a complete run-time error
// report. The sweep accepts "could not start" only below every limit at which
// it did start, so that a crash of rovan's own cannot pass for one.
class LimitedRunner {
public:
    LimitedRunner(const fs::path& folder, std::vector<std::string> arguments) : folder_(folder) {
        // Everything the child needs is made before the fork: it must not
        // allocate between fork and exec.
        strings_.push_back(rovanBinary());
        for (std::string& argument : arguments) strings_.push_back(std::move(argument));
        for (std::string& text : strings_) argv_.push_back(text.data());
        argv_.push_back(nullptr);
        environment_ = {"LANG=C.UTF-8", "PATH=/usr/bin:/bin"};
        for (std::string& entry : environment_) envp_.push_back(entry.data());
        envp_.push_back(nullptr);
        outPath_ = (folder / "limited.out").string();
        errPath_ = (folder / "limited.err").string();
    }

    LimitedRun run(rlim_t kibibytes) {
        const pid_t child = fork();
        if (child == 0) {
            setsid();
            const int in = open("/dev/null", O_RDONLY);
            const int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0 || err < 0 || chdir(folder_.c_str()) != 0) _exit(120);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            const struct rlimit limit {kibibytes * 1024, kibibytes * 1024};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(121);
            execve(argv_[0], argv_.data(), envp_.data());
            _exit(122);
        }
        int status = 0;
        waitpid(child, &status, 0);
        const std::string output = readFile(outPath_);
        const std::string errorOutput = readFile(errPath_);
        LimitedRun result;
        if (output.empty() && (WIFSIGNALED(status) ? WTERMSIG(status) == SIGSEGV : WEXITSTATUS(status) == 122)) {
            // The kernel refused the exec, or gave up on it after the point
            // of no return, before one instruction of rovan ran.
            result.outcome = LimitedOutcome::notStarted;
        } else if (WIFSIGNALED(status)) {
            result.detail = "signal " + std::to_string(WTERMSIG(status));
        } else if (WEXITSTATUS(status) == 127 && output.empty()) {
            result.outcome = LimitedOutcome::notStarted;
        } else if (WEXITSTATUS(status) != 0) {
            result.detail = "exit " + std::to_string(WEXITSTATUS(status));
        } else if (output == "\r\nOut of memory\r\n") {
            result.outcome = LimitedOutcome::outOfMemory;
        } else if (isOnlyTheReport(output, "Path not found") || isOnlyTheReport(output, "Out of string space") ||
                   isOnlyTheReport(output, "Path/File access error")) {
            // The last: the host itself short of memory for the folder's
            // listing (ENOMEM), which refuses the open as a host short of
            // handles does.
            result.outcome = LimitedOutcome::report;
        }
        if (result.outcome == LimitedOutcome::other)
            result.detail += " output [" + output + "] error output [" + errorOutput + "]";
        return result;
    }

private:
    fs::path folder_;
    std::vector<std::string> strings_;
    std::vector<char*> argv_;
    std::vector<std::string> environment_;
    std::vector<char*> envp_;
    std::string outPath_;
    std::string errPath_;
};

// Every limit from where the loader can no longer start rovan up to well
// past where its report needs nothing more, a few KiB apart. Once the
// process has started, a shortage is a report and exit code 0, never a
// crash, at every limit on the way up.
void sweepAddressLimits(const std::vector<std::string>& arguments) {
#ifdef ROVAN_EMULATED
    // The limit would bind qemu, whose own mappings dwarf the program's.
    GTEST_SKIP() << "under qemu-user an address-space limit measures the emulator, not rovan";
#endif
    TempFolder folder;
    LimitedRunner runner(folder.path(), arguments);
    const LimitedRun generous = runner.run(1024 * 1024);
    // A sanitizer's shadow memory does not fit any such limit.
    if (generous.detail.find("Sanitizer") != std::string::npos)
        GTEST_SKIP() << "a sanitizer build cannot run under an address-space limit";
    ASSERT_EQ(generous.outcome, LimitedOutcome::report) << generous.detail;

    // The first limit, in steps of 64 KiB, at which the process starts (a
    // static program, with no loader and no shared library to map, starts
    // well below 1 MiB).
    rlim_t firstStart = 64;
    while (firstStart < 256 * 1024 && runner.run(firstStart).outcome == LimitedOutcome::notStarted) firstStart += 64;
    ASSERT_LT(firstStart, 256u * 1024) << "never started";

    // From a little below that start up to 256 KiB past the first full
    // run, at most 16 MiB above the start.
    constexpr rlim_t step = 4;
    const rlim_t ceiling = firstStart + 16 * 1024;
    int outOfMemory = 0;
    bool started = false;
    rlim_t firstReport = 0;
    rlim_t limit = firstStart > 256 ? firstStart - 256 : step;
    for (; limit <= ceiling && (firstReport == 0 || limit <= firstReport + 256); limit += step) {
        const LimitedRun result = runner.run(limit);
        switch (result.outcome) {
            case LimitedOutcome::notStarted:
                EXPECT_FALSE(started) << "refused to start at " << limit << " KiB, above a limit that started";
                break;
            case LimitedOutcome::outOfMemory:
                started = true;
                ++outOfMemory;
                EXPECT_EQ(firstReport, 0u) << "short of storage at start-up at " << limit
                                           << " KiB, above a limit that ran in full";
                break;
            case LimitedOutcome::report:
                started = true;
                if (firstReport == 0) firstReport = limit;
                break;
            case LimitedOutcome::other:
                ADD_FAILURE() << "at " << limit << " KiB: " << result.detail;
                break;
        }
    }
    // The sweep has passed through the whole window: refused by the loader,
    // then short of storage at start-up, then a full run.
    EXPECT_GT(outOfMemory, 0);
    EXPECT_GT(firstReport, 0u) << "no full run below " << ceiling << " KiB";
}

TEST(Startup, ShortOfStorageEveryLimitEndsInAReportNeverACrash) { sweepAddressLimits({"nodir/dir.lst"}); }

TEST(Startup, ShortOfStorageWithALongCommandLine) {
    // A command line of 1.5 MB: its copy needs as much again.
    std::vector<std::string> arguments(1501, std::string(1000, 'a'));
    arguments.front() = "nodir/dir.lst";
    sweepAddressLimits(arguments);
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

TEST(KeyPrompt, ShowsBelowTheReportAndWaitsForAKey) {
    Terminal terminal;
    terminal.runRovan(80, 25, "nodir/dir.lst");
    ASSERT_TRUE(terminal.session().waitForText(prompt)) << terminal.session().tmux("capture-pane -p -t t");

    const std::vector<std::string> rows = terminal.session().screen();
    EXPECT_EQ(rows[0], "");
    EXPECT_TRUE(isReportLine(rows[1], "Path not found")) << rows[1];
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
    terminal.folder.write(
        "dir.lst", testing::listOf(8, [](int n) { return testing::Texts{"", "", "record " + std::to_string(n)}; }));
    terminal.runCommand(80, 10, "(ulimit -f 0; exec " + shellQuote(rovanBinary()) + " dir.lst)");
    ASSERT_TRUE(terminal.session().waitForText(prompt)) << terminal.session().tmux("capture-pane -p -t t");
    // Nothing more is written until a key ends the prompt.
    ASSERT_TRUE(terminal.session().waitForKeyMode());
    const std::vector<std::string> rows = terminal.session().screen();
    EXPECT_EQ(rows[0], "      4           record 4");
    EXPECT_EQ(rows[4], "      8           record 8");
    EXPECT_EQ(rows[5], "");
    EXPECT_TRUE(isReportLine(rows[6], "Disk full")) << rows[6];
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
            EXPECT_TRUE(isReportLine(rows[1], "Path not found")) << rows[1];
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
