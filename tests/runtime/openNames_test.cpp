// The open of a channel and what the host tells while its name is found:
// failures of the lookups and listings, standard output writing the file,
// the devices that take no lock, and the folder read again before a create.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/channels.h"
#include "runtime/errors.h"
#include "runtime/hostNames.h"
#include "runtime/runtime.h"
#include "tests/fake/fakePlatform.h"
#include "tests/support/scratchFolder.h"

namespace rovan {
namespace {

using platform::Fault;
using testing::FakePlatform;
using testing::FileOperation;
using testing::InjectedFault;
using testing::ProcessEnded;
using testing::ScratchFolder;

class OpenNamesTest : public ::testing::Test {
protected:
    OpenNamesTest() { freshPlatform(); }

    void freshPlatform() {
        runtime.reset();
        fake = std::make_unique<FakePlatform>();
        fake->workingFolder = folder.path().string();
    }

    // Opens the input, then dirlst.o, and ends as the program does: the
    // error that ended the run, or none.
    ErrorCode openBoth(const std::string& input = "dir.lst") {
        runtime.emplace(*fake);
        startRuntime(*runtime);
        try {
            openChannel(*runtime, "R", 4, input, 96);
            openChannel(*runtime, "O", 1, "dirlst.o", -1);
            closeAllChannels(*runtime);
            endProgram(*runtime);
        } catch (const ProcessEnded&) {
            return runtime->errors.currentError;
        }
        return errorCode::none;
    }

    std::string hostPath(const std::string& name) const { return (folder.path() / name).string(); }

    // A host that finds a name in any letter case (Windows) settles a
    // missing dirlst.o by its direct forms: it lists no folder for it.
    bool listsForAMissingName() {
        const bool ignoresCase = fake->lookupEntry(folder.path().string(), "dir.lst").ignoresCase;
        freshPlatform();
        return !ignoresCase;
    }

    ScratchFolder folder;
    std::unique_ptr<FakePlatform> fake;
    std::optional<Runtime> runtime;
};

// Where the host's system resolves DOS names, the resolved DOS path is what
// the host opens: no host folder is looked into or listed for it. Elsewhere
// the name is found among the folder's entries.
TEST_F(OpenNamesTest, AHostThatResolvesNamesOpensTheDosPathAsItStands) {
#if defined(_WIN32)
    // The fake's drive C: stands for the POSIX root, which the typed name
    // below reaches; a Windows host's drives are its own.
    GTEST_SKIP() << "the typed absolute name is a POSIX one";
#endif
    folder.write("DIR.LST", std::string(96, 'x'));
    for (const bool resolves : {true, false}) {
        freshPlatform();
        fake->workingFolder = "/";
        fake->resolvesNames = resolves;
        runtime.emplace(*fake);
        startRuntime(*runtime);
        ErrorCode error = errorCode::none;
        try {
            openChannel(*runtime, "R", 4, folder.path().string() + "/dir.lst", 96);
        } catch (const ProcessEnded&) {
            error = runtime->errors.currentError;
        }
        if (resolves) {
            // The DOS path names no file of this host: the open says so.
            EXPECT_EQ(error, errorCode::fileNotFound);
            ASSERT_EQ(fake->openedPaths.size(), 1u);
            EXPECT_EQ(fake->openedPaths.front().substr(0, 3), "C:\\");
            EXPECT_TRUE(fake->openedPaths.front().ends_with("\\DIR.LST")) << fake->openedPaths.front();
            EXPECT_EQ(fake->lookupCalls, 0);
            EXPECT_TRUE(fake->listedFolders.empty());
        } else {
            EXPECT_EQ(error, errorCode::none);
            EXPECT_EQ(fake->openedPaths, std::vector<std::string>(fake->openedPaths.size(), hostPath("DIR.LST")));
            EXPECT_GT(fake->lookupCalls, 0);
        }
    }
}

// A lookup or a listing that fails while the name is found is the open's
// failure, as the open itself would meet it: a device error is 57, no free
// handle or no memory the open's other failures (75 for the input, 67 for
// dirlst.o). Never an absent name: no other form is tried, nothing is made.
TEST_F(OpenNamesTest, AFailureWhileANameIsFoundIsTheOpensError) {
    const struct {
        const char* what;
        InjectedFault fault;
        ErrorCode error;
    } cases[] = {
        {"input looked up", {FileOperation::lookupEntry, 1, Fault::ioError, -1, "/dir.lst"}, errorCode::deviceIoError},
        {"input, no handle", {FileOperation::lookupEntry, 1, Fault::tooManyOpen, -1, "/dir.lst"},
         errorCode::pathFileAccessError},
        {"dirlst.o looked up", {FileOperation::lookupEntry, 1, Fault::ioError, -1, "/dirlst.o"},
         errorCode::deviceIoError},
        {"dirlst.o, no handle", {FileOperation::lookupEntry, 1, Fault::tooManyOpen, -1, "/dirlst.o"},
         errorCode::tooManyFiles},
        {"dirlst.o, no memory", {FileOperation::lookupEntry, 1, Fault::other, -1, "/dirlst.o"},
         errorCode::tooManyFiles},
        {"dirlst.o upper case", {FileOperation::lookupEntry, 1, Fault::ioError, -1, "/DIRLST.O"},
         errorCode::deviceIoError},
        {"folder listed", {FileOperation::listDirectory, 1, Fault::ioError, -1, ""}, errorCode::deviceIoError},
        {"folder read again before the create", {FileOperation::listDirectory, 2, Fault::ioError, -1, ""},
         errorCode::deviceIoError},
        {"folder read again, no handle", {FileOperation::listDirectory, 2, Fault::tooManyOpen, -1, ""},
         errorCode::tooManyFiles},
    };
    const bool lists = listsForAMissingName();
    for (const auto& row : cases) {
        if (row.fault.operation == FileOperation::listDirectory && !lists) continue;
        freshPlatform();
        folder.write("dir.lst", "");
        fake->injectFault(row.fault);
        EXPECT_EQ(openBoth(), row.error) << row.what;
        EXPECT_FALSE(folder.exists("dirlst.o")) << row.what;
        EXPECT_FALSE(folder.exists("DIRLST.O")) << row.what;
        std::filesystem::remove(folder.path() / "dir.lst");
    }
    // A folder that may not be listed leaves the name to the open.
    freshPlatform();
    folder.write("dir.lst", "");
    fake->injectFault({FileOperation::listDirectory, 1, Fault::accessDenied, -1, ""});
    EXPECT_EQ(openBoth(), errorCode::none);
    EXPECT_TRUE(folder.exists("dirlst.o"));
}

// Standard output that writes dirlst.o itself (`rovan dir.lst > dirlst.o`)
// makes two writers of one file: the open of dirlst.o is refused before
// anything is cut. Standard output on another file changes nothing.
TEST_F(OpenNamesTest, DirlstWrittenByStandardOutputIsAFileAlreadyOpen) {
    folder.write("dir.lst", "");
    folder.write("dirlst.o", "old dump");
    folder.write("other.txt", "");
    fake->redirectStandardOutputTo(hostPath("dirlst.o"));
    EXPECT_EQ(openBoth(), errorCode::fileAlreadyOpen);
    EXPECT_EQ(folder.read("dirlst.o"), "old dump");

    freshPlatform();
    fake->redirectStandardOutputTo(hostPath("other.txt"));
    EXPECT_EQ(openBoth(), errorCode::none);
    EXPECT_EQ(folder.read("dirlst.o"), "");
}

// Devices have no sharing: a whole disk opened as the input takes no lock
// (a disk tool or the system's device manager would wait on it); a file does.
TEST_F(OpenNamesTest, ABlockDeviceTakesNoLock) {
    folder.write("dir.lst", "");
    EXPECT_EQ(openBoth(), errorCode::none);
    EXPECT_EQ(fake->lockCalls, 2);

    freshPlatform();
    std::filesystem::remove(folder.path() / "dirlst.o");
    fake->blockDeviceNames = {"dir.lst"};
    EXPECT_EQ(openBoth(), errorCode::none);
    EXPECT_EQ(fake->lockCalls, 1);
}

// Before dirlst.o is made, its folder is read again only when it may have
// changed since it was listed: a folder whose stamp is settled and the same
// is not listed twice, one whose time is too recent to tell is.
TEST_F(OpenNamesTest, TheFolderIsReadAgainBeforeTheCreateOnlyWhenItMayHaveChanged) {
    if (!listsForAMissingName()) GTEST_SKIP() << "the host settles a missing name without a listing";
    for (const bool settled : {false, true}) {
        freshPlatform();
        folder.write("dir.lst", "");
        std::filesystem::remove(folder.path() / "dirlst.o");
        fake->foldersSettled = settled;
        EXPECT_EQ(openBoth(), errorCode::none) << settled;
        EXPECT_TRUE(folder.exists("dirlst.o")) << settled;
        EXPECT_EQ(fake->listedFolders.size(), settled ? 1u : 2u) << settled;
    }
}

// The stamp that lets a listing stand: known, settled and the same now.
TEST(FolderCache, TrustsAListingOnlyWhileTheFolderKeepsASettledStamp) {
    platform::FolderStamp listedStamp;
    listedStamp.known = true;
    listedStamp.settled = true;
    listedStamp.device = 1;
    listedStamp.inode = 2;
    listedStamp.size = 4096;
    listedStamp.modified = 1000;
    listedStamp.changed = 1000;
    platform::FolderStamp moved = listedStamp;
    moved.modified = 2000;
    platform::FolderStamp grown = listedStamp;
    grown.size = 8192;
    platform::FolderStamp recent = listedStamp;
    recent.settled = false;
    const struct {
        const char* what;
        platform::FolderStamp atListing;
        platform::FolderStamp now;
        bool listFails;
        bool unchanged;
    } cases[] = {
        {"the same", listedStamp, listedStamp, false, true},
        {"modified since", listedStamp, moved, false, false},
        {"grown since", listedStamp, grown, false, false},
        {"too recent to tell", recent, recent, false, false},
        {"not known", platform::FolderStamp{}, platform::FolderStamp{}, false, false},
        {"never read whole", listedStamp, listedStamp, true, false},
    };
    for (const auto& row : cases) {
        platform::FolderStamp current = row.atListing;
        const HostNames host{
            [](const std::string&, const std::string&) { return platform::EntryLookup{}; },
            [&](const std::string&, const platform::EntryVisitor&) {
                return row.listFails ? Fault::accessDenied : Fault::none;
            },
            [&](const std::string&) { return current; },
        };
        FolderCache cache;
        const DriveLookup drives = [](char) { return platform::DriveRoot{"", std::string("/w")}; };
        // dirlst.o, in neither case form there: the folder is listed.
        EXPECT_FALSE(resolveOnHost("dirlst.o", 'C', drives, host, cache).exists) << row.what;
        current = row.now;
        EXPECT_EQ(cache.unchangedSinceListed("/w", host), row.unchanged) << row.what;
        EXPECT_FALSE(cache.unchangedSinceListed("/elsewhere", host)) << row.what;
    }
}

}  // namespace
}  // namespace rovan
