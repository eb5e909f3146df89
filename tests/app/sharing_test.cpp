// Several runs, several users, pipes and very long names: the real program
// against what a busy shared system does to it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/wholeRuns.h"
#include "tests/support/dirListFixtures.h"
#include "tests/support/foreignLock.h"
#include "tests/support/reports.h"

namespace rovan::apptest {
namespace {

namespace fs = std::filesystem;

// A list whose records all say which list they belong to, so that a
// dirlst.o mixing two lists shows.
std::string listOf(int which, int records) {
    return testing::listOf(records, [which](int n) {
        return testing::Texts{"LIST" + std::to_string(which) + " REC" + std::to_string(n), "", "", 'x'};
    });
}

// What one run writes, found by a run of its own in a folder of its own.
struct Dump {
    std::string screen;
    std::string dirlst;
};

Dump dumpAlone(const std::string& list) {
    TempFolder folder;
    folder.write("dir.lst", list);
    RunOptions options;
    options.workingDirectory = folder.path();
    const RunResult result = runProgram(rovanBinary(), {"dir.lst"}, options);
    return {result.output, folder.read("dirlst.o")};
}

bool isPermissionDenied(const std::string& output) { return testing::isOnlyTheReport(output, "Permission denied"); }

// Built with the macOS paths, the program holds flock's lock alone, which
// on Linux never meets a record lock (on macOS the two kinds meet).
bool seesRecordLocks([[maybe_unused]] testing::LockKind kind) {
#ifdef ROVAN_MACOS_PATHS
    return kind == testing::LockKind::flockShared || kind == testing::LockKind::flockExclusive;
#else
    return true;
#endif
}

// Starts every command at once from one shell, each with its standard output
// in a file of its own ("out.<i>"), and waits for all of them.
void runTogether(const TempFolder& folder, const std::vector<std::string>& commands) {
    std::string script = "cd " + shellQuote(folder.path().string()) + " || exit 1\n";
    for (size_t index = 0; index < commands.size(); ++index)
        script += "setsid " + commands[index] + " >out." + std::to_string(index) + " 2>&1 </dev/null &\n";
    script += "wait\n";
    ASSERT_EQ(std::system(("/bin/sh -c " + shellQuote(script)).c_str()), 0);
}

TEST(ConcurrentRuns, RunsInOneFolderNeverMixOrEmptyEachOthersDirlst) {
    constexpr int runs = 20;
    for (const bool oneInput : {true, false}) {
        std::vector<Dump> alone;
        for (int which = 0; which < (oneInput ? 1 : runs); ++which) alone.push_back(dumpAlone(listOf(which, 400)));

        for (int round = 0; round < 4; ++round) {
            TempFolder folder;
            std::vector<std::string> commands;
            for (int run = 0; run < runs; ++run) {
                const int which = oneInput ? 0 : run;
                const std::string name = "in" + std::to_string(which) + ".lst";
                if (run == which) folder.write(name, listOf(which, 400));
                commands.push_back(shellQuote(rovanBinary()) + " " + name);
            }
            runTogether(folder, commands);

            std::vector<int> succeeded;
            for (int run = 0; run < runs; ++run) {
                const std::string output = folder.read("out." + std::to_string(run));
                const Dump& own = alone[static_cast<size_t>(oneInput ? 0 : run)];
                if (output == own.screen)
                    succeeded.push_back(run);
                else
                    EXPECT_TRUE(isPermissionDenied(output)) << "run " << run << ": " << output;
            }
            ASSERT_FALSE(succeeded.empty()) << "round " << round;
            const std::string dirlst = folder.read("dirlst.o");
            bool matchesOne = false;
            for (const int run : succeeded) matchesOne = matchesOne || dirlst == alone[oneInput ? 0 : run].dirlst;
            EXPECT_TRUE(matchesOne) << "round " << round << ": dirlst.o of " << dirlst.size() << " bytes";
            EXPECT_EQ(dirlst.find('\0'), std::string::npos);
        }
    }
}

TEST(ConcurrentRuns, AFailingRunBesideAFullOneLeavesEitherWholeOutcome) {
    if (!canRunUnprivileged()) GTEST_SKIP() << "needs root to run as another user";
    const std::string list = listOf(1, 2000);
    const Dump full = dumpAlone(list);
    const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    for (int round = 0; round < 5; ++round) {
        TempFolder folder;
        folder.write("full.lst", list);
        folder.write("unreadable.lst", list);
        fs::permissions(folder / "unreadable.lst", fs::perms(0222));
        ASSERT_EQ(::chown(folder.path().c_str(), 65534, 65534), 0);
        runTogether(folder, {asNobody + shellQuote(rovanBinary()) + " full.lst",
                             asNobody + shellQuote(rovanBinary()) + " unreadable.lst"});
        const std::string fullOutput = folder.read("out.0");
        const std::string dirlst = folder.read("dirlst.o");
        // The failing run either came second and emptied dirlst.o as its own
        // ending does, or never got it; it never cuts the full run's file
        // while that one writes.
        EXPECT_TRUE(dirlst == full.dirlst || dirlst.empty()) << "round " << round << ": " << dirlst.size();
        if (!isPermissionDenied(fullOutput)) {
            EXPECT_EQ(fullOutput, full.screen);
        }
        ASSERT_EQ(::chown(folder.path().c_str(), 0, 0), 0);
    }
}

TEST(Links, AnotherUsersLinkIsNotFollowed) {
    if (!canRunUnprivileged()) GTEST_SKIP() << "needs root to act as two users";
    TempFolder folder;
    TempFolder elsewhere;
    fs::create_directory(folder / "shared");
    fs::permissions(folder / "shared", fs::perms(01777));
    elsewhere.write("secret", "root's own\n");
    fs::permissions(elsewhere / "secret", fs::perms(0600));
    folder.write("shared/dir.lst", listOf(1, 3));

    const fs::path shared = folder / "shared";
    for (const std::string name : {"dirlst.o", "other.lst"}) {
        fs::create_symlink(elsewhere / "secret", shared / name);
        ASSERT_EQ(::lchown((shared / name).c_str(), 65534, 65534), 0);
    }
    RunOptions options;
    options.workingDirectory = shared;
    for (const std::string input : {"dir.lst", "other.lst"}) {
        const RunResult result = runProgram(rovanBinary(), {input}, options);
        EXPECT_NE(result.output.find("Path/File access error in module"), std::string::npos) << input << ": "
                                                                                             << result.output;
        EXPECT_EQ(elsewhere.read("secret"), "root's own\n") << input;
    }

    // The user's own link to the other user's link: every link of the
    // chain is judged.
    fs::remove(shared / "dirlst.o");
    fs::create_symlink(shared / "other.lst", folder / "chained");
    fs::create_symlink(folder / "chained", shared / "dirlst.o");
    const RunResult chained = runProgram(rovanBinary(), {"dir.lst"}, options);
    EXPECT_TRUE(testing::isOnlyTheReport(chained.output, "Path/File access error")) << chained.output;
    EXPECT_EQ(elsewhere.read("secret"), "root's own\n");

    // The user's own link is followed.
    fs::remove(shared / "dirlst.o");
    fs::create_symlink(elsewhere / "secret", shared / "dirlst.o");
    const RunResult own = runProgram(rovanBinary(), {"dir.lst"}, options);
    EXPECT_EQ(own.output, dumpAlone(listOf(1, 3)).screen);
    EXPECT_EQ(elsewhere.read("secret"), dumpAlone(listOf(1, 3)).dirlst);
}

TEST(Links, AnotherUsersLinkAsAFolderPartIsNotFollowed) {
    if (!canRunUnprivileged()) GTEST_SKIP() << "needs root to act as two users";
    // Another user's link to a private folder of root's, in a 1777 folder.
    TempFolder folder;
    TempFolder home;
    const fs::path shared = folder / "shared";
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms(01777));
    home.write("victim", "root's own\n");
    home.write("priv.lst", listOf(9, 3));
    for (const char* name : {"victim", "priv.lst"}) fs::permissions(home / name, fs::perms(0600));
    fs::create_symlink(home.path(), shared / "mdir");
    ASSERT_EQ(::lchown((shared / "mdir").c_str(), 65534, 65534), 0);
    folder.write("dir.lst", listOf(1, 3));
    // Root's own links, whose targets lead through the other user's link.
    fs::create_symlink("shared/mdir/priv.lst", folder / "hop.lst");
    fs::create_symlink(shared / "mdir" / "victim", shared / "dirlst.o");

    const struct {
        fs::path workingFolder;
        std::string input;
        std::string what;
    } cases[] = {
        {shared, "mdir/priv.lst", "read through it"},
        // The name's own lookups judge the link as the open does: a name
        // behind it is refused whether it is there or not, in any case.
        {shared, "mdir/none.lst", "a missing file behind it"},
        {shared, "MDIR/Priv.Lst", "found in a listing behind it"},
        {folder.path(), "shared/mdir/none/x.lst", "a missing folder behind it"},
        {folder.path(), "shared/mdir/priv.lst", "read through it, deeper"},
        {folder.path(), "hop.lst", "read through it inside a link's target"},
        {shared, "../dir.lst", "written through it inside dirlst.o's target"},
    };
    for (const auto& row : cases) {
        // In the shared folder, dirlst.o is root's link through mdir.
        const bool inShared = row.workingFolder == shared;
        RunOptions options;
        options.workingDirectory = row.workingFolder;
        const RunResult result = runProgram(rovanBinary(), {row.input}, options);
        EXPECT_TRUE(testing::isOnlyTheReport(result.output, "Path/File access error")) << row.what << ": "
                                                                                     << result.output;
        EXPECT_EQ(home.read("victim"), "root's own\n") << row.what;
        EXPECT_EQ(home.read("priv.lst"), listOf(9, 3)) << row.what;
        if (!inShared) {
            EXPECT_FALSE(folder.exists("dirlst.o")) << row.what;
        }
    }
}

TEST(Links, OwnLinksSystemLinksAndOpenFilesAreFollowed) {
    TempFolder folder;
    TempFolder elsewhere;
    elsewhere.write("dir.lst", listOf(1, 3));
    fs::create_directory(folder / "work");
    fs::create_symlink(elsewhere.path(), folder / "board");
    fs::create_symlink("../board/dir.lst", folder / "work" / "hop.lst");
    const Dump expected = dumpAlone(listOf(1, 3));
    // /lib is root's link to usr/lib on most systems today.
    const bool systemLink = fs::is_symlink("/lib") && fs::exists("/usr/lib/os-release");
    const struct {
        std::string input;
        std::string shellPrefix;
    } cases[] = {
        {"../board/dir.lst", ""},
        {"hop.lst", ""},
        {"/proc/self/fd/0", "exec <" + shellQuote((elsewhere / "dir.lst").string()) + ";"},
        {"/dev/stdin", "exec <" + shellQuote((elsewhere / "dir.lst").string()) + ";"},
    };
    for (const auto& row : cases) {
        fs::remove(folder / "work" / "dirlst.o");
        RunOptions options;
        options.workingDirectory = folder / "work";
        options.shellPrefix = row.shellPrefix;
        const RunResult result = runProgram(rovanBinary(), {row.input}, options);
        EXPECT_EQ(result.output, expected.screen) << row.input;
        EXPECT_EQ(readFile(folder / "work" / "dirlst.o"), expected.dirlst) << row.input;
    }
    if (!systemLink) GTEST_SKIP() << "no root-owned /lib link to try";
    RunOptions options;
    options.workingDirectory = folder / "work";
    const RunResult viaLink = runProgram(rovanBinary(), {"/lib/os-release"}, options);
    const std::string linked = readFile(folder / "work" / "dirlst.o");
    const RunResult direct = runProgram(rovanBinary(), {"/usr/lib/os-release"}, options);
    EXPECT_EQ(viaLink.output.find(" in module "), std::string::npos) << viaLink.output;
    EXPECT_EQ(viaLink.output, direct.output);
    EXPECT_EQ(linked, readFile(folder / "work" / "dirlst.o"));
    EXPECT_FALSE(linked.empty());
}

// Another user's process that puts a plain file of its own and a link to
// the target over the name, in turn and without pause, until the test ends
// it.
class RenamingAttacker {
public:
    RenamingAttacker(const fs::path& folder, const std::string& name, const fs::path& target,
                     const std::string& plainContent) {
        // Everything the child needs is made before the fork.
        const std::string folderPath = folder.string(), targetPath = target.string();
        const std::string plain = ".plain." + name, link = ".link." + name;
        pid_ = fork();
        if (pid_ != 0) return;
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
        if (chdir(folderPath.c_str()) != 0) _exit(2);
        for (;;) {
            const int fd = open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (fd >= 0) {
                (void)!write(fd, plainContent.data(), plainContent.size());
                close(fd);
            }
            rename(plain.c_str(), name.c_str());
            (void)!symlink(targetPath.c_str(), link.c_str());
            rename(link.c_str(), name.c_str());
        }
    }
    ~RenamingAttacker() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    RenamingAttacker(const RenamingAttacker&) = delete;
    RenamingAttacker& operator=(const RenamingAttacker&) = delete;
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// Runs rovan again and again while the attacker renames, a bounded number
// of runs in a bounded time (the bound is on the test's length, not on how
// fast a run must be); the check sees every run's outcome.
template <typename Check>
void runDuringTheRace(const fs::path& folder, const std::string& input, Check check) {
    constexpr int runs = 1500;
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    RunOptions options;
    options.workingDirectory = folder;
    for (int run = 0; run < runs && std::chrono::steady_clock::now() < bound; ++run) {
        // A dirlst.o that the run made itself is out of the attacker's reach
        // in a sticky folder: taken away, so that the race goes on.
        struct stat status {};
        if (::lstat((folder / "dirlst.o").c_str(), &status) == 0 && status.st_uid == 0)
            fs::remove(folder / "dirlst.o");
        const RunResult result = runProgram(rovanBinary(), {input}, options);
        if (!check(result, run)) return;
    }
}

TEST(Links, ARenameRaceNeverRedirectsAWriteOrARead) {
    if (!canRunUnprivileged()) GTEST_SKIP() << "needs root to act as two users";
    TempFolder elsewhere;
    const std::string secretList = listOf(9, 3);
    elsewhere.write("secret", "root's own\n");
    elsewhere.write("secret.lst", secretList);
    for (const auto& file : {"secret", "secret.lst"}) fs::permissions(elsewhere / file, fs::perms(0600));

    const struct {
        std::string name;
        fs::perms mode;
        gid_t group;  // the attacker is in the 2775 folder's group
    } folders[] = {{"sticky 1777", fs::perms(01777), 0}, {"group-writable 2775", fs::perms(02775), 65534}};
    for (const auto& kind : folders) {
        TempFolder folder;
        ASSERT_EQ(::chown(folder.path().c_str(), 0, kind.group), 0);
        fs::permissions(folder.path(), kind.mode);
        folder.write("dir.lst", listOf(1, 3));

        {
            const RenamingAttacker attacker(folder.path(), "dirlst.o", elsewhere / "secret", "");
            ASSERT_TRUE(attacker.started());
            const std::string dumped = dumpAlone(listOf(1, 3)).screen;
            int written = 0;
            runDuringTheRace(folder.path(), "dir.lst", [&](const RunResult& result, int run) {
                written += result.output == dumped ? 1 : 0;
                const std::string secret = elsewhere.read("secret");
                EXPECT_EQ(secret, "root's own\n") << kind.name << ", run " << run;
                return secret == "root's own\n";
            });
            RecordProperty(kind.name + " dumps into the attacker's own file", written);
        }

        // The same for the input: the run never reads root's own list.
        const RenamingAttacker attacker(folder.path(), "in.lst", elsewhere / "secret.lst", listOf(2, 3));
        ASSERT_TRUE(attacker.started());
        runDuringTheRace(folder.path(), "in.lst", [&](const RunResult& result, int run) {
            const bool leaked = result.output.find("LIST9") != std::string::npos ||
                                folder.read("dirlst.o").find("LIST9") != std::string::npos;
            EXPECT_FALSE(leaked) << kind.name << ", run " << run << ": " << result.output;
            return !leaked;
        });
    }
}

// --- Locks of other programs -----------------------------------------------

TEST(Locks, AnyLockOfAnotherProgramOnDirlstIsPermissionDeniedAndCutsNothing) {
    using testing::LockKind;
    const std::string original = "another program's dirlst.o\r\n";
    for (const LockKind kind : {LockKind::recordWrite, LockKind::recordRead, LockKind::descriptionWrite,
                                LockKind::descriptionRead, LockKind::flockExclusive, LockKind::flockShared}) {
        if (!seesRecordLocks(kind)) continue;
        TempFolder folder;
        folder.write("dir.lst", listOf(1, 20));
        folder.write("dirlst.o", original);
        const testing::ForeignLock lock((folder / "dirlst.o").string(), kind);
        ASSERT_TRUE(lock.held()) << testing::lockKindName(kind);
        RunOptions options;
        options.workingDirectory = folder.path();
        const RunResult result = runProgram(rovanBinary(), {"dir.lst"}, options);
        EXPECT_TRUE(isPermissionDenied(result.output)) << testing::lockKindName(kind) << ": " << result.output;
        EXPECT_EQ(folder.read("dirlst.o"), original) << testing::lockKindName(kind);
    }
}

TEST(Locks, AWriteLockOnTheInputStopsTheDumpAndAReadLockDoesNot) {
    using testing::LockKind;
    const Dump alone = dumpAlone(listOf(1, 20));
    const struct {
        LockKind kind;
        bool refused;
    } cases[] = {
        {LockKind::recordWrite, true},      {LockKind::descriptionWrite, true}, {LockKind::flockExclusive, true},
        {LockKind::recordRead, false},      {LockKind::descriptionRead, false}, {LockKind::flockShared, false},
    };
    for (const auto& entry : cases) {
        if (!seesRecordLocks(entry.kind)) continue;
        TempFolder folder;
        folder.write("dir.lst", listOf(1, 20));
        const testing::ForeignLock lock((folder / "dir.lst").string(), entry.kind);
        ASSERT_TRUE(lock.held()) << testing::lockKindName(entry.kind);
        RunOptions options;
        options.workingDirectory = folder.path();
        const RunResult result = runProgram(rovanBinary(), {"dir.lst"}, options);
        if (entry.refused) {
            EXPECT_TRUE(isPermissionDenied(result.output)) << testing::lockKindName(entry.kind) << ": "
                                                           << result.output;
        } else {
            EXPECT_EQ(result.output, alone.screen) << testing::lockKindName(entry.kind);
            EXPECT_EQ(folder.read("dirlst.o"), alone.dirlst) << testing::lockKindName(entry.kind);
        }
    }
}

// Another process's lease on a file (F_SETLEASE), as a file server's oplock
// or delegation takes it, held until the test lets go. The holder ignores
// the signal that tells it of an open that would break the lease.
class LeaseHolder {
public:
    LeaseHolder(const fs::path& file, bool writeLease) {
        int ready[2], release[2];
        if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(release, O_CLOEXEC) != 0) return;
        holder_ = fork();
        if (holder_ == 0) {
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != ready[1] && fd != release[0]) close(fd);
            signal(SIGIO, SIG_IGN);
            const int fd = open(file.c_str(), writeLease ? O_WRONLY : O_RDONLY);
            int error = 0;
            if (fd < 0 || fcntl(fd, F_SETLEASE, writeLease ? F_WRLCK : F_RDLCK) != 0) error = errno;
            (void)!write(ready[1], &error, sizeof error);
            char byte;
            while (error == 0 && read(release[0], &byte, 1) > 0) {
            }
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        release_ = release[1];
        if (holder_ < 0 || read(ready[0], &error_, sizeof error_) != sizeof error_) error_ = ECHILD;
        close(ready[0]);
    }
    ~LeaseHolder() { letGo(); }
    LeaseHolder(const LeaseHolder&) = delete;
    LeaseHolder& operator=(const LeaseHolder&) = delete;

    // 0 when the lease is held, else why it could not be taken.
    int error() const { return error_; }
    void letGo() {
        if (release_ >= 0) close(release_);
        release_ = -1;
        if (holder_ > 0) waitpid(holder_, nullptr, 0);
        holder_ = -1;
    }

private:
    pid_t holder_ = -1;
    int release_ = -1;
    int error_ = 0;
};

TEST(Leases, AnotherProcesssLeaseIsASharingConflictOfEachTry) {
    const std::string list = listOf(1, 20);
    const Dump alone = dumpAlone(list);
    const std::string earlier = "an earlier dump\r\n";
    const struct {
        std::string leased;
        bool writeLease;
        bool dumps;  // else "Permission denied", and dirlst.o as it was
    } cases[] = {
        // A read-only run lists an input that another process reads.
        {"dir.lst", false, true},
        {"dir.lst", true, false},
        {"dirlst.o", false, false},
        {"dirlst.o", true, false},
    };
    for (const auto& row : cases) {
        const std::string what = std::string(row.writeLease ? "write" : "read") + " lease on " + row.leased;
        TempFolder folder;
        folder.write("dir.lst", list);
        folder.write("dirlst.o", earlier);
        LeaseHolder lease(folder / row.leased, row.writeLease);
        if (lease.error() != 0)
            GTEST_SKIP() << "no lease can be taken here (" << std::strerror(lease.error()) << ")";
        RunOptions options;
        options.workingDirectory = folder.path();
        const RunResult result = runProgram(rovanBinary(), {"dir.lst"}, options);
        // Read only once the lease is gone: the test's own open would wait
        // for a write lease to be broken.
        lease.letGo();
        EXPECT_FALSE(result.timedOut) << what;
        if (row.dumps) {
            EXPECT_EQ(result.output, alone.screen) << what;
            EXPECT_EQ(folder.read("dirlst.o"), alone.dirlst) << what;
        } else {
            EXPECT_TRUE(isPermissionDenied(result.output)) << what << ": " << result.output;
            EXPECT_EQ(folder.read("dirlst.o"), earlier) << what;
        }
        EXPECT_EQ(folder.read("dir.lst"), list) << what;
    }
}

// --- Devices -------------------------------------------------------------------

// A device has no sharing: neither the program's own channels nor another
// run nor another program's lock keeps a run from it.
TEST(Devices, DevNullIsNeverLocked) {
    const std::string list = listOf(1, 20);
    const Dump alone = dumpAlone(list);
    const Dump empty = dumpAlone("");
    const struct {
        std::string input;
        bool dirlstIsNull;
        const Dump& expected;
    } cases[] = {
        {"/dev/null", false, empty},
        {"dir.lst", true, alone},
        {"/dev/null", true, empty},
    };
    for (const bool locked : {false, true}) {
        // Another program's exclusive locks of every kind on /dev/null.
        std::vector<std::unique_ptr<testing::ForeignLock>> locks;
        if (locked)
            for (const testing::LockKind kind : {testing::LockKind::flockExclusive, testing::LockKind::descriptionWrite})
                locks.push_back(std::make_unique<testing::ForeignLock>("/dev/null", kind));
        for (const auto& lock : locks) ASSERT_TRUE(lock->held());
        for (const auto& row : cases) {
            const std::string what = row.input + (row.dirlstIsNull ? " to /dev/null" : "") + (locked ? ", locked" : "");
            TempFolder folder;
            folder.write("dir.lst", list);
            if (row.dirlstIsNull) fs::create_symlink("/dev/null", folder / "dirlst.o");
            RunOptions options;
            options.workingDirectory = folder.path();
            const RunResult result = runProgram(rovanBinary(), {row.input}, options);
            EXPECT_EQ(result.output, row.expected.screen) << what;
            if (!row.dirlstIsNull) {
                EXPECT_EQ(folder.read("dirlst.o"), row.expected.dirlst) << what;
            }
        }
    }
}

TEST(Devices, AFifoIsNeverLocked) {
    // Another program holds the FIFO open (and so keeps its reading end
    // open) with an exclusive lock on it: the lines stream in all the same.
    TempFolder folder;
    const std::string list = listOf(1, 20);
    folder.write("dir.lst", list);
    ASSERT_EQ(::mkfifo((folder / "dirlst.o").c_str(), 0666), 0);
    const testing::ForeignLock lock((folder / "dirlst.o").string(), testing::LockKind::flockExclusive);
    ASSERT_TRUE(lock.held());
    RunOptions options;
    options.workingDirectory = folder.path();
    EXPECT_EQ(runProgram(rovanBinary(), {"dir.lst"}, options).output, dumpAlone(list).screen);
}

TEST(Devices, TwoRunsWriteToDevNullAtOnce) {
    // The first run holds both its channels open while it waits for its
    // standard output to be read; the second runs whole meanwhile.
    TempFolder first;
    TempFolder second;
    const std::string list = listOf(1, 6000);
    for (const TempFolder* folder : {&first, &second}) {
        folder->write("dir.lst", list);
        fs::create_symlink("/dev/null", *folder / "dirlst.o");
    }
    const Dump alone = dumpAlone(list);
    const PipedChild waiting = startWithPipedOutput(first.path(), {rovanBinary(), "dir.lst"});
    ASSERT_GT(waiting.pid, 0);
    std::string received;
    char buffer[4096];
    const ssize_t got = ::read(waiting.output, buffer, sizeof buffer);
    ASSERT_GT(got, 0);
    received.append(buffer, static_cast<size_t>(got));

    RunOptions options;
    options.workingDirectory = second.path();
    EXPECT_EQ(runProgram(rovanBinary(), {"dir.lst"}, options).output, alone.screen);

    for (ssize_t more; (more = ::read(waiting.output, buffer, sizeof buffer)) > 0;)
        received.append(buffer, static_cast<size_t>(more));
    close(waiting.output);
    int status = 0;
    waitpid(waiting.pid, &status, 0);
    EXPECT_TRUE(received == alone.screen) << received.size();
}

// --- Streams -----------------------------------------------------------------

TEST(Sockets, ASocketAsTheInputOrAsDirlstIsDeviceUnavailable) {
    for (const std::string name : {"in.lst", "dirlst.o"}) {
        TempFolder folder;
        folder.write("dir.lst", listOf(1, 3));
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(listener, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (folder / name).string();
        ASSERT_LT(path.size(), sizeof address.sun_path);
        path.copy(address.sun_path, path.size());
        ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener, 1), 0);
        RunOptions options;
        options.workingDirectory = folder.path();
        const RunResult result = runProgram(rovanBinary(), {name == "in.lst" ? "in.lst" : "dir.lst"}, options);
        ::close(listener);
        EXPECT_TRUE(testing::isOnlyTheReport(result.output, "Device unavailable")) << name << ": " << result.output;
    }
}

TEST(Pipes, ANonBlockingStandardOutputReadSlowlyGetsEveryByte) {
    TempFolder folder;
    folder.write("dir.lst", listOf(1, 6000));
    const Dump alone = dumpAlone(listOf(1, 6000));
    ASSERT_GT(alone.screen.size(), 4u * 65536);

    // The pipe set non-blocking on the open file description that rovan's
    // standard output shares, as another program on the pipe would.
    const PipedChild child = startWithPipedOutput(folder.path(), {rovanBinary(), "dir.lst"}, true);
    ASSERT_GT(child.pid, 0);
    std::string received;
    char buffer[4096];
    for (;;) {
        // A reader that takes its time: the pipe stands full again and again.
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        const ssize_t got = ::read(child.output, buffer, sizeof buffer);
        if (got <= 0) break;
        received.append(buffer, static_cast<size_t>(got));
    }
    close(child.output);
    int status = 0;
    waitpid(child.pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(received.size(), alone.screen.size());
    EXPECT_TRUE(received == alone.screen);
    EXPECT_EQ(folder.read("dirlst.o"), alone.dirlst);
}

TEST(Fifos, NoOpenWaitsForTheOtherEnd) {
    const Dump expected = dumpAlone(listOf(1, 50));
    RunOptions options;
    options.timeout = std::chrono::seconds(10);

    {
        TempFolder folder;
        options.workingDirectory = folder.path();
        folder.write("dir.lst", listOf(1, 50));
        ASSERT_EQ(::mkfifo((folder / "dirlst.o").c_str(), 0666), 0);
        const RunResult noReader = runProgram(rovanBinary(), {"dir.lst"}, options);
        EXPECT_FALSE(noReader.timedOut);
        EXPECT_NE(noReader.output.find("Path/File access error in module"), std::string::npos) << noReader.output;

        // With a reader, the lines stream into the FIFO.
        auto reader = std::async(std::launch::async, [&folder] {
            std::ifstream fifo(folder / "dirlst.o", std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(fifo), {});
        });
        // Until the reader has opened its end of the FIFO, a run is refused:
        // run again until one is not.
        std::string output;
        waitUntil(
            [&] {
                output = runProgram(rovanBinary(), {"dir.lst"}, options).output;
                return output.find("Path/File access error") == std::string::npos;
            },
            std::chrono::seconds(2), std::chrono::milliseconds(20));
        EXPECT_EQ(output, expected.screen);
        ASSERT_EQ(reader.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(reader.get(), expected.dirlst);
    }

    // A FIFO as the input has no length, even when it may only be read.
    for (const bool unprivileged : {false, true}) {
        if (unprivileged && !canRunUnprivileged()) continue;
        TempFolder folder;
        options.workingDirectory = folder.path();
        options.unprivileged = unprivileged;
        ASSERT_EQ(::mkfifo((folder / "in.lst").c_str(), 0444), 0);
        fs::permissions(folder / "in.lst", fs::perms(0444));
        if (unprivileged) {
            ASSERT_EQ(::chown(folder.path().c_str(), 65534, 65534), 0);
        }
        const RunResult result = runProgram(rovanBinary(), {"in.lst"}, options);
        EXPECT_FALSE(result.timedOut) << unprivileged;
        EXPECT_NE(result.output.find("Bad record number in module"), std::string::npos) << result.output;
        if (unprivileged) {
            ASSERT_EQ(::chown(folder.path().c_str(), 0, 0), 0);
        }
    }
}

TEST(LongNames, ALongNameCostsNoPassOverTheFolderPerComponent) {
    TempFolder folder;
    for (int index = 0; index < 20000; ++index) std::ofstream(folder / ("entry" + std::to_string(index)));
    fs::create_directory(folder / "a");
    folder.write("dir.lst", listOf(1, 1));
    std::string name;
    while (name.size() < 100000) name += "a/../";
    name += "dir.lst";
    RunOptions options;
    options.workingDirectory = folder.path();
    // A bound against hanging, not a measure of speed.
    options.timeout = std::chrono::seconds(10);
    const RunResult result = runProgram(rovanBinary(), {name}, options);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.output, dumpAlone(listOf(1, 1)).screen);
}

}  // namespace
}  // namespace rovan::apptest
