// Signals from outside and job control, seen as a user sees them: in a real
// terminal under an interactive shell, and on a redirected standard output.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/wholeRuns.h"
#include "tests/support/dirListFixtures.h"
#include "tests/support/reports.h"
#include "tests/support/terminalEmulator.h"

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

// Built with the paths macOS takes, which has none of these, the program
// leaves them to Linux's default, which ends it as it stands.
bool leftAloneOnMacos([[maybe_unused]] int number) {
#ifdef ROVAN_MACOS_PATHS
    return number >= SIGRTMIN || number == SIGIO || number == SIGPWR;
#else
    return false;
#endif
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
    if (leftAloneOnMacos(which.signal.number)) GTEST_SKIP() << "macOS has no real-time signal, no SIGPWR, and ignores SIGIO";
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

// --- A terminal whose output is paused ----------------------------------------

// rovan as a job in the foreground of a pseudo-terminal of the test's own:
// a session leader of the test's (the job's parent, as a shell is) makes
// the pty its controlling terminal, starts rovan in a process group of its
// own, gives it the foreground and passes on every change of its state, so
// that job control's stops really stop it. The test plays the terminal on
// the master and pauses its output as Ctrl-S does (tcflow TCOOFF on the
// slave).
class JobOnPty {
public:
    JobOnPty(const fs::path& folder, const std::vector<std::string>& arguments, bool pausedFromStart,
             const std::string& termName = "xterm") {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        const std::string slaveName = ptsname(master_);
        slave_ = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
        if (slave_ < 0) return;
        struct winsize size {};
        size.ws_col = 80;
        size.ws_row = 25;
        ioctl(master_, TIOCSWINSZ, &size);
        tcgetattr(slave_, &before_);
        if (pausedFromStart) pauseOutput();

        std::vector<std::string> argv = {rovanBinary()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> pointers;
        for (std::string& argument : argv) pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        char language[] = "LANG=C.UTF-8";
        std::string termEntry = "TERM=" + termName;
        char* environment[] = {language, termEntry.data(), nullptr};
        int statusPipe[2];
        if (pipe(statusPipe) != 0) return;

        parent_ = fork();
        if (parent_ == 0) {
            close(statusPipe[0]);
            setsid();
            const int terminal = open(slaveName.c_str(), O_RDWR);
            if (terminal < 0) _exit(120);
            int go[2];
            if (pipe(go) != 0) _exit(121);
            const pid_t job = fork();
            if (job == 0) {
                close(go[1]);
                setpgid(0, 0);
                // Started only once it is the foreground.
                char ready = 0;
                (void)!read(go[0], &ready, 1);
                for (int fd = 0; fd <= 2; ++fd) dup2(terminal, fd);
                // No core file: writing one (qemu-user writes the guest's
                // itself) is no part of ending at once.
                const struct rlimit noCore {0, 0};
                setrlimit(RLIMIT_CORE, &noCore);
                if (chdir(folder.c_str()) != 0) _exit(122);
                execve(pointers[0], pointers.data(), environment);
                _exit(127);
            }
            setpgid(job, job);
            signal(SIGTTOU, SIG_IGN);
            tcsetpgrp(terminal, job);
            (void)!write(statusPipe[1], &job, sizeof job);
            (void)!write(go[1], "g", 1);
            for (;;) {
                int status = 0;
                if (waitpid(job, &status, WUNTRACED | WCONTINUED) != job) _exit(123);
                (void)!write(statusPipe[1], &status, sizeof status);
                if (WIFEXITED(status) || WIFSIGNALED(status)) _exit(0);
            }
        }
        close(statusPipe[1]);
        statuses_ = statusPipe[0];
        if (parent_ < 0 || read(statuses_, &job_, sizeof job_) != sizeof job_) job_ = -1;
    }

    ~JobOnPty() {
        if (job_ > 0) kill(job_, SIGKILL);
        if (slave_ >= 0) tcflow(slave_, TCOON);
        if (parent_ > 0) waitpid(parent_, nullptr, 0);
        for (const int fd : {master_, slave_, statuses_, drained_})
            if (fd >= 0) close(fd);
    }
    JobOnPty(const JobOnPty&) = delete;
    JobOnPty& operator=(const JobOnPty&) = delete;

    pid_t pid() const { return job_; }
    // The read end of a FIFO that the job writes (its dirlst.o), read from
    // now on whenever the test waits; none, -1, until the test says so.
    void drain(int fifo) { drained_ = fifo; }
    const std::string& drained() const { return drainedBytes_; }
    void pauseOutput() const { tcflow(slave_, TCOOFF); }
    void resumeOutput() const { tcflow(slave_, TCOON); }
    void type(const std::string& keys) const { (void)!write(master_, keys.data(), keys.size()); }

    // The terminal's settings now, as stty -g tells them, against those it
    // had before the job started.
    bool settingsAsBefore() const {
        struct termios now {};
        tcgetattr(slave_, &now);
        return now.c_iflag == before_.c_iflag && now.c_oflag == before_.c_oflag && now.c_cflag == before_.c_cflag &&
               now.c_lflag == before_.c_lflag && std::memcmp(now.c_cc, before_.c_cc, sizeof now.c_cc) == 0;
    }
    bool inKeyMode() const {
        struct termios now {};
        tcgetattr(slave_, &now);
        return (now.c_lflag & (ICANON | ECHO | ISIG)) == 0;
    }

    // Where the job sleeps, as /proc tells: "" while it runs.
    std::string sleepsIn() const {
        const std::string stat = readFile("/proc/" + std::to_string(job_) + "/stat");
        const size_t end = stat.rfind(')');
        if (end == std::string::npos || stat.compare(end, 4, ") S ") != 0) return "";
        const std::string wchan = readFile("/proc/" + std::to_string(job_) + "/wchan");
        return wchan.empty() ? "?" : wchan;
    }

    // The job's next change of state, reading the terminal side meanwhile;
    // nothing once the job has stood still for the stall time.
    std::optional<int> nextStatus(std::chrono::milliseconds stall) {
        testing::ProgressDeadline deadline(stall);
        while (!deadline.passed()) {
            deadline.note(std::to_string(testing::cpuTicksOfTree(job_)));
            struct pollfd wanted[2] = {{statuses_, POLLIN, 0}, {master_, POLLIN, 0}};
            readAvailable();
            if (poll(wanted, 2, 10) <= 0) continue;
            if (wanted[0].revents & (POLLIN | POLLHUP)) {
                int status = 0;
                if (read(statuses_, &status, sizeof status) != sizeof status) return std::nullopt;
                if (WIFEXITED(status) || WIFSIGNALED(status)) job_ = -1;
                return status;
            }
        }
        return std::nullopt;
    }
    // Reads the terminal side until the condition holds.
    bool waitUntil(const std::function<bool()>& condition) {
        return apptest::waitUntil(
            [&] {
                readAvailable();
                return condition();
            },
            5000ms, 1ms, [this] { return std::to_string(testing::cpuTicksOfTree(job_)) + "/" + std::to_string(shown_.size()); });
    }
    const std::string& shown() const { return shown_; }
    bool outputProcessing() const {
        struct termios now {};
        tcgetattr(slave_, &now);
        return (now.c_oflag & OPOST) != 0;
    }
    // Reads at most so many bytes of the FIFO, as the drained bytes.
    void readSome(int fifo, size_t most) {
        char bytes[65536];
        const ssize_t got = read(fifo, bytes, std::min(most, sizeof bytes));
        if (got > 0) drainedBytes_.append(bytes, static_cast<size_t>(got));
    }
    // Reads what the terminal side and the drained FIFO hold now.
    void readAvailable() {
        char bytes[65536];
        for (const auto& [fd, into] : {std::pair<int, std::string*>{master_, &shown_}, {drained_, &drainedBytes_}}) {
            if (fd < 0) continue;
            struct pollfd wanted {fd, POLLIN, 0};
            while (poll(&wanted, 1, 0) > 0 && (wanted.revents & POLLIN)) {
                const ssize_t got = read(fd, bytes, sizeof bytes);
                if (got <= 0) break;
                into->append(bytes, static_cast<size_t>(got));
            }
        }
    }

private:
    int master_ = -1;
    int slave_ = -1;
    int statuses_ = -1;
    pid_t parent_ = -1;
    pid_t job_ = -1;
    int drained_ = -1;
    struct termios before_ {};
    std::string shown_;
    std::string drainedBytes_;
};

struct PausedCase {
    EndingSignal signal;
    bool stops;
    Moment moment;
};

void PrintTo(const PausedCase& which, std::ostream* out) {
    *out << "SIG" << which.signal.name << (which.moment == Moment::keyPrompt ? " at the key prompt" : " during the dump");
}

class PausedTerminal : public ::testing::TestWithParam<PausedCase> {};

// The 32,767-record listing, and the dirlst.o that it gives.
struct LargestList {
    TempFolder folder;
    std::string dirlst;
    LargestList() {
        folder.write("dir.lst", testing::listOf(32767, [](int number) {
            return testing::Texts{"C:\\PCB\\DIR" + std::to_string(number), "D:\\FILES\\", "entry " + std::to_string(number)};
        }));
        RunOptions options;
        options.workingDirectory = folder.path();
        runProgram(rovanBinary(), {"dir.lst"}, options);
        dirlst = folder.read("dirlst.o");
        fs::remove(folder / "dirlst.o");
    }
};

// With the terminal's output paused (Ctrl-S, a reader that stalls), every
// signal that ends the process ends it at once and every stop stops it at
// once: what the terminal cannot take of the restore bytes is dropped, its
// modes go back all the same, and a write of the listing that was waiting
// is abandoned. A stopped run goes on to its end once continued.
TEST_P(PausedTerminal, EndsOrStopsAtOnceWithTheModesPutBack) {
    const PausedCase& which = GetParam();
#ifdef ROVAN_EMULATED
    if (which.signal.number >= SIGRTMIN) GTEST_SKIP() << "qemu-user renumbers real-time signals";
    // For the signals whose default dumps core, qemu-user writes a line of
    // its own to standard error, the paused terminal, before it ends the
    // process, and waits there as any writer does.
    for (const int core : {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGTRAP, SIGFPE})
        if (which.signal.number == core) GTEST_SKIP() << "qemu-user reports a core signal on the paused terminal";
#endif
    if (leftAloneOnMacos(which.signal.number)) GTEST_SKIP() << "macOS has no real-time signal, no SIGPWR, and ignores SIGIO";
    static LargestList list;
    const bool atPrompt = which.moment == Moment::keyPrompt;
    fs::remove(list.folder / "dirlst.o");
    // dirlst.o is a FIFO that the test reads: until the test reads it the
    // dump waits, and its frames, whose pace is the clock's, go on in the
    // middle of the listing, where the terminal's output is then paused.
    int fifo = -1;
    if (!atPrompt) {
        ASSERT_EQ(mkfifo((list.folder / "dirlst.o").c_str(), 0600), 0);
        fifo = open((list.folder / "dirlst.o").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fifo, 0);
    }
    JobOnPty job(list.folder.path(), {atPrompt ? "nodir/dir.lst" : "dir.lst"}, false);
    ASSERT_GT(job.pid(), 0);
    if (atPrompt) {
        ASSERT_TRUE(job.waitUntil([&] { return job.inKeyMode(); })) << job.shown();
        job.pauseOutput();
    } else {
        ASSERT_TRUE(job.waitUntil([&] { return job.sleepsIn().find("pipe") != std::string::npos; }))
            << "never waited for the FIFO";
        job.pauseOutput();
        // The FIFO read a little each time the dump waits for it, so that
        // the clock runs on while the listing does: its next frame, due
        // after a frame's interval whatever the machine's speed, comes in
        // the middle of the listing and waits for the paused terminal.
        ASSERT_TRUE(job.waitUntil([&] {
            const std::string place = job.sleepsIn();
            if (place.find("pipe") != std::string::npos) job.readSome(fifo, 4096);
            return !place.empty() && place.find("pipe") == std::string::npos;
        })) << "never waited for the terminal";
        job.drain(fifo);
        job.readAvailable();
    }
    const size_t drainedBefore = job.drained().size();
    ASSERT_EQ(kill(job.pid(), which.signal.number), 0);
    const std::optional<int> status = job.nextStatus(1000ms);
    ASSERT_TRUE(status.has_value()) << "neither ended nor stopped";
    if (which.stops) {
#ifdef ROVAN_EMULATED
        // qemu-user stops the process with SIGSTOP for the guest's stop.
        EXPECT_TRUE(WIFSTOPPED(*status)) << "status " << *status;
#else
        EXPECT_TRUE(WIFSTOPPED(*status) && WSTOPSIG(*status) == which.signal.number) << "status " << *status;
#endif
    } else {
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == which.signal.number) << "status " << *status;
    }
    EXPECT_TRUE(job.settingsAsBefore()) << "the terminal's modes";
    if (!atPrompt) {
        // Paused in the middle of the listing, dirlst.o holds what went
        // before, and nothing after the signal but what the ending wrote.
        job.readAvailable();
        const std::string& written = job.drained();
        EXPECT_GT(drainedBefore, 0u);
        EXPECT_LT(written.size(), list.dirlst.size()) << "the listing was not paused in its middle";
        EXPECT_TRUE(list.dirlst.compare(0, written.size(), written) == 0) << "dirlst.o of " << written.size() << " bytes";
    }
    if (!which.stops || !WIFSTOPPED(*status)) return;

    // Continued, with the terminal taking output again, the run ends as it
    // would have: the whole dirlst.o, or the key that the prompt waits for.
    job.resumeOutput();
    ASSERT_EQ(kill(job.pid(), SIGCONT), 0);
    std::optional<int> ended;
    if (atPrompt) {
        ASSERT_TRUE(job.waitUntil([&] { return job.inKeyMode(); })) << "the key mode after the continue";
        // The continue puts the key mode back before the prompt shows itself
        // again and throws away the keys typed until then, as a prompt does:
        // a key typed in between is lost. So a key goes again each time the
        // run stands still waiting, until it ends.
        for (int tries = 0; tries < 50; ++tries) {
            job.type("k");
            do {
                ended = job.nextStatus(200ms);
            } while (ended && WIFCONTINUED(*ended));
            if (ended) break;
        }
    } else {
        do {
            ended = job.nextStatus(5000ms);
        } while (ended && WIFCONTINUED(*ended));
    }
    ASSERT_TRUE(ended.has_value()) << "never ended after the continue";
    EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << "status " << *ended;
    EXPECT_TRUE(job.settingsAsBefore()) << "the terminal's modes at the end";
    if (!atPrompt) {
        job.readAvailable();
        EXPECT_TRUE(job.drained() == list.dirlst) << "dirlst.o of " << job.drained().size() << " bytes after the continue";
    }
}

std::vector<PausedCase> pausedCases() {
    std::vector<PausedCase> cases;
    std::vector<std::pair<EndingSignal, bool>> signals;
    for (const EndingSignal& signal : endingSignals()) signals.push_back({signal, false});
#ifdef SIGSTKFLT
    signals.push_back({{SIGSTKFLT, "STKFLT"}, false});
#endif
    signals.push_back({{SIGRTMAX, "RTMAX"}, false});
    for (const EndingSignal& stop : {EndingSignal{SIGTSTP, "TSTP"}, EndingSignal{SIGTTOU, "TTOU"}, EndingSignal{SIGTTIN, "TTIN"}})
        signals.push_back({stop, true});
    for (const auto& [signal, stops] : signals)
        for (const Moment moment : {Moment::dump, Moment::keyPrompt}) cases.push_back({signal, stops, moment});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EverySignal, PausedTerminal, ::testing::ValuesIn(pausedCases()),
                         [](const ::testing::TestParamInfo<PausedCase>& info) {
                             return info.param.signal.name +
                                    (info.param.moment == Moment::keyPrompt ? "AtTheKeyPrompt" : "DuringTheDump");
                         });

// A stop and a continue while a frame waits for the terminal, paused (Ctrl-S)
// or read by no one (a slow reader), on a terminal that places its cursor or
// a teletype: every row of the listing reaches the terminal's history once,
// in order, and no typed key's echo lands among them.
struct ContinueCase {
    const char* name;
    std::string term;
    bool paused;  // else the terminal's side is not read until the stop
};

void PrintTo(const ContinueCase& which, std::ostream* out) { *out << which.name; }

class ContinuedListing : public ::testing::TestWithParam<ContinueCase> {};

// The rows of the listing in what the terminal kept, in order: the record
// numbers of those that are whole listing rows.
std::vector<int> listingRowsIn(const std::vector<std::string>& lines, int count) {
    std::vector<int> numbers;
    for (const std::string& line : lines) {
        const size_t start = line.find_first_not_of(' ');
        if (start != 6) continue;
        const int number = std::atoi(line.c_str() + start);
        if (number >= 1 && number <= count && line == testing::terminalRow(number, "row " + std::to_string(number)))
            numbers.push_back(number);
    }
    return numbers;
}

TEST_P(ContinuedListing, EveryRowReachesTheHistoryOnceInOrder) {
    const ContinueCase& which = GetParam();
    constexpr int count = 3000;
    TempFolder folder;
    folder.write("dir.lst", testing::listOf(count, [](int number) {
        return testing::Texts{"C:\\PCB\\DIR" + std::to_string(number), "", "row " + std::to_string(number)};
    }));
    // dirlst.o is a FIFO read a little at a time, so that the clock runs on
    // while the listing does and a frame comes in its middle, full of rows
    // on their way to the history.
    ASSERT_EQ(mkfifo((folder / "dirlst.o").c_str(), 0600), 0);
    const int fifo = open((folder / "dirlst.o").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    JobOnPty job(folder.path(), {"dir.lst"}, false, which.term);
    ASSERT_GT(job.pid(), 0);
    ASSERT_TRUE(job.waitUntil([&] { return job.sleepsIn().find("pipe") != std::string::npos; }));
    job.readAvailable();
    if (which.paused) job.pauseOutput();
    const bool waitsForTerminal = waitUntil(
        [&] {
            const std::string place = job.sleepsIn();
            if (place.find("pipe") != std::string::npos) job.readSome(fifo, 2048);
            return !place.empty() && place.find("pipe") == std::string::npos;
        },
        5000ms, 1ms, [&] { return std::to_string(testing::cpuTicksOfTree(job.pid())) + "/" + std::to_string(job.drained().size()); });
    ASSERT_TRUE(waitsForTerminal) << "never waited for the terminal";
    // Keys typed meanwhile, the last Ctrl-Z, which stops the job: the
    // terminal must echo neither into the listing.
    job.type("q\x1a");
    const std::optional<int> stopped = job.nextStatus(5000ms);
    ASSERT_TRUE(stopped && WIFSTOPPED(*stopped)) << "not stopped";
    job.resumeOutput();
    ASSERT_EQ(kill(job.pid(), SIGCONT), 0);
    job.drain(fifo);
    std::optional<int> ended;
    do {
        ended = job.nextStatus(5000ms);
    } while (ended && WIFCONTINUED(*ended));
    ASSERT_TRUE(ended && WIFEXITED(*ended)) << "never ended after the continue";
    job.readAvailable();

    std::vector<std::string> lines;
    if (which.term != "dumb") {
        testing::TerminalEmulator terminal(25, 80);
        terminal.feed(job.shown());
        lines = terminal.history;
        for (int row = 1; row <= 25; ++row) lines.push_back(terminal.row(row));
    } else {
        std::istringstream printed(job.shown());
        for (std::string line; std::getline(printed, line);) {
            while (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
    }
    std::vector<int> expected(count);
    for (int number = 1; number <= count; ++number) expected[number - 1] = number;
    const std::vector<int> found = listingRowsIn(lines, count);
    EXPECT_EQ(found.size(), expected.size());
    const size_t wrong = static_cast<size_t>(
        std::mismatch(found.begin(), found.end(), expected.begin(), expected.end()).first - found.begin());
    std::string around;
    if (wrong < expected.size()) {
        const std::string missing = "      " + std::to_string(wrong + 1) + " ";
        for (size_t index = 0; index < lines.size(); ++index)
            if (lines[index].find(missing) != std::string::npos || lines[index].find(std::to_string(wrong)) == 6)
                for (size_t near = index; near < std::min(lines.size(), index + 3); ++near) around += "[" + lines[near] + "]\n";
    }
    EXPECT_TRUE(found == expected) << "the first row out of place: " << wrong << "\n" << around;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find('q'), std::string::npos) << line;
        EXPECT_EQ(line.find("^Z"), std::string::npos) << line;
    }
    EXPECT_TRUE(job.settingsAsBefore()) << "the terminal's modes at the end";
}

INSTANTIATE_TEST_SUITE_P(StopAndContinue, ContinuedListing,
                         ::testing::Values(ContinueCase{"PausedTerminal", "xterm", true},
                                           ContinueCase{"SlowReader", "xterm", false},
                                           ContinueCase{"PausedTeletype", "dumb", true},
                                           ContinueCase{"SlowTeletype", "dumb", false}),
                         [](const ::testing::TestParamInfo<ContinueCase>& info) { return std::string(info.param.name); });

// A pty whose terminal side is dirlst.o, linked from the folder, and the
// terminal's modes as they stood before the run.
struct TerminalAsDirlst {
    int master = -1;
    int slave = -1;
    struct termios before {};

    explicit TerminalAsDirlst(const TempFolder& folder) {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        const std::string slaveName = ptsname(master);
        slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
        if (slave < 0 || tcgetattr(slave, &before) != 0) return;
        fs::remove(folder / "dirlst.o");
        fs::create_symlink(slaveName, folder / "dirlst.o");
    }
    ~TerminalAsDirlst() {
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
    TerminalAsDirlst(const TerminalAsDirlst&) = delete;
    TerminalAsDirlst& operator=(const TerminalAsDirlst&) = delete;

    bool ready() const { return slave >= 0; }
    struct termios modesNow() const {
        struct termios now {};
        tcgetattr(slave, &now);
        return now;
    }
    bool modesAsBefore() const {
        const struct termios after = modesNow();
        return after.c_iflag == before.c_iflag && after.c_oflag == before.c_oflag &&
               after.c_lflag == before.c_lflag && after.c_cflag == before.c_cflag;
    }
};

// A terminal as dirlst.o is in raw mode while the run writes it; a run with
// no screen at all (no controlling terminal, standard output a pipe) still
// puts its modes back when a signal ends it.
TEST(TerminalChannel, AnEndingSignalPutsItsModesBackInARunWithoutAScreen) {
    TempFolder folder;
    writeLongList(folder);
    for (const int signalNumber : {SIGTERM, SIGHUP, SIGUSR1}) {
        const TerminalAsDirlst terminal(folder);
        ASSERT_TRUE(terminal.ready());

        // Neither the pipe nor the terminal is read: the run waits in one.
        BlockedDump dump(folder.path(), "dir.lst");
        ASSERT_GT(dump.pid, 0);
        ASSERT_TRUE(waitUntil([&] {
            const std::string stat = readFile("/proc/" + std::to_string(dump.pid) + "/stat");
            const size_t end = stat.rfind(')');
            return (terminal.modesNow().c_lflag & ICANON) == 0 && end != std::string::npos &&
                   stat.compare(end, 4, ") S ") == 0;
        })) << strsignal(signalNumber) << ": never waited with the terminal raw";
        ASSERT_EQ(kill(dump.pid, signalNumber), 0);
        const int status = dump.wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber)
            << strsignal(signalNumber) << ": status " << status;
        EXPECT_TRUE(terminal.modesAsBefore()) << strsignal(signalNumber) << ": the terminal left raw";
    }
}

// The same run started with the hangup ignored (trap '' HUP): the handlers
// that guard the terminal channel leave that choice alone, so the hangup
// neither ends the run nor leaves the terminal raw.
TEST(TerminalChannel, AHangupIgnoredAtStartStaysIgnoredWhileATerminalIsGuarded) {
    TempFolder folder;
    const std::string listing = writeLongList(folder);
    const std::string dirlst = folder.read("dirlst.o");
    const TerminalAsDirlst terminal(folder);
    ASSERT_TRUE(terminal.ready());

    BlockedDump dump(folder.path(), "dir.lst", {"/bin/sh", "-c", "trap '' HUP; exec \"$0\" \"$@\""});
    ASSERT_GT(dump.pid, 0);
    ASSERT_TRUE(waitUntil([&] { return (terminal.modesNow().c_lflag & ICANON) == 0; })) << "the terminal never raw";
    ASSERT_EQ(kill(dump.pid, SIGHUP), 0);

    // Both outputs read to their end.
    std::string output;
    std::string onTerminal;
    testing::ProgressDeadline deadline(5000ms);
    for (bool open = true; open && !deadline.passed();) {
        struct pollfd wanted[2] = {{dump.output, POLLIN, 0}, {terminal.master, POLLIN, 0}};
        if (poll(wanted, 2, 10) <= 0) continue;
        char bytes[65536];
        if (wanted[1].revents & POLLIN) {
            const ssize_t got = read(terminal.master, bytes, sizeof bytes);
            if (got > 0) onTerminal.append(bytes, static_cast<size_t>(got));
            deadline.progressed();
        }
        if (wanted[0].revents & (POLLIN | POLLHUP)) {
            const ssize_t got = read(dump.output, bytes, sizeof bytes);
            if (got > 0) output.append(bytes, static_cast<size_t>(got));
            open = got > 0;
            deadline.progressed();
        }
    }
    const int status = dump.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(output.size(), listing.size());
    EXPECT_TRUE(output == listing);
    EXPECT_FALSE(onTerminal.empty());
    EXPECT_TRUE(terminal.modesAsBefore()) << "the terminal left raw";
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
