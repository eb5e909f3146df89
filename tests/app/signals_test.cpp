// Signals from outside and job control, seen as a user sees them: in a real
// terminal under an interactive shell, and on a redirected standard output.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/support.h"
#include "tests/support/dirListFixtures.h"
#include "tests/support/reports.h"

namespace rovan::apptest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string prompt = "Hit any key to return to system";

// A report line of any message.
bool isReport(const std::string& row) { return testing::isReportLine(row); }

int rowsHolding(const std::vector<std::string>& rows, const std::function<bool(const std::string&)>& wanted) {
    int count = 0;
    for (const std::string& row : rows) count += wanted(row) ? 1 : 0;
    return count;
}

// An interactive shell with job control in a terminal of its own, so that
// Ctrl-Z, "Stopped" and fg happen as they do for a user.
struct InteractiveShell {
    TempFolder folder;
    TmuxSession session{80, 25, "env PS1='$ ' HISTFILE=/dev/null bash --norc --noprofile -i", folder.path()};

    InteractiveShell() { EXPECT_TRUE(waitForShellPrompt()) << dump(); }

    // The shell's prompt stands alone on a row.
    bool waitForShellPrompt() const {
        return session.waitFor([](const std::vector<std::string>& rows) {
            for (const std::string& row : rows)
                if (row == "$") return true;
            return false;
        });
    }

    void type(const std::string& line) const {
        session.sendLiteral(line);
        session.sendKeys("Enter");
    }
    std::string dump() const { return session.tmux("capture-pane -p -t t"); }

    // The scroll region as tmux holds it, 1-based: "1-25" when it is the
    // whole screen.
    std::string scrollRegion() const {
        std::istringstream fields(session.tmux("display -p -t t '#{scroll_region_upper} #{scroll_region_lower}'"));
        int upper = -1, lower = -1;
        fields >> upper >> lower;
        return std::to_string(upper + 1) + "-" + std::to_string(lower + 1);
    }
    bool waitUntil(const std::function<bool()>& condition) const { return session.waitUntil(condition); }
    bool waitForProcessEnd(const std::string& name) const {
        return waitUntil([&] { return session.findProcess(name) < 0; });
    }
    // The settings that the shell hands its next command, as stty sees them.
    // (At its own prompt the shell's line editor has the terminal in a mode
    // of its own, and when a job stops the shell puts back the settings it
    // had before; a command run afterwards shows what the program left.)
    bool settingsAfterwardsAreSane() const {
        const fs::path file = folder.path() / "stty.txt";
        type("stty -a > " + shellQuote(file.string()));
        std::string text;
        waitUntil([&] {
            text = readFile(file);
            return text.find("isig") != std::string::npos;
        });
        // stty writes "-echo" for a mode that is off.
        std::vector<std::string> words;
        std::string word;
        for (char c : text + " ") {
            if (c == ' ' || c == ';' || c == '\n') {
                if (!word.empty()) words.push_back(word);
                word.clear();
            } else {
                word += c;
            }
        }
        for (const char* mode : {"icanon", "echo", "isig"})
            if (std::find(words.begin(), words.end(), mode) == words.end()) return false;
        return true;
    }
};

TEST(JobControl, CtrlZDuringTheDumpPutsTheTerminalBackAndFgGoesOnWhereItWas) {
    InteractiveShell shell;
    shell.type(shellQuote(toolPath("rovan-raise")) + " --clear --lines=3 --delay-ms=2500 --after=2 end");
    ASSERT_TRUE(shell.session.waitForText("rovan-raise line 3")) << shell.dump();
    ASSERT_TRUE(shell.waitUntil([&] { return !shell.session.cursor().visible; })) << "the dump hides the cursor";
    EXPECT_EQ(shell.scrollRegion(), "1-24");

    shell.session.sendKeys("C-z");
    ASSERT_TRUE(shell.session.waitForText("Stopped")) << shell.dump();
    ASSERT_TRUE(shell.waitForShellPrompt()) << shell.dump();
    EXPECT_TRUE(shell.session.cursor().visible) << "cursor hidden while stopped";
    EXPECT_EQ(shell.scrollRegion(), "1-25") << "scroll region left set while stopped";

    shell.type("fg");
    ASSERT_TRUE(shell.waitUntil([&] { return !shell.session.cursor().visible; })) << "fg: cursor not hidden again";
    EXPECT_EQ(shell.scrollRegion(), "1-24") << "fg: scroll region not set again";
    const TmuxSession::Cursor resumed = shell.session.cursor();
    EXPECT_EQ(resumed.row, 4) << "fg: the output does not go on below line 3";
    EXPECT_EQ(resumed.column, 1);

    ASSERT_TRUE(shell.waitForProcessEnd("rovan-raise")) << shell.dump();
    ASSERT_TRUE(shell.waitUntil([&] { return shell.session.cursor().visible; })) << shell.dump();
    const std::vector<std::string> rows = shell.session.screen();
    for (int line = 1; line <= 5; ++line)
        EXPECT_EQ(rows[static_cast<size_t>(line - 1)].rfind("rovan-raise line " + std::to_string(line), 0), 0u)
            << "row " << line << ": " << rows[static_cast<size_t>(line - 1)];
    const TmuxSession::Cursor ended = shell.session.cursor();
    EXPECT_EQ(ended.row, 6) << "the shell's prompt goes below line 5";
    EXPECT_EQ(shell.scrollRegion(), "1-25");
    EXPECT_TRUE(shell.settingsAfterwardsAreSane());
}

TEST(JobControl, StoppedAtTheKeyPromptItTakesOneKeyAfterFg) {
    InteractiveShell shell;
    shell.type(shellQuote(rovanBinary()) + " nodir/dir.lst");
    ASSERT_TRUE(shell.session.waitForText(prompt)) << shell.dump();
    ASSERT_TRUE(shell.session.waitForKeyMode()) << "the prompt's key mode";
    const int program = shell.session.findProcess("rovan");
    ASSERT_GT(program, 0);

    ASSERT_EQ(kill(program, SIGTSTP), 0);
    ASSERT_TRUE(shell.session.waitForText("Stopped")) << shell.dump();
    ASSERT_TRUE(shell.waitForShellPrompt()) << shell.dump();
    EXPECT_TRUE(shell.session.cursor().visible);
    EXPECT_EQ(shell.scrollRegion(), "1-25");

    shell.type("fg");
    ASSERT_TRUE(shell.session.waitForKeyMode()) << "fg: the key mode is not set again";
    EXPECT_GT(shell.session.findProcess("rovan"), 0) << "ended without a key";
    shell.session.sendLiteral("k");
    ASSERT_TRUE(shell.waitForProcessEnd("rovan")) << "one key did not end it: " << shell.dump();
    ASSERT_TRUE(shell.waitForShellPrompt()) << shell.dump();
    EXPECT_TRUE(shell.session.cursor().visible);
    EXPECT_EQ(rowsHolding(shell.session.screen(), isReport), 1) << shell.dump();
    EXPECT_TRUE(shell.settingsAfterwardsAreSane());
}

// --- SIGFPE sent by another process ------------------------------------------

using Sender = std::function<int(pid_t)>;

struct SenderCase {
    std::string name;
    Sender send;
};

const std::vector<SenderCase>& fpeSenders() {
    static const std::vector<SenderCase> senders = {
        {"kill", [](pid_t pid) { return kill(pid, SIGFPE); }},
        {"sigqueue", [](pid_t pid) { return sigqueue(pid, SIGFPE, sigval{7}); }},
        {"tgkill", [](pid_t pid) { return static_cast<int>(syscall(SYS_tgkill, pid, pid, SIGFPE)); }},
    };
    return senders;
}

TEST(SentArithmeticSignal, AtTheKeyPromptEndsTheRunOnceLikeATermination) {
    for (const SenderCase& sender : fpeSenders()) {
        TempFolder folder;
        HeldTerminal held(80, 25, shellQuote(rovanBinary()) + " nodir/dir.lst", folder.path());
        ASSERT_TRUE(held.session().waitForText(prompt)) << sender.name;
        const int program = held.session().findProcess("rovan");
        ASSERT_GT(program, 0);
        ASSERT_EQ(sender.send(program), 0) << sender.name;
        ASSERT_TRUE(held.waitForEnd()) << sender.name << ": " << held.session().tmux("capture-pane -p -t t");
        EXPECT_EQ(held.exitCode(), std::to_string(128 + SIGFPE)) << sender.name << ": ended by the signal";
        const std::vector<std::string> rows = held.session().screen();
        EXPECT_EQ(rowsHolding(rows, isReport), 1) << sender.name;
        EXPECT_EQ(rowsHolding(rows, [](const std::string& row) { return row == prompt; }), 1) << sender.name;
        EXPECT_TRUE(held.session().cursor().visible) << sender.name;
        const std::vector<std::string> settings = held.terminalSettings();
        for (const char* mode : {"icanon", "echo", "isig"})
            EXPECT_NE(std::find(settings.begin(), settings.end(), mode), settings.end()) << sender.name << ": " << mode;
    }
}

// rovan dumping into a pipe that the test does not read yet, so that it
// waits inside a write of its block buffer.
struct BlockedDump {
    pid_t pid = -1;
    int output = -1;

    BlockedDump(const fs::path& folder, const std::string& input) {
        int ends[2];
        if (pipe(ends) != 0) return;
        const std::string binary = rovanBinary();
        char* argv[] = {const_cast<char*>(binary.c_str()), const_cast<char*>(input.c_str()), nullptr};
        char language[] = "LANG=C.UTF-8";
        char* envp[] = {language, nullptr};
        pid = fork();
        if (pid == 0) {
            setsid();
            const int in = open("/dev/null", O_RDONLY);
            dup2(in, 0);
            dup2(ends[1], 1);
            close(ends[0]);
            close(ends[1]);
            if (chdir(folder.c_str()) != 0) _exit(120);
            execve(argv[0], argv, envp);
            _exit(122);
        }
        close(ends[1]);
        output = ends[0];
    }

    // Waits until the pipe is full and rovan sleeps in its write.
    bool waitUntilBlocked() const {
        return waitUntil(
            [this] {
                return readFile("/proc/" + std::to_string(pid) + "/wchan").find("pipe_write") != std::string::npos;
            },
            5000ms, 10ms, [this] { return std::to_string(testing::cpuTicksOfTree(pid)); });
    }

    std::string readAll() const {
        std::string bytes;
        char buffer[65536];
        for (;;) {
            const ssize_t got = read(output, buffer, sizeof buffer);
            if (got <= 0) break;
            bytes.append(buffer, static_cast<size_t>(got));
        }
        return bytes;
    }

    int wait() const {
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    }

    ~BlockedDump() {
        if (output >= 0) close(output);
    }
};

TEST(SentArithmeticSignal, DuringARedirectedDumpEndsItWithoutWritingABlockTwice) {
    TempFolder folder;
    // About 300 KB of listing: several blocks of 64 KiB.
    folder.write("dir.lst", testing::listOf(6000, [](int number) {
        return testing::Texts{std::string(30, 'a'), std::string(30, 'b'), "entry " + std::to_string(number)};
    }));
    RunOptions options;
    options.workingDirectory = folder.path();
    const std::string listing = runProgram(rovanBinary(), {"dir.lst"}, options).output;
    ASSERT_GT(listing.size(), 4u * 65536);

    for (const SenderCase& sender : fpeSenders()) {
        BlockedDump dump(folder.path(), "dir.lst");
        ASSERT_GT(dump.pid, 0);
        ASSERT_TRUE(dump.waitUntilBlocked()) << sender.name << ": never waited in a write";
        ASSERT_EQ(sender.send(dump.pid), 0) << sender.name;
        const std::string output = dump.readAll();
        const int status = dump.wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGFPE) << sender.name << ": status " << status;
        // What came out is the listing as far as it went, with nothing
        // written twice and no report.
        EXPECT_EQ(output, listing.substr(0, output.size())) << sender.name;
        EXPECT_EQ(output.find(" in module ROVAN "), std::string::npos) << sender.name;
    }
}

}  // namespace
}  // namespace rovan::apptest
