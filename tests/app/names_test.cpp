// The names a Linux user types, given to the real program: a typo must not
// cost the user a file, and a name that Linux holds every day must open.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/wholeRuns.h"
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

// The dump of a one-record list whose third text is the given one.
void expectDumped(const RunResult& result, const TempFolder& output, const std::string& text3,
                  const std::string& context) {
    EXPECT_EQ(result.exitCode, 0) << context;
    EXPECT_EQ(result.output.substr(0, 18), testing::listingLead(1)) << context << ": " << result.output;
    EXPECT_EQ(readFile(output / "dirlst.o"), testing::dirlstLine(1, "C:\\PCB\\DIR1", "D:\\FILES", text3)) << context;
}

TEST(Names, AQuotedNameWithBlanksIsTakenWholeWhenItIsThere) {
    for (const std::string hostPath : {"my board/DIR.LST", "Ann Lee/my pcb board/dir list.lst", "pcb/dir .lst"}) {
        TempFolder folder;
        std::filesystem::create_directories((folder / hostPath).parent_path());
        folder.write(hostPath, oneRecord(hostPath));
        RunOptions options;
        options.workingDirectory = folder.path();
        // Quoted: one argument, blanks and all; the same in DOS style.
        expectDumped(runProgram(rovanBinary(), {hostPath}, options), folder, hostPath, hostPath);
        std::string dosStyle = hostPath;
        std::replace(dosStyle.begin(), dosStyle.end(), '/', '\\');
        expectDumped(runProgram(rovanBinary(), {"c:" + (folder.path() / "").string() + dosStyle}, options), folder,
                     hostPath, dosStyle);
    }
}

TEST(Names, ANameWithBlanksThatIsNotThereIsCutAsAlways) {
    TempFolder folder;
    std::filesystem::create_directory(folder / "my board");
    folder.write("my board/DIR.LST", oneRecord("board"));
    folder.write("my", oneRecord("first word"));
    const struct {
        std::vector<std::string> arguments;
        std::string report;  // empty: the dump of the file "my"
    } cases[] = {
        // Unquoted the shell cuts it: the first word is the name, as ever.
        {{"my", "board/DIR.LST"}, ""},
        // Quoted but not there: cut at the blank all the same.
        {{"my board/NOSUCH.LST"}, ""},
        {{"my boards/DIR.LST"}, ""},
        {{"no such/DIR.LST"}, "File not found"},
    };
    for (const auto& row : cases) {
        std::filesystem::remove(folder / "dirlst.o");
        RunOptions options;
        options.workingDirectory = folder.path();
        const RunResult result = runProgram(rovanBinary(), row.arguments, options);
        if (row.report.empty()) {
            expectDumped(result, folder, "first word", row.arguments[0]);
            continue;
        }
        EXPECT_TRUE(testing::isOnlyTheReport(result.output, row.report)) << row.arguments[0] << ": " << result.output;
        EXPECT_FALSE(folder.exists("dirlst.o")) << row.arguments[0];
    }
    const std::set<std::string> expected = {"my", "my board", "my board/DIR.LST"};
    EXPECT_EQ(entriesOf(folder.path()), expected);
}

// A folder that others may search but not list (mode 0711), as a home
// folder often is, with the list in it; and a folder of the other user's
// own to run in.
struct SearchOnlyFolder {
    TempFolder folder;
    std::filesystem::path board = folder / "home";
    std::filesystem::path work = folder / "work";

    explicit SearchOnlyFolder(const std::string& listName) {
        std::filesystem::create_directory(board);
        std::filesystem::create_directory(work);
        folder.write("home/" + listName, oneRecord(listName));
        ::chmod(board.c_str(), 0711);
        if (::chown(work.c_str(), 65534, 65534) != 0) throw std::runtime_error("cannot hand the folder over");
    }
};

TEST(Names, AFolderThatCanBeSearchedButNotListedReachesTheTypedForms) {
    if (!canRunUnprivileged()) GTEST_SKIP() << "needs root to run as another user";
    for (const std::string typed : {"dir.lst", "DIR.LST", "Dir.lst"}) {
        SearchOnlyFolder setup("dir.lst");
        RunOptions options;
        options.workingDirectory = setup.work;
        options.unprivileged = true;
        const RunResult result = runProgram(rovanBinary(), {(setup.board / typed).string()}, options);
        EXPECT_EQ(result.output.substr(0, 18), testing::listingLead(1)) << typed << ": " << result.output;
        EXPECT_EQ(readFile(setup.work / "dirlst.o"), testing::dirlstLine(1, "C:\\PCB\\DIR1", "D:\\FILES", "dir.lst"))
            << typed;
    }
    // A mixed-case name in another case needs the listing that the folder
    // refuses: not found, as before, and nothing made.
    SearchOnlyFolder setup("Dir.Lst");
    RunOptions options;
    options.workingDirectory = setup.work;
    options.unprivileged = true;
    const RunResult result = runProgram(rovanBinary(), {(setup.board / "dir.lst").string()}, options);
    EXPECT_TRUE(testing::isOnlyTheReport(result.output, "File not found")) << result.output;
    EXPECT_FALSE(std::filesystem::exists(setup.work / "dirlst.o"));
}

TEST(Names, TwoFoldersWhoseNamesFoldToOneDosNameHoldTwoFiles) {
    TempFolder folder;
    const std::filesystem::path summer = folder / "board-2024-summer";
    const std::filesystem::path spring = folder / "board-2024-spring";
    std::filesystem::create_directory(summer);
    std::filesystem::create_directory(spring);
    folder.write("board-2024-spring/dirlst.o", oneRecord("Spring"));

    // dirlst.o is not there yet in the folder of the run, then it is.
    RunOptions options;
    options.workingDirectory = summer;
    RunResult result = runProgram(rovanBinary(), {"../board-2024-spring/dirlst.o"}, options);
    EXPECT_EQ(result.output.find("File already open"), std::string::npos) << result.output;
    EXPECT_EQ(readFile(summer / "dirlst.o"), testing::dirlstLine(1, "C:\\PCB\\DIR1", "D:\\FILES", "Spring"));

    folder.write("board-2024-summer/dirlst.o", oneRecord("Summer"));
    options.workingDirectory = spring;
    result = runProgram(rovanBinary(), {"..\\BOARD-2024-SUMMER\\DIRLST.O"}, options);
    EXPECT_EQ(result.output.find("File already open"), std::string::npos) << result.output;
    EXPECT_EQ(readFile(spring / "dirlst.o"), testing::dirlstLine(1, "C:\\PCB\\DIR1", "D:\\FILES", "Summer"));

    // The same file under another name is the same file still.
    std::filesystem::create_hard_link(summer / "dirlst.o", summer / "hard.lst");
    options.workingDirectory = summer;
    result = runProgram(rovanBinary(), {"hard.lst"}, options);
    EXPECT_TRUE(testing::isOnlyTheReport(result.output, "File already open")) << result.output;
    EXPECT_EQ(readFile(summer / "dirlst.o"), oneRecord("Summer"));
}

// The system calls of one run, as strace records them, or "" without strace.
std::string tracedRun(const std::vector<std::string>& arguments, const RunOptions& options, const TempFolder& trace) {
    if (::access("/usr/bin/strace", X_OK) != 0) return "";
    std::vector<std::string> traced = {"-f", "-qq", "-e", "trace=openat,getdents64", "-o",
                                       (trace / "calls").string(), rovanBinary()};
    traced.insert(traced.end(), arguments.begin(), arguments.end());
    const RunResult result = runProgram("/usr/bin/strace", traced, options);
    EXPECT_EQ(result.exitCode, 0) << result.errorOutput;
    return readFile(trace / "calls");
}

// Every line of the trace that opens the folder as a folder, to list it (an
// O_PATH open of the folder, which the open of a file in it makes, reads
// no entries).
size_t listingsOf(const std::string& calls, const std::filesystem::path& folder) {
    size_t count = 0;
    std::istringstream lines(calls);
    for (std::string line; std::getline(lines, line);)
        if (line.find("openat(") != std::string::npos && line.find("O_DIRECTORY") != std::string::npos &&
            line.find("O_PATH") == std::string::npos && line.find("\"" + folder.string() + "\"") != std::string::npos)
            ++count;
    return count;
}

TEST(Names, AFolderOfManyEntriesIsListedOnlyWhereANameNeedsIt) {
    if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "needs strace to count the listings";
    TempFolder folder;
    TempFolder trace;
    const std::filesystem::path big = folder / "big";
    std::filesystem::create_directory(big);
    for (int entry = 0; entry < 20000; ++entry) std::ofstream(big / ("entry-" + std::to_string(entry) + ".dat"));
    folder.write("big/dir.lst", oneRecord("Many"));
    folder.write("big/Mixed.Lst", oneRecord("Mixed"));
    folder.write("big/dirlst.o", "old");
    RunOptions options;
    options.workingDirectory = big;

    // Found by their direct forms: the input, its folder, dirlst.o.
    for (const std::string name : {"DIR.LST", "../BIG/dir.lst"}) {
        const std::string calls = tracedRun({name}, options, trace);
        EXPECT_EQ(readFile(big / "dirlst.o"), testing::dirlstLine(1, "C:\\PCB\\DIR1", "D:\\FILES", "Many")) << name;
        EXPECT_EQ(listingsOf(calls, big), 0u) << name << ":\n" << calls;
#ifndef ROVAN_EMULATED
        // Nothing is listed at all (qemu-user lists a folder of /sys for
        // itself at start).
        EXPECT_EQ(calls.find("getdents64"), std::string::npos) << name;
#endif
    }
    // A mixed-case name and a dirlst.o not there yet: one listing serves both.
    std::filesystem::remove(big / "dirlst.o");
    const std::string calls = tracedRun({"MIXED.LST"}, options, trace);
    EXPECT_EQ(readFile(big / "dirlst.o"), testing::dirlstLine(1, "C:\\PCB\\DIR1", "D:\\FILES", "Mixed"));
    EXPECT_EQ(listingsOf(calls, big), 1u) << calls;
}

}  // namespace
}  // namespace rovan::apptest
