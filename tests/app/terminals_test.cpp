// The real program on pseudo-terminals of the test's own: a teletype (TERM
// dumb), a terminal that is the screen without being the controlling one
// (setsid -w), a long listing on a fast and on a slow terminal.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/wholeRuns.h"
#include "tests/support/terminalEmulator.h"
#include "tests/support/dirListFixtures.h"

namespace rovan::apptest {
namespace {

struct PtyRun {
    std::string written;  // every byte the program sent to the terminal
    bool ended = false;
    int status = -1;
};

struct PtySetup {
    std::string term = "xterm";
    // The pty is the process's standard streams but not its controlling
    // terminal, as under su -c or setsid -w.
    bool controlling = true;
    // At most this many bytes a second are read from the terminal; 0: as
    // fast as they come.
    size_t bytesPerSecond = 0;
    // Typed once this text has arrived.
    std::string keyAfter;
    unsigned short columns = 80;
    unsigned short rows = 25;
};

PtyRun runOnPty(const TempFolder& folder, const std::vector<std::string>& arguments, const PtySetup& setup) {
    PtyRun run;
    const PtyChild child = startOnPty(folder.path(), arguments,
                                      {.term = setup.term, .controlling = setup.controlling,
                                       .columns = setup.columns, .rows = setup.rows});
    if (child.master < 0) return run;
    // A bound against a hang, not a measure of speed: the run counts as
    // stuck once it has sent nothing and used no CPU for 10 s.
    testing::ProgressDeadline deadline(std::chrono::seconds(10));
    bool typed = setup.keyAfter.empty();
    const size_t chunk = setup.bytesPerSecond > 0 ? setup.bytesPerSecond / 100 : 65536;
    std::vector<char> buffer(chunk);
    while (!deadline.passed()) {
        deadline.note(std::to_string(testing::cpuTicksOfTree(child.pid)));
        pollfd fd{child.master, POLLIN, 0};
        if (poll(&fd, 1, 50) > 0) {
            const ssize_t got = read(child.master, buffer.data(), buffer.size());
            if (got <= 0) break;
            run.written.append(buffer.data(), static_cast<size_t>(got));
            deadline.progressed();
            // A slow link: one chunk each hundredth of a second.
            if (setup.bytesPerSecond > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // The key is typed once the prompt is up and the terminal waits in
        // its key mode: a key typed earlier is thrown away with the others.
        if (!typed && run.written.find(setup.keyAfter) != std::string::npos) {
            struct termios mode {};
            if (tcgetattr(child.master, &mode) == 0 && (mode.c_lflag & ICANON) == 0)
                typed = write(child.master, "k", 1) == 1;
        }
        if (waitpid(child.pid, &run.status, WNOHANG) == child.pid) {
            run.ended = true;
            break;
        }
    }
    if (!run.ended) run.ended = reapChild(child.pid, deadline, run.status);
    close(child.master);
    return run;
}

std::string numberedList(int count) {
    return testing::listOf(count, [](int n) {
        return testing::Texts{"C:\\PCB\\DIR" + std::to_string(n), "", "Files " + std::to_string(n)};
    });
}

// A teletype gets every line once, in order, as text: no escape sequence,
// the report and the prompt as the last lines, and one key ends the wait.
TEST(Teletype, EveryRowOnceAsTextThenTheReportAndThePrompt) {
    TempFolder folder;
    folder.write("dir.lst", numberedList(40));
    for (const std::string term : {"dumb", ""}) {
        const PtyRun run = runOnPty(folder, {"dir.lst"}, {.term = term, .controlling = true, .bytesPerSecond = 0, .keyAfter = ""});
        ASSERT_TRUE(run.ended) << term;
        EXPECT_EQ(run.written.find('\x1b'), std::string::npos) << term;
        size_t at = 0;
        for (int n = 1; n <= 40; ++n) {
            const std::string line = testing::terminalRow(n, "Files " + std::to_string(n)) + "\r\n";
            const size_t found = run.written.find(line, at);
            ASSERT_NE(found, std::string::npos) << term << ": line " << n;
            EXPECT_EQ(run.written.find(line, found + 1), std::string::npos) << term << ": line " << n << " twice";
            at = found + line.size();
        }
        EXPECT_EQ(run.written.substr(at), "") << term;

        // A report, then the prompt, each on a line of its own after the
        // cleared screen's nothing, and one key ends it.
        const PtyRun failed =
            runOnPty(folder, {"nodir/dir.lst"}, {.term = term, .controlling = true, .bytesPerSecond = 0, .keyAfter = "Hit any key to return to system"});
        ASSERT_TRUE(failed.ended) << term;
        EXPECT_TRUE(WIFEXITED(failed.status) && WEXITSTATUS(failed.status) == 0) << term;
        EXPECT_EQ(failed.written.find('\x1b'), std::string::npos) << term;
        const size_t report = failed.written.find("\r\nPath not found in module ROVAN");
        const size_t prompt = failed.written.find("\r\nHit any key to return to system");
        EXPECT_NE(report, std::string::npos) << failed.written;
        EXPECT_NE(prompt, std::string::npos) << failed.written;
        EXPECT_LT(report, prompt);
    }
}

// With no controlling terminal the terminal on standard output is the
// screen: a description's escape sequences show as glyphs, never as bytes
// that the terminal would carry out.
TEST(ScreenWithoutControllingTerminal, NoControlByteOfTheFileReachesIt) {
    TempFolder folder;
    folder.write("evil.lst", testing::record("C:\\PCB\\EVIL", "", "\x1b]0;owned\a\x1b[2J\x1b[31mred") +
                                 testing::record("C:\\PCB\\OK", "", "plain"));
    const PtyRun run = runOnPty(folder, {"evil.lst"}, {.term = "xterm", .controlling = false, .bytesPerSecond = 0, .keyAfter = ""});
    ASSERT_TRUE(run.ended);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
    EXPECT_EQ(run.written.find("\x1b]0;"), std::string::npos);
    EXPECT_EQ(run.written.find("\x1b[31m"), std::string::npos);
    // Byte 7 is the console's beep, which the screen sounds as the bell.
    EXPECT_NE(run.written.find("←]0;owned←[2J←[31mred"), std::string::npos) << run.written;
    EXPECT_NE(run.written.find("plain"), std::string::npos);
}

// The largest listing on a terminal that reads fast is shown in a few
// frames, and every row that scrolls out of the text area reaches the
// terminal once, in order, on its way to the scrollback: about the bytes of
// the redirected text, as cat would send them, and the screen ends as the
// model's.
TEST(Frames, TheLargestListingSendsEveryRowOnceAndEndsOnTheModelsScreen) {
    TempFolder folder;
    constexpr int records = 32767;
    folder.write("dir.lst", numberedList(records));
    const PtyRun run = runOnPty(folder, {"dir.lst"}, PtySetup{});
    ASSERT_TRUE(run.ended);
    size_t textBytes = 0;
    for (int n = 1; n <= records; ++n) textBytes += testing::terminalRow(n, "Files " + std::to_string(n)).size() + 2;
    // Room for a CR more on each line, as a tty whose output processing is
    // on would add.
    EXPECT_LE(run.written.size(), textBytes + textBytes / 20 + records) << "of some " << textBytes;
    rovan::testing::TerminalEmulator terminal(25, 80, true);
    terminal.feed(run.written);
    EXPECT_EQ(terminal.problems, std::vector<std::string>{});
    // The history holds every record's row that left the screen, once and
    // in order, and nothing else.
    ASSERT_EQ(terminal.history.size(), static_cast<size_t>(records - 23));
    for (int n = 1; n <= records - 23; ++n)
        ASSERT_EQ(terminal.history[static_cast<size_t>(n) - 1], testing::terminalRow(n, "Files " + std::to_string(n)))
            << "history line of record " << n;
    for (int row = 1; row <= 23; ++row) {
        const int n = records - 23 + row;
        std::string shown;
        for (int column = 1; column <= 80; ++column) shown += static_cast<char>(terminal.at(row, column));
        shown.erase(shown.find_last_not_of(' ') + 1);
        EXPECT_EQ(shown, testing::terminalRow(n, "Files " + std::to_string(n))) << "row " << row;
    }
    EXPECT_EQ(terminal.cursorRow(), 24);
    EXPECT_TRUE(terminal.cursorVisible());
}

// A terminal that takes only 100 KB a second slows the frames down, not the
// run: it still ends within the bound.
TEST(Frames, ASlowTerminalStillSeesTheRunEnd) {
    TempFolder folder;
    folder.write("dir.lst", numberedList(32767));
    const PtyRun run = runOnPty(folder, {"dir.lst"}, {.term = "xterm", .controlling = true, .bytesPerSecond = 100000, .keyAfter = ""});
    EXPECT_TRUE(run.ended);
}

// Every terminal size ends the run: the model takes at most 254 x 255 of it,
// and a screen of 255 rows is frame-painted to its last row like any other.
TEST(TerminalSizes, EverySizeEndsTheRunWithTheWholeDump) {
    TempFolder folder;
    folder.write("dir.lst", numberedList(300));
    const std::vector<std::pair<unsigned short, unsigned short>> sizes = {
        {1, 1}, {2, 2}, {80, 255}, {254, 255}, {255, 256}, {300, 300}, {9999, 9999}};
    for (const auto& [columns, rows] : sizes) {
        std::filesystem::remove(folder.path() / "dirlst.o");
        const PtyRun run = runOnPty(folder, {"dir.lst"},
                                    {.term = "xterm", .controlling = true, .bytesPerSecond = 0, .keyAfter = "",
                                     .columns = columns, .rows = rows});
        const std::string size = std::to_string(columns) + " x " + std::to_string(rows);
        ASSERT_TRUE(run.ended) << size;
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << size << ": status " << run.status;
        const std::string dump = folder.read("dirlst.o");
        EXPECT_TRUE(dump.ends_with(" 300~C:\\PCB\\DIR300~~Files 300\r\n")) << size;
    }
}

// The rows of a pane's history and screen, each trimmed, joined as one text,
// a row with nothing as a blank: what a pane one column wide shows.
std::string columnText(const std::vector<std::string>& rows) {
    std::string text;
    for (const std::string& row : rows) text += row.empty() ? ' ' : row[0];
    return text;
}

// A terminal too small for a scroll region keeps its history as cat leaves
// it: every row of the listing once, in order, and after a failure the
// report above the prompt.
TEST(SmallTerminals, KeepTheirHistoryAsCatDoes) {
    TempFolder folder;
    folder.write("dir.lst", numberedList(100));
    {
        HeldTerminal listed(80, 2, shellQuote(rovanBinary()) + " dir.lst", folder.path(), 1000);
        ASSERT_TRUE(listed.waitForEnd());
        RunOptions redirected;
        redirected.workingDirectory = folder.path();
        folder.write("listing", runProgram(rovanBinary(), {"dir.lst"}, redirected).output);
        HeldTerminal catted(80, 2, "cat listing", folder.path(), 1000);
        ASSERT_TRUE(catted.waitForEnd());
        const auto rowsOf = [](const std::vector<std::string>& lines) {
            std::vector<std::string> rows;
            for (const std::string& line : lines)
                if (line.find("Files ") != std::string::npos) rows.push_back(line);
            return rows;
        };
        const std::vector<std::string> shown = rowsOf(listed.session().historyAndScreen());
        EXPECT_EQ(shown.size(), 100u);
        EXPECT_EQ(shown, rowsOf(catted.session().historyAndScreen()));
    }
    for (const auto& [columns, rows] : {std::pair{80, 2}, std::pair{1, 1}}) {
        const std::string size = std::to_string(columns) + " x " + std::to_string(rows);
        HeldTerminal failed(columns, rows, shellQuote(rovanBinary()) + " nodir/dir.lst", folder.path(), 1000);
        ASSERT_TRUE(failed.session().waitForKeyMode()) << size;
        const std::vector<std::string> kept = failed.session().historyAndScreen();
        const std::string text = columns == 1 ? columnText(kept) : [&kept] {
            std::string joined;
            for (const std::string& line : kept) joined += line + "\n";
            return joined;
        }();
        const size_t report = text.find("Path not found in module ROVAN");
        const size_t prompt = text.find("Hit any key to return to system");
        EXPECT_NE(report, std::string::npos) << size << ": " << text;
        EXPECT_NE(prompt, std::string::npos) << size << ": " << text;
        EXPECT_LT(report, prompt) << size;
        failed.session().sendLiteral("k");
        ASSERT_TRUE(failed.waitForEnd()) << size;
        EXPECT_EQ(failed.exitCode(), "0") << size;
    }
}

}  // namespace
}  // namespace rovan::apptest
