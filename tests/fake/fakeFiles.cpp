/*
 * Passes file and folder calls on to the host's real files, and lets a test make chosen calls
 * fail, fill the disk or pass a file off as a block device. An operation that can fail on demand
 * first asks dueFault, which counts the call and returns the injected fault that falls on it;
 * without one the host does the work. Writes go through writeFile, which decides whether the disk
 * is full, and then through writeBlocks, which splits them into counted blocks. Opening, creating
 * and closing keep the sets of handles that later calls and the test look at.
 */
#include "tests/fake/fakeFiles.h"

#include <algorithm>

#include "platform/hostPlatform.h"

namespace rovan::testing {

using platform::Fault;

namespace {
// Laid out like a program's argv: one argument and a closing null, to match the count of 1 passed
// to hostPlatform.
char* noArguments[] = {const_cast<char*>("rovan"), nullptr};
}

// callCounts_ is indexed by the value of a FileOperation, so its 16 entries are the upper limit
// for that enum.
FakeFiles::FakeFiles() : files_(platform::hostPlatform(1, noArguments)), callCounts_(16, 0) {}

// dueFault returns pointers into faults_, and adding a fault may move its elements: such a pointer
// must not be kept across this call.
void FakeFiles::injectFault(InjectedFault fault) { faults_.push_back(std::move(fault)); }

// Advances the operation's counter at most once per call, and just when some fault for that
// operation matches the path; calls that no fault could concern are not counted. With one fault on
// open and onCall 2, the first matching open brings the counter to 1 and passes, the second brings
// it to 2 and fails, the third passes again. All faults of an operation share the counter, and of
// several due at once the one injected last wins. Asking twice for the same call would shift every
// later fault.
const InjectedFault* FakeFiles::dueFault(FileOperation operation, const std::string& hostPath) {
    bool counted = false;
    const InjectedFault* due = nullptr;
    for (const InjectedFault& fault : faults_) {
        if (fault.operation != operation || fault.atOffset >= 0) continue;
        if (!fault.pathContains.empty() && hostPath.find(fault.pathContains) == std::string::npos) continue;
        if (!counted) {
            ++callCounts_[static_cast<size_t>(operation)];
            counted = true;
        }
        if (fault.onCall == callCounts_[static_cast<size_t>(operation)]) due = &fault;
    }
    return due;
}

std::optional<std::string> FakeFiles::workingDirectory() {
    if (workingFolder) return workingFolder;
    return files_.workingDirectory();
}

std::optional<platform::DriveRoot> FakeFiles::drive(char letter) {
    // The letter is compared as it stands: a small 'c' is refused like any other letter.
    if (letter != 'C') return std::nullopt;
    return platform::DriveRoot{"", workingDirectory()};
}

platform::FolderStamp FakeFiles::folderStamp(const std::string& hostPath) {
    platform::FolderStamp stamp = files_.folderStamp(hostPath);
    // A stamp the host could not tell stays unsettled even here, because settled takes the value
    // of known.
    if (foldersSettled) stamp.settled = stamp.known;
    return stamp;
}

Fault FakeFiles::listDirectory(const std::string& hostPath, const platform::EntryVisitor& visit) {
    // Noted before the fault is looked up, so that a listing that is refused shows in the record
    // too.
    listedFolders.push_back(hostPath);
    if (const InjectedFault* fault = dueFault(FileOperation::listDirectory, hostPath)) return fault->fault;
    return files_.listDirectory(hostPath, visit);
}

platform::EntryLookup FakeFiles::lookupEntry(const std::string& folderHostPath, const std::string& name) {
    ++lookupCalls;
    if (const InjectedFault* fault = dueFault(FileOperation::lookupEntry, folderHostPath + "/" + name)) {
        platform::EntryLookup refused;
        refused.fault = fault->fault;
        return refused;
    }
    return files_.lookupEntry(folderHostPath, name);
}

platform::OpenResult FakeFiles::openFile(const std::string& hostPath, platform::Access access) {
    openedPaths.push_back(hostPath);
    if (const InjectedFault* fault = dueFault(FileOperation::open, hostPath)) return {-1, fault->fault};
    const platform::OpenResult opened = files_.openFile(hostPath, access);
    if (opened.fault == Fault::none) openHandles.insert(opened.handle);
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is
    // the name: "disk" stays "disk", and "dir/disk" is cut at 3 + 1 to "disk" as well.
    const std::string name = hostPath.substr(std::min(hostPath.find_last_of("/\\") + 1, hostPath.size()));
    if (opened.fault == Fault::none && blockDeviceNames.contains(name)) blockDeviceHandles_.insert(opened.handle);
    return opened;
}

platform::OpenResult FakeFiles::createFile(const std::string& hostPath) {
    openedPaths.push_back(hostPath);
    if (const InjectedFault* fault = dueFault(FileOperation::create, hostPath)) return {-1, fault->fault};
    const platform::OpenResult created = files_.createFile(hostPath);
    if (created.fault == Fault::none) openHandles.insert(created.handle);
    return created;
}

Fault FakeFiles::closeFile(int handle) {
    // Everything remembered about the handle goes first, whether or not the close succeeds: the
    // host may give the same number to the next file, which would otherwise start out full or as a
    // block device.
    std::erase(fullFiles_, handle);
    openHandles.erase(handle);
    blockDeviceHandles_.erase(handle);
    if (const InjectedFault* fault = dueFault(FileOperation::close)) {
        // The handle is gone all the same, as with a real close that fails.
        files_.closeFile(handle);
        return fault->fault;
    }
    return files_.closeFile(handle);
}

platform::HandleInfo FakeFiles::inspectHandle(int handle) {
    if (const InjectedFault* fault = dueFault(FileOperation::inspect)) {
        platform::HandleInfo info;
        info.fault = fault->fault;
        return info;
    }
    platform::HandleInfo info = files_.inspectHandle(handle);
    // The test can only add the mark: what the host itself reports as a block device remains one.
    info.isBlockDevice = info.isBlockDevice || blockDeviceHandles_.contains(handle);
    return info;
}

Fault FakeFiles::holdLock(int handle, bool exclusive) {
    ++lockCalls;
    if (const InjectedFault* fault = dueFault(FileOperation::holdLock)) return fault->fault;
    return files_.holdLock(handle, exclusive);
}

platform::IoResult FakeFiles::readAt(int handle, int64_t offset, uint8_t* area, size_t length) {
    ++readCalls;
    // Bad spots are checked ahead of the counted faults, and a read that hits one does not advance
    // the counter. With atOffset 1000, a read of 512 bytes at 512 covers 512 to 1023 and fails,
    // while one at 1024 goes through.
    for (const InjectedFault& fault : faults_)
        if (fault.operation == FileOperation::readAt && fault.atOffset >= offset &&
            fault.atOffset < offset + static_cast<int64_t>(length))
            return {0, fault.fault};
    if (const InjectedFault* fault = dueFault(FileOperation::readAt)) return {0, fault->fault};
    return files_.readAt(handle, offset, area, length);
}

platform::IoResult FakeFiles::writeFile(int handle, const uint8_t* bytes, size_t length) {
    // A disk found full stays full for the file.
    if (std::find(fullFiles_.begin(), fullFiles_.end(), handle) != fullFiles_.end())
        return {0, platform::Fault::noSpace};
    // A refused write leaves the room as it was: with room for 100 bytes, 150 are refused whole,
    // and 100 after that still fit and bring it to 0.
    if (fileRoom) {
        if (length > *fileRoom) return {0, platform::Fault::noSpace};
        *fileRoom -= length;
    }
    const platform::IoResult result = writeBlocks(handle, bytes, length);
    if (result.fault == platform::Fault::noSpace) fullFiles_.push_back(handle);
    return result;
}

platform::IoResult FakeFiles::writeBlocks(int handle, const uint8_t* bytes, size_t length) {
    // Block by block, each block a call of its own: see InjectedFault.
    constexpr size_t block = 512;
    size_t done = 0;
    // The body runs at least once, so a write of no bytes still counts as one call and still
    // reaches the host.
    do {
        const size_t piece = std::min(length - done, block);
        const InjectedFault* fault = dueFault(FileOperation::write);
        // The blocks already written stay reported: of 1200 bytes (512, 512 and 176), a fault on
        // the second block gives a count of 512 together with the fault.
        if (fault != nullptr && fault->shortCount < 0) return {static_cast<int64_t>(done), fault->fault};
        const size_t offered = fault != nullptr ? std::min(piece, static_cast<size_t>(fault->shortCount)) : piece;
        const platform::IoResult wrote = files_.writeFile(handle, bytes + done, offered);
        if (wrote.fault != platform::Fault::none) return {static_cast<int64_t>(done), wrote.fault};
        done += static_cast<size_t>(wrote.count);
        // A short block ends the write, as bytes after the gap would land in the wrong place. With
        // shortCount 100 on the second block of 1200 bytes the result is 612 and no fault; with
        // shortCount 0 it is 512 and noSpace; with shortCount 0 on the first block it is 0 and no
        // fault.
        if (fault != nullptr || wrote.count < static_cast<int64_t>(offered)) {
            // A block cut short to nothing after whole blocks: the host
            // says why, as the write of that block alone would have found.
            const bool full = done > 0 && done % block == 0 && done < length;
            return {static_cast<int64_t>(done), full ? platform::Fault::noSpace : platform::Fault::none};
        }
    } while (done < length);
    return {static_cast<int64_t>(done), platform::Fault::none};
}

platform::IoResult FakeFiles::seek(int handle, int64_t offset, platform::Whence whence) {
    if (const InjectedFault* fault = dueFault(FileOperation::seek)) return {0, fault->fault};
    return files_.seek(handle, offset, whence);
}

Fault FakeFiles::truncateAt(int handle, int64_t position) {
    if (const InjectedFault* fault = dueFault(FileOperation::truncate)) return fault->fault;
    return files_.truncateAt(handle, position);
}

Fault FakeFiles::makeRaw(int handle) {
    if (const InjectedFault* fault = dueFault(FileOperation::makeRaw)) return fault->fault;
    return files_.makeRaw(handle);
}

// No FileOperation stands for this call, so a test cannot make it fail.
void FakeFiles::restoreDevice(int handle) { files_.restoreDevice(handle); }

}  // namespace rovan::testing
