// Files and folders for tests: real files underneath (through the host's
// platform, in a test's own temporary folder), with faults injected on
// demand, a disk that fills up, and the calls counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace rovan::testing {

enum class FileOperation : uint8_t {
    listDirectory, open, create, close, inspect, holdLock, readAt, write, seek, truncate, makeRaw, lookupEntry,
};

// The n-th call (from 1) of an operation fails with the fault (for a read
// with atOffset set, every read that covers that byte does). A write is
// taken as a run of 512-byte blocks from its start, each block counted as a
// call of its own, so that a fault falls on the same block of a file whether
// its blocks are written one by one or many at once: the blocks before it
// are written, and the result gives their count and the fault, as a host
// writing block by block would tell. A shortCount of 0 or more writes that
// many bytes of the block and reports no fault: a write cut short. Once a
// write of a file meets a full disk (Fault::noSpace), every later write of
// that file does too. A non-empty pathContains limits open, create,
// listDirectory and lookupEntry to host paths that contain it (and counts
// only those; for a lookup the path is the folder's, a "/" and the name).
struct InjectedFault {
    FileOperation operation;
    int onCall = 1;
    platform::Fault fault = platform::Fault::ioError;
    int64_t shortCount = -1;
    std::string pathContains;
    // For readAt: a bad spot at this byte offset. Every read whose range
    // covers it fails, whatever the call's number, as a bad sector would.
    int64_t atOffset = -1;
};

class FakeFiles : public virtual platform::Files {
public:
    FakeFiles();

    // --- What the test sets up -----------------------------------------------
    std::optional<std::string> workingFolder;  // nullopt: the real working directory
    // Set: files take that many more bytes in all; a write that does not
    // all fit is refused whole with Fault::noSpace, as Windows refuses one.
    std::optional<size_t> fileRoom;
    void injectFault(InjectedFault fault);
    // Names of files (the last component of a host path) that the host
    // tells are block devices when opened.
    std::set<std::string> blockDeviceNames;
    // Every folder's stamp is taken as settled (its time far behind the
    // clock), as in a folder that nobody touched for a while.
    bool foldersSettled = false;
    // The host's system resolves DOS names: the DOS path is opened as it stands.
    bool resolvesNames = false;
    // The handle of a created file is the file opened for writing, as the
    // POSIX host's is: the program keeps it instead of opening the file again.
    bool createOpens = false;
    // What the host answers for the run's buffers, as a host with little
    // room for data answers smaller ones.
    size_t outputBlock = platform::largeOutputBlockBytes;
    int64_t recordsReadAhead = platform::largeReadAheadRecords;

    // --- What the test reads back --------------------------------------------
    std::set<int> openHandles;                // the handles of files that are open now
    int readCalls = 0;                        // positioned reads of files, however they ended
    std::vector<std::string> listedFolders;  // every folder listing asked for, in order
    int lookupCalls = 0;                      // names looked up directly, however they ended
    int lockCalls = 0;                        // holdLock calls, however they ended
    std::vector<std::string> openedPaths;    // every host path opened or created, in order

    // --- Files -------------------------------------------------------------------
    // One drive, C:, the current one, as on a POSIX host.
    std::optional<std::string> workingDirectory() override;
    char currentDrive() override { return 'C'; }
    std::optional<platform::DriveRoot> drive(char letter) override;
    platform::FolderStamp folderStamp(const std::string& hostPath) override;
    bool systemResolvesNames() override { return resolvesNames; }
    bool createOpensForWriting() override { return createOpens; }
    size_t outputBlockBytes() override { return outputBlock; }
    int64_t readAheadRecords() override { return recordsReadAhead; }
    platform::Fault listDirectory(const std::string& hostPath, const platform::EntryVisitor& visit) override;
    platform::EntryLookup lookupEntry(const std::string& folderHostPath, const std::string& name) override;
    platform::OpenResult openFile(const std::string& hostPath, platform::Access access) override;
    platform::OpenResult createFile(const std::string& hostPath) override;
    platform::Fault closeFile(int handle) override;
    platform::HandleInfo inspectHandle(int handle) override;
    platform::Fault holdLock(int handle, bool exclusive) override;
    platform::IoResult readAt(int handle, int64_t offset, uint8_t* area, size_t length) override;
    platform::IoResult writeFile(int handle, const uint8_t* bytes, size_t length) override;
    platform::IoResult seek(int handle, int64_t offset, platform::Whence whence) override;
    platform::Fault truncateAt(int handle, int64_t position) override;
    platform::Fault makeRaw(int handle) override;
    void restoreDevice(int handle) override;

protected:
    // The host's own files underneath, reached without counting or faults.
    platform::Files& hostFiles() { return files_; }

private:
    // The injected fault for this call of the operation, if one is due.
    const InjectedFault* dueFault(FileOperation operation, const std::string& hostPath = {});

    platform::IoResult writeBlocks(int handle, const uint8_t* bytes, size_t length);

    platform::Files& files_;
    std::vector<int> fullFiles_;  // handles whose writes met a full disk
    std::set<int> blockDeviceHandles_;
    std::vector<InjectedFault> faults_;
    std::vector<int> callCounts_;
};

}  // namespace rovan::testing
