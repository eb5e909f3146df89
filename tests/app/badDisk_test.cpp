// The real program reading a list with a spot that cannot be read, put there
// by a library preloaded into it, as a tool that injects disk faults does.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace rovan::apptest
