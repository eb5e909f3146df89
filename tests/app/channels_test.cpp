// The real program meeting real file trouble: missing folders, file modes
// seen by an unprivileged user, a file-size limit, other programs' locks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/wholeRuns.h"
#include "tests/support/dirListFixtures.h"
#include "tests/support/reports.h"
#include "tests/support/lockHolder.h"

namespace rovan::apptest {
namespace {

namespace fs = std::filesystem;
using rovan::testing::LockHolder;

using testing::isOnlyTheReport;

// Records that name their area in every text.
testing::Texts areaOf(int number) {
    const std::string area = std::to_string(number);
    return {"C:\\PCB\\DIR" + area, "D:\\FILES\\AREA" + area, "Files of area " + area};
}

std::string records(int count) { return testing::listOf(count, areaOf); }

std::string fileLines(int count) { return testing::dirlstOf(1, count, areaOf); }

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

RunOptions inFolder(const TempFolder& folder, bool unprivileged = false) {
    RunOptions options;
    options.workingDirectory = folder.path();
    options.unprivileged = unprivileged;
    return options;
}

TEST(ChannelsApp, AMissingFolderIsReportedAndLeavesDirlstAlone) {
    TempFolder folder;
    const RunResult untouched = runProgram(rovanBinary(), {"nothere\\dir.lst"}, inFolder(folder));
    EXPECT_EQ(untouched.exitCode, 0);
    EXPECT_TRUE(isOnlyTheReport(untouched.output, "Path not found")) << untouched.output;
    EXPECT_FALSE(folder.exists("dirlst.o"));
    EXPECT_FALSE(folder.exists("nothere"));

    folder.write("dirlst.o", "earlier dump\r\n");
    const RunResult kept = runProgram(rovanBinary(), {"c:nothere/dir.lst"}, inFolder(folder));
    EXPECT_TRUE(isOnlyTheReport(kept.output, "Path not found")) << kept.output;
    EXPECT_EQ(folder.read("dirlst.o"), "earlier dump\r\n");
}

TEST(ChannelsApp, AReadOnlyInputIsDumped) {
    if (!canRunWithoutRoot()) GTEST_SKIP() << "needs a run without root, and root here cannot change its user";
    TempFolder folder;
    fs::permissions(folder.path(), fs::perms::all);
    folder.write("dir.lst", records(3));
    fs::permissions(folder / "dir.lst", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const RunResult result = runProgram(rovanBinary(), {"dir.lst"}, inFolder(folder, true));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output.find(" in module "), std::string::npos) << result.output;
    EXPECT_EQ(folder.read("dirlst.o"), fileLines(3));
    EXPECT_EQ(folder.read("dir.lst"), records(3));
}

TEST(ChannelsApp, FileModesThatRefuseAccessGive75) {
    if (!canRunWithoutRoot()) GTEST_SKIP() << "needs a run without root, and root here cannot change its user";
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const struct {
        std::string what;
        fs::perms folderMode;
        fs::perms inputMode;
        bool outputExists;
        fs::perms outputMode;
    } cases[] = {
        {"read-only dirlst.o", fs::perms::all, fs::perms::all, true, readOnly},
        {"unreadable input", fs::perms::all, fs::perms::none, false, fs::perms::none},
        // Refused to its owner too, who is the one running it without root.
        {"folder refusing creation", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec,
         fs::perms::all, false, fs::perms::none},
    };
    for (const auto& entry : cases) {
        TempFolder folder;
        folder.write("dir.lst", records(2));
        fs::permissions(folder / "dir.lst", entry.inputMode);
        if (entry.outputExists) {
            folder.write("dirlst.o", "keep");
            fs::permissions(folder / "dirlst.o", entry.outputMode);
        }
        fs::permissions(folder.path(), entry.folderMode);
        const RunResult result = runProgram(rovanBinary(), {"dir.lst"}, inFolder(folder, true));
        fs::permissions(folder.path(), fs::perms::all);
        EXPECT_EQ(result.exitCode, 0) << entry.what;
        EXPECT_TRUE(isOnlyTheReport(result.output, "Path/File access error")) << entry.what << ": " << result.output;
        if (entry.outputExists)
            EXPECT_EQ(folder.read("dirlst.o"), "keep") << entry.what;
        else
            EXPECT_FALSE(folder.exists("dirlst.o")) << entry.what;
    }
}

TEST(ChannelsApp, AFileSizeLimitKeepsWholeBlocksAndReportsOnce) {
    if (!canRunWithoutRoot()) GTEST_SKIP() << "needs a run without root, and root here cannot change its user";
    TempFolder folder;
    fs::permissions(folder.path(), fs::perms::all);
    folder.write("dir.lst", records(100));
    const std::string full = fileLines(100);
    ASSERT_GT(full.size(), 4096u);  // well past the limit

    RunOptions options = inFolder(folder, true);
    options.shellPrefix = "ulimit -f 4;";  // four blocks of 512 bytes
    const RunResult result = runProgram(rovanBinary(), {"dir.lst"}, options);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(folder.read("dirlst.o"), full.substr(0, 2048));
    EXPECT_EQ(occurrences(result.output, " in module "), 1u) << result.output;
    EXPECT_EQ(occurrences(result.output, "\r\nDisk full in module ROVAN    at address "), 1u) << result.output;
}

// A disk that fills up or cannot take a byte, put there by a preloaded
// library, anywhere against the large writes of dirlst.o: cut short inside a
// block in the middle of the second large write, full at its first byte,
// cut short at its last, and a block in the middle that cannot be written.
// The listing shows the records up to the one whose file line made the
// failing block's write due, as with a write per block, and dirlst.o keeps
// what the disk took.
TEST(ChannelsApp, AWriteThatFailsEndsTheDumpAtItsOwnBlock) {
#ifdef ROVAN_STATIC
    GTEST_SKIP() << "a static program takes no preloaded library to fail its writes";
#endif
    constexpr int count = 3000;
    const std::string full = fileLines(count);
    ASSERT_GT(full.size(), 2u * 65536);  // a large write and more after the last failure
    const struct {
        const char* variable;
        size_t offset;
        const char* message;
        size_t reports;  // a block refused is refused again by the ending
    } cases[] = {
        {"ROVAN_WRITE_ROOM", 100000, "Disk full", 1},
        {"ROVAN_WRITE_ROOM", 65536, "Disk full", 1},
        {"ROVAN_BAD_WRITE_OFFSET", 131071, "Disk full", 1},
        {"ROVAN_BAD_WRITE_OFFSET", 157 * 512, "Device I/O error", 2},
    };
    for (const auto& entry : cases) {
        TempFolder folder;
        folder.write("dir.lst", records(count));
        RunOptions options = inFolder(folder);
        options.environment.push_back("LD_PRELOAD=" + toolPath("libbadSector.so"));
        options.environment.push_back(std::string(entry.variable) + "=" + std::to_string(entry.offset));
        const RunResult result = runProgram(rovanBinary(), {"dir.lst"}, options);
        if (result.errorOutput.find("runtime does not come first") != std::string::npos)
            GTEST_SKIP() << "this build's sanitizer runtime refuses a preloaded library";
        EXPECT_EQ(result.exitCode, 0) << entry.offset;
        const std::string written = folder.read("dirlst.o");
        EXPECT_EQ(written.size(), entry.offset);
        EXPECT_TRUE(written == full.substr(0, entry.offset)) << entry.offset;
        // The failing block's write fell due with the byte after it.
        const size_t dueAt = (entry.offset / 512 + 1) * 512;
        int lastShown = 0;
        for (size_t end = 0; end <= dueAt; end = full.find("\r\n", end) + 2) ++lastShown;
        const std::string shown = testing::listingOf(1, lastShown, areaOf);
        ASSERT_EQ(result.output.substr(0, shown.size()), shown) << entry.offset;
        const std::string rest = result.output.substr(shown.size());
        EXPECT_EQ(occurrences(rest, std::string("\r\n") + entry.message + " in module ROVAN    at address "),
                  entry.reports)
            << entry.offset << ": " << rest.substr(0, 300);
        EXPECT_EQ(occurrences(rest, " in module "), entry.reports) << entry.offset;
        EXPECT_EQ(rest.find("Files of area"), std::string::npos) << entry.offset;
    }
}

// A dump of the list on a disk that the preloaded library makes faulty as
// the settings say; nullopt when this build's sanitizer runtime refuses the
// library.
std::optional<RunResult> dumpOnFaultyDisk(const TempFolder& folder, const std::vector<std::string>& settings) {
    RunOptions options = inFolder(folder);
    options.environment.push_back("LD_PRELOAD=" + toolPath("libbadSector.so"));
    options.environment.insert(options.environment.end(), settings.begin(), settings.end());
    RunResult result = runProgram(rovanBinary(), {"dir.lst"}, options);
    if (result.errorOutput.find("runtime does not come first") != std::string::npos) return std::nullopt;
    return result;
}

// The records shown before a failing block's report: those whose file
// lines end before the byte after the block, and the one that holds it.
int recordsShownBefore(const std::string& full, size_t failingBlockStart) {
    const size_t dueAt = failingBlockStart + 512;
    int shown = 0;
    for (size_t end = 0; end <= dueAt && end < full.size(); end = full.find("\r\n", end) + 2) ++shown;
    return shown;
}

// A disk that refuses a large write whole where one block of it cannot be
// written, with standard output redirected: the file keeps the blocks before
// the bad one, the report follows the record whose file line made that
// block due, and the ending's second try of the block is refused and
// reported too, at the same address. So at a bad spot in the first block,
// in a block inside the first large write, at the first block of the second,
// and inside a block of it.
TEST(ChannelsApp, ALargeWriteRefusedWholeFailsAtItsBadBlock) {
#ifdef ROVAN_STATIC
    GTEST_SKIP() << "a static program takes no preloaded library to fail its writes";
#endif
    constexpr int count = 3000;
    const std::string full = fileLines(count);
    for (const size_t bad : {size_t{4096}, size_t{512}, size_t{65536}, size_t{70000}}) {
        TempFolder folder;
        folder.write("dir.lst", records(count));
        const std::optional<RunResult> run =
            dumpOnFaultyDisk(folder, {"ROVAN_BAD_WRITE_OFFSET=" + std::to_string(bad), "ROVAN_WRITE_REFUSED_WHOLE=1"});
        if (!run) GTEST_SKIP() << "this build's sanitizer runtime refuses a preloaded library";
        const RunResult& result = *run;
        EXPECT_EQ(result.exitCode, 0) << bad;
        const size_t kept = bad / 512 * 512;
        const std::string written = folder.read("dirlst.o");
        EXPECT_EQ(written.size(), kept) << bad;
        EXPECT_TRUE(written == full.substr(0, kept)) << bad;
        const std::string shown = testing::listingOf(1, recordsShownBefore(full, kept), areaOf);
        ASSERT_EQ(result.output.substr(0, shown.size()), shown) << bad;
        const std::string report = "\r\nDevice I/O error in module ROVAN    at address ";
        const std::string rest = result.output.substr(shown.size());
        EXPECT_EQ(occurrences(rest, report), 2u) << bad << ": " << rest.substr(0, 300);
        EXPECT_EQ(occurrences(rest, " in module "), 2u) << bad;
        const size_t first = rest.find(report);
        const size_t second = rest.find(report, first + 1);
        ASSERT_NE(second, std::string::npos) << bad;
        EXPECT_EQ(rest.substr(first + report.size(), 9), rest.substr(second + report.size(), 9)) << bad;
    }
}

// A disk full for a moment: one write refused with ENOSPC, which the blocks
// offered again after it all get past. The failure is not absorbed: the
// run ends with "Disk full" at the first block of the refused write, as one
// write per block would have, and the file is cut there. So at the 20th
// large write of the longest list, and at the only write of a short one,
// the close's.
TEST(ChannelsApp, ADiskFullForAMomentIsStillDiskFull) {
#ifdef ROVAN_STATIC
    GTEST_SKIP() << "a static program takes no preloaded library to fail its writes";
#endif
    const struct {
        int count;
        int refusedWrite;
    } cases[] = {{32767, 20}, {10, 1}};
    for (const auto& entry : cases) {
        const std::string full = fileLines(entry.count);
        TempFolder folder;
        folder.write("dir.lst", records(entry.count));
        const std::optional<RunResult> run =
            dumpOnFaultyDisk(folder, {"ROVAN_NOSPACE_AT_WRITE=" + std::to_string(entry.refusedWrite)});
        if (!run) GTEST_SKIP() << "this build's sanitizer runtime refuses a preloaded library";
        const RunResult& result = *run;
        EXPECT_EQ(result.exitCode, 0) << entry.count;
        const std::string written = folder.read("dirlst.o");
        // Whole blocks up to the refused write's first, and not all of them.
        EXPECT_EQ(written.size() % 512, 0u) << entry.count;
        EXPECT_LT(written.size(), full.size()) << entry.count;
        EXPECT_TRUE(written == full.substr(0, written.size())) << entry.count;
        const int shown = written.size() + 512 >= full.size() ? entry.count : recordsShownBefore(full, written.size());
        const std::string listing = testing::listingOf(1, shown, areaOf);
        ASSERT_EQ(result.output.substr(0, listing.size()), listing) << entry.count;
        EXPECT_TRUE(isOnlyTheReport(result.output.substr(listing.size()), "Disk full"))
            << entry.count << ": " << result.output.substr(listing.size(), 300);
    }
}

TEST(ChannelsApp, OtherProgramsLocksAreSharingConflicts) {
    TempFolder folder;
    folder.write("dir.lst", records(2));
    folder.write("dirlst.o", "old");
    {
        const LockHolder lock(folder.path(), "dirlst.o", true);
        ASSERT_TRUE(lock.held());
        const RunResult refused = runProgram(rovanBinary(), {"dir.lst"}, inFolder(folder));
        EXPECT_TRUE(isOnlyTheReport(refused.output, "Permission denied")) << refused.output;
        EXPECT_EQ(folder.read("dirlst.o"), "old");
    }
    {
        // A reader's shared lock on the input: opened for reading only.
        const LockHolder lock(folder.path(), "dir.lst", false);
        ASSERT_TRUE(lock.held());
        const RunResult dumped = runProgram(rovanBinary(), {"dir.lst"}, inFolder(folder));
        EXPECT_EQ(dumped.exitCode, 0);
        EXPECT_EQ(dumped.output.find(" in module "), std::string::npos) << dumped.output;
        EXPECT_EQ(folder.read("dirlst.o"), fileLines(2));
    }
}

TEST(ChannelsApp, ALinkToDirlstGivenAsTheInputIsNotOverwritten) {
    TempFolder folder;
    folder.write("dirlst.o", records(2));
    fs::create_symlink("dirlst.o", folder / "dir.lst");
    const RunResult result = runProgram(rovanBinary(), {"dir.lst"}, inFolder(folder));
    EXPECT_TRUE(isOnlyTheReport(result.output, "File already open")) << result.output;
    EXPECT_EQ(folder.read("dirlst.o"), records(2));
}

}  // namespace
}  // namespace rovan::apptest

namespace rovan::apptest {
namespace {

TEST(ChannelsApp, ATerminalGivenAsTheInputIsPutBackAsItWas) {
    // The terminal opens as a device channel in raw mode; it has no length,
    // and after the report the ending puts its settings back. A terminal
    // has no sharing: as dirlst.o too it is opened a second time, and both
    // channels put back the settings from before the first.
    for (const bool alsoDirlst : {false, true}) {
        TempFolder folder;
        if (alsoDirlst) fs::create_symlink("/dev/tty", folder / "dirlst.o");
        HeldTerminal terminal(80, 25, shellQuote(rovanBinary()) + " /dev/tty", folder.path());
        ASSERT_TRUE(terminal.session().waitForText("Hit any key to return to system")) << alsoDirlst;
        EXPECT_TRUE(testing::isReportLine(terminal.session().screen()[1], "Bad record number"))
            << alsoDirlst << ": " << terminal.session().screen()[1];
        ASSERT_TRUE(terminal.session().waitForKeyMode());
        terminal.session().sendLiteral("k");
        ASSERT_TRUE(terminal.waitForEnd());
        EXPECT_EQ(terminal.exitCode(), "0");
        const std::vector<std::string> settings = terminal.terminalSettings();
        for (const char* mode : {"icanon", "echo", "isig", "opost"})
            EXPECT_NE(std::find(settings.begin(), settings.end(), mode), settings.end()) << alsoDirlst << ": " << mode;
        if (alsoDirlst) continue;
        // Both channels were open when the length could not be taken.
        ASSERT_TRUE(folder.exists("dirlst.o"));
        EXPECT_EQ(folder.read("dirlst.o"), "");
    }
}

}  // namespace
}  // namespace rovan::apptest
