// The real program reading a list with a spot that cannot be read, put there
// by a library preloaded into it, as a tool that injects disk faults does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/wholeRuns.h"
#include "tests/support/dirListFixtures.h"
#include "tests/support/reports.h"

namespace rovan::apptest {
namespace {

using testing::dirlstOf;
using testing::listingOf;
using testing::listOf;
using testing::Texts;

Texts numbered(int number) { return {"R" + std::to_string(number), "", ""}; }

TEST(BadDisk, AReadThatFailsEndsTheDumpAtItsOwnRecord) {
#ifdef ROVAN_STATIC
    GTEST_SKIP() << "a static program takes no preloaded library to fail its reads";
#endif
    for (const int bad : {1, 1024, 1500, 3000}) {
        TempFolder folder;
        folder.write("dir.lst", listOf(3000, numbered));
        RunOptions options;
        options.workingDirectory = folder.path();
        options.environment.push_back("LD_PRELOAD=" + toolPath("libbadSector.so"));
        options.environment.push_back("ROVAN_BAD_OFFSET=" + std::to_string((bad - 1) * 96 + 40));
        const RunResult result = runProgram(rovanBinary(), {"dir.lst"}, options);
        if (result.errorOutput.find("runtime does not come first") != std::string::npos)
            GTEST_SKIP() << "this build's sanitizer runtime refuses a preloaded library";
        EXPECT_EQ(result.exitCode, 0) << bad;
        const std::string before = listingOf(1, bad - 1, numbered);
        ASSERT_EQ(result.output.substr(0, before.size()), before) << "record " << bad;
        EXPECT_TRUE(testing::isOnlyTheReport(result.output.substr(before.size()), "Device I/O error"))
            << "record " << bad << ": " << result.output.substr(before.size());
        EXPECT_EQ(folder.read("dirlst.o"), dirlstOf(1, bad - 1, numbered)) << "record " << bad;
    }
}


// dirlst.o failing on a terminal: the screen waits for the blocks due before
// it, so the pane's history and screen hold the records up to the one whose
// file line made the failing block due, and no record after it, then the
// reports; dirlst.o and the reports are those of redirected output, which
// are a write per block's.
TEST(BadDisk, AFailingWriteOfTheDumpShowsOnTheTerminalAsAWritePerBlockLeavesIt) {
#ifdef ROVAN_STATIC
    GTEST_SKIP() << "a static program takes no preloaded library to fail its writes";
#endif
    constexpr int records = 3000;
    const auto described = [](int number) { return Texts{"R" + std::to_string(number), "", "Files " + std::to_string(number)}; };
    const std::string whole = dirlstOf(1, records, described);
    const size_t lastBlock = whole.size() / 512 * 512;
    const struct {
        const char* what;
        std::string setting;
        size_t kept;     // what a write per block leaves
        size_t dueByte;  // the byte after the failing block, which made it due
    } cases[] = {
        {"EIO at a middle block", "ROVAN_BAD_WRITE_OFFSET=" + std::to_string(40 * 512), 40 * 512, 41 * 512},
        {"the disk full at the first block", "ROVAN_WRITE_ROOM=0", 0, 512},
        {"the disk full at the last block", "ROVAN_WRITE_ROOM=" + std::to_string(lastBlock), lastBlock,
         lastBlock + 512},
        {"a write cut short", "ROVAN_WRITE_ROOM=" + std::to_string(60 * 512 + 100), 60 * 512 + 100, 61 * 512},
    };
    // The record of a row that shows one, or 0.
    const auto recordShown = [](const std::string& row) {
        const size_t at = row.find("Files ");
        return at == std::string::npos ? 0 : std::atoi(row.c_str() + at + 6);
    };
    const auto reportsIn = [](const std::vector<std::string>& rows) {
        std::vector<std::string> reports;
        for (const std::string& row : rows)
            if (row.find(" in module ROVAN") != std::string::npos) reports.push_back(row);
        return reports;
    };
    for (const auto& entry : cases) {
        // The record whose file line holds the byte that made the block due.
        int lastRecord = records;
        for (int number = 1, end = 0; number <= records; ++number) {
            end += static_cast<int>(dirlstOf(number, number, described).size());
            if (static_cast<size_t>(end) > entry.dueByte) {
                lastRecord = number;
                break;
            }
        }
        TempFolder folder;
        folder.write("dir.lst", listOf(records, described));
        const std::string preload = "LD_PRELOAD=" + toolPath("libbadSector.so");
        RunOptions options;
        options.workingDirectory = folder.path();
        options.environment.push_back(preload);
        options.environment.push_back(entry.setting);
        const RunResult redirected = runProgram(rovanBinary(), {"dir.lst"}, options);
        if (redirected.errorOutput.find("runtime does not come first") != std::string::npos)
            GTEST_SKIP() << "this build's sanitizer runtime refuses a preloaded library";
        ASSERT_EQ(folder.read("dirlst.o"), whole.substr(0, entry.kept)) << entry.what << ", redirected";
        std::vector<std::string> redirectedRows;
        for (size_t at = 0, end; (end = redirected.output.find("\r\n", at)) != std::string::npos; at = end + 2)
            redirectedRows.push_back(redirected.output.substr(at, end - at));
        int lastRedirected = 0;
        for (const std::string& row : redirectedRows) lastRedirected = std::max(lastRedirected, recordShown(row));
        EXPECT_EQ(lastRedirected, lastRecord) << entry.what << ", redirected";

        std::filesystem::remove(folder.path() / "dirlst.o");
        HeldTerminal pane(80, 25, preload + " " + entry.setting + " " + shellQuote(rovanBinary()) + " dir.lst",
                          folder.path(), 5000);
        ASSERT_TRUE(pane.session().waitForKeyMode()) << entry.what;
        const std::vector<std::string> rows = pane.session().historyAndScreen();
        pane.session().sendLiteral("k");
        ASSERT_TRUE(pane.waitForEnd()) << entry.what;
        EXPECT_EQ(folder.read("dirlst.o"), whole.substr(0, entry.kept)) << entry.what;
        // Every record up to that one once, in order, and none after it.
        std::vector<int> shown;
        for (const std::string& row : rows)
            if (const int number = recordShown(row)) shown.push_back(number);
        std::vector<int> expected(static_cast<size_t>(lastRecord));
        for (int number = 1; number <= lastRecord; ++number) expected[static_cast<size_t>(number) - 1] = number;
        EXPECT_EQ(shown, expected) << entry.what;
        EXPECT_EQ(reportsIn(rows), reportsIn(redirectedRows)) << entry.what;
        EXPECT_FALSE(reportsIn(rows).empty()) << entry.what;
    }
}

}  // namespace
}  // namespace rovan::apptest
