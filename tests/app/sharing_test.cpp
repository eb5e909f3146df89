// Several runs, several users, pipes and very long names: the real program
// against what a busy shared system does to it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "tests/app/support.h"
#include "tests/support/dirListFixtures.h"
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

    // The user's own link is followed.
    fs::remove(shared / "dirlst.o");
    fs::create_symlink(elsewhere / "secret", shared / "dirlst.o");
    const RunResult own = runProgram(rovanBinary(), {"dir.lst"}, options);
    EXPECT_EQ(own.output, dumpAlone(listOf(1, 3)).screen);
    EXPECT_EQ(elsewhere.read("secret"), dumpAlone(listOf(1, 3)).dirlst);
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
