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

constexpr size_t writeBufferSize = 512;
constexpr int16_t defaultRandomLength = 128;
constexpr int16_t defaultBufferedLength = 512;
constexpr uint8_t unlimitedLineWidth = 255;

}  // namespace

// One open file. As the target of a print statement it appends to its
// write buffer, which is written in 512-byte blocks; its line width is
// unlimited.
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
    std::array<uint8_t, writeBufferSize> writeBuffer{};
    uint16_t fillCount = 0;
    bool truncatePending = false;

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

// A write, a cut or a close that the system refused.
ErrorCode refusedWriteError(Fault fault, const FileChannel& channel) {
    return faultError(FaultOperation::writeChannel, fault, mediumOf(channel));
}

// What writing out a channel's buffer came to. Nothing is raised here, so
// that each path can first leave the channel as its failure needs.
struct BufferWrite {
    ErrorCode error = errorCode::none;
    // Fewer bytes were taken than given, or the disk or size limit is full:
    // what was written stays, the rest of the buffer is dropped.
    bool cutShort = false;
};

// Does the deferred cut, then writes what the buffer holds.
BufferWrite writeOutBuffer(platform::Platform& platform, FileChannel& channel) {
    if (channel.truncatePending) {
        // A device, a FIFO or a socket has no length to cut.
        if (!channel.isDevice && !channel.isStream) {
            const Fault fault = platform.truncateAtPosition(channel.handle);
            if (fault != Fault::none) return {refusedWriteError(fault, channel), false};
        }
        channel.truncatePending = false;
    }
    if (channel.fillCount == 0) return {};
    const platform::IoResult result = platform.writeFile(channel.handle, channel.writeBuffer.data(), channel.fillCount);
    if (result.fault == Fault::none && result.count == channel.fillCount) {
        channel.fillCount = 0;
        return {};
    }
    if (result.fault != Fault::none && result.fault != Fault::noSpace)
        return {refusedWriteError(result.fault, channel), false};
    channel.fillCount = 0;
    return {refusedWriteError(Fault::noSpace, channel), true};
}

// Writing while printing. A refused write leaves the channel open, so that
// the ending tries its bytes once more; one cut short closes and releases
// the channel at once, so that the ending does not write into the full file
// again.
void writeOutWhilePrinting(Runtime& runtime, FileChannel& channel) {
    const BufferWrite written = writeOutBuffer(runtime.platform, channel);
    if (written.error == errorCode::none) return;
    if (written.cutShort) {
        resetPrintTarget(runtime);
        const std::unique_ptr<FileChannel> released = releaseChannel(runtime, channel.fileNumber);
        // The full disk is what is reported; the close of a file that has
        // already lost its bytes has nothing more to tell.
        (void)closeHandle(runtime.platform, *released);
    }
    raiseError(runtime, written.error);
}

// Writing while closing: the channel has been released already, so only its
// handle is left to close before a failure is raised.
void writeOutWhileClosing(Runtime& runtime, FileChannel& channel) {
    const BufferWrite written = writeOutBuffer(runtime.platform, channel);
    if (written.error == errorCode::none) return;
    // The write's failure is the one reported; a close that fails too adds
    // nothing to it.
    (void)closeHandle(runtime.platform, channel);
    raiseError(runtime, written.error);
}

void appendByte(Runtime& runtime, FileChannel& channel, uint8_t byte) {
    if (channel.fillCount == writeBufferSize) writeOutWhilePrinting(runtime, channel);
    channel.writeBuffer[channel.fillCount++] = byte;
    if (byte >= 32)
        channel.columnCount = static_cast<uint8_t>(channel.columnCount + 1);
    else if (byte == 13)
        channel.columnCount = 0;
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
    // A POSIX host lets the open through whatever another program holds;
    // its lock is what tells of a sharing conflict (Windows refuses the open
    // itself, and its lock here always succeeds).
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
HostFile openOnHost(Runtime& runtime, ChannelMode mode, const ResolvedPath& resolved) {
    if (resolved.directoryMissing) raiseError(runtime, errorCode::pathNotFound);
    std::optional<HostFile> file = tryAccesses(runtime, mode, resolved);
    // Only a file the program writes is made when missing: a mistyped input
    // name must not leave an empty file behind and an emptied dirlst.o while
    // the run reports success.
    if (!file && createsMissingFile(mode)) {
        createEmptyFile(runtime, resolved.hostPath);
        file = tryAccesses(runtime, mode, resolved);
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
    return resolved.error == errorCode::none && resolved.exists && !resolved.wildcardInLastComponent;
}

uint8_t FileChannel::currentColumn(Runtime&) { return static_cast<uint8_t>(1 + columnCount); }
uint8_t FileChannel::lineWidth(Runtime&) { return lineWidthLimit; }

void FileChannel::endLine(Runtime& runtime) {
    appendByte(runtime, *this, 13);
    appendByte(runtime, *this, 10);
}

void FileChannel::writeByte(Runtime& runtime, uint8_t byte) { appendByte(runtime, *this, byte); }

void FileChannel::writeText(Runtime& runtime, std::string_view text) {
    // The same bytes as appendByte one at a time, copied a buffer's room at
    // a time: every dumped field passes through here.
    while (!text.empty()) {
        if (fillCount == writeBufferSize) writeOutWhilePrinting(runtime, *this);
        const size_t room = writeBufferSize - fillCount;
        const std::string_view part = text.substr(0, room);
        std::memcpy(writeBuffer.data() + fillCount, part.data(), part.size());
        fillCount = static_cast<uint16_t>(fillCount + part.size());
        columnCount = columnAfter(columnCount, part);
        text.remove_prefix(part.size());
    }
}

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
    const std::optional<ResolvedPath> resolved = resolvedFileName(runtime, name);
    checkFileNumberFree(runtime, fileNumber);
    const int16_t length = checkedRecordLength(runtime, mode, recordLength);
    if (!resolved) raiseError(runtime, errorCode::deviceUnavailable);
    if (mode == ChannelMode::output && !resolved->exists && holdsSameFile(runtime.channels, *resolved, std::nullopt))
        raiseError(runtime, errorCode::fileAlreadyOpen);

    HostFile file = openOnHost(runtime, mode, *resolved);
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

[[gnu::noinline]] void closeAllChannels(Runtime& runtime) {
    ServiceCall call(runtime.errors, __builtin_return_address(0));
    closeOpeningHandle(runtime);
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
