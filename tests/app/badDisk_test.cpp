// The real program reading a list with a spot that cannot be read, put there
// by a library preloaded into it, as a tool that injects disk faults does.
#include <gtest/gtest.h>

#include <string>

#include "tests/app/support.h"

namespace rovan::apptest {
namespace {

std::string numbered(int count) {
    std::string bytes;
    for (int n = 1; n <= count; ++n) {
        std::string record = "R" + std::to_string(n);
        record.resize(96, ' ');
        bytes += record;
    }
    return bytes;
}

std::string screenLines(int count) {
    std::string lines;
    for (int n = 1; n <= count; ++n) {
        std::string text3(35, ' ');
        lines += "      " + std::to_string(n) + std::string(11, ' ') + text3 + "\r\n";
    }
    return lines;
}

std::string fileLines(int count) {
    std::string lines;
    for (int n = 1; n <= count; ++n) lines += " " + std::to_string(n) + "~R" + std::to_string(n) + "~~\r\n";
    return lines;
}

TEST(BadDisk, AReadThatFailsEndsTheDumpAtItsOwnRecord) {
    for (const int bad : {1, 1024, 1500, 3000}) {
        TempFolder folder;
        folder.write("dir.lst", numbered(3000));
        RunOptions options;
        options.workingDirectory = folder.path();
        options.environment.push_back("LD_PRELOAD=" + toolPath("libbadSector.so"));
        options.environment.push_back("ROVAN_BAD_OFFSET=" + std::to_string((bad - 1) * 96 + 40));
        const RunResult result = runProgram(rovanBinary(), {"dir.lst"}, options);
        if (result.errorOutput.find("runtime does not come first") != std::string::npos)
            GTEST_SKIP() << "this build's sanitizer runtime refuses a preloaded library";
        EXPECT_EQ(result.exitCode, 0) << bad;
        const std::string before = screenLines(bad - 1);
        ASSERT_EQ(result.output.substr(0, before.size()), before) << "record " << bad;
        EXPECT_EQ(result.output.substr(before.size(), 21), "\r\nDevice I/O error in") << "record " << bad;
        EXPECT_EQ(folder.read("dirlst.o"), fileLines(bad - 1)) << "record " << bad;
    }
}

}  // namespace
}  // namespace rovan::apptest
