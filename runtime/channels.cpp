#include "runtime/channels.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "runtime/byteScan.h"
#include "runtime/errors.h"
#include "runtime/faultErrors.h"
#include "runtime/paths.h"
#include "runtime/readAhead.h"
#include "runtime/runtime.h"

namespace rovan {

using platform::Access;
using platform::Fault;

namespace {

// Output goes out in large writes, but every outcome, a failure included,
// stays that of one write per 512-byte block: a block's write is due when
// the byte after it arrives, and the place of a failure is that moment's.
constexpr size_t blockSize = 512;
// 8 KiB: few writes for a long dump, and room beside the rest in the 64 KB
// that a program for DOS has for its data.
constexpr size_t blocksPerWrite = 16;
constexpr size_t largeWriteSize = blockSize * blocksPerWrite;
// Room past the large write for one whole line, formatted in place before
// the write that the line makes due.
constexpr size_t bufferSlack = blockSize;
constexpr size_t writeBufferCapacity = largeWriteSize + bufferSlack;
constexpr int16_t defaultRandomLength = 128;
constexpr int16_t defaultBufferedLength = 512;
constexpr uint8_t unlimitedLineWidth = 255;

}  // namespace

// The moment a block's write fell due: the flow's call then under way, and
// how much of the redirected output had been printed by then.
struct BlockDue {
    uintptr_t callAddress = 0;
    ConsoleOutputMark console;
};

// One open file. As the target of a print statement it appends to its
// write buffer, whose 512-byte blocks are written many at once; its line
// width is unlimited.
struct FileChannel final : PrintTarget {
    FileChannel() = default;
    FileChannel(const FileChannel&) = delete;
    FileChannel& operator=(const FileChannel&) = delete;

    uint8_t currentColumn(Runtime& runtime) override;
    uint8_t lineWidth(Runtime& runtime) override;
    void endLine(Runtime& runtime) override;
    void writeByte(Runtime& runtime, uint8_t byte) override;
    void writeText(Runtime& runtime, std::string_view text) override;

    uint8_t fileNumber = 0;
    ChannelMode mode = ChannelMode::random;
    int handle = -1;
    int16_t recordLength = defaultRandomLength;
    Text path;             // the resolved DOS path and
    std::string hostPath;  // the host path, for the same-file test
    uint8_t lineWidthLimit = unlimitedLineWidth;
    uint8_t columnCount = 0;  // printable bytes since the last carriage return, modulo 256
    // The bytes printed and not yet written, from the start of a block.
    // Never cleared: only the bytes printed into it are ever read.
    std::unique_ptr<uint8_t[]> writeBuffer;
    size_t fillCount = 0;
    // For each block of the buffer that is followed by a byte: when its
    // write fell due.
    std::array<BlockDue, blocksPerWrite> blocksDue;
    bool truncatePending = false;

    // The blocks whose write has fallen due: every whole block that a later
    // byte follows.
    size_t dueBlocks() const { return fillCount == 0 ? 0 : (fillCount - 1) / blockSize; }

    // A character device (a terminal, /dev/null and the like): no cut, and
    // its failures are device errors rather than disk errors.
    bool isDevice = false;
    // A FIFO or a socket: the bytes stream through, and there is nothing to cut.
    bool isStream = false;
    uint64_t device = 0;
    uint64_t inode = 0;

    // Only a disk file that is read by record reads ahead.
    std::optional<ReadAhead> readAhead;
};

namespace {

bool readsRecords(ChannelMode mode) { return mode == ChannelMode::random || mode == ChannelMode::binary; }

bool createsMissingFile(ChannelMode mode) { return mode == ChannelMode::output || mode == ChannelMode::append; }

FaultMedium mediumOf(const FileChannel& channel) { return channel.isDevice ? FaultMedium::device : FaultMedium::disk; }

FileChannel* findChannel(Runtime& runtime, int16_t fileNumber) {
    if (fileNumber < 1 || fileNumber > 255) return nullptr;
    return runtime.channels.byNumber[static_cast<size_t>(fileNumber)].get();
}

// The channel open under the number; "Bad file name or number" when none is.
FileChannel& existingChannel(Runtime& runtime, int16_t fileNumber) {
    FileChannel* channel = findChannel(runtime, fileNumber);
    if (channel == nullptr) raiseError(runtime, errorCode::badFileNameOrNumber);
    return *channel;
}

// Takes the channel out of the table. Whoever holds the result closes its
// handle; a failure found then can be raised without the ending meeting the
// same channel again.
std::unique_ptr<FileChannel> releaseChannel(Runtime& runtime, uint8_t fileNumber) {
    ChannelTable& table = runtime.channels;
    std::erase(table.openingOrder, fileNumber);
    return std::move(table.byNumber[fileNumber]);
}

Fault closeHandle(platform::Platform& platform, const FileChannel& channel) {
    if (channel.isDevice) platform.restoreDevice(channel.handle);
    return platform.closeFile(channel.handle);
}

// --- Writing ------------------------------------------------------------------
// A channel in output mode writes its blocks many at once while what the run
// shows can wait for them: redirected output is held in the console's own
// block, and each write of it, a raised error and the close of the channels
// first write the blocks that have fallen due (writeDueBlocks). A block
// whose write fails is found from the count that the host took, and the
// failure is raised as at the moment its own write fell due: the output
// printed since is dropped, and the channel is left as that write would have
// left it. When standard output is the console, the screen cannot wait, and
// each block is written as soon as it falls due.

// A write, a cut or a close that the system refused.
ErrorCode refusedWriteError(Fault fault, const FileChannel& channel) {
    return faultError(FaultOperation::writeChannel, fault, mediumOf(channel));
}

// What writing out the start of a channel's buffer came to. Nothing is
// raised here, so that each path can first leave the channel as its failure
// needs.
struct BufferWrite {
    ErrorCode error = errorCode::none;
    // Fewer bytes were taken than given, or the disk or size limit is full:
    // what was written stays, the rest is dropped.
    bool cutShort = false;
    // The whole blocks written before the failure.
    size_t blocksWritten = 0;
};

// Writes the bytes, taking a count that comes short as the host's own
// answer where it can be one. A pipe or a socket takes part of a large
// write when a signal arrives, which the single write of a block, no longer
// than the pipe takes whole, never met: the rest is offered again while it
// takes anything. A file takes part of a write only where it is full or
// meets a fault; when the part ends at a block's end the next write, of
// that block, tells which.
platform::IoResult writeWhole(platform::Platform& platform, const FileChannel& channel, const uint8_t* bytes,
                              size_t length) {
    int64_t total = 0;
    for (;;) {
        const auto rest = static_cast<size_t>(static_cast<int64_t>(length) - total);
        const platform::IoResult part = platform.writeFile(channel.handle, bytes + total, rest);
        const int64_t taken = std::clamp<int64_t>(part.count, 0, static_cast<int64_t>(rest));
        total += taken;
        if (part.fault != Fault::none || total == static_cast<int64_t>(length)) return {total, part.fault};
        if (taken == 0) return {total, Fault::none};
        const bool retries =
            channel.isStream || (!channel.isDevice && total % static_cast<int64_t>(blockSize) == 0);
        if (!retries) return {total, Fault::none};
    }
}

// Does the deferred cut, then writes the first length bytes of the buffer,
// which start a block.
BufferWrite writeOutBuffer(platform::Platform& platform, FileChannel& channel, size_t length) {
    if (channel.truncatePending) {
        // A device, a FIFO or a socket has no length to cut.
        if (!channel.isDevice && !channel.isStream) {
            const Fault fault = platform.truncateAtPosition(channel.handle);
            if (fault != Fault::none) return {refusedWriteError(fault, channel), false, 0};
        }
        channel.truncatePending = false;
    }
    if (length == 0) return {};
    const uint8_t* const bytes = channel.writeBuffer.get();
    platform::IoResult result = writeWhole(platform, channel, bytes, length);
    auto written = static_cast<size_t>(std::min<int64_t>(result.count, static_cast<int64_t>(length)));
    // A host may refuse a large write whole when it does not all fit, where
    // the writes of its first blocks would have gone in: the rest is offered
    // a block at a time, so that the disk fills where it would have.
    if (result.fault == Fault::noSpace && written % blockSize == 0) {
        while (written < length) {
            const size_t block = std::min(blockSize, length - written);
            result = writeWhole(platform, channel, bytes + written, block);
            written += static_cast<size_t>(std::clamp<int64_t>(result.count, 0, static_cast<int64_t>(block)));
            if (result.count < static_cast<int64_t>(block)) break;
        }
    }
    if (written >= length) return {};
    const size_t blocks = written / blockSize;
    // A block taken in part was cut short; a block refused whole failed as
    // its own write would have.
    if (written % blockSize == 0 && result.fault != Fault::none && result.fault != Fault::noSpace)
        return {refusedWriteError(result.fault, channel), false, blocks};
    return {refusedWriteError(Fault::noSpace, channel), true, blocks};
}

// Raises a failure of the block whose write fell due then: the output
// printed since that moment is dropped, and the report names the flow's call
// of that moment.
[[noreturn]] void raiseAsDue(Runtime& runtime, const BlockDue& due, ErrorCode error) {
    dropConsoleOutputSince(runtime, due.console);
    runtime.errors.callAddress = due.callAddress;
    raiseError(runtime, error);
}

// Writes the blocks that have fallen due. A refused write leaves the
// channel open holding the block that failed, so that the ending tries it
// once more; one cut short closes and releases the channel at once, so that
// the ending does not write into the full file again.
void writeDueBlocks(Runtime& runtime, FileChannel& channel) {
    const size_t due = channel.dueBlocks();
    if (due == 0) return;
    const size_t length = due * blockSize;
    const BufferWrite written = writeOutBuffer(runtime.platform, channel, length);
    uint8_t* const buffer = channel.writeBuffer.get();
    if (written.error == errorCode::none) {
        channel.fillCount -= length;
        std::memmove(buffer, buffer + length, channel.fillCount);
        return;
    }
    const BlockDue failedAt = channel.blocksDue[written.blocksWritten];
    if (written.cutShort) {
        resetPrintTarget(runtime);
        const std::unique_ptr<FileChannel> released = releaseChannel(runtime, channel.fileNumber);
        // The full disk is what is reported; the close of a file that has
        // already lost its bytes has nothing more to tell.
        (void)closeHandle(runtime.platform, *released);
        raiseAsDue(runtime, failedAt, written.error);
    }
    // The block that failed is all that its own write would have left; the
    // bytes after it arrived only later.
    std::memmove(buffer, buffer + written.blocksWritten * blockSize, blockSize);
    channel.fillCount = blockSize;
    raiseAsDue(runtime, failedAt, written.error);
}

// Writing while closing: the channel has been released already, and every
// block but the last written, so only its handle is left to close before a
// failure is raised.
void writeOutWhileClosing(Runtime& runtime, FileChannel& channel) {
    const BufferWrite written = writeOutBuffer(runtime.platform, channel, channel.fillCount);
    if (written.error == errorCode::none) return;
    // The write's failure is the one reported; a close that fails too adds
    // nothing to it.
    (void)closeHandle(runtime.platform, channel);
    raiseError(runtime, written.error);
}

// The bytes from the old fill on have just arrived: each block that one of
// them follows fell due now. The due blocks are written at once when the
// screen cannot wait, or when the buffer holds its large write.
void noteArrivals(Runtime& runtime, FileChannel& channel, size_t from) {
    const size_t to = channel.fillCount;
    bool fellDue = false;
    for (size_t block = std::max<size_t>((from + blockSize - 1) / blockSize, 1); block * blockSize < to; ++block) {
        channel.blocksDue[block - 1] = {runtime.errors.callAddress, markConsoleOutput(runtime)};
        fellDue = true;
    }
    if ((fellDue && !isOutputRedirected(runtime)) || to > largeWriteSize) writeDueBlocks(runtime, channel);
}

// Copies the bytes into the buffer, as much as it has room for at a time.
void appendBytes(Runtime& runtime, FileChannel& channel, std::string_view bytes) {
    if (!channel.writeBuffer) channel.writeBuffer = std::make_unique_for_overwrite<uint8_t[]>(writeBufferCapacity);
    while (!bytes.empty()) {
        const size_t from = channel.fillCount;
        const std::string_view part = bytes.substr(0, writeBufferCapacity - from);
        std::memcpy(channel.writeBuffer.get() + from, part.data(), part.size());
        channel.fillCount += part.size();
        channel.columnCount = columnAfter(channel.columnCount, part);
        bytes.remove_prefix(part.size());
        noteArrivals(runtime, channel, from);
    }
}

void appendByte(Runtime& runtime, FileChannel& channel, uint8_t byte) {
    const char character = static_cast<char>(byte);
    appendBytes(runtime, channel, std::string_view(&character, 1));
}

// --- The open -------------------------------------------------------------------
// openChannel checks its arguments, then resolves the name, tries the accesses
// of the mode on the host (creating a missing file that the mode writes, and
// trying again), settles the opened file and enters the channel in the table.

// A handle that the open holds while it checks the file: closed on every path
// out of the open, unless the new channel takes it. It is the one object that
// keeps the platform, since its destructor cannot be handed one.
// The handle that an open holds before its channel is in the table belongs
// to the run-time state (ChannelTable::openingHandle): a raise at any step of
// the open leaves it to the ending, which closes it with the channels, so
// the program and its tests take the same way out. A refused access closes
// it before the next access is tried.
void closeOpeningHandle(Runtime& runtime) {
    const int handle = std::exchange(runtime.channels.openingHandle, -1);
    // The file was refused, or the open failed: that is what is reported,
    // and a handle that has written nothing loses nothing when its close fails.
    if (handle >= 0) (void)runtime.platform.closeFile(handle);
}

// A file that the host opened for the channel, and what the host says it is.
struct HostFile {
    int handle = -1;
    platform::HandleInfo info;
};

FaultOperation openOperation(ChannelMode mode) {
    return readsRecords(mode) ? FaultOperation::openRecords : FaultOperation::openLines;
}

FaultOperation settleOperation(ChannelMode mode) {
    return readsRecords(mode) ? FaultOperation::settleRecords : FaultOperation::settleLines;
}

ChannelMode checkedMode(Runtime& runtime, std::string_view modeText) {
    switch (modeText.empty() ? '\0' : modeText.front()) {
        case 'I': case 'i': return ChannelMode::input;
        case 'O': case 'o': return ChannelMode::output;
        case 'R': case 'r': return ChannelMode::random;
        case 'A': case 'a': return ChannelMode::append;
        case 'B': case 'b': return ChannelMode::binary;
        default: raiseError(runtime, errorCode::badFileMode);
    }
}

ResolvedPath resolveName(Runtime& runtime, std::string_view name) {
    platform::Platform& host = runtime.platform;
    const HostNames names{
        [&host](const std::string& folder, const std::string& entry) { return host.lookupEntry(folder, entry); },
        [&host](const std::string& folder, const platform::EntryVisitor& visit) {
            return host.listDirectory(folder, visit);
        },
    };
    return resolvePath(
        name, host.currentDrive(), [&host](char letter) { return host.drive(letter); }, names,
        runtime.channels.folders);
}

// The name resolved for the open; nullopt for a device name, which is
// refused only once the number and the length have been checked.
std::optional<ResolvedPath> resolvedFileName(Runtime& runtime, std::string_view name) {
    if (name.empty()) raiseError(runtime, errorCode::badFileNameOrNumber);
    if (isDeviceName(name)) return std::nullopt;
    ResolvedPath resolved = resolveName(runtime, name);
    if (resolved.error != errorCode::none) raiseError(runtime, resolved.error);
    if (resolved.wildcardInLastComponent) raiseError(runtime, errorCode::badFileName);
    return resolved;
}

void checkFileNumberFree(Runtime& runtime, int16_t fileNumber) {
    if (fileNumber < 1 || fileNumber > 255) raiseError(runtime, errorCode::badFileNameOrNumber);
    if (findChannel(runtime, fileNumber) != nullptr) raiseError(runtime, errorCode::fileAlreadyOpen);
}

// recordLength -1 is the mode's default.
int16_t checkedRecordLength(Runtime& runtime, ChannelMode mode, int16_t recordLength) {
    if (recordLength == 0 || recordLength < -1) raiseError(runtime, errorCode::illegalFunctionCall);
    if (recordLength != -1) return recordLength;
    return readsRecords(mode) ? defaultRandomLength : defaultBufferedLength;
}

std::vector<Access> accessTries(ChannelMode mode) {
    switch (mode) {
        case ChannelMode::random:
        case ChannelMode::binary: return {Access::readWrite, Access::writeOnly, Access::readOnly};
        case ChannelMode::input: return {Access::readOnly};
        case ChannelMode::output:
        case ChannelMode::append: return {Access::writeOnly};
    }
    return {};
}

// A channel that reads records only ever reads the file, whatever its
// access, so runs that read one input never keep each other out; a channel
// that writes keeps every other writer out for as long as it is open.
bool locksExclusively(ChannelMode mode) { return !readsRecords(mode) && mode != ChannelMode::input; }

// No permission, a read-only file system, a folder, another program's lock:
// another access of the mode may be let through.
bool isRefusal(Fault fault) {
    return fault == Fault::accessDenied || fault == Fault::isDirectory || fault == Fault::lockConflict ||
           fault == Fault::readOnlyFs;
}

// Whether an open channel holds the file that a writer is about to open: it
// must not cut and overwrite what is being read. Once the host has opened
// the file, the files themselves are compared (device and inode), so that a
// symbolic or hard link is the same file and two host names that fold to
// one DOS name are two. Before that, for a file the host does not hold yet,
// the DOS name decides, but only for a channel that stands under the same
// host name: every open channel holds an existing file, and a new file in
// another folder is not one of them.
bool holdsSameFile(const ChannelTable& table, const ResolvedPath& resolved,
                   const std::optional<platform::HandleInfo>& opened) {
    if (opened && opened->isCharacterDevice) return false;
    for (const uint8_t number : table.openingOrder) {
        const FileChannel& other = *table.byNumber[number];
        const bool same = opened ? !other.isDevice && other.device == opened->device && other.inode == opened->inode
                                 : other.path == resolved.dosPath && other.hostPath == resolved.hostPath;
        if (same) return true;
    }
    return false;
}

// What the open checks once the host has let an access through: the refusal
// that sends it on to the next access, or Fault::none. A failure that no
// other access would mend is raised.
Fault refusalOfOpened(Runtime& runtime, ChannelMode mode, const ResolvedPath& resolved, HostFile& file) {
    if (file.info.fault != Fault::none)
        raiseError(runtime, faultError(settleOperation(mode), file.info.fault, FaultMedium::disk));
    if (file.info.isDirectory) return Fault::accessDenied;
    // Checked before the lock, which this program's own channel on the
    // same file would refuse.
    if (mode == ChannelMode::output && holdsSameFile(runtime.channels, resolved, file.info))
        raiseError(runtime, errorCode::fileAlreadyOpen);
    // A device, a FIFO or a socket has no sharing, as DOS devices have
    // none: a lock there (on /dev/null, say) would keep every other user's
    // run out, and two channels of one run on one terminal each other.
    if (file.info.isCharacterDevice || file.info.isStream) return Fault::none;
    // A POSIX host lets the open through whatever another program holds;
    // its lock is what tells of a sharing conflict (Windows refuses an open
    // that another's share mode denies, and its lock meets another's
    // byte-range locks).
    if (runtime.platform.holdLock(file.handle, locksExclusively(mode)) == Fault::lockConflict)
        return Fault::lockConflict;
    return Fault::none;
}

// Tries each access of the mode in turn: the file held open, or nullopt when
// the host holds no file of the name. When every access is refused, the last
// refusal is raised.
std::optional<HostFile> tryAccesses(Runtime& runtime, ChannelMode mode, const ResolvedPath& resolved) {
    platform::Platform& platform = runtime.platform;
    Fault refusal = Fault::none;
    for (const Access access : accessTries(mode)) {
        const platform::OpenResult opened = platform.openFile(resolved.hostPath, access);
        if (opened.fault == Fault::notFound) return std::nullopt;
        if (isRefusal(opened.fault)) {
            refusal = opened.fault;
            continue;
        }
        if (opened.fault != Fault::none)
            raiseError(runtime, faultError(openOperation(mode), opened.fault, FaultMedium::disk));
        runtime.channels.openingHandle = opened.handle;
        HostFile file{opened.handle, platform.inspectHandle(opened.handle)};
        refusal = refusalOfOpened(runtime, mode, resolved, file);
        if (refusal == Fault::none) return file;
        closeOpeningHandle(runtime);
    }
    raiseError(runtime, faultError(openOperation(mode), refusal, FaultMedium::disk));
}

std::string folderOfHostPath(const std::string& hostPath) {
    const size_t slash = hostPath.find_last_of('/');
    std::string folder = slash == std::string::npos ? std::string() : hostPath.substr(0, slash);
    if (folder.empty() || folder.back() == ':') folder += '/';
    return folder;
}

// Creates the missing file empty and closes it again, so that the caller
// opens it as an existing file.
void createEmptyFile(Runtime& runtime, const std::string& hostPath) {
    platform::Platform& platform = runtime.platform;
    const platform::OpenResult created = platform.createFile(hostPath);
    if (created.fault == Fault::none || created.fault == Fault::exists)
        runtime.channels.folders.forget(folderOfHostPath(hostPath));
    if (created.fault == Fault::none) {
        const Fault closed = platform.closeFile(created.handle);
        if (closed != Fault::none)
            raiseError(runtime, faultError(FaultOperation::settleLines, closed, FaultMedium::disk));
        return;
    }
    // Another program made it meanwhile: open that one.
    if (created.fault == Fault::exists) return;
    raiseError(runtime, faultError(FaultOperation::create, created.fault, FaultMedium::disk));
}

// Opens the file with the accesses of its mode; a file that is missing is
// created first when the mode writes, and the accesses are tried again.
// The name resolved again before the create may stand for another host
// file than the one first resolved: resolved is then that one.
HostFile openOnHost(Runtime& runtime, ChannelMode mode, std::string_view name, ResolvedPath& resolved) {
    if (resolved.directoryMissing) raiseError(runtime, errorCode::pathNotFound);
    std::optional<HostFile> file = tryAccesses(runtime, mode, resolved);
    // Only a file the program writes is made when missing: a mistyped input
    // name must not leave an empty file behind and an emptied dirlst.o while
    // the run reports success.
    if (!file && createsMissingFile(mode)) {
        // The folder as it is now, not as a listing of the run's start
        // showed it: a file that another program made meanwhile under
        // another case form of the name is the one opened, not doubled.
        runtime.channels.folders.forget(folderOfHostPath(resolved.hostPath));
        ResolvedPath again = resolveName(runtime, name);
        if (again.error == errorCode::none && again.exists && !again.wildcardInLastComponent &&
            again.hostPath != resolved.hostPath) {
            file = tryAccesses(runtime, mode, again);
            if (file) resolved = std::move(again);
        }
        if (!file) {
            createEmptyFile(runtime, resolved.hostPath);
            file = tryAccesses(runtime, mode, resolved);
        }
    }
    if (!file) raiseError(runtime, faultError(openOperation(mode), Fault::notFound, FaultMedium::disk));
    return std::move(*file);
}

// A terminal gets raw transfer; a file opened to append is written from its end.
void settleOpenedFile(Runtime& runtime, ChannelMode mode, HostFile& file) {
    platform::Platform& platform = runtime.platform;
    if (file.info.isCharacterDevice) {
        const Fault raw = platform.makeRaw(file.handle);
        if (raw != Fault::none) raiseError(runtime, faultError(FaultOperation::makeRaw, raw, FaultMedium::device));
        return;
    }
    if (mode != ChannelMode::append) return;
    const platform::IoResult end = platform.seek(file.handle, 0, platform::Whence::end);
    if (end.fault != Fault::none) raiseError(runtime, faultError(settleOperation(mode), end.fault, FaultMedium::disk));
}

void addChannel(Runtime& runtime, ChannelMode mode, int16_t fileNumber, int16_t recordLength,
                const ResolvedPath& resolved, HostFile file) {
    auto channel = std::make_unique<FileChannel>();
    channel->fileNumber = static_cast<uint8_t>(fileNumber);
    channel->mode = mode;
    channel->handle = std::exchange(runtime.channels.openingHandle, -1);
    channel->recordLength = recordLength;
    channel->path = resolved.dosPath;
    channel->hostPath = resolved.hostPath;
    channel->truncatePending = mode == ChannelMode::output;
    // Its storage is taken whole at the open, so that a long dump needs no
    // more memory than a short one; a channel that reads takes it only if
    // something is printed to it.
    if (mode == ChannelMode::output || mode == ChannelMode::append)
        channel->writeBuffer = std::make_unique_for_overwrite<uint8_t[]>(writeBufferCapacity);
    channel->isDevice = file.info.isCharacterDevice;
    channel->isStream = file.info.isStream;
    channel->device = file.info.device;
    channel->inode = file.info.inode;
    // A device, a FIFO or a socket is read one record a read: what it has
    // not sent yet is not there to be read ahead.
    if (readsRecords(mode) && !channel->isDevice && !channel->isStream) channel->readAhead.emplace(recordLength);
    ChannelTable& table = runtime.channels;
    table.byNumber[channel->fileNumber] = std::move(channel);
    table.openingOrder.push_back(static_cast<uint8_t>(fileNumber));
}

// --- Reading ------------------------------------------------------------------

// The file's length, found by moving to its end and back.
int64_t measuredLength(Runtime& runtime, const FileChannel& channel) {
    platform::Platform& platform = runtime.platform;
    const auto moveOrRaise = [&](int64_t offset, platform::Whence whence) {
        const platform::IoResult moved = platform.seek(channel.handle, offset, whence);
        if (moved.fault != Fault::none)
            raiseError(runtime, faultError(FaultOperation::measureLength, moved.fault, mediumOf(channel)));
        return moved.count;
    };
    const int64_t position = moveOrRaise(0, platform::Whence::current);
    const int64_t length = moveOrRaise(0, platform::Whence::end);
    moveOrRaise(position, platform::Whence::start);
    return length;
}

// One positioned read of the record straight into the area; whatever the
// file does not hold of it is set to zero bytes.
void readOneRecord(Runtime& runtime, FileChannel& channel, int64_t position, std::span<uint8_t> area) {
    const platform::IoResult read = runtime.platform.readAt(channel.handle, position, area.data(), area.size());
    if (read.fault != Fault::none)
        raiseError(runtime, faultError(FaultOperation::readRecord, read.fault, mediumOf(channel)));
    // Nothing of the record read before may remain past the end of the file.
    const size_t received = std::min(static_cast<size_t>(std::max<int64_t>(read.count, 0)), area.size());
    std::fill(area.begin() + static_cast<std::ptrdiff_t>(received), area.end(), uint8_t{0});
}

}  // namespace

void expectFileName(Runtime& runtime, std::string_view name) { runtime.channels.folders.expectName(name); }

bool namesExistingFile(Runtime& runtime, std::string_view name) {
    if (name.empty() || isDeviceName(name)) return false;
    const ResolvedPath resolved = resolveName(runtime, name);
    return resolved.error == errorCode::none && resolved.exists && !resolved.isFolder &&
           !resolved.wildcardInLastComponent;
}

uint8_t FileChannel::currentColumn(Runtime&) { return static_cast<uint8_t>(1 + columnCount); }
uint8_t FileChannel::lineWidth(Runtime&) { return lineWidthLimit; }

void FileChannel::endLine(Runtime& runtime) { appendBytes(runtime, *this, "\r\n"); }

void FileChannel::writeByte(Runtime& runtime, uint8_t byte) { appendByte(runtime, *this, byte); }

void FileChannel::writeText(Runtime& runtime, std::string_view text) { appendBytes(runtime, *this, text); }

ChannelTable::ChannelTable() = default;
ChannelTable::~ChannelTable() = default;

void abandonChannels(Runtime& runtime) {
    // The program ends through the ending, which closes every channel; only
    // a test that stops short leaves channels behind. Their handles are
    // closed without writing what they hold, and nothing is left to report
    // a failing close to.
    ChannelTable& table = runtime.channels;
    closeOpeningHandle(runtime);
    for (const uint8_t number : table.openingOrder)
        if (const std::unique_ptr<FileChannel>& channel = table.byNumber[number])
            (void)closeHandle(runtime.platform, *channel);
    table.openingOrder.clear();
}

[[gnu::noinline]] void openChannel(Runtime& runtime, std::string_view modeText, int16_t fileNumber,
                                   std::string_view name, int16_t recordLength) {
    ServiceCall call(runtime.errors, __builtin_return_address(0));
    const ChannelMode mode = checkedMode(runtime, modeText);
    std::optional<ResolvedPath> resolved = resolvedFileName(runtime, name);
    checkFileNumberFree(runtime, fileNumber);
    const int16_t length = checkedRecordLength(runtime, mode, recordLength);
    if (!resolved) raiseError(runtime, errorCode::deviceUnavailable);
    if (mode == ChannelMode::output && !resolved->exists && holdsSameFile(runtime.channels, *resolved, std::nullopt))
        raiseError(runtime, errorCode::fileAlreadyOpen);

    HostFile file = openOnHost(runtime, mode, name, *resolved);
    settleOpenedFile(runtime, mode, file);
    addChannel(runtime, mode, fileNumber, length, *resolved, std::move(file));
}

[[gnu::noinline]] int32_t channelLength(Runtime& runtime, int16_t fileNumber) {
    ServiceCall call(runtime.errors, __builtin_return_address(0));
    FileChannel& channel = existingChannel(runtime, fileNumber);
    const int64_t length = measuredLength(runtime, channel);
    // A length beyond 32 bits cannot be counted; it must not wrap into a
    // negative count and an empty dump.
    if (length > std::numeric_limits<int32_t>::max()) raiseError(runtime, errorCode::overflow);
    // The length the run counts its records by is the one the read-ahead
    // keeps within.
    if (channel.readAhead) channel.readAhead->setFileLength(length);
    return static_cast<int32_t>(length);
}

[[gnu::noinline]] void readRecord(Runtime& runtime, int16_t fileNumber, int32_t recordNumber,
                                  std::span<uint8_t> area) {
    ServiceCall call(runtime.errors, __builtin_return_address(0));
    if (recordNumber <= 0) raiseError(runtime, errorCode::badRecordNumber);
    FileChannel& channel = existingChannel(runtime, fileNumber);
    if (!readsRecords(channel.mode)) raiseError(runtime, errorCode::badFileMode);
    if (area.size() > static_cast<size_t>(channel.recordLength)) raiseError(runtime, errorCode::badRecordLength);

    const uint64_t position =
        static_cast<uint64_t>(recordNumber - 1) * static_cast<uint64_t>(channel.recordLength);
    if (position > std::numeric_limits<uint32_t>::max()) raiseError(runtime, errorCode::badRecordNumber);

    const auto start = static_cast<int64_t>(position);
    if (channel.readAhead && channel.readAhead->take(runtime.platform, channel.handle, start, area)) return;
    readOneRecord(runtime, channel, start, area);
}

[[gnu::noinline]] void selectPrintChannel(Runtime& runtime, int16_t fileNumber) {
    ServiceCall call(runtime.errors, __builtin_return_address(0));
    FileChannel& channel = existingChannel(runtime, fileNumber);
    if (channel.mode == ChannelMode::input) raiseError(runtime, errorCode::badFileMode);
    setPrintTarget(runtime, channel);
}

void writeDueChannelBlocks(Runtime& runtime) {
    ChannelTable& table = runtime.channels;
    for (size_t index = 0; index < table.openingOrder.size(); ++index) {
        FileChannel& channel = *table.byNumber[table.openingOrder[index]];
        if (channel.writeBuffer) writeDueBlocks(runtime, channel);
    }
}

uint8_t* beginChannelLine(Runtime& runtime, int16_t fileNumber, size_t maxLength) {
    FileChannel& channel = existingChannel(runtime, fileNumber);
    if (channel.mode == ChannelMode::input) raiseError(runtime, errorCode::badFileMode);
    if (!channel.writeBuffer) channel.writeBuffer = std::make_unique_for_overwrite<uint8_t[]>(writeBufferCapacity);
    // Between prints the buffer holds no more than its large write: the
    // slack past it is the line's room.
    if (maxLength + 2 > writeBufferCapacity - channel.fillCount) raiseError(runtime, errorCode::illegalFunctionCall);
    return channel.writeBuffer.get() + channel.fillCount;
}

void endChannelLine(Runtime& runtime, int16_t fileNumber, size_t length) {
    FileChannel& channel = existingChannel(runtime, fileNumber);
    const size_t from = channel.fillCount;
    uint8_t* const end = channel.writeBuffer.get() + from + length;
    end[0] = 13;
    end[1] = 10;
    channel.fillCount = from + length + 2;
    // The line end's carriage return starts the count again, and the line
    // feed does not count: whatever the line held, the column is 0.
    channel.columnCount = 0;
    noteArrivals(runtime, channel, from);
}

[[gnu::noinline]] void closeAllChannels(Runtime& runtime) {
    ServiceCall call(runtime.errors, __builtin_return_address(0));
    closeOpeningHandle(runtime);
    // Every block but the last fell due before the close, and fails as it
    // would have then.
    writeDueChannelBlocks(runtime);
    while (!runtime.channels.openingOrder.empty()) {
        // Released before anything can fail, so that the ending, which closes
        // all channels again after a raise, goes on with the others.
        const std::unique_ptr<FileChannel> channel = releaseChannel(runtime, runtime.channels.openingOrder.front());
        writeOutWhileClosing(runtime, *channel);
        const Fault closed = closeHandle(runtime.platform, *channel);
        if (closed != Fault::none) raiseError(runtime, refusedWriteError(closed, *channel));
    }
}

}  // namespace rovan
