/*
 * Exercises HostPlatform's file calls against the real kernel: opening, creating, positioned
 * reads, lengths, locks, links, FIFOs, sockets and leases, with failures compared as Fault values.
 * Tests that need files build them in a scratch folder, go through the platform under test, and
 * often check the outcome by a second route such as the folder's own read, std::filesystem or raw
 * system calls. Handles are plain descriptors, so tests mix them with ::read and ::pipe, and a
 * test closes what it opened. Parts that hand links to another user run only as root and are
 * skipped otherwise. Where a second process or thread takes part, the order of closing, joining
 * and killing decides whether the test ends at all.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/internal.h"
#include "platform/hostPlatform.h"
#include "tests/support/scratchFolder.h"
#include "tests/support/lockHolder.h"
#include "tests/support/foreignLock.h"

namespace rovan::platform {
namespace {

namespace fs = std::filesystem;
using rovan::testing::ForeignLock;
using rovan::testing::LockHolder;
using rovan::testing::LockKind;
using rovan::testing::ScratchFolder;

// Laid out like main's argv, a program name and then a null pointer, to go with the count of 1 the
// fixture passes. The const_cast only fits the literal to a char* array; nothing may write through
// it.
char* noArguments[] = {const_cast<char*>("rovan"), nullptr};

// Built with the macOS paths, the platform holds flock's lock alone, which
// on Linux never meets a record lock (on macOS the two kinds meet).
bool seesRecordLocks([[maybe_unused]] LockKind kind) {
#ifdef ROVAN_MACOS_PATHS
    return kind == LockKind::flockShared || kind == LockKind::flockExclusive;
#else
    return true;
#endif
}

// GoogleTest builds a new fixture object for each test, so tests share neither files nor handles.
// The platform is declared after the folder and is therefore destroyed before it.
class LinuxFilesTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return (folder / name).string(); }

    ScratchFolder folder;
    HostPlatform files{1, noArguments};
};

// Several errno values fold into one fault, for example ENOSPC, EDQUOT and EFBIG into noSpace, so
// the original error cannot be recovered from the fault. Zero has to map to none, and EBADF shows
// an error without a fault of its own ending up as other.
TEST(FaultFromErrno, NamesEachFailureTheRunTimeTellsApart) {
    const struct {
        int error;
        Fault fault;
    } cases[] = {
        {0, Fault::none},
        {ENOENT, Fault::notFound},
        {ENOTDIR, Fault::notDirectory},
        {ELOOP, Fault::loop},
        {EACCES, Fault::accessDenied},
        {EPERM, Fault::accessDenied},
        {EROFS, Fault::readOnlyFs},
        {EISDIR, Fault::isDirectory},
        {ETXTBSY, Fault::lockConflict},
        {EMFILE, Fault::tooManyOpen},
        {ENFILE, Fault::tooManyOpen},
        {ENAMETOOLONG, Fault::nameTooLong},
        {ENOSPC, Fault::noSpace},
        {EDQUOT, Fault::noSpace},
        {EFBIG, Fault::noSpace},
        {EIO, Fault::ioError},
        {ENXIO, Fault::noDevice},
        {ENODEV, Fault::noDevice},
        {ENOMEDIUM, Fault::noMedium},
        {EMEDIUMTYPE, Fault::mediumType},
        {ESPIPE, Fault::badSeek},
        {EEXIST, Fault::exists},
        {EBADF, Fault::other},
    };
    // The errno number is added to the message because the expected and actual faults alone would
    // not tell which row failed.
    for (const auto& entry : cases) EXPECT_EQ(faultFromErrno(entry.error), entry.fault) << entry.error;
}

TEST_F(LinuxFilesTest, OpensOnlyWhatExistsAndCreatesOnlyWhatDoesNot) {
    // Even an open for writing must leave a missing name missing: the createFile of the same name
    // below succeeds only if this call created nothing.
    EXPECT_EQ(files.openFile(path("new"), Access::readWrite).fault, Fault::notFound);
    EXPECT_EQ(files.openFile(path("none/new"), Access::readOnly).fault, Fault::notFound);
    const OpenResult created = files.createFile(path("new"));
    ASSERT_EQ(created.fault, Fault::none);
    EXPECT_EQ(files.closeFile(created.handle), Fault::none);
    // The name is now taken, so a create that fell back to opening or emptying the existing file
    // would show up here.
    EXPECT_EQ(files.createFile(path("new")).fault, Fault::exists);
    EXPECT_EQ(files.createFile(path("none/new")).fault, Fault::notFound);

    folder.write("plain", "x");
    EXPECT_EQ(files.openFile(path("plain/below"), Access::readOnly).fault, Fault::notDirectory);
    fs::create_directory(folder / "sub");
    // Write access is what makes this a fault; the next test opens a folder read-only and
    // succeeds.
    EXPECT_EQ(files.openFile(path("sub"), Access::readWrite).fault, Fault::isDirectory);
    // 300 bytes in one component is over the 255 that common Linux file systems allow, so the name
    // fails for its length before its absence matters.
    EXPECT_EQ(files.openFile(path(std::string(300, 'n')), Access::readOnly).fault, Fault::nameTooLong);
}

TEST_F(LinuxFilesTest, TellsFilesFoldersAndDevicesApart) {
    folder.write("file", "12345");
    // A hard link is a second name for the same inode, which lets the device and inode pair below
    // prove that two separately opened handles are one file.
    fs::create_hard_link(folder / "file", folder / "link");
    fs::create_directory(folder / "sub");
    const OpenResult file = files.openFile(path("file"), Access::readOnly);
    const OpenResult link = files.openFile(path("link"), Access::readOnly);
    const OpenResult directory = files.openFile(path("sub"), Access::readOnly);
    const OpenResult device = files.openFile("/dev/null", Access::readWrite);
    ASSERT_EQ(file.fault, Fault::none);
    ASSERT_EQ(link.fault, Fault::none);
    ASSERT_EQ(directory.fault, Fault::none);
    ASSERT_EQ(device.fault, Fault::none);

    const HandleInfo fileInfo = files.inspectHandle(file.handle);
    const HandleInfo linkInfo = files.inspectHandle(link.handle);
    EXPECT_FALSE(fileInfo.isDirectory || fileInfo.isCharacterDevice);
    EXPECT_EQ(fileInfo.device, linkInfo.device);
    EXPECT_EQ(fileInfo.inode, linkInfo.inode);
    EXPECT_TRUE(files.inspectHandle(directory.handle).isDirectory);
    const HandleInfo deviceInfo = files.inspectHandle(device.handle);
    EXPECT_TRUE(deviceInfo.isCharacterDevice);

    for (const int handle : {file.handle, link.handle, directory.handle, device.handle})
        EXPECT_EQ(files.closeFile(handle), Fault::none);
    // The descriptor is already closed, so the kernel answers EBADF, which maps to other. Nothing
    // may be opened between the closing loop and these two checks, since the kernel would hand out
    // the same number again and they would meet a live file.
    EXPECT_EQ(files.inspectHandle(file.handle).fault, Fault::other);
    EXPECT_EQ(files.closeFile(file.handle), Fault::other);
}

TEST_F(LinuxFilesTest, ReadsAtAPositionWithoutMovingTheFile) {
    folder.write("data", "0123456789");
    const OpenResult opened = files.openFile(path("data"), Access::readOnly);
    ASSERT_EQ(opened.fault, Fault::none);
    std::string area(4, '-');
    auto* bytes = reinterpret_cast<uint8_t*>(area.data());

    // Ten bytes are in the file: four from offset 2 give "2345", four from offset 8 can give only
    // the two that are left, and offset 100 gives a count of 0, as at the end of a file.
    EXPECT_EQ(files.readAt(opened.handle, 2, bytes, 4).count, 4);
    EXPECT_EQ(area, "2345");
    EXPECT_EQ(files.readAt(opened.handle, 8, bytes, 4).count, 2);
    EXPECT_EQ(area.substr(0, 2), "89");
    EXPECT_EQ(files.readAt(opened.handle, 100, bytes, 4).count, 0);
    // Three positioned reads have gone by and the position is still 0, so readAt must not disturb
    // a caller who also reads or writes in sequence.
    EXPECT_EQ(files.seek(opened.handle, 0, Whence::current).count, 0);
    EXPECT_EQ(files.seek(opened.handle, 0, Whence::end).count, 10);
    // The seek before left the position at 10, so 20 back would be -10, before the start of the
    // file.
    EXPECT_EQ(files.seek(opened.handle, -20, Whence::current).fault, Fault::badSeek);
    EXPECT_EQ(files.readAt(opened.handle, -1, bytes, 4).fault, Fault::badSeek);
    files.closeFile(opened.handle);
}

TEST_F(LinuxFilesTest, MeasuresAFileWhereverItStands) {
    // A regular file by its status as it is now (not as the open found it),
    // the file left where it stood; a device by moving to its end and back;
    // a FIFO has no length to move to.
    folder.write("data", "0123456789");
    const OpenResult file = files.openFile(path("data"), Access::readWrite);
    ASSERT_EQ(file.fault, Fault::none);
    // Stands the file at 3, neither its start nor its end, so that a length measured by moving and
    // not moving back would be noticed two lines on.
    EXPECT_EQ(files.seek(file.handle, 3, Whence::start).count, 3);
    EXPECT_EQ(files.fileLength(file.handle).count, 10);
    EXPECT_EQ(files.seek(file.handle, 0, Whence::current).count, 3);
    const std::string more = "abcde";
    // Five bytes written from position 3 cover offsets 3 to 7, inside the ten already there, so
    // the length stays 10. The same write after the seek to the end adds five and gives 15, which
    // a length remembered from the open would miss.
    files.writeFile(file.handle, reinterpret_cast<const uint8_t*>(more.data()), more.size());
    files.seek(file.handle, 0, Whence::end);
    EXPECT_EQ(files.fileLength(file.handle).count, 10);
    files.writeFile(file.handle, reinterpret_cast<const uint8_t*>(more.data()), more.size());
    EXPECT_EQ(files.fileLength(file.handle).count, 15);
    files.closeFile(file.handle);

    // A character device has no size in its status, and seeking in /dev/zero succeeds with 0, so
    // the length is 0 without a fault.
    const OpenResult device = files.openFile("/dev/zero", Access::readOnly);
    ASSERT_EQ(device.fault, Fault::none);
    EXPECT_EQ(files.fileLength(device.handle).fault, Fault::none);
    EXPECT_EQ(files.fileLength(device.handle).count, 0);
    files.closeFile(device.handle);

    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0666), 0);
    // Opened for reading with no writer present, which must not wait. The length then fails as a
    // seek on a FIFO does: ESPIPE, reported as badSeek.
    const OpenResult fifo = files.openFile(path("fifo"), Access::readOnly);
    ASSERT_EQ(fifo.fault, Fault::none);
    EXPECT_EQ(files.fileLength(fifo.handle).fault, Fault::badSeek);
    files.closeFile(fifo.handle);
}

TEST_F(LinuxFilesTest, WritesAndCutsAtThePosition) {
    // Begins longer than what will be written: bytes 0 to 2 become "abc", and the cut at 3 must
    // leave none of the other 97 behind.
    folder.write("out", std::string(100, 'x'));
    const OpenResult opened = files.openFile(path("out"), Access::writeOnly);
    ASSERT_EQ(opened.fault, Fault::none);
    const std::string bytes = "abc";
    EXPECT_EQ(files.writeFile(opened.handle, reinterpret_cast<const uint8_t*>(bytes.data()), 3).count, 3);
    EXPECT_EQ(files.truncateAt(opened.handle, 3), Fault::none);
    files.closeFile(opened.handle);
    EXPECT_EQ(folder.read("out"), "abc");

    // Linux fails every write to /dev/full with ENOSPC, which gives a full disk without filling
    // one.
    const OpenResult full = files.openFile("/dev/full", Access::writeOnly);
    ASSERT_EQ(full.fault, Fault::none);
    EXPECT_EQ(files.writeFile(full.handle, reinterpret_cast<const uint8_t*>(bytes.data()), 3).fault,
              Fault::noSpace);
    files.closeFile(full.handle);
}

TEST_F(LinuxFilesTest, ListsAFolderWithoutItsDotEntries) {
    folder.write("b", "");
    folder.write("A", "");
    fs::create_directory(folder / "sub");
    std::vector<std::string> names;
    // Copies each name out of the view, so the list does not depend on how long the storage behind
    // it lasts.
    const auto keep = [&names](std::string_view name) { names.emplace_back(name); };
    EXPECT_EQ(files.listDirectory(folder.path().string(), keep), Fault::none);
    // A directory is read in no promised order, so the names are sorted before comparing. Byte
    // order puts "A" before "b", and a "." or ".." let through would make the list too long.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"A", "b", "sub"}));
    EXPECT_EQ(files.listDirectory(path("none"), keep), Fault::notFound);
    EXPECT_EQ(files.listDirectory(path("b"), keep), Fault::notDirectory);
    EXPECT_EQ(files.workingDirectory(), fs::current_path().string());
}

// The second argument of holdLock asks for an exclusive lock when true and a shared one when
// false. Locks belong to the open handle, not to the process, so two opens in this one process can
// stand in for two runs of the program.
TEST_F(LinuxFilesTest, HoldsItsLockUntilTheHandleCloses) {
    folder.write("locked", "");
    const OpenResult writer = files.openFile(path("locked"), Access::writeOnly);
    ASSERT_EQ(writer.fault, Fault::none);
    ASSERT_EQ(files.holdLock(writer.handle, true), Fault::none);
    // A second open is another holder, as another run of the program is.
    const OpenResult second = files.openFile(path("locked"), Access::readOnly);
    ASSERT_EQ(second.fault, Fault::none);
    // An exclusive lock refuses both kinds. The exclusive request comes through a read-only
    // handle, and must still be answered as a conflict and not as a fault of access.
    EXPECT_EQ(files.holdLock(second.handle, false), Fault::lockConflict);
    EXPECT_EQ(files.holdLock(second.handle, true), Fault::lockConflict);
    // There is no separate unlock step here: closing the handle is what gives the lock up, and the
    // same request that was just refused now succeeds.
    files.closeFile(writer.handle);
    EXPECT_EQ(files.holdLock(second.handle, false), Fault::none);
    // Readers share.
    const OpenResult third = files.openFile(path("locked"), Access::readOnly);
    ASSERT_EQ(third.fault, Fault::none);
    EXPECT_EQ(files.holdLock(third.handle, false), Fault::none);
    // Third already shares the file, but turning its lock into an exclusive one is refused while
    // second still holds a shared one.
    EXPECT_EQ(files.holdLock(third.handle, true), Fault::lockConflict);
    files.closeFile(second.handle);
    files.closeFile(third.handle);
}

TEST_F(LinuxFilesTest, SeesAnotherProgramsLock) {
    folder.write("locked", "");
    const OpenResult opened = files.openFile(path("locked"), Access::readOnly);
    ASSERT_EQ(opened.fault, Fault::none);
    {
        // The answers below are those to a shared lock held elsewhere: exclusive is refused,
        // shared is granted. The inner scope ends the holder before the handle is closed.
        const LockHolder lock(folder.path(), "locked", false);
        ASSERT_TRUE(lock.held());
        EXPECT_EQ(files.holdLock(opened.handle, true), Fault::lockConflict);
        // A refused exclusive request must leave the handle usable, since the same handle now asks
        // again for less.
        EXPECT_EQ(files.holdLock(opened.handle, false), Fault::none);
    }
    files.closeFile(opened.handle);
}

TEST_F(LinuxFilesTest, AnotherProgramsLockOfEveryKindIsAConflict) {
    folder.write("locked", "");
    const struct {
        LockKind held;
        bool sharedRefused;  // whether a reader's lock conflicts too
    } cases[] = {
        {LockKind::flockExclusive, true},   {LockKind::flockShared, false},
        {LockKind::recordWrite, true},      {LockKind::recordRead, false},
        {LockKind::descriptionWrite, true}, {LockKind::descriptionRead, false},
    };
    // The foreign lock lives for one turn of the loop, so the kinds never meet each other on the
    // file. For recordRead, say, the writer is refused and the reader let in; for recordWrite both
    // are refused.
    for (const auto& entry : cases) {
        if (!seesRecordLocks(entry.held)) continue;
        const ForeignLock lock(path("locked"), entry.held);
        // Without this check a lock that was never taken would make the refusals below fail for
        // the wrong reason, or let a shared case pass without testing anything.
        ASSERT_TRUE(lock.held()) << lockKindName(entry.held);
        const OpenResult writer = files.openFile(path("locked"), Access::readWrite);
        ASSERT_EQ(writer.fault, Fault::none);
        EXPECT_EQ(files.holdLock(writer.handle, true), Fault::lockConflict) << lockKindName(entry.held);
        // Closed before the reader is opened, so that the reader's answer can come only from the
        // foreign lock.
        files.closeFile(writer.handle);
        const OpenResult reader = files.openFile(path("locked"), Access::readOnly);
        ASSERT_EQ(reader.fault, Fault::none);
        EXPECT_EQ(files.holdLock(reader.handle, false), entry.sharedRefused ? Fault::lockConflict : Fault::none)
            << lockKindName(entry.held);
        files.closeFile(reader.handle);
    }
}

// While the lock is held the shared kinds are tried, being the easiest to grant: if even they are
// refused, the lock is truly exclusive to others. After the close the exclusive kinds are tried,
// being the hardest to grant, so even a shared lock left behind would be found.
TEST_F(LinuxFilesTest, ItsOwnLocksAreSeenByEveryKindOfLockElsewhere) {
    folder.write("locked", "");
    const OpenResult writer = files.openFile(path("locked"), Access::writeOnly);
    ASSERT_EQ(writer.fault, Fault::none);
    ASSERT_EQ(files.holdLock(writer.handle, true), Fault::none);
    // Another process finds the file locked whichever kind it asks for.
    for (const LockKind kind : {LockKind::flockShared, LockKind::recordRead, LockKind::descriptionRead})
        if (seesRecordLocks(kind)) {
            // The temporary ends with this statement, so a lock wrongly granted for one kind does
            // not spill over into the check of the next.
            EXPECT_FALSE(ForeignLock(path("locked"), kind).held()) << lockKindName(kind);
        }
    files.closeFile(writer.handle);
    // No kind is skipped here, because a free file must be granted to record locks too, whether or
    // not the platform's own lock meets them.
    for (const LockKind kind : {LockKind::flockExclusive, LockKind::recordWrite, LockKind::descriptionWrite})
        EXPECT_TRUE(ForeignLock(path("locked"), kind).held()) << lockKindName(kind) << " after the close";
}

// Linux refuses a non-blocking write-only open of a FIFO without a reader with ENXIO.
// faultFromErrno turns ENXIO into noDevice, so the accessDenied expected here cannot come from
// that table alone, while a socket does keep noDevice.
TEST_F(LinuxFilesTest, NeverWaitsForTheOtherEndOfAFifo) {
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0666), 0);
    // No reader: a writer is refused at once rather than left waiting.
    EXPECT_EQ(files.openFile(path("fifo"), Access::writeOnly).fault, Fault::accessDenied);
    const OpenResult reader = files.openFile(path("fifo"), Access::readOnly);
    ASSERT_EQ(reader.fault, Fault::none);
    EXPECT_TRUE(files.inspectHandle(reader.handle).isStream);
    // The same open that was refused above now succeeds, since the reader's handle is the other
    // end it lacked.
    const OpenResult writer = files.openFile(path("fifo"), Access::writeOnly);
    ASSERT_EQ(writer.fault, Fault::none);
    // Once open, the handle blocks again: a write is taken whole.
    const std::string line(100000, 'x');
    // 100000 bytes are more than the 65536 a Linux pipe holds by default, so the single write
    // below can finish only while another thread empties the pipe.
    std::thread drain([&] {
        std::vector<char> sink(line.size());
        // Ends when read gives 0, once the writer has closed, or on an error. Were the reader's
        // handle still non-blocking, the first read of an empty pipe would end the loop early and
        // leave the writer with nobody to make room.
        while (::read(reader.handle, sink.data(), sink.size()) > 0) {
        }
    });
    const IoResult written = files.writeFile(writer.handle, reinterpret_cast<const uint8_t*>(line.data()),
                                             line.size());
    // Has to come before the join: the drain thread sees the end of the stream only when the last
    // writer is closed. The reader's handle is closed after the join, as the thread reads from it
    // until then.
    files.closeFile(writer.handle);
    drain.join();
    EXPECT_EQ(written.count, static_cast<int64_t>(line.size()));
    files.closeFile(reader.handle);
}

TEST_F(LinuxFilesTest, FollowsOnlyTheUsersOwnOrTheFolderOwnersLinks) {
    folder.write("target", "secret");
    fs::create_symlink(path("target"), path("link"));
    // A link made by the user running the test, so it is followed whoever owns its folder. This
    // half needs no root and runs before the skip.
    const OpenResult own = files.openFile(path("link"), Access::readOnly);
    EXPECT_EQ(own.fault, Fault::none);
    if (own.fault == Fault::none) files.closeFile(own.handle);
    if (::geteuid() != 0) GTEST_SKIP() << "handing a link to another user needs root";
    // A link of another user's, in a folder of a third owner's.
    ASSERT_EQ(::lchown(path("link").c_str(), 65534, 65534), 0);
    // The link belongs to 65534, while the user and the folder are both root: neither matches, so
    // the open is refused although root could read the target.
    EXPECT_EQ(files.openFile(path("link"), Access::readOnly).fault, Fault::accessDenied);
    // The folder's owner may point its own folder's names anywhere.
    ASSERT_EQ(::chown(folder.path().c_str(), 65534, 65534), 0);
    // Nothing but the folder's owner has changed. It is now 65534, the same as the link's, and
    // that match alone turns the refusal into a success.
    const OpenResult owners = files.openFile(path("link"), Access::readOnly);
    EXPECT_EQ(owners.fault, Fault::none);
    if (owners.fault == Fault::none) files.closeFile(owners.handle);
    ASSERT_EQ(::chown(folder.path().c_str(), 0, 0), 0);
}

TEST_F(LinuxFilesTest, ASocketIsNoDeviceToOpen) {
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = path("socket");
    // Strictly less, so that at least one zero byte of the cleared address remains after the name;
    // string::copy writes no terminator of its own. A scratch folder with a very long path would
    // stop the test here.
    ASSERT_LT(name.size(), sizeof address.sun_path);
    name.copy(address.sun_path, name.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    // Each way of access is tried, since the fault must not depend on whether the caller wanted to
    // read or write.
    for (const Access access : {Access::readWrite, Access::writeOnly, Access::readOnly})
        EXPECT_EQ(files.openFile(name, access).fault, Fault::noDevice);
    ::close(listener);
}

TEST_F(LinuxFilesTest, FollowsAChainOfLinksHopByHopUpToALimit) {
    folder.write("target", "end");
    fs::create_directory(folder / "sub");
    // Relative targets are taken from the folder that holds each link.
    fs::create_symlink("../target", path("sub/up"));
    // The open goes from first to sub/up and from there to ../target. Taken from sub, that is the
    // target in the scratch folder; taken from the folder of first, or from the working directory,
    // it would miss it.
    fs::create_symlink("sub/up", path("first"));
    const OpenResult chained = files.openFile(path("first"), Access::readOnly);
    ASSERT_EQ(chained.fault, Fault::none);
    std::string area(3, '-');
    EXPECT_EQ(files.readAt(chained.handle, 0, reinterpret_cast<uint8_t*>(area.data()), 3).count, 3);
    EXPECT_EQ(area, "end");
    files.closeFile(chained.handle);

    // 40 links are followed; 41 are a loop, and so is a link to itself.
    fs::create_symlink("target", path("hop0"));
    // hop0 is one link away from the target, and hopN is N + 1 links away. So hop39 uses exactly
    // the 40 allowed, and hop40 needs 41.
    for (int hop = 1; hop <= 41; ++hop)
        fs::create_symlink("hop" + std::to_string(hop - 1), path("hop" + std::to_string(hop)));
    const OpenResult longest = files.openFile(path("hop39"), Access::readOnly);
    EXPECT_EQ(longest.fault, Fault::none);
    if (longest.fault == Fault::none) files.closeFile(longest.handle);
    EXPECT_EQ(files.openFile(path("hop40"), Access::readOnly).fault, Fault::loop);
    fs::create_symlink("self", path("self"));
    EXPECT_EQ(files.openFile(path("self"), Access::readOnly).fault, Fault::loop);
    // A link to nothing is a missing file; a link to a folder is a folder.
    fs::create_symlink("nothing", path("dangling"));
    EXPECT_EQ(files.openFile(path("dangling"), Access::readOnly).fault, Fault::notFound);
    fs::create_symlink("sub", path("folder"));
    // Asked for writing, because a read-only open of a folder succeeds and would not show what the
    // link led to.
    EXPECT_EQ(files.openFile(path("folder"), Access::writeOnly).fault, Fault::isDirectory);
}

TEST_F(LinuxFilesTest, EveryLinkOfAChainIsJudged) {
    if (::geteuid() != 0) GTEST_SKIP() << "handing a link to another user needs root";
    folder.write("target", "secret");
    fs::create_directory(folder / "shared");
    // Mode 01777 is that of a shared temporary folder: anyone may add names, and the sticky bit
    // keeps users from removing each other's.
    fs::permissions(folder / "shared", fs::perms(01777));
    // The user's own link, in its own folder, to another user's link in a
    // folder that others may write.
    fs::create_symlink(path("target"), path("shared/theirs"));
    ASSERT_EQ(::lchown(path("shared/theirs").c_str(), 65534, 65534), 0);
    fs::create_symlink("shared/theirs", path("mine"));
    // The first hop, mine, passes as the user's own. The second belongs to 65534 in a folder of
    // root's and is refused, so approval of the first link must not carry over to what it points
    // to.
    EXPECT_EQ(files.openFile(path("mine"), Access::writeOnly).fault, Fault::accessDenied);
    EXPECT_EQ(folder.read("target"), "secret");
    // The same chain is followed when the second link belongs to its
    // folder's owner.
    ASSERT_EQ(::chown(path("shared").c_str(), 65534, 65534), 0);
    const OpenResult owners = files.openFile(path("mine"), Access::readOnly);
    EXPECT_EQ(owners.fault, Fault::none);
    if (owners.fault == Fault::none) files.closeFile(owners.handle);
    ASSERT_EQ(::chown(path("shared").c_str(), 0, 0), 0);
}

TEST_F(LinuxFilesTest, WalksFolderPartsAndLinkTargetsOneComponentAtATime) {
    fs::create_directory(folder / "data");
    folder.write("data/target", "end");
    fs::create_directory(folder / "data" / "sub");
    fs::create_symlink("data", path("folderLink"));
    // Read from data/sub, the two ".." lead back to the scratch folder, then folderLink leads into
    // data again, where target lies. One open thus passes through a link in the middle of another
    // link's target.
    fs::create_symlink("../../folderLink/target", path("data/sub/up"));
    // The ".." after sub must step back from the folder actually reached, data/sub, to data.
    // relative_path drops the leading slash, which is put back in front by hand.
    fs::create_symlink("/" + folder.path().relative_path().string() + "/folderLink/./sub/../target", path("absolute"));
    // True only if the open succeeds and the first three bytes are "end". The area starts as
    // dashes, so a short or failed read also gives false, and the handle is closed either way.
    const auto readsEnd = [this](const std::string& name) {
        const OpenResult opened = files.openFile(path(name), Access::readOnly);
        if (opened.fault != Fault::none) return false;
        std::string area(3, '-');
        files.readAt(opened.handle, 0, reinterpret_cast<uint8_t*>(area.data()), 3);
        files.closeFile(opened.handle);
        return area == "end";
    };
    // A link as a folder part, a link whose target goes up through one, an
    // absolute target with "." and ".." in it.
    EXPECT_TRUE(readsEnd("folderLink/target"));
    EXPECT_TRUE(readsEnd("folderLink/sub/up"));
    EXPECT_TRUE(readsEnd("absolute"));
    // A folder part that is a file, and a name that ends as a folder's.
    EXPECT_EQ(files.openFile(path("data/target/x"), Access::readOnly).fault, Fault::notDirectory);
    // A trailing slash demands a folder, so the plain file fails with notDirectory even though
    // nothing follows the slash.
    EXPECT_EQ(files.openFile(path("data/target/"), Access::readOnly).fault, Fault::notDirectory);
    EXPECT_EQ(files.openFile(path("folderLink/"), Access::writeOnly).fault, Fault::isDirectory);
    EXPECT_EQ(files.openFile(path("none/x"), Access::readOnly).fault, Fault::notFound);
    // The create walks the folder parts too, and never follows a link that
    // stands under the name.
    const OpenResult created = files.createFile(path("folderLink/sub/new"));
    ASSERT_EQ(created.fault, Fault::none);
    files.closeFile(created.handle);
    // Looked up by the real path, without folderLink, to prove that the new file landed in the
    // folder the link points to.
    EXPECT_TRUE(fs::exists(folder / "data" / "sub" / "new"));
    // The name data/sub/up is itself a link to an existing file. The create must find the name
    // taken and leave the target alone, which the read below confirms.
    EXPECT_EQ(files.createFile(path("data/sub/up")).fault, Fault::exists);
    EXPECT_EQ(folder.read("data/target"), "end");

    // The 40 hops are counted over the whole walk, folder parts included.
    fs::create_symlink("data", path("dir0"));
    for (int hop = 1; hop <= 40; ++hop)
        fs::create_symlink("dir" + std::to_string(hop - 1), path("dir" + std::to_string(hop)));
    // dirN takes N + 1 hops to reach data, so dir39 spends all 40 and target, a plain file, costs
    // none. dir40 needs 41. dir39/sub/up fails as well, because up would be the 41st hop: the
    // count does not start afresh at the last component.
    EXPECT_TRUE(readsEnd("dir39/target"));
    EXPECT_EQ(files.openFile(path("dir40/target"), Access::readOnly).fault, Fault::loop);
    EXPECT_EQ(files.openFile(path("dir39/sub/up"), Access::readOnly).fault, Fault::loop);
}

TEST_F(LinuxFilesTest, AnotherUsersLinkIsRefusedAnywhereOnTheWay) {
    if (::geteuid() != 0) GTEST_SKIP() << "handing a link to another user needs root";
    folder.write("private", "secret");
    fs::create_directory(folder / "shared");
    fs::permissions(folder / "shared", fs::perms(01777));
    // Points back at the scratch folder, so shared/theirs/private would be the private file and
    // shared/theirs/new a new file beside it. The link stands as a folder part here, never as the
    // last name.
    fs::create_symlink(folder.path(), path("shared/theirs"));
    ASSERT_EQ(::lchown(path("shared/theirs").c_str(), 65534, 65534), 0);
    // The user's own link whose target leads through theirs.
    fs::create_symlink("shared/theirs/private", path("mine"));
    for (const std::string name : {"shared/theirs/private", "mine"}) {
        for (const Access access : {Access::readWrite, Access::writeOnly, Access::readOnly})
            EXPECT_EQ(files.openFile(path(name), access).fault, Fault::accessDenied) << name;
        EXPECT_EQ(files.createFile(path("shared/theirs/new")).fault, Fault::accessDenied) << name;
    }
    // Where the refused create would have put its file had it gone through the link.
    EXPECT_FALSE(fs::exists(folder / "new"));
    EXPECT_EQ(folder.read("private"), "secret");
    // Their link in a folder of their own is theirs to point anywhere.
    ASSERT_EQ(::chown(path("shared").c_str(), 65534, 65534), 0);
    // The link and its folder now share the owner 65534, so the walk through mine, shared/theirs
    // and private is allowed from end to end.
    const OpenResult owners = files.openFile(path("mine"), Access::readOnly);
    EXPECT_EQ(owners.fault, Fault::none);
    if (owners.fault == Fault::none) files.closeFile(owners.handle);
    ASSERT_EQ(::chown(path("shared").c_str(), 0, 0), 0);
}

TEST_F(LinuxFilesTest, TheLinksOfProcAreTheKernelsToFollow) {
    // Standard input as a regular file: /proc/self/fd/N and /dev/stdin name
    // what the process holds open, which no path names.
    folder.write("held", "end");
    const int held = ::open(path("held").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // With the name gone, the file lives on only through the descriptor. The text of its /proc
    // link no longer names an existing file, so a walk that read the link and opened the text
    // would fail; the kernel has to follow it.
    fs::remove(folder / "held");
    const OpenResult opened = files.openFile("/proc/self/fd/" + std::to_string(held), Access::readOnly);
    ASSERT_EQ(opened.fault, Fault::none);
    std::string area(3, '-');
    files.readAt(opened.handle, 0, reinterpret_cast<uint8_t*>(area.data()), 3);
    EXPECT_EQ(area, "end");
    files.closeFile(opened.handle);
    ::close(held);
}

TEST_F(LinuxFilesTest, ALeaseOfAnotherProcessIsALockConflictOfThatAccess) {
    folder.write("leased", "x");
    // Carries one byte from the child to say whether the lease was taken, so the parent does not
    // try its opens too early.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    // The child ignores SIGIO, which the kernel sends when a lease is being broken and which would
    // otherwise end the process and the lease with it. It leaves by _exit or by being killed, so
    // it never runs the fixture's cleanup on the parent's folder.
    if (holder == 0) {
        ::signal(SIGIO, SIG_IGN);
        // Linux grants a read lease only on a descriptor opened read-only.
        const int fd = ::open(path("leased").c_str(), O_RDONLY);
        const char taken = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &taken, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    // Starts as 'n' so that a child that dies without writing counts as no lease. The parent has
    // closed its own write end by now, so the read returns in that case instead of waiting
    // forever.
    char taken = 'n';
    (void)!::read(ready[0], &taken, 1);
    ::close(ready[0]);
    // Only EXPECT is used in this block: an ASSERT would return from the test and leave the child
    // running.
    if (taken == 'y') {
        // Opening for writing conflicts with a read lease, and a blocking open would wait for the
        // holder to give way. The platform is to report the conflict instead, while the read-only
        // open below does not touch the lease.
        EXPECT_EQ(files.openFile(path("leased"), Access::readWrite).fault, Fault::lockConflict);
        EXPECT_EQ(files.openFile(path("leased"), Access::writeOnly).fault, Fault::lockConflict);
        const OpenResult reader = files.openFile(path("leased"), Access::readOnly);
        EXPECT_EQ(reader.fault, Fault::none);
        if (reader.fault == Fault::none) files.closeFile(reader.handle);
    }
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // Kept for last because GTEST_SKIP returns at once, and the child must be killed and reaped
    // first.
    if (taken != 'y') GTEST_SKIP() << "no lease can be taken here";
}

TEST_F(LinuxFilesTest, AWriteToAFullNonBlockingPipeWaitsForRoom) {
    int ends[2];
    // O_NONBLOCK applies to both ends, so a full pipe answers a plain write with EAGAIN, and
    // writeFile has to do the waiting itself.
    ASSERT_EQ(::pipe2(ends, O_NONBLOCK), 0);
    // 1 << 20 is 1048576 bytes, sixteen times the 65536 a Linux pipe holds by default, and at 4096
    // a read the reader needs at least 256 rounds.
    const std::string bytes(1 << 20, 'p');
    std::string received;
    // The reader takes its time: the pipe is full again and again.
    std::thread reader([&] {
        char buffer[4096];
        for (;;) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
            // Only 0, the writer's end being closed, stops the loop. An empty pipe gives -1 here
            // because this end does not block either, and is simply tried again after the next
            // sleep.
            if (got == 0) break;
            if (got > 0) received.append(buffer, static_cast<size_t>(got));
        }
    });
    size_t done = 0;
    Fault fault = Fault::none;
    // Allows for a write that takes only part of the bytes: the next one starts at done, and the
    // first fault ends the loop. The write end must be closed before the join, or the reader would
    // never see 0.
    while (done < bytes.size() && fault == Fault::none) {
        const IoResult written = files.writeFile(ends[1], reinterpret_cast<const uint8_t*>(bytes.data()) + done,
                                                 bytes.size() - done);
        fault = written.fault;
        done += static_cast<size_t>(written.count);
    }
    ::close(ends[1]);
    reader.join();
    ::close(ends[0]);
    EXPECT_EQ(fault, Fault::none);
    EXPECT_EQ(received.size(), bytes.size());
    // Comparing the content as well as the size shows that no piece was repeated, even one made up
    // for by a loss elsewhere.
    EXPECT_EQ(received, bytes);
}

}  // namespace
}  // namespace rovan::platform
