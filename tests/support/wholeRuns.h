// Whole-process test support: run build/rovan (or a test tool) as a real
// process with redirected output, or inside tmux as a real terminal.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/scratchFolder.h"
#include "tests/support/waiting.h"

namespace rovan::apptest {

// The binary under test and the test tools' folder, from the build.
std::string rovanBinary();
std::string toolPath(const std::string& name);

// A fresh 0755 folder for one test, removed at the end.
using TempFolder = testing::ScratchFolder;
using testing::readFile;
using testing::waitUntil;

struct RunOptions {
    std::filesystem::path workingDirectory;  // empty: the current one
    std::vector<std::string> environment = {"LANG=C.UTF-8", "PATH=/usr/bin:/bin"};
    std::string standardInput;  // fed through a pipe (stdin is then redirected)
    bool newSession = true;     // setsid: no controlling terminal
    // Without root's powers, so that file modes bind: run by root, as uid
    // and gid 65534 with no groups; run by anyone else, as that user.
    bool unprivileged = false;
    std::string shellPrefix;    // e.g. "ulimit -f 1;": runs the program through /bin/sh
    // How long the run may write nothing and use no CPU before it counts as
    // stuck and is killed: a bound on a hang, not on the run's length.
    std::chrono::milliseconds timeout{20000};
};

struct RunResult {
    int exitCode = -1;      // -1 when killed or stuck
    bool timedOut = false;  // killed as stuck
    std::string output;     // every byte the process wrote to standard output
    std::string errorOutput;
};

// Whether runs with RunOptions::unprivileged are another user's (uid 65534)
// than the test's: the tests run as root, and root may change its user here.
bool canRunUnprivileged();
// Whether runs with RunOptions::unprivileged lack root's powers: the tests
// run as an ordinary user, or as a root that can drop them.
bool canRunWithoutRoot();

RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const RunOptions& options = {});

// The program started on a pseudo-terminal of the test's own: the slave is
// its standard streams and, unless told otherwise, its controlling terminal
// (in a session of its own); the test reads and types on the master.
struct PtyOptions {
    std::string term = "xterm";  // "" leaves TERM empty
    // Not the controlling terminal, as under su -c or setsid -w.
    bool controlling = true;
    unsigned short columns = 80;
    unsigned short rows = 25;
};

struct PtyChild {
    int master = -1;  // -1 when no pseudo-terminal could be had
    int pid = -1;
};

PtyChild startOnPty(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                    const PtyOptions& options = {});

// The command (the program, or a prefix that ends by running it in its
// place: nohup, a shell) started in a session of its own in the folder,
// with /dev/null as standard input and a pipe as standard output, whose read
// end the test keeps. With nonBlockingOutput the pipe's write end is set
// O_NONBLOCK first, as another program on the pipe would set it.
struct PipedChild {
    int pid = -1;  // -1 when it could not be started
    int output = -1;
};

PipedChild startWithPipedOutput(const std::filesystem::path& folder, std::vector<std::string> command,
                                bool nonBlockingOutput = false);

// Waits for the child to end while it works (its CPU time still growing);
// once it has stood still for the deadline's stall time it is killed. True
// when it ended by itself, with its wait status in status.
bool reapChild(int pid, testing::ProgressDeadline& deadline, int& status);

// A real terminal: a tmux server of its own (own socket, a config of its own
// with the status line off, LANG=C.UTF-8), one window of a fixed size running
// a shell command. Nothing keeps the pane open after the command ends: wrap it
// with commandAndHold() to keep the screen and cursor as the program left them.
class TmuxSession {
public:
    // historyLimit: how many lines the pane keeps above its screen.
    TmuxSession(int columns, int rows, const std::string& command,
                const std::filesystem::path& workingDirectory = {}, int historyLimit = 100);
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // The visible rows, exactly rows() of them, each without trailing blanks.
    std::vector<std::string> screen() const;
    // The pane's history, oldest line first, followed by its visible rows,
    // each without trailing blanks.
    std::vector<std::string> historyAndScreen() const;
    struct Cursor {
        int column;  // 1-based
        int row;     // 1-based
        bool visible;
    };
    Cursor cursor() const;
    // tmux send-keys with the given key names or literal text (-l).
    void sendKeys(const std::string& keys) const;
    void sendLiteral(const std::string& text) const;
    // What shows that the pane's programs are at work: the screen, the
    // cursor and the CPU time of the pane's processes.
    std::string progress() const;
    // Waits until the condition holds; false once nothing of progress() has
    // changed for the stall time. Every wait below is one of these.
    bool waitUntil(const std::function<bool()>& condition,
                   std::chrono::milliseconds stall = std::chrono::milliseconds(5000)) const;
    // Waits until the predicate holds on the screen.
    bool waitFor(const std::function<bool(const std::vector<std::string>&)>& predicate,
                 std::chrono::milliseconds stall = std::chrono::milliseconds(5000)) const;
    bool waitForText(const std::string& text,
                     std::chrono::milliseconds stall = std::chrono::milliseconds(5000)) const;
    // Whether the pane's terminal is in the key prompt's mode (one key at a
    // time, no echo, signal keys off), as the test reads it from outside;
    // and the wait for it. The prompt sets the mode once it has thrown away
    // the keys typed before it, so a key sent afterwards is the one it takes.
    bool inKeyMode() const;
    bool waitForKeyMode(std::chrono::milliseconds stall = std::chrono::milliseconds(5000)) const;
    // The pid of the pane's shell, and of a process below it by its name
    // (as /proc/PID/comm shows it), or -1.
    int panePid() const;
    int findProcess(const std::string& name) const;
    // Runs a tmux command against this server and returns its output.
    std::string tmux(const std::string& arguments) const;

private:
    std::string socket_;
    int rows_;
};

// A command run in a terminal of its own and held open after it ends: the
// pane's shell then records the exit code and the terminal's settings
// (stty -a) in the folder, and keeps the screen and the cursor as the
// program left them.
class HeldTerminal {
public:
    HeldTerminal(int columns, int rows, const std::string& command, const std::filesystem::path& folder,
                 int historyLimit = 100);

    TmuxSession& session() { return session_; }
    const TmuxSession& session() const { return session_; }
    // Waits until the command has ended and tmux has taken in its last bytes.
    bool waitForEnd(std::chrono::milliseconds stall = std::chrono::milliseconds(10000)) const;
    // Whether the command has ended (tmux may not have shown all of it yet).
    bool ended() const;
    // The exit code as the shell printed it; empty while the command runs.
    std::string exitCode() const;
    // The terminal's settings after the command, one word each.
    std::vector<std::string> terminalSettings() const;

private:
    std::filesystem::path exitFile_;
    std::filesystem::path settingsFile_;
    TmuxSession session_;
};

// Quotes a string for /bin/sh.
std::string shellQuote(const std::string& text);

}  // namespace rovan::apptest
