// The names a Linux user types, given to the real program: a typo must not
// cost the user a file, and a name that Linux holds every day must open.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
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
void expectDumped(const RunResult& result, const std::filesystem::path& output, const std::string& text3,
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
        expectDumped(runProgram(rovanBinary(), {hostPath}, options), folder.path(), hostPath, hostPath);
        std::string dosStyle = hostPath;
        std::replace(dosStyle.begin(), dosStyle.end(), '/', '\\');
        expectDumped(runProgram(rovanBinary(), {"c:" + (folder.path() / "").string() + dosStyle}, options), folder.path(),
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
        // Quoted but not there, or a folder: cut at the blank all the same.
        {{"my board/NOSUCH.LST"}, ""},
        {{"my board"}, ""},
        {{"my board/"}, ""},
        {{"my boards/DIR.LST"}, ""},
        {{"no such/DIR.LST"}, "File not found"},
    };
    for (const auto& row : cases) {
        std::filesystem::remove(folder / "dirlst.o");
        RunOptions options;
        options.workingDirectory = folder.path();
        const RunResult result = runProgram(rovanBinary(), row.arguments, options);
        if (row.report.empty()) {
            expectDumped(result, folder.path(), "first word", row.arguments[0]);
            continue;
        }
        EXPECT_TRUE(testing::isOnlyTheReport(result.output, row.report)) << row.arguments[0] << ": " << result.output;
        EXPECT_FALSE(folder.exists("dirlst.o")) << row.arguments[0];
    }
    const std::set<std::string> expected = {"my", "my board", "my board/DIR.LST"};
    EXPECT_EQ(entriesOf(folder.path()), expected);

    // "dirlst.o " (quoted, a blank at its end) names no file: cut at the
    // blank it is dirlst.o, already open as the input when the output is
    // opened, as the Windows build answers it too.
    folder.write("dirlst.o", oneRecord("old"));
    RunOptions options;
    options.workingDirectory = folder.path();
    const RunResult result = runProgram(rovanBinary(), {"dirlst.o "}, options);
    EXPECT_TRUE(testing::isOnlyTheReport(result.output, "File already open")) << result.output;
    EXPECT_EQ(folder.read("dirlst.o"), oneRecord("old"));
}

TEST(Names, AWorkingFolderOfAnyDepthLeavesEveryNameWorking) {
    for (const size_t depth : {150, 1000, 4000}) {
        TempFolder folder;
        std::filesystem::path deep = folder.path();
        while (deep.string().size() + 11 <= depth) deep /= "abcdefghij";
        std::filesystem::create_directories(deep);
        const std::string last = deep.filename().string();
        const std::string context = std::to_string(deep.string().size()) + " characters deep: ";
        const std::vector<std::string> names = {"dir.lst", ".\\DIR.LST", "..\\" + last + "\\dir.lst",
                                                "../" + last + "/./dir.lst"};
        for (const std::string& name : names) {
            std::filesystem::remove(deep / "dirlst.o");
            std::ofstream(deep / "dir.lst", std::ios::binary) << oneRecord(name);
            RunOptions options;
            options.workingDirectory = deep;
            expectDumped(runProgram(rovanBinary(), {name}, options), deep, name, context + name);
        }
        // What the user types keeps every limit: "C:", "\\ABCDEFG" sixteen
        // times and "\\X" come to 132 characters, relative or absolute.
        std::string tooLong;
        for (int index = 0; index < 16; ++index) tooLong += "abcdefg\\";
        tooLong += "x";
        for (const std::string& name : std::vector<std::string>{tooLong, "c:\\" + tooLong}) {
            RunOptions options;
            options.workingDirectory = deep;
            const RunResult result = runProgram(rovanBinary(), {name}, options);
            EXPECT_TRUE(testing::isOnlyTheReport(result.output, "Bad file name")) << context << result.output;
        }
    }
}

// Standard output redirected to dirlst.o (by its name, a case form of it,
// or a hard link) is a second writer of one file: the open of dirlst.o is
// refused as a file already open, and the file holds the report alone,
// nothing of a listing mixed in. Another file takes the listing as ever.
TEST(Names, StandardOutputRedirectedToDirlstIsAFileAlreadyOpen) {
    const struct {
        std::string redirect;  // what the shell opens as standard output
        bool existsBefore;     // dirlst.o is there before the shell opens it
        bool sameFile;
    } cases[] = {
        {"dirlst.o", false, true},
        {"dirlst.o", true, true},
        {"DirLst.O", true, false},  // two host files: the run writes dirlst.o
        {"linked", true, true},     // a hard link to dirlst.o
        {"listing.txt", true, false},
    };
    for (const auto& row : cases) {
        TempFolder folder;
        folder.write("DIR.LST", oneRecord("Files"));
        if (row.existsBefore) folder.write("dirlst.o", "old dump\r\n");
        if (row.redirect == "linked") std::filesystem::create_hard_link(folder / "dirlst.o", folder / "linked");
        RunOptions options;
        options.workingDirectory = folder.path();
        options.shellPrefix = "exec >" + row.redirect + ";";
        const RunResult result = runProgram(rovanBinary(), {"DIR.LST"}, options);
        EXPECT_EQ(result.exitCode, 0) << row.redirect;
        const std::string written = readFile(folder / row.redirect);
        if (row.sameFile) {
            EXPECT_TRUE(testing::isOnlyTheReport(written, "File already open")) << row.redirect << ": " << written;
        } else {
            EXPECT_EQ(written.substr(0, 18), testing::listingLead(1)) << row.redirect << ": " << written;
            EXPECT_EQ(folder.read("dirlst.o"), testing::dirlstLine(1, "C:\\PCB\\DIR1", "D:\\FILES", "Files"))
                << row.redirect;
        }
    }
}

// Folders made one below the other from a descriptor (mkdirat, openat),
// deeper than any path the host takes whole (PATH_MAX, 4,096): none of the
// test's own calls names the deep folder by its path.
class FolderPastThePathLimit {
public:
    explicit FolderPastThePathLimit(const std::filesystem::path& top) : top_(top) {
        int folder = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const std::string name(250, 'd');
        for (size_t length = top.string().size(); length <= 5000; length += name.size() + 1) {
            if (folder < 0 || ::mkdirat(folder, name.c_str(), 0755) != 0) throw std::runtime_error("mkdirat");
            const int below = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(folder);
            folder = below;
            ++depth_;
        }
        deep_ = folder;
    }
    ~FolderPastThePathLimit() {
        // Taken down from the descriptors too: the paths are too long for
        // the library's removal.
        removeEntries(deep_);
        ::close(deep_);
        int folder = ::open(top_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        std::vector<int> chain{folder};
        for (int level = 1; level < depth_; ++level)
            chain.push_back(::openat(chain.back(), std::string(250, 'd').c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (auto at = chain.rbegin(); at != chain.rend(); ++at) {
            ::unlinkat(*at, std::string(250, 'd').c_str(), AT_REMOVEDIR);
            ::close(*at);
        }
    }
    FolderPastThePathLimit(const FolderPastThePathLimit&) = delete;
    FolderPastThePathLimit& operator=(const FolderPastThePathLimit&) = delete;

    void write(const std::string& name, const std::string& bytes) const {
        const int file = ::openat(deep_, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(file, 0) << name;
        ASSERT_EQ(::write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(file);
    }
    std::string read(const std::string& name) const {
        const int file = ::openat(deep_, name.c_str(), O_RDONLY | O_CLOEXEC);
        if (file < 0) return "(missing)";
        std::string bytes;
        char buffer[4096];
        for (ssize_t got; (got = ::read(file, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(got));
        ::close(file);
        return bytes;
    }
    void remove(const std::string& name) const { ::unlinkat(deep_, name.c_str(), 0); }
    // The test process stands in the deep folder while the run starts, so
    // that the program is started there (no chdir by path could reach it).
    RunResult run(const std::vector<std::string>& arguments) const {
        const int back = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (::fchdir(deep_) != 0) throw std::runtime_error("fchdir");
        RunResult result = runProgram(rovanBinary(), arguments, RunOptions{});
        if (::fchdir(back) != 0) throw std::runtime_error("fchdir back");
        ::close(back);
        return result;
    }
    size_t pathLength() const { return top_.string().size() + static_cast<size_t>(depth_) * 251; }

private:
    static void removeEntries(int folder) {
        const int listed = ::dup(folder);
        DIR* entries = ::fdopendir(listed);
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(entries))
            if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..")
                names.emplace_back(entry->d_name);
        ::closedir(entries);
        for (const std::string& name : names) ::unlinkat(folder, name.c_str(), 0);
    }

    std::filesystem::path top_;
    int deep_ = -1;
    int depth_ = 0;
};

// Past the host's path limit, every name works that works in a shallow
// folder: found by its direct forms, by a listing, relative or on drive C:,
// and an absolute one.
TEST(Names, AWorkingFolderPastTheHostsPathLimitLeavesEveryNameWorking) {
    TempFolder folder;
    const FolderPastThePathLimit deep(folder.path());
    ASSERT_GT(deep.pathLength(), 5000u);
    folder.write("abs.lst", oneRecord("absolute"));
    const struct {
        std::string name;
        std::string hostName;  // the file the name stands for, in the deep folder ("" for abs.lst)
    } cases[] = {
        {"dir.lst", "dir.lst"}, {"DIR.LST", "DIR.LST"},  {"Dir.Lst", "Dir.Lst"},
        {"./x.lst", "x.lst"},   {"c:y.lst", "y.lst"},    {(folder / "abs.lst").string(), ""},
    };
    for (const auto& row : cases) {
        deep.remove("dirlst.o");
        const std::string text3 = row.hostName.empty() ? "absolute" : row.name;
        if (!row.hostName.empty()) deep.write(row.hostName, oneRecord(text3));
        const RunResult result = deep.run({row.name});
        EXPECT_EQ(result.output.substr(0, 18), testing::listingLead(1)) << row.name << ": " << result.output;
        EXPECT_EQ(deep.read("dirlst.o"), testing::dirlstLine(1, "C:\\PCB\\DIR1", "D:\\FILES", text3)) << row.name;
        if (!row.hostName.empty()) deep.remove(row.hostName);
    }
    // A mixed-case dirlst.o there is the one written.
    deep.remove("dirlst.o");
    deep.write("DirLst.O", "old");
    deep.write("dir.lst", oneRecord("mixed"));
    const RunResult mixed = deep.run({"dir.lst"});
    EXPECT_EQ(deep.read("DirLst.O"), testing::dirlstLine(1, "C:\\PCB\\DIR1", "D:\\FILES", "mixed")) << mixed.output;
    EXPECT_EQ(deep.read("dirlst.o"), "(missing)");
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
#ifdef ROVAN_MACOS_PATHS
    // macOS opens such a folder for searching (O_SEARCH), which Linux has
    // not: built so here, its walk opens folders for reading.
    GTEST_SKIP() << "without O_PATH or O_SEARCH a folder that may only be searched cannot be walked";
#endif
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

// The program run with the test as its tracer (ptrace), held at the entry
// of the first open of a name until the test has done what it must there:
// another program's step that falls between two of the run's own, made to
// fall there every time.
class HeldAtOpen {
public:
    HeldAtOpen(const std::filesystem::path& folder, const std::vector<std::string>& arguments) {
        std::vector<std::string> words = {rovanBinary()};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::chdir(folder.c_str()) != 0) ::_exit(126);
            ::setsid();
            ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
            ::raise(SIGSTOP);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        traced_ = pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_ && WIFSTOPPED(status) &&
                  ::ptrace(PTRACE_SETOPTIONS, pid_, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) == 0;
    }
    ~HeldAtOpen() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    HeldAtOpen(const HeldAtOpen&) = delete;
    HeldAtOpen& operator=(const HeldAtOpen&) = delete;

    bool traced() const { return traced_; }

    // Runs the program up to the entry of its first openat of a path that
    // ends in the name; false when it ends first.
    bool runToOpenOf(const std::string& name) {
        while (traced_) {
            int status = 0;
            if (::ptrace(PTRACE_SYSCALL, pid_, nullptr, nullptr) != 0 || ::waitpid(pid_, &status, 0) != pid_ ||
                !WIFSTOPPED(status))
                return false;
            if (WSTOPSIG(status) != (SIGTRAP | 0x80)) continue;
            __ptrace_syscall_info call {};
            if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid_, sizeof call, &call) <= 0) return false;
            if (call.op != PTRACE_SYSCALL_INFO_ENTRY || call.entry.nr != SYS_openat) continue;
            if (pathAt(call.entry.args[1]).ends_with(name)) return true;
        }
        return false;
    }

    // Lets the program go on by itself and waits for its end.
    int finish() {
        int status = -1;
        if (::ptrace(PTRACE_DETACH, pid_, nullptr, nullptr) == 0) ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

private:
    std::string pathAt(uint64_t address) const {
        std::string path;
        const int memory = ::open(("/proc/" + std::to_string(pid_) + "/mem").c_str(), O_RDONLY);
        char byte = 0;
        while (memory >= 0 && path.size() < 4096 &&
               ::pread(memory, &byte, 1, static_cast<off_t>(address + path.size())) == 1 && byte != 0)
            path += byte;
        if (memory >= 0) ::close(memory);
        return path;
    }

    pid_t pid_ = -1;
    bool traced_ = false;
};

TEST(Names, ACreateMeetsTheFileAnotherProgramMadeMeanwhile) {
#ifdef ROVAN_EMULATED
    GTEST_SKIP() << "under qemu-user the tracer sees the emulator's calls, not the program's";
#endif
    TempFolder folder;
    // A mixed-case input needs the folder listed, and that listing shows no
    // dirlst.o in any form.
    folder.write("Dir.Lst", oneRecord("Mixed"));
    HeldAtOpen run(folder.path(), {"dir.lst"});
    if (!run.traced()) GTEST_SKIP() << "the program cannot be traced here";
    // Held at the open of dirlst.o, after that listing: another program
    // makes the file under another case form.
    ASSERT_TRUE(run.runToOpenOf("dirlst.o"));
    folder.write("Dirlst.o", "another program's\r\n");
    const int status = run.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::set<std::string> expected = {"Dir.Lst", "Dirlst.o"};
    EXPECT_EQ(entriesOf(folder.path()), expected);
    EXPECT_EQ(folder.read("Dirlst.o"), testing::dirlstLine(1, "C:\\PCB\\DIR1", "D:\\FILES", "Mixed"));
}

// The system calls of one run, as strace records them, or "" without strace.
std::string tracedRun(const std::vector<std::string>& arguments, const RunOptions& options, const TempFolder& trace) {
    if (::access("/usr/bin/strace", X_OK) != 0) return "";
    std::vector<std::string> traced = {"-f", "-qq", "-e", "trace=?open,openat,getdents64", "-o",
                                       (trace / "calls").string(), rovanBinary()};
    traced.insert(traced.end(), arguments.begin(), arguments.end());
    const RunResult result = runProgram("/usr/bin/strace", traced, options);
    EXPECT_EQ(result.exitCode, 0) << result.errorOutput;
    return readFile(trace / "calls");
}

// How many times the folder, the run's working folder, was listed: its
// opens (by its whole path, or as "." from itself) whose descriptor is then
// read for entries. An open of the folder that only looks names up in it
// reads none.
size_t listingsOf(const std::string& calls, const std::filesystem::path& folder) {
    size_t count = 0;
    std::set<std::string> listing;  // descriptors of the folder's opens, as "5"
    std::set<std::string> counted;
    std::istringstream lines(calls);
    for (std::string line; std::getline(lines, line);) {
        const size_t result = line.rfind(" = ");
        // musl's opendir opens by open(2) where the kernel has it (not on
        // ARM), glibc's by openat(2).
        const bool opens = line.find("openat(") != std::string::npos || line.find(" open(") != std::string::npos;
        const bool named = line.find("\"" + folder.string() + "\"") != std::string::npos ||
                           line.find("(AT_FDCWD, \".\"") != std::string::npos ||
                           line.find(" open(\".\"") != std::string::npos;
        if (opens && result != std::string::npos && named) {
            const std::string descriptor = line.substr(result + 3);
            listing.insert(descriptor);
            counted.erase(descriptor);
        }
        const size_t read = line.find("getdents64(");
        if (read == std::string::npos) continue;
        const std::string descriptor = line.substr(read + 11, line.find(',', read) - read - 11);
        if (listing.contains(descriptor) && counted.insert(descriptor).second) ++count;
    }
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
    // A mixed-case name and a dirlst.o not there yet: one listing serves
    // both, and the folder is read once more just before dirlst.o is made.
    std::filesystem::remove(big / "dirlst.o");
    const std::string calls = tracedRun({"MIXED.LST"}, options, trace);
    EXPECT_EQ(readFile(big / "dirlst.o"), testing::dirlstLine(1, "C:\\PCB\\DIR1", "D:\\FILES", "Mixed"));
    EXPECT_EQ(listingsOf(calls, big), 2u) << calls;
}

}  // namespace
}  // namespace rovan::apptest
