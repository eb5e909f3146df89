// The real program on a terminal that never answers where its cursor is, as
// a pseudo-terminal under some CI wrappers and serial consoles does: both
// branches clear the screen first, so neither asks.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/wholeRuns.h"
#include "tests/support/dirListFixtures.h"
#include "tests/support/usageScreen.h"

namespace rovan::apptest {
namespace {

struct SilentTerminalRun {
    std::string written;  // every byte the program sent to its terminal
    bool ended = false;
};

// Runs rovan with a pseudo-terminal of the test's own as its controlling
// terminal and standard streams; nothing is ever typed or answered.
SilentTerminalRun runOnSilentTerminal(const TempFolder& folder, const std::vector<std::string>& arguments) {
    SilentTerminalRun run;
    // A terminal that places its cursor; without TERM it would be a teletype.
    const PtyChild child = startOnPty(folder.path(), arguments, {.term = "xterm"});
    if (child.master < 0) return run;
    // A bound against a hang, not a measure of speed: the run counts as
    // stuck once it has written nothing and used no CPU for 10 s.
    testing::ProgressDeadline deadline(std::chrono::seconds(10));
    char buffer[4096];
    int status = 0;
    while (!deadline.passed()) {
        deadline.note(std::to_string(testing::cpuTicksOfTree(child.pid)));
        pollfd fd{child.master, POLLIN, 0};
        if (poll(&fd, 1, 50) > 0) {
            const ssize_t got = read(child.master, buffer, sizeof buffer);
            if (got <= 0) break;
            run.written.append(buffer, static_cast<size_t>(got));
            deadline.progressed();
            continue;
        }
        if (waitpid(child.pid, &status, WNOHANG) == child.pid) {
            run.ended = true;
            break;
        }
    }
    // Its terminal closed: the program is on its way out.
    if (!run.ended) run.ended = reapChild(child.pid, deadline, status);
    close(child.master);
    return run;
}

TEST(SilentTerminal, NeitherBranchAsksWhereTheCursorIs) {
    TempFolder folder;
    folder.write("dir.lst", testing::listOf(3, [](int n) {
        return testing::Texts{"C:\\PCB\\DIR" + std::to_string(n), "", "Files " + std::to_string(n)};
    }));
    const struct {
        std::vector<std::string> arguments;
        std::string shown;  // a text the screen must hold
    } cases[] = {
        {{}, std::string(testing::usageScreenLines.back())},
        {{"dir.lst"}, testing::terminalRow(3, "Files 3")},
    };
    for (const auto& row : cases) {
        const SilentTerminalRun run = runOnSilentTerminal(folder, row.arguments);
        const std::string name = row.arguments.empty() ? "usage" : "dump";
        ASSERT_TRUE(run.ended) << name;
        EXPECT_EQ(run.written.find("\x1b[6n"), std::string::npos) << name;
        // Before the first clear only the start of the screen's use: normal
        // text, the cursor hidden, the scroll region.
        const size_t clear = run.written.find("\x1b[2J");
        ASSERT_NE(clear, std::string::npos) << name;
        EXPECT_EQ(run.written.substr(0, clear), "\x1b[0m\x1b[?25l\x1b[1;24r\x1b[H") << name;
        EXPECT_NE(run.written.find(row.shown), std::string::npos) << name;
    }
}

}  // namespace
}  // namespace rovan::apptest
