// The names a Linux user types, given to the real program: a typo must not
// cost the user a file, and a name that Linux holds every day must open.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/app/support.h"
#include "tests/support/dirListFixtures.h"
#include "tests/support/reports.h"

namespace rovan::apptest {
namespace {

std::set<std::string> entriesOf(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        names.insert(std::filesystem::relative(entry.path(), folder).string());
    return names;
}

std::string oneRecord(const std::string& text3) { return testing::record("C:\\PCB\\DIR1", "D:\\FILES", text3); }

TEST(Names, AMistypedNameIsNotFoundAndCostsNoFile) {
    const std::string edited = " 1~kept~by~hand\r\n";
    const std::vector<std::vector<std::string>> mistakes = {
        {"dirlist.lst"}, {"--verbose"}, {"my dir/DIR.LST"}, {"pcb\\nosuch.lst"},
    };
    for (const auto& arguments : mistakes) {
        TempFolder folder;
        std::filesystem::create_directory(folder / "pcb");
        folder.write("dir.lst", oneRecord("Files"));
        folder.write("dirlst.o", edited);
        const std::set<std::string> before = entriesOf(folder.path());

        RunOptions options;
        options.workingDirectory = folder.path();
        const RunResult result = runProgram(rovanBinary(), arguments, options);
        EXPECT_EQ(result.exitCode, 0) << arguments[0];
        EXPECT_TRUE(testing::isOnlyTheReport(result.output, "File not found")) << arguments[0] << ": " << result.output;
        EXPECT_EQ(entriesOf(folder.path()), before) << arguments[0];
        EXPECT_EQ(folder.read("dirlst.o"), edited) << arguments[0];
    }
}

TEST(Names, LinuxNamesOnARealFolderTreeAreDumped) {
    const struct {
        std::string hostPath;  // where the list lies, below the test folder
        std::string argument;
    } cases[] = {
        {"my-board-dir.lst", "my-board-dir.lst"},
        {"dir.lst.bak", "dir.lst.bak"},
        {".bbs/DIR.LST", ".bbs/DIR.LST"},
        {"v1.2.3/dir.lst", "v1.2.3/dir.lst"},
        {"x.y.z", "x.y.z"},
        {"ABCDEFGH.IJ", "ABCDEFGHIJ"},
        {"a", "a."},
        {"dir.lst", "dir.lst\\."},
        {"My-Board-Dir.LST", "MY-BOARD-DIR.lst"},
    };
    for (const auto& row : cases) {
        TempFolder folder;
        std::filesystem::create_directories((folder / row.hostPath).parent_path());
        folder.write(row.hostPath, oneRecord(row.argument));
        RunOptions options;
        options.workingDirectory = folder.path();
        const RunResult result = runProgram(rovanBinary(), {row.argument}, options);
        EXPECT_EQ(result.exitCode, 0) << row.argument;
        EXPECT_EQ(result.output.substr(0, 18), testing::listingLead(1)) << row.argument << ": " << result.output;
        EXPECT_EQ(folder.read("dirlst.o"), testing::dirlstLine(1, "C:\\PCB\\DIR1", "D:\\FILES", row.argument))
            << row.argument;
    }
}

TEST(Names, TheSameShapesWithoutAHostEntryStayBadNames) {
    for (const std::string argument : {"my-board-dir.lst", "dir.lst.bak", ".bbs/DIR.LST", "x.y.z", "ABCDEFGHI.X"}) {
        TempFolder folder;
        RunOptions options;
        options.workingDirectory = folder.path();
        const RunResult result = runProgram(rovanBinary(), {argument}, options);
        EXPECT_NE(result.output.find("Bad file name in module"), std::string::npos) << argument << ": "
                                                                                    << result.output;
        EXPECT_TRUE(entriesOf(folder.path()).empty()) << argument;
    }
}

TEST(Names, AFolderNamedByDotDotAtTheEndIsRefusedAsAFolder) {
    TempFolder folder;
    std::filesystem::create_directory(folder / "sub");
    folder.write("sub/dir.lst", oneRecord("x"));
    RunOptions options;
    options.workingDirectory = folder.path();
    const RunResult result = runProgram(rovanBinary(), {"sub\\dir.lst\\.."}, options);
    EXPECT_NE(result.output.find("Path/File access error in module"), std::string::npos) << result.output;
    EXPECT_FALSE(folder.exists("dirlst.o"));
}

}  // namespace
}  // namespace rovan::apptest
