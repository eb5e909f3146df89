/*
 * Starts programs as real child processes for the tests, over pipes, on a pseudo-terminal or
 * inside a tmux server, and hands back what they printed, how they ended or the handles to follow
 * them. runProgram() does a whole run by itself, while startOnPty() and startWithPipedOutput()
 * leave the reading and the reaping to the caller, with reapChild() for the latter. TmuxSession
 * talks to its server through one-shot tmux commands, so each question about the screen, cursor or
 * processes starts a new client. HeldTerminal builds on it with two files that the pane's shell
 * writes once the command is over.
 */
#include "tests/support/wholeRuns.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace rovan::apptest {

namespace fs = std::filesystem;

std::string rovanBinary() { return ROVAN_BINARY; }
std::string toolPath(const std::string& name) { return std::string(ROVAN_TOOLS_DIR) + "/" + name; }

// Inside single quotes the shell takes everything literally except the single quote itself, which
// therefore closes the quotes, comes escaped and opens them again: it's becomes 'it'\''s'. Empty
// text becomes '', which still counts as one argument.
std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

namespace {

// uid 65534 with no groups, as the unprivileged runs take it; false when
// the system refuses (a root without the power to change its user).
bool dropToUnprivileged() { return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0; }

}  // namespace

// The attempt needs a child because giving up root cannot be undone: made in the test's own
// process, it would leave the later tests without root.
bool canRunUnprivileged() {
    // Asked once, of a child that tries: a container's root may be refused.
    static const bool answer = [] {
        if (geteuid() != 0) return false;
        const pid_t child = fork();
        if (child < 0) return false;
        // _exit, not exit: the child holds copies of the test's unflushed output buffers and exit
        // handlers, which must not run a second time.
        if (child == 0) _exit(dropToUnprivileged() ? 0 : 1);
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }();
    return answer;
}

// An ordinary user passes at once and no child is forked; only root has to prove that it can drop
// its powers.
bool canRunWithoutRoot() { return geteuid() != 0 || canRunUnprivileged(); }

namespace {

// Makes a single read, so it is called after poll() has reported the descriptor and does not block
// there. A read of 0 bytes is the end of the stream and clears open; an interrupted or empty read
// leaves it set, and the next round tries again.
void drainInto(int fd, std::string& sink, bool& open) {
    char buffer[65536];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) sink.append(buffer, static_cast<size_t>(got));
    else if (got == 0 || (errno != EINTR && errno != EAGAIN)) open = false;
}

}  // namespace

// Throws only when the pipes or the fork fail. What goes wrong in the child before the program
// runs shows as an exit code instead: 125 for the user change, 126 for the folder, 127 for the
// exec, which a program's own codes could equal.
RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const RunOptions& options) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");

    std::vector<std::string> argv;
    if (options.shellPrefix.empty()) {
        argv.push_back(program);
        argv.insert(argv.end(), arguments.begin(), arguments.end());
    } else {
        // The prefix goes in unquoted, as shell code, while the program and arguments are quoted.
        // exec puts the program in the shell's place, so the pid that is timed, killed and waited
        // for is the program's: "ulimit -f 1;" with program /b and argument "x y" gives ulimit -f
        // 1; exec '/b' 'x y'.
        std::string command = options.shellPrefix + " exec " + shellQuote(program);
        for (const std::string& argument : arguments) command += " " + shellQuote(argument);
        argv = {"/bin/sh", "-c", command};
    }
    // These pointers reach into the strings of argv, which must not grow or change from here until
    // the exec. The null at the end is how execve finds the end of the list.
    std::vector<char*> argvPointers;
    for (std::string& argument : argv) argvPointers.push_back(argument.data());
    argvPointers.push_back(nullptr);
    std::vector<std::string> environment = options.environment;
    std::vector<char*> environmentPointers;
    for (std::string& entry : environment) environmentPointers.push_back(entry.data());
    environmentPointers.push_back(nullptr);

    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        if (options.newSession) setsid();
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // The child must not keep in[1]: as long as it held a write end of its own input, it would
        // never see the end of that input.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        // Entered before the user changes, so the folder is opened with the test's rights even for
        // an unprivileged run.
        if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) _exit(126);
        // An ordinary user has no powers to drop: the run is its own.
        if (options.unprivileged && geteuid() == 0 && !dropToUnprivileged()) _exit(125);
        execve(argvPointers[0], argvPointers.data(), environmentPointers.data());
        _exit(127);
    }
    // With the parent's copies of the write ends left open, the reads below would never reach the
    // end of the output.
    close(in[0]);
    close(out[1]);
    close(err[1]);

    // Feed standard input from a thread, so that a program that does not
    // read it cannot block the test on a full pipe.
    std::thread feeder([fd = in[1], bytes = options.standardInput]() {
        // A program that ends without reading its input makes the write fail, which ends the loop;
        // without this the signal would kill the whole test process. The setting holds for the
        // process, not just for this thread.
        signal(SIGPIPE, SIG_IGN);
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (put <= 0) break;
            done += static_cast<size_t>(put);
        }
        // Closing the pipe is what tells the program that its input is over; with empty
        // standardInput this happens at once.
        close(fd);
    });

    RunResult result;
    bool outOpen = true, errOpen = true;
    // The run is stuck only when it has written nothing and used no CPU for
    // the whole stall time; a slow machine just takes longer.
    testing::ProgressDeadline deadline(options.timeout);
    while (outOpen || errOpen) {
        // poll() skips a descriptor of -1 and leaves its revents at 0, so a stream that has ended
        // is neither reported nor read again.
        std::array<pollfd, 2> fds{pollfd{outOpen ? out[0] : -1, POLLIN, 0},
                                  pollfd{errOpen ? err[0] : -1, POLLIN, 0}};
        deadline.note(std::to_string(testing::cpuTicksOfTree(child)));
        if (deadline.passed()) {
            result.timedOut = true;
            kill(child, SIGKILL);
            break;
        }
        // The 100 ms limit brings the loop back to the CPU check above even while the program is
        // silent.
        const int ready = poll(fds.data(), fds.size(), 100);
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0) deadline.progressed();
        // Tests for any event, not just POLLIN: a hang-up without data must be read too, since
        // that read returns 0 and closes the stream's part of the loop.
        if (fds[0].revents != 0) drainInto(out[0], result.output, outOpen);
        if (fds[1].revents != 0) drainInto(err[0], result.errorOutput, errOpen);
    }
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // Joined after the child is reaped, as a feeder blocked on a full pipe is let go when the
    // pipe's last reader is gone. The thread must be joined before it is destroyed, or the process
    // terminates.
    feeder.join();
    // A run ended by a signal has no exit code and keeps the -1 that RunResult starts with.
    if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

// --- tmux ------------------------------------------------------------------

namespace {

// The command's exit status is dropped: a command that fails silently and one that prints nothing
// both give "".
std::string runCapture(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    pclose(pipe);
    return output;
}

// Together with the pid it gives each session its own socket and config name, such as
// rovan-test-4711-0 and then rovan-test-4711-1, so that tests running side by side do not share a
// server.
std::atomic<int> sessionCounter{0};

}  // namespace

TmuxSession::TmuxSession(int columns, int rows, const std::string& command,
                         const fs::path& workingDirectory, int historyLimit)
    : socket_("rovan-test-" + std::to_string(getpid()) + "-" + std::to_string(sessionCounter++)),
      rows_(rows) {
    const std::string config = "/tmp/" + socket_ + ".conf";
    {
        // The inner block ends the stream's life, which writes the file out before tmux is started
        // to read it.
        std::ofstream out(config);
        // The pane's command runs in /bin/sh whoever runs the tests, not in
        // the login shell that the password file names (if any).
        out << "set -g status off\n"
               "set -g default-shell /bin/sh\n"
               "set -g default-terminal screen\n"
               "set -g history-limit " << historyLimit << "\n"
               "set -g escape-time 0\n";
    }
    // env -i keeps the settings of whoever runs the tests out of the server and its pane, and -d
    // leaves the session detached, so that this command returns while the pane runs on.
    std::string start = "env -i LANG=C.UTF-8 PATH=/usr/bin:/bin HOME=/tmp TERM=xterm tmux -u -L " +
                        socket_ + " -f " + config + " new-session -d -s t -x " +
                        std::to_string(columns) + " -y " + std::to_string(rows);
    if (!workingDirectory.empty()) start += " -c " + shellQuote(workingDirectory.string());
    start += " " + shellQuote(command);
    if (std::system(start.c_str()) != 0) throw std::runtime_error("tmux did not start: " + start);
}

TmuxSession::~TmuxSession() {
    tmux("kill-server");
    std::remove(("/tmp/" + socket_ + ".conf").c_str());
}

// The arguments pass through a shell as they are, so callers quote what it would interpret; a bare
// #{...} would start a shell comment. A failed call gives "" or whatever was printed, and the
// methods below turn that into their own fallback values.
std::string TmuxSession::tmux(const std::string& arguments) const {
    return runCapture("tmux -u -L " + socket_ + " " + arguments + " 2>/dev/null");
}

// The resize fills up with empty rows, so callers may index any row below rows_ even when tmux
// gave fewer lines or no answer.
std::vector<std::string> TmuxSession::screen() const {
    std::vector<std::string> rows;
    std::istringstream lines(tmux("capture-pane -p -t t"));
    std::string line;
    while (std::getline(lines, line) && static_cast<int>(rows.size()) < rows_) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        rows.push_back(line);
    }
    rows.resize(static_cast<size_t>(rows_));
    return rows;
}

// -S - starts at the oldest line kept and -E - ends at the last visible one. Nothing is filled up
// here: no answer gives an empty list.
std::vector<std::string> TmuxSession::historyAndScreen() const {
    std::vector<std::string> lines;
    std::istringstream text(tmux("capture-pane -p -S - -E - -t t"));
    std::string line;
    while (std::getline(text, line)) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// tmux counts from 0, the tests from 1: an answer of "12 4 1" becomes column 13, row 5, visible.
// No answer gives column 1, row 1, not visible.
TmuxSession::Cursor TmuxSession::cursor() const {
    std::istringstream fields(tmux("display -p -t t '#{cursor_x} #{cursor_y} #{cursor_flag}'"));
    Cursor cursor{0, 0, false};
    int visible = 0;
    fields >> cursor.column >> cursor.row >> visible;
    cursor.column += 1;
    cursor.row += 1;
    cursor.visible = visible != 0;
    return cursor;
}

// The keys are left unquoted so that the shell splits them: "Down Enter" sends two keys.
void TmuxSession::sendKeys(const std::string& keys) const { tmux("send-keys -t t " + keys); }

void TmuxSession::sendLiteral(const std::string& text) const {
    tmux("send-keys -t t -l " + shellQuote(text));
}

// The three parts are joined only to be compared with the previous mark, so any change in one of
// them moves the deadline on.
std::string TmuxSession::progress() const {
    return tmux("capture-pane -p -t t") + tmux("display -p -t t '#{cursor_x} #{cursor_y} #{cursor_flag}'") +
           std::to_string(testing::cpuTicksOfTree(panePid()));
}

bool TmuxSession::waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds stall) const {
    return testing::waitUntil(condition, stall, std::chrono::milliseconds(20), [this] { return progress(); });
}

bool TmuxSession::waitFor(const std::function<bool(const std::vector<std::string>&)>& predicate,
                          std::chrono::milliseconds stall) const {
    return waitUntil([&] { return predicate(screen()); }, stall);
}

// Looks at one row at a time: text that wraps onto a second row is not found, nor are blanks at
// the end of a row, which screen() cuts off.
bool TmuxSession::waitForText(const std::string& text, std::chrono::milliseconds stall) const {
    return waitFor(
        [&](const std::vector<std::string>& rows) {
            for (const std::string& row : rows)
                if (row.find(text) != std::string::npos) return true;
            return false;
        },
        stall);
}

// Opens the pane's terminal device from the test's side. O_NOCTTY keeps it from becoming the
// test's own controlling terminal. A terminal that cannot be opened or asked counts as not in the
// mode, so a wait just asks again.
bool TmuxSession::inKeyMode() const {
    std::string tty = tmux("display -p -t t '#{pane_tty}'");
    while (!tty.empty() && (tty.back() == '\n' || tty.back() == ' ')) tty.pop_back();
    struct termios mode {};
    const int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    const bool read = tcgetattr(fd, &mode) == 0;
    close(fd);
    return read && (mode.c_lflag & (ICANON | ECHO | ISIG)) == 0 && mode.c_cc[VMIN] == 1;
}

bool TmuxSession::waitForKeyMode(std::chrono::milliseconds stall) const {
    return waitUntil([this] { return inKeyMode(); }, stall);
}

// The -1 is harmless to pass on: processTree() skips pids of 0 or below, so the CPU time is then 0
// and findProcess() finds nothing.
int TmuxSession::panePid() const {
    const std::string pid = tmux("display -p -t t '#{pane_pid}'");
    return pid.empty() ? -1 : std::atoi(pid.c_str());
}

// The caller owns the master and must reap the child. A failed fork still returns an open master,
// with pid -1, so both fields need checking.
PtyChild startOnPty(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                    const PtyOptions& options) {
    PtyChild started;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        if (master >= 0) close(master);
        return started;
    }
    const std::string slaveName = ptsname(master);
    std::vector<std::string> argv = {rovanBinary()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (std::string& argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    std::string lang = "LANG=C.UTF-8";
    std::string term = "TERM=" + options.term;
    std::vector<char*> environment = {lang.data(), term.data(), nullptr};

    const pid_t child = fork();
    if (child == 0) {
        // Only the leader of a session that has no terminal yet can take one as its controlling
        // terminal, so this comes before the open and the ioctl.
        setsid();
        const int slave = open(slaveName.c_str(), O_RDWR | (options.controlling ? 0 : O_NOCTTY));
        if (slave < 0) _exit(126);
        if (options.controlling) ioctl(slave, TIOCSCTTY, 0);
        struct winsize size {};
        size.ws_col = options.columns;
        size.ws_row = options.rows;
        // Set before the exec, so that the program finds the right size the first time it asks.
        ioctl(slave, TIOCSWINSZ, &size);
        for (int fd = 0; fd <= 2; ++fd) dup2(slave, fd);
        // A slave numbered 0 to 2 is itself one of the standard streams and has to stay open.
        if (slave > 2) close(slave);
        if (chdir(folder.c_str()) != 0) _exit(126);
        execve(pointers[0], pointers.data(), environment.data());
        _exit(127);
    }
    started.master = master;
    started.pid = child;
    return started;
}

// Standard error is not redirected and stays the test's own. On success the caller has to close
// output and reap pid; on failure both are -1 and the pipe is closed.
PipedChild startWithPipedOutput(const std::filesystem::path& folder, std::vector<std::string> command,
                                bool nonBlockingOutput) {
    PipedChild started;
    int ends[2];
    if (pipe(ends) != 0) return started;
    // The flag belongs to the open pipe end, which dup2 shares, so it reaches the child's standard
    // output. The read end is separate and still blocks.
    if (nonBlockingOutput && fcntl(ends[1], F_SETFL, O_NONBLOCK) != 0) {
        close(ends[0]);
        close(ends[1]);
        return started;
    }
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    char language[] = "LANG=C.UTF-8";
    char* envp[] = {language, nullptr};
    const pid_t child = fork();
    if (child == 0) {
        setsid();
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(ends[1], 1);
        close(ends[0]);
        close(ends[1]);
        if (chdir(folder.c_str()) != 0) _exit(120);
        execve(argv[0], argv.data(), envp);
        _exit(122);
    }
    close(ends[1]);
    if (child < 0) {
        close(ends[0]);
        return started;
    }
    started.pid = child;
    started.output = ends[0];
    return started;
}

// The deadline is the caller's and may already have been running. status is meaningful only after
// true; after false the child has been killed and reaped, so its pid must not be used again.
bool reapChild(int pid, testing::ProgressDeadline& deadline, int& status) {
    while (!deadline.passed()) {
        deadline.note(std::to_string(testing::cpuTicksOfTree(pid)));
        if (waitpid(pid, &status, WNOHANG) == pid) return true;
        usleep(1000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return false;
}

// The pane's shell is compared first, then the processes below it, and the first match wins. Linux
// cuts this name to 15 characters, so a longer one never matches.
int TmuxSession::findProcess(const std::string& name) const {
    for (const int pid : testing::processTree(panePid())) {
        std::string comName = testing::readProcessFile("/proc/" + std::to_string(pid) + "/comm");
        if (!comName.empty() && comName.back() == '\n') comName.pop_back();
        if (comName == name) return pid;
    }
    return -1;
}

namespace {

// What the held shell sends the terminal once the command and stty are
// done: CAN ends any escape sequence the command left unfinished, then the
// shell names its folder to tmux (OSC 7), which changes neither the screen,
// nor the cursor, nor the title. tmux takes in a pane's bytes in order, so
// once it shows this folder it has shown all that the command wrote.
const std::string endMarker = "rovan-test/ended";

std::string heldCommand(const std::string& command, const fs::path& exitFile, const fs::path& settingsFile) {
    // The settings are written after the exit code, so that their file tells
    // that the command has ended and the exit code is there. The holding
    // shell catches the interrupt key, which would end it before the command
    // does; a caught signal, unlike an ignored one, is not handed on.
    return "trap : INT; " + command + "; echo $? > " + shellQuote(exitFile.string()) + "; stty -a > " +
           shellQuote(settingsFile.string()) + " 2>&1; printf '\\030\\033]7;file://" + endMarker +
           "\\033\\\\'; sleep 1000";
}

}  // namespace

// The two paths are declared before the session and so exist when heldCommand() uses them. The
// folder must not hold files of an earlier run: an old .stty would make ended() true at once.
HeldTerminal::HeldTerminal(int columns, int rows, const std::string& command, const fs::path& folder,
                           int historyLimit)
    : exitFile_(folder / ".exit-code"),
      settingsFile_(folder / ".stty"),
      session_(columns, rows, heldCommand(command, exitFile_, settingsFile_), folder, historyLimit) {}

bool HeldTerminal::ended() const {
    std::error_code ignored;
    // The shell creates the file before stty writes to it, so its existence alone is not enough.
    return fs::exists(settingsFile_, ignored) && fs::file_size(settingsFile_, ignored) > 0;
}

bool HeldTerminal::waitForEnd(std::chrono::milliseconds stall) const {
    return session_.waitUntil(
        [this] {
            // The file is checked first, which spares a tmux call for as long as the command runs;
            // the marker in the pane's path then shows that tmux has caught up.
            return ended() && session_.tmux("display -p -t t '#{pane_path}'").find(endMarker) != std::string::npos;
        },
        stall);
}

std::string HeldTerminal::exitCode() const {
    std::string code = readFile(exitFile_);
    while (!code.empty() && (code.back() == '\n' || code.back() == ' ')) code.pop_back();
    return code;
}

// Split at blanks only, so punctuation stays on the words: "intr = ^C;" gives "intr", "=" and
// "^C;".
std::vector<std::string> HeldTerminal::terminalSettings() const {
    std::istringstream words(readFile(settingsFile_));
    std::vector<std::string> all;
    for (std::string word; words >> word;) all.push_back(word);
    return all;
}

}  // namespace rovan::apptest
