// The Linux terminal on a real pseudo-terminal. Cases that need a controlling
// terminal run in a child process that makes the pty its own.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/posix/internal.h"
#include "platform/hostPlatform.h"
#include "tests/support/waiting.h"

namespace rovan::platform {
namespace {

class Pty {
public:
    Pty(unsigned short columns, unsigned short rows) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        slaveName_ = ptsname(master_);
        struct winsize size {};
        size.ws_col = columns;
        size.ws_row = rows;
        ioctl(master_, TIOCSWINSZ, &size);
    }
    ~Pty() {
        if (master_ >= 0) close(master_);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool ready() const { return master_ >= 0 && !slaveName_.empty(); }
    int master() const { return master_; }
    const std::string& slaveName() const { return slaveName_; }

    // Reads from the terminal side until the text has arrived, or until
    // nothing has arrived for 5 s.
    std::string readUntil(const std::string& wanted) const {
        std::string received;
        testing::ProgressDeadline deadline(std::chrono::seconds(5));
        while (received.find(wanted) == std::string::npos && !deadline.passed()) {
            struct pollfd wait {master_, POLLIN, 0};
            if (poll(&wait, 1, 100) <= 0) continue;
            char buffer[256];
            const ssize_t got = read(master_, buffer, sizeof buffer);
            if (got <= 0) break;
            received.append(buffer, static_cast<size_t>(got));
            deadline.progressed();
        }
        return received;
    }
    void type(const std::string& keys) const { (void)!write(master_, keys.data(), keys.size()); }

private:
    int master_ = -1;
    std::string slaveName_;
};

// Runs the body in a child whose controlling terminal is the pty, with the
// pty as its standard streams. The body's text comes back through a pipe;
// the parent meanwhile plays the terminal. A child that has used no CPU for
// 10 s after the terminal side without ending is killed, and says so in its
// report.
struct ChildResult {
    int exitStatus = -1;
    std::string report;
};

constexpr auto childDeadline = std::chrono::seconds(10);

ChildResult runOnTerminal(const Pty& pty, const std::function<std::string(HostPlatform&)>& body,
                          const std::function<void()>& terminalSide) {
    int reportPipe[2];
    if (pipe(reportPipe) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(reportPipe[0]);
        setsid();
        const int slave = open(pty.slaveName().c_str(), O_RDWR);
        if (slave < 0) _exit(90);
        for (int fd = 0; fd <= 2; ++fd) dup2(slave, fd);
        // The pty is a terminal that places its cursor, whatever the test's
        // own environment says (cron and env -i leave TERM unset, which
        // would make it a teletype).
        setenv("TERM", "xterm", 1);
        char name[] = "rovan";
        char* arguments[] = {name, nullptr};
        HostPlatform platform(1, arguments);
        const std::string report = body(platform);
        (void)!write(reportPipe[1], report.data(), report.size());
        _exit(0);
    }
    close(reportPipe[1]);
    terminalSide();
    ChildResult result;
    // The child is stuck once it has used no CPU for the whole stall time.
    testing::ProgressDeadline deadline(childDeadline);
    for (;;) {
        deadline.note(std::to_string(testing::cpuTicksOfTree(child)));
        struct pollfd report {reportPipe[0], POLLIN, 0};
        const int ready = deadline.passed() ? 0 : poll(&report, 1, 100);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0 && !deadline.passed()) continue;
        if (ready == 0) {
            kill(child, SIGKILL);
            result.report += "<killed: the body stood still>";
            break;
        }
        char buffer[512];
        const ssize_t got = read(reportPipe[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        result.report.append(buffer, static_cast<size_t>(got));
    }
    close(reportPipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    result.exitStatus = status;
    return result;
}

// The key prompt's mode as the terminal side sees it.
bool inKeyMode(const Pty& pty) {
    struct termios mode {};
    tcgetattr(pty.master(), &mode);
    return (mode.c_lflag & (ICANON | ECHO | ISIG)) == 0;
}

bool waitForKeyMode(const Pty& pty, bool wanted) {
    return testing::waitUntil([&] { return inKeyMode(pty) == wanted; });
}

// The screen as the console learns of it: its size, then where the cursor
// stands when the console asks.
std::string describe(HostPlatform& platform) {
    const TerminalInfo info = platform.openScreen();
    const CursorPosition cursor = platform.askCursorPosition();
    return std::to_string(info.display != nullptr) + " " + std::to_string(info.columns) + "x" + std::to_string(info.rows) +
           " at " + std::to_string(cursor.row) + "," + std::to_string(cursor.column);
}

// A pty of a size, the terminal's answer to the cursor query (none: it
// never answers), and what openScreen makes of them.
struct OpenScreenCase {
    std::string name;
    unsigned short columns, rows;
    std::optional<std::string> answer;
    std::string opened;
};

class OpenScreen : public ::testing::TestWithParam<OpenScreenCase> {};

TEST_P(OpenScreen, ReadsTheTerminal) {
    const OpenScreenCase& terminal = GetParam();
    Pty pty(terminal.columns, terminal.rows);
    ASSERT_TRUE(pty.ready());
    const ChildResult result = runOnTerminal(
        pty, [](HostPlatform& platform) { return describe(platform); },
        [&] {
            if (!terminal.answer) return;
            EXPECT_NE(pty.readUntil("\x1b[6n").find("\x1b[6n"), std::string::npos);
            pty.type(*terminal.answer);
        });
    EXPECT_EQ(result.report, terminal.opened);
}

INSTANTIATE_TEST_SUITE_P(
    LinuxTerminal, OpenScreen,
    ::testing::Values(
        // Keys typed earlier come first; a pending-wrap terminal answers W + 1.
        OpenScreenCase{"ReadsSizeAndFindsTheCursorReplyAmongTypedKeys", 100, 30, "ab\x1b[7;101R",
                       "1 100x30 at 7,100"},
        OpenScreenCase{"GivesUpOnATerminalThatDoesNotAnswer", 0, 0, std::nullopt, "1 80x25 at 1,1"},
        OpenScreenCase{"KeepsTheSizeWithinItsLimits", 300, 1, "\x1b[1;1R", "1 254x2 at 1,1"}),
    [](const ::testing::TestParamInfo<OpenScreenCase>& info) { return info.param.name; });

TEST(LinuxTerminal, TheControllingTerminalIsTheConsoleAndAPipeIsNot) {
    Pty pty(80, 25);
    ASSERT_TRUE(pty.ready());
    const ChildResult result = runOnTerminal(
        pty,
        [](HostPlatform& platform) {
            std::string report;
            report += platform.isConsole(StandardStream::input) ? "in:console " : "in:redirected ";
            int pipeEnds[2];
            if (pipe(pipeEnds) == 0) dup2(pipeEnds[1], 1);
            report += platform.isConsole(StandardStream::output) ? "out:console" : "out:redirected";
            return report;
        },
        [] {});
    EXPECT_EQ(result.report, "in:console out:redirected");

    // A terminal that is not the process's controlling one is redirected.
    Pty other(80, 25);
    ASSERT_TRUE(other.ready());
    const ChildResult notOwn = runOnTerminal(
        pty,
        [&other](HostPlatform& platform) {
            const int foreign = open(other.slaveName().c_str(), O_RDWR | O_NOCTTY);
            dup2(foreign, 1);
            return std::string(platform.isConsole(StandardStream::output) ? "console" : "redirected");
        },
        [] {});
    EXPECT_EQ(notOwn.report, "redirected");
}

TEST(LinuxTerminal, WaitForKeyTakesCtrlCAsAKeyDrainsTheSequenceAndRestoresTheMode) {
    Pty pty(80, 25);
    ASSERT_TRUE(pty.ready());
    const ChildResult result = runOnTerminal(
        pty,
        [](HostPlatform& platform) {
            signal(SIGINT, SIG_DFL);
            struct termios before {};
            tcgetattr(0, &before);
            // Keys typed before the prompt are there before the wait throws them away.
            (void)!write(1, "hello", 5);
            struct pollfd typed {0, POLLIN, 0};
            poll(&typed, 1, 5000);
            (void)!write(1, "ready", 5);
            platform.waitForKey();
            // The second key is typed only once the first wait is over: had
            // both come at once, the first wait would take the second as the
            // rest of its own key, and the second would wait for ever.
            (void)!write(1, "taken", 5);
            platform.waitForKey();
            struct termios after {};
            tcgetattr(0, &after);
            const int flags = fcntl(0, F_GETFL);
            fcntl(0, F_SETFL, flags | O_NONBLOCK);
            char left[16];
            const ssize_t leftOver = read(0, left, sizeof left);
            std::string report = before.c_lflag == after.c_lflag && before.c_iflag == after.c_iflag ? "restored" : "changed";
            report += leftOver > 0 ? " left:" + std::string(left, static_cast<size_t>(leftOver)) : " drained";
            return report;
        },
        [&] {
            pty.readUntil("hello");
            pty.type("typed early\r");
            pty.readUntil("ready");
            // In line mode Ctrl-C would end the process.
            waitForKeyMode(pty, true);
            pty.type("\x03");
            pty.readUntil("taken");
            waitForKeyMode(pty, true);
            pty.type("\x1b[A");
        });
    EXPECT_TRUE(WIFEXITED(result.exitStatus)) << "Ctrl-C must not end the process";
    EXPECT_EQ(result.report, "restored drained");
}

// Whether the process sleeps (/proc's state S): waiting, not running on.
bool sleeps(pid_t pid) {
    const std::string stat = testing::readProcessFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t end = stat.rfind(')');
    return end != std::string::npos && stat.compare(end, 4, ") S ") == 0;
}

// A shell or a program before it may leave the terminal's file description
// non-blocking; the prompt still waits for its key, and leaves the flags of
// the description, which other processes share, as it found them.
TEST(LinuxTerminal, WaitForKeyWaitsOnANonBlockingTerminalAndKeepsItsFlags) {
    Pty pty(80, 25);
    ASSERT_TRUE(pty.ready());
    bool waited = false;
    const ChildResult result = runOnTerminal(
        pty,
        [](HostPlatform& platform) {
            const int before = fcntl(0, F_GETFL);
            fcntl(0, F_SETFL, before | O_NONBLOCK);
            const int set = fcntl(0, F_GETFL);
            const std::string pid = "pid:" + std::to_string(getpid()) + "|";
            (void)!write(1, pid.data(), pid.size());
            platform.waitForKey();
            const int after = fcntl(0, F_GETFL);
            char left[16];
            const ssize_t leftOver = read(0, left, sizeof left);
            std::string report = after == set ? "flags kept" : "flags changed";
            report += leftOver > 0 ? " left:" + std::string(left, static_cast<size_t>(leftOver)) : " taken";
            return report;
        },
        [&] {
            const std::string announced = pty.readUntil("|");
            const size_t at = announced.find("pid:");
            if (at == std::string::npos) return;
            const pid_t child = static_cast<pid_t>(std::stol(announced.substr(at + 4)));
            // In its key mode and asleep there: it waits for the key.
            waited = testing::waitUntil([&] { return inKeyMode(pty) && sleeps(child); });
            pty.type("k");
        });
    EXPECT_TRUE(waited) << "the prompt did not wait for its key";
    EXPECT_EQ(result.report, "flags kept taken");
    EXPECT_TRUE(WIFEXITED(result.exitStatus));
}

TEST(LinuxTerminal, ARawDeviceChannelIsPutBackByRestoreAndByTheSignalPath) {
    Pty pty(80, 25);
    ASSERT_TRUE(pty.ready());
    const int slave = open(pty.slaveName().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    struct termios original {};
    ASSERT_EQ(tcgetattr(slave, &original), 0);
    char name[] = "rovan";
    char* arguments[] = {name, nullptr};
    HostPlatform platform(1, arguments);

    auto isRaw = [slave] {
        struct termios now {};
        tcgetattr(slave, &now);
        return (now.c_lflag & (ICANON | ECHO | ISIG)) == 0 && (now.c_oflag & OPOST) == 0;
    };
    auto isOriginal = [&] {
        struct termios now {};
        tcgetattr(slave, &now);
        return now.c_lflag == original.c_lflag && now.c_oflag == original.c_oflag && now.c_iflag == original.c_iflag;
    };

    EXPECT_EQ(platform.makeRaw(slave), Fault::none);
    EXPECT_TRUE(isRaw());
    platform.restoreDevice(slave);
    EXPECT_TRUE(isOriginal());

    EXPECT_EQ(platform.makeRaw(slave), Fault::none);
    restoreTerminalsForSignal();
    EXPECT_TRUE(isOriginal());
    platform.restoreDevice(slave);

    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    EXPECT_EQ(platform.makeRaw(pipeEnds[0]), Fault::none) << "nothing to do for what is not a terminal";
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    close(slave);
}

// --- Terminals that are not the screen -----------------------------------

// A terminal of another session: standard output sent there from the
// program's own terminal (rovan x > /dev/pts/7), or a device channel opened
// on it. The program sees the slave; the test reads what arrives on the
// master.
enum class OtherTerminalUse { standardOutput, deviceChannel };

struct OtherTerminalCase {
    std::string name;
    OtherTerminalUse use;
    std::string locale;  // LC_ALL for the run
};

class OtherTerminal : public ::testing::TestWithParam<OtherTerminalCase> {};

// Every byte below 32 but CR and LF, 127 and 128 to 159 (the C1 controls of
// an 8-bit terminal) shows as "?"; every other byte arrives as it is.
std::string safelyShown(const std::string& bytes) {
    std::string shown;
    for (const char character : bytes) {
        const auto byte = static_cast<uint8_t>(character);
        const bool control = (byte < 32 && byte != '\r' && byte != '\n') || (byte >= 127 && byte < 160);
        shown += control ? '?' : character;
    }
    return shown;
}

TEST_P(OtherTerminal, GetsNoControlByteInAnyLocale) {
    const OtherTerminalCase& which = GetParam();
    Pty own(80, 25);
    Pty other(80, 25);
    ASSERT_TRUE(own.ready() && other.ready());
    // Every byte value, then an end mark; twice, so that the bytes also
    // cross a block of the program's own.
    std::string bytes;
    for (int round = 0; round < 2; ++round)
        for (int byte = 0; byte < 256; ++byte) bytes += static_cast<char>(byte);
    const std::string sent = bytes + "|end";
    std::string arrived;
    const ChildResult result = runOnTerminal(
        own,
        [&](HostPlatform& platform) {
            setenv("LC_ALL", which.locale.c_str(), 1);
            const int foreign = open(other.slaveName().c_str(), O_RDWR | O_NOCTTY);
            if (foreign < 0) return std::string("no other terminal");
            // Raw, so that the terminal passes on what it is given, CR and
            // LF alike, and the test sees the program's bytes.
            struct termios raw {};
            tcgetattr(foreign, &raw);
            cfmakeraw(&raw);
            tcsetattr(foreign, TCSANOW, &raw);
            const auto* data = reinterpret_cast<const uint8_t*>(sent.data());
            if (which.use == OtherTerminalUse::standardOutput) {
                dup2(foreign, 1);
                platform.openScreen();
                if (platform.writeStandardOutput(data, sent.size()) != Fault::none) return std::string("refused");
            } else {
                platform.openScreen();
                if (platform.makeRaw(foreign) != Fault::none) return std::string("not raw");
                const IoResult written = platform.writeFile(foreign, data, sent.size());
                if (written.fault != Fault::none || written.count != static_cast<int64_t>(sent.size()))
                    return "written " + std::to_string(written.count);
                platform.restoreDevice(foreign);
            }
            return std::string("written");
        },
        [&] { arrived = other.readUntil("|end"); });
    EXPECT_EQ(result.report, "written");
    EXPECT_EQ(arrived, safelyShown(bytes) + "|end");
}

INSTANTIATE_TEST_SUITE_P(
    LinuxTerminal, OtherTerminal,
    ::testing::Values(OtherTerminalCase{"StandardOutputUnderUtf8", OtherTerminalUse::standardOutput, "C.UTF-8"},
                      OtherTerminalCase{"StandardOutputUnderC", OtherTerminalUse::standardOutput, "C"},
                      OtherTerminalCase{"StandardOutputUnderAnUnknownUtf8Name", OtherTerminalUse::standardOutput,
                                        "xx_XX.UTF-8"},
                      OtherTerminalCase{"DeviceChannelUnderUtf8", OtherTerminalUse::deviceChannel, "C.UTF-8"},
                      OtherTerminalCase{"DeviceChannelUnderC", OtherTerminalUse::deviceChannel, "C"}),
    [](const ::testing::TestParamInfo<OtherTerminalCase>& info) { return info.param.name; });

// A terminal that is not the screen and goes away while the program writes
// to it (its other side closed, as when the window that showed it is
// closed): the write fails with EIO, which must come back as the fault it
// is, for standard output as for a device channel, never as bytes taken.
class GoneTerminal : public ::testing::TestWithParam<OtherTerminalUse> {};

TEST_P(GoneTerminal, AnswersTheWriteWithAnIoError) {
    const OtherTerminalUse use = GetParam();
    Pty own(80, 25);
    ASSERT_TRUE(own.ready());
    const ChildResult result = runOnTerminal(
        own,
        [use](HostPlatform& platform) {
            std::optional<Pty> other(std::in_place, 80, 25);
            if (!other->ready()) return std::string("no other terminal");
            const int foreign = open(other->slaveName().c_str(), O_RDWR | O_NOCTTY);
            if (foreign < 0) return std::string("no other terminal");
            if (use == OtherTerminalUse::standardOutput) dup2(foreign, 1);
            platform.openScreen();
            if (use == OtherTerminalUse::deviceChannel && platform.makeRaw(foreign) != Fault::none)
                return std::string("not raw");
            other.reset();  // the other side closed: the terminal is gone
            constexpr std::string_view text = "lost\r\n";
            const auto* data = reinterpret_cast<const uint8_t*>(text.data());
            const Fault fault = use == OtherTerminalUse::standardOutput
                                    ? platform.writeStandardOutput(data, text.size())
                                    : platform.writeFile(foreign, data, text.size()).fault;
            return fault == Fault::ioError ? std::string("ioError") : "fault " + std::to_string(static_cast<int>(fault));
        },
        [] {});
    EXPECT_EQ(result.report, "ioError");
}

INSTANTIATE_TEST_SUITE_P(LinuxTerminal, GoneTerminal,
                         ::testing::Values(OtherTerminalUse::standardOutput, OtherTerminalUse::deviceChannel),
                         [](const ::testing::TestParamInfo<OtherTerminalUse>& info) {
                             return info.param == OtherTerminalUse::standardOutput ? "StandardOutput" : "DeviceChannel";
                         });

// What reaches the terminal from a body run on an open screen, up to the
// "|end" shown after it. The terminal side answers the cursor query.
std::string screenBytesOf(const std::function<void(Display&)>& body) {
    Pty pty(80, 25);
    if (!pty.ready()) return "<no pty>";
    std::string seen;
    runOnTerminal(
        pty,
        [&body](HostPlatform& platform) {
            Display* display = platform.openScreen().display;
            if (display == nullptr) return std::string("no display");
            const ShownFrame shown;
            display->begin(shown);
            body(*display);
            (void)!write(1, "|end", 4);
            return std::string();
        },
        [&] {
            seen = pty.readUntil("|end");
        });
    return seen;
}

bool showFrame(Display& display, uint8_t row, std::string_view text, uint8_t cursorColumn) {
    std::vector<ScreenCell> cells;
    for (char byte : text) cells.push_back(ScreenCell{static_cast<uint8_t>(byte), 7});
    display.cells(row, 1, cells.data(), cells.size());
    display.cursor(row, cursorColumn, false);
    return display.present();
}

// The display keeps the restore and resume bytes of what it sent: a kill
// gets the cursor shown on a fresh row below the output, a continue the
// program's state again, and the next frame is told that the screen may be
// lost, so that the renderer paints it whole; after the end neither path
// sends anything.
TEST(LinuxTerminal, TheSignalPathsSendWhatTheDisplayLastSent) {
    std::vector<bool> kept;
    const std::string seen = screenBytesOf([&kept](Display& display) {
        kept.push_back(showFrame(display, 3, "abc", 4));
        (void)!write(1, "<kill>", 6);
        restoreTerminalsForSignal();
        (void)!write(1, "<continue>", 10);
        reapplyTerminalsAfterContinue();
        (void)!write(1, "<frame>", 7);
        kept.push_back(showFrame(display, 3, "abc", 4));
        kept.push_back(showFrame(display, 3, "abc", 4));
        display.end(3, 4);
        (void)!write(1, "<after>", 7);
        restoreTerminalsForSignal();
        reapplyTerminalsAfterContinue();
        (void)!write(1, "<end>", 5);
        const std::string answers = std::string(kept[0] ? "kept" : "lost") + (kept[1] ? "kept" : "lost") +
                                    (kept[2] ? "kept" : "lost") + "|";
        (void)!write(1, answers.data(), answers.size());
    });
    auto between = [&seen](std::string_view from, std::string_view to) {
        const size_t start = seen.find(from);
        const size_t end = seen.find(to);
        if (start == std::string::npos || end == std::string::npos || end < start) return std::string("<missing>");
        return seen.substr(start + from.size(), end - start - from.size());
    };
    // The display's own CR LF: the pty's output processing is off while the
    // display owns the terminal.
    EXPECT_EQ(between("<kill>", "<continue>"), "\x1b[r\x1b[3;4H\r\n\x1b[?25h");
    EXPECT_EQ(between("<continue>", "<frame>"), "\x1b[0m\x1b[?25l\x1b[1;24r\x1b[3;4H");
    EXPECT_NE(between("<frame>", "<after>").find("abc"), std::string::npos);
    EXPECT_EQ(between("<after>", "<end>"), "");
    EXPECT_NE(seen.find("<end>keptlostkept|"), std::string::npos) << seen;
}

// A session leader's own process group is orphaned, and the kernel ignores
// SIGTSTP there: the stop handler then sets the key mode again at once, so
// that the prompt still takes one key.
TEST(LinuxTerminal, AStopThatDoesNotHappenLeavesThePromptInItsKeyMode) {
    Pty pty(80, 25);
    ASSERT_TRUE(pty.ready());
    bool keyModeAfterStop = false;
    bool handled = false;
    const ChildResult result = runOnTerminal(
        pty,
        [](HostPlatform& platform) {
            // The screen is open so that the stop handler's bytes tell the
            // test that it has run: it sends the restore bytes, and the
            // resume bytes just before it sets the key mode again.
            Display* display = platform.openScreen().display;
            const ShownFrame shown;
            display->begin(shown);
            display->cursor(1, 1, false);
            display->present();
            platform.installSignalHandlers(nullptr, nullptr);
            const std::string pid = "pid:" + std::to_string(getpid()) + "|";
            (void)!write(1, pid.data(), pid.size());
            // As the ending does: a continue cuts the wait short, the screen
            // is shown again, and the wait goes on. The mark tells the test
            // that the next wait, which discards what was typed before it,
            // is about to begin.
            while (!platform.waitForKey()) {
                display->present();
                (void)!write(1, "|repainted", 10);
            }
            platform.removeSignalHandlers();
            return std::string("key taken");
        },
        [&] {
            const std::string announced = pty.readUntil("|");
            const size_t at = announced.find("pid:");
            if (at == std::string::npos) return;
            const pid_t child = static_cast<pid_t>(std::stol(announced.substr(at + 4)));
            if (!waitForKeyMode(pty, true)) return;
            kill(child, SIGTSTP);
            const std::string restored = "\x1b[r\x1b[1;1H\x1b[?25h";
            const std::string resumed = "\x1b[0m\x1b[?25l\x1b[1;24r\x1b[1;1H";
            std::string seen = pty.readUntil(resumed);
            handled = seen.find(restored + resumed) != std::string::npos;
            // The wait cut short puts the line mode back before the repaint;
            // the key mode seen after the repaint is the next wait's, which
            // has discarded the pending input already.
            if (handled && seen.find("|repainted") == std::string::npos) seen += pty.readUntil("|repainted");
            keyModeAfterStop = seen.find("|repainted") != std::string::npos && waitForKeyMode(pty, true);
            // In line mode the key alone would never end the wait.
            pty.type(keyModeAfterStop ? "k" : "k\r");
        });
    EXPECT_TRUE(handled) << "the stop handler did not run";
    EXPECT_TRUE(keyModeAfterStop);
    EXPECT_EQ(result.report, "key taken");
    EXPECT_TRUE(WIFEXITED(result.exitStatus));
}

}  // namespace
}  // namespace rovan::platform
