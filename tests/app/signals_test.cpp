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
    // Job control's stop, and the stops of a job that touches its terminal
    // from the background, sent here while it waits in the foreground.
    for (const int stop : {SIGTSTP, SIGTTOU, SIGTTIN}) {
        InteractiveShell shell;
        shell.type(shellQuote(rovanBinary()) + " nodir/dir.lst");
        ASSERT_TRUE(shell.session.waitForText(prompt)) << shell.dump();
        ASSERT_TRUE(shell.session.waitForKeyMode()) << "the prompt's key mode";
        const int program = shell.session.findProcess("rovan");
        ASSERT_GT(program, 0);

        ASSERT_EQ(kill(program, stop), 0);
        ASSERT_TRUE(shell.session.waitForText("Stopped")) << strsignal(stop) << shell.dump();
        ASSERT_TRUE(shell.waitForShellPrompt()) << shell.dump();
        EXPECT_TRUE(shell.session.cursor().visible) << strsignal(stop);
        EXPECT_EQ(shell.scrollRegion(), "1-25") << strsignal(stop);

        shell.type("fg");
        ASSERT_TRUE(shell.session.waitForKeyMode()) << strsignal(stop) << ", fg: the key mode is not set again";
        EXPECT_GT(shell.session.findProcess("rovan"), 0) << strsignal(stop) << ": ended without a key";
        shell.session.sendLiteral("k");
        ASSERT_TRUE(shell.waitForProcessEnd("rovan")) << "one key did not end it: " << shell.dump();
        ASSERT_TRUE(shell.waitForShellPrompt()) << shell.dump();
        EXPECT_TRUE(shell.session.cursor().visible) << strsignal(stop);
        EXPECT_EQ(rowsHolding(shell.session.screen(), isReport), 1) << shell.dump();
        EXPECT_TRUE(shell.settingsAfterwardsAreSane()) << strsignal(stop);
    }
}

TEST(JobControl, ABackgroundJobStoppedAtThePromptLeavesTheScreenAsItWasAndTakesOneKeyAfterFg) {
    InteractiveShell shell;
    shell.type(shellQuote(rovanBinary()) + " nodir/dir.lst &");
    // The job stops when it comes to set the terminal's mode for its key;
    // the shell tells so at its next prompt.
    ASSERT_TRUE(shell.session.waitForText(prompt)) << shell.dump();
    ASSERT_TRUE(shell.waitUntil([&] {
        const int program = shell.session.findProcess("rovan");
        return program > 0 && readFile("/proc/" + std::to_string(program) + "/stat").find(") T ") != std::string::npos;
    })) << "never stopped: "
        << shell.dump();
    shell.session.sendKeys("Enter");
    ASSERT_TRUE(shell.session.waitForText("Stopped")) << shell.dump();
    EXPECT_TRUE(shell.session.cursor().visible) << "cursor hidden while stopped";
    EXPECT_EQ(shell.scrollRegion(), "1-25") << "scroll region left set while stopped";

    shell.type("fg");
    ASSERT_TRUE(shell.session.waitForKeyMode()) << "fg: no key mode";
    EXPECT_GT(shell.session.findProcess("rovan"), 0) << "ended without a key";
    shell.session.sendLiteral("k");
    ASSERT_TRUE(shell.waitForProcessEnd("rovan")) << "one key did not end it: " << shell.dump();
    ASSERT_TRUE(shell.waitForShellPrompt()) << shell.dump();
    EXPECT_TRUE(shell.session.cursor().visible);
    EXPECT_EQ(shell.scrollRegion(), "1-25");
    EXPECT_TRUE(shell.settingsAfterwardsAreSane());
}

// --- Signals whose default ends the process ----------------------------------

struct EndingSignal {
    int number;
    std::string name;
};

std::vector<EndingSignal> endingSignals() {
    return {{SIGTERM, "TERM"},     {SIGHUP, "HUP"},   {SIGQUIT, "QUIT"}, {SIGUSR1, "USR1"},
            {SIGUSR2, "USR2"},     {SIGALRM, "ALRM"}, {SIGVTALRM, "VTALRM"}, {SIGPROF, "PROF"},
            {SIGXCPU, "XCPU"},     {SIGABRT, "ABRT"}, {SIGSEGV, "SEGV"}, {SIGBUS, "BUS"},
            {SIGILL, "ILL"},       {SIGTRAP, "TRAP"}, {SIGSYS, "SYS"},   {SIGIO, "IO"},
            {SIGPWR, "PWR"},       {SIGRTMIN + 1, "RTMIN1"}};
}

enum class Moment { keyPrompt, dump };

struct EndingCase {
    EndingSignal signal;
    Moment moment;
};

void PrintTo(const EndingCase& which, std::ostream* out) {
    *out << "SIG" << which.signal.name << (which.moment == Moment::keyPrompt ? " at the key prompt" : " during the dump");
}

class EndingSignalTest : public ::testing::TestWithParam<EndingCase> {};

// The terminal's settings before and after, as stty -g prints them, beside
// what the held terminal records itself. No core file is left behind.
std::string commandWithSettings(const std::string& command) {
    return "ulimit -c 0; stty -g > .before; " + command + "; code=$?; stty -g > .after; (exit $code)";
}

std::string scrollRegionOf(const TmuxSession& session) {
    std::istringstream fields(session.tmux("display -p -t t '#{scroll_region_upper} #{scroll_region_lower}'"));
    int upper = -1, lower = -1;
    fields >> upper >> lower;
    return std::to_string(upper + 1) + "-" + std::to_string(lower + 1);
}

TEST_P(EndingSignalTest, PutsTheTerminalBackAndEndsByTheSameSignal) {
    const EndingCase& which = GetParam();
#ifdef ROVAN_EMULATED
    // qemu-user keeps real-time signals of the host for itself and hands the
    // program the others under numbers of its own: the signal sent from here
    // is not the one the program gets.
    if (which.signal.number >= SIGRTMIN) GTEST_SKIP() << "qemu-user renumbers real-time signals";
#endif
#ifdef ROVAN_MACOS_PATHS
    // Built with the paths macOS takes, which has none of these: Linux's
    // default for them ends the process as it stands.
    if (which.signal.number >= SIGRTMIN || which.signal.number == SIGIO || which.signal.number == SIGPWR)
        GTEST_SKIP() << "macOS has no real-time signal, no SIGPWR, and ignores SIGIO";
#endif
    TempFolder folder;
    const bool atPrompt = which.moment == Moment::keyPrompt;
    // During the dump: the screen cleared, lines shown, the cursor hidden and
    // the scroll region set, and the run waiting for more; the signal ends it
    // long before the wait does.
    const std::string command = atPrompt ? shellQuote(rovanBinary()) + " nodir/dir.lst"
                                         : shellQuote(toolPath("rovan-raise")) +
                                               " --clear --lines=3 --delay-ms=600000 --after=2 end";
    const std::string name = atPrompt ? "rovan" : "rovan-raise";
    HeldTerminal held(80, 25, commandWithSettings(command), folder.path());
    TmuxSession& session = held.session();
    if (atPrompt) {
        ASSERT_TRUE(session.waitForKeyMode()) << session.tmux("capture-pane -p -t t");
    } else {
        ASSERT_TRUE(session.waitForText("rovan-raise line 3")) << session.tmux("capture-pane -p -t t");
        ASSERT_TRUE(session.waitUntil([&] { return !session.cursor().visible; })) << "the dump hides the cursor";
        ASSERT_EQ(scrollRegionOf(session), "1-24");
    }
    const int program = session.findProcess(name);
    ASSERT_GT(program, 0);
    ASSERT_EQ(kill(program, which.signal.number), 0);

    ASSERT_TRUE(held.waitForEnd()) << session.tmux("capture-pane -p -t t");
    EXPECT_EQ(held.exitCode(), std::to_string(128 + which.signal.number)) << "ended by the signal";
    const std::string before = readFile(folder / ".before");
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(readFile(folder / ".after"), before) << "the terminal's mode";
    EXPECT_TRUE(session.cursor().visible);
    EXPECT_EQ(scrollRegionOf(session), "1-25") << "full-screen scrolling";
}

std::vector<EndingCase> endingCases() {
    std::vector<EndingCase> cases;
    for (const EndingSignal& signal : endingSignals())
        for (const Moment moment : {Moment::keyPrompt, Moment::dump}) cases.push_back({signal, moment});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryEndingSignal, EndingSignalTest, ::testing::ValuesIn(endingCases()),
                         [](const ::testing::TestParamInfo<EndingCase>& info) {
                             return info.param.signal.name +
                                    (info.param.moment == Moment::keyPrompt ? "AtTheKeyPrompt" : "DuringTheDump");
                         });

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

    // The prefix, a program and its arguments, runs rovan in turn (nohup,
    // a shell that ignores a signal first); it ends in an exec, so that the
    // child's pid is rovan's.
    BlockedDump(const fs::path& folder, const std::string& input, std::vector<std::string> prefix = {}) {
        prefix.push_back(rovanBinary());
        prefix.push_back(input);
        const PipedChild child = startWithPipedOutput(folder, std::move(prefix));
        pid = child.pid;
        output = child.output;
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

// Writes dir.lst with about 300 KB of listing, several blocks of 64 KiB,
// more than a pipe that nobody reads takes, and returns the listing that a
// run on its own redirects.
std::string writeLongList(const TempFolder& folder) {
    folder.write("dir.lst", testing::listOf(6000, [](int number) {
        return testing::Texts{std::string(30, 'a'), std::string(30, 'b'), "entry " + std::to_string(number)};
    }));
    RunOptions options;
    options.workingDirectory = folder.path();
    return runProgram(rovanBinary(), {"dir.lst"}, options).output;
}

TEST(SentArithmeticSignal, DuringARedirectedDumpEndsItWithoutWritingABlockTwice) {
    TempFolder folder;
    const std::string listing = writeLongList(folder);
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

TEST(IgnoredSignals, AHangupIgnoredAtStartLetsASlowDumpEndWhole) {
    TempFolder folder;
    const std::string listing = writeLongList(folder);
    const std::string dirlst = folder.read("dirlst.o");
    ASSERT_GT(listing.size(), 4u * 65536);

    const struct {
        std::string name;
        std::vector<std::string> prefix;
    } starters[] = {
        {"trap '' HUP", {"/bin/sh", "-c", "trap '' HUP; exec \"$0\" \"$@\""}},
        {"nohup", {"/usr/bin/nohup"}},
    };
    for (const auto& starter : starters) {
        fs::remove(folder / "dirlst.o");
        BlockedDump dump(folder.path(), "dir.lst", starter.prefix);
        ASSERT_GT(dump.pid, 0);
        ASSERT_TRUE(dump.waitUntilBlocked()) << starter.name << ": never waited in a write";
        ASSERT_EQ(kill(dump.pid, SIGHUP), 0);
        const std::string output = dump.readAll();
        const int status = dump.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << starter.name << ": status " << status;
        EXPECT_EQ(output.size(), listing.size()) << starter.name;
        EXPECT_TRUE(output == listing) << starter.name;
        EXPECT_TRUE(folder.read("dirlst.o") == dirlst) << starter.name << ": dirlst.o of "
                                                      << folder.read("dirlst.o").size() << " bytes";
    }
}

// AddressSanitizer turns core dumps off in the programs it builds.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ROVAN_TEST_NO_CORES 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ROVAN_TEST_NO_CORES 1
#endif

TEST(FaultSignals, EndTheRunWithTheirCoreDump) {
#ifdef ROVAN_TEST_NO_CORES
    GTEST_SKIP() << "built with AddressSanitizer, which dumps no cores";
#endif
    if (readFile("/proc/sys/kernel/core_pattern").rfind("|", 0) == 0)
        GTEST_SKIP() << "cores go to a collector here; none is sent it";
    TempFolder folder;
    writeLongList(folder);
    const std::vector<std::string> withCores = {"/bin/sh", "-c", "ulimit -c unlimited; exec \"$0\" \"$@\""};
    for (const int fault : {SIGSEGV, SIGBUS, SIGILL, SIGTRAP, SIGSYS, SIGABRT, SIGQUIT, SIGXCPU}) {
        BlockedDump dump(folder.path(), "dir.lst", withCores);
        ASSERT_GT(dump.pid, 0);
        ASSERT_TRUE(dump.waitUntilBlocked()) << strsignal(fault);
        ASSERT_EQ(kill(dump.pid, fault), 0);
        dump.readAll();
        const int status = dump.wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == fault) << strsignal(fault) << ": status " << status;
        EXPECT_TRUE(WCOREDUMP(status)) << strsignal(fault);
        for (const fs::directory_entry& entry : fs::directory_iterator(folder.path()))
            if (entry.path().filename().string().rfind("core", 0) == 0) fs::remove(entry.path());
    }
}

}  // namespace
}  // namespace rovan::apptest
