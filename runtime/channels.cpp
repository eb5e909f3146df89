#include "runtime/channels.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "runtime/byteScan.h"
#include "runtime/errors.h"
#include "runtime/faultErrors.h"
#include "runtime/paths.h"
#include "runtime/runtime.h"

namespace rovan {

using platform::Access;
using platform::Fault;

namespace {

constexpr size_t writeBufferSize = 512;
constexpr int16_t defaultRandomLength = 128;
constexpr int16_t defaultBufferedLength = 512;
constexpr uint8_t unlimitedLineWidth = 255;
// Records per read-ahead block: a large file costs a read per 1,024 records
// rather than one per record.
constexpr int64_t recordsAhead = 1024;

}  // namespace

// One open file. As the target of a print statement it appends to its
// write buffer, which is written in 512-byte blocks; its line width is
// unlimited.
struct FileChannel final : PrintTarget {
    explicit FileChannel(Runtime& owner) : runtime(owner) {}
    FileChannel(const FileChannel&) = delete;
    FileChannel& operator=(const FileChannel&) = delete;

    uint8_t currentColumn() override;
    uint8_t lineWidth() override;
    void endLine() override;
    void writeByte(uint8_t byte) override;
    void writeText(std::string_view text) override;

    Runtime& runtime;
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

    // Read-ahead of a file that is read record by record: whole records from
    // aheadStart, as many as aheadLength bytes hold. aheadLimit is the end of
    // the last whole record within the length that channelLength reported
    // (0 until then): nothing past it is read ahead, so the bytes of a short
    // last record are read only when that record is asked for.
    std::vector<uint8_t> aheadBlock;
    int64_t aheadStart = 0;
    size_t aheadLength = 0;
    int64_t aheadLimit = 0;
    // A block read failed or came short: up to here each record is read on
    // its own again, so that a failure falls at its own record.
    int64_t singleReadsUntil = 0;
};

namespace {

bool readsRecords(ChannelMode mode) { return mode == ChannelMode::random || mode == ChannelMode::binary; }

bool createsMissingFile(ChannelMode mode) { return mode == ChannelMode::output || mode == ChannelMode::append; }

std::optional<ChannelMode> modeFromLetter(char letter) {
    switch (letter) {
        case 'I': case 'i': return ChannelMode::input;
        case 'O': case 'o': return ChannelMode::output;
        case 'R': case 'r': return ChannelMode::random;
        case 'A': case 'a': return ChannelMode::append;
        case 'B': case 'b': return ChannelMode::binary;
        default: return std::nullopt;
    }
}

FileChannel* findChannel(Runtime& runtime, int16_t fileNumber) {
    if (fileNumber < 1 || fileNumber > 255) return nullptr;
    return runtime.channels.byNumber[static_cast<size_t>(fileNumber)].get();
}

FileChannel& openChannelOrRaise(Runtime& runtime, int16_t fileNumber) {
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

Fault closeHandle(FileChannel& channel) {
    platform::Platform& platform = channel.runtime.platform;
    if (channel.isDevice) platform.restoreDevice(channel.handle);
    return platform.closeFile(channel.handle);
}

FaultMedium mediumOf(const FileChannel& channel) { return channel.isDevice ? FaultMedium::device : FaultMedium::disk; }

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
BufferWrite writeOutBuffer(FileChannel& channel) {
    platform::Platform& platform = channel.runtime.platform;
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
void writeOutWhilePrinting(FileChannel& channel) {
    const BufferWrite written = writeOutBuffer(channel);
    if (written.error == errorCode::none) return;
    Runtime& runtime = channel.runtime;
    if (written.cutShort) {
        resetPrintTarget(runtime);
        const std::unique_ptr<FileChannel> released = releaseChannel(runtime, channel.fileNumber);
        closeHandle(*released);
    }
    raiseError(runtime, written.error);
}

// Writing while closing: the channel has been released already, so only its
// handle is left to close before a failure is raised.
void writeOutWhileClosing(FileChannel& channel) {
    const BufferWrite written = writeOutBuffer(channel);
    if (written.error == errorCode::none) return;
    closeHandle(channel);
    raiseError(channel.runtime, written.error);
}

void appendByte(FileChannel& channel, uint8_t byte) {
    if (channel.fillCount == writeBufferSize) writeOutWhilePrinting(channel);
    channel.writeBuffer[channel.fillCount++] = byte;
    if (byte >= 32)
        channel.columnCount = static_cast<uint8_t>(channel.columnCount + 1);
    else if (byte == 13)
        channel.columnCount = 0;
}

struct OpenedFile {
    int handle = -1;
    platform::HandleInfo info;
};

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

// An open channel that holds the same file under another name (a symbolic
// or hard link): a writer must not cut and overwrite what is being read.
bool holdsSameFile(const ChannelTable& table, const platform::HandleInfo& info) {
    if (info.isCharacterDevice) return false;
    for (const uint8_t number : table.openingOrder) {
        const FileChannel& other = *table.byNumber[number];
        if (!other.isDevice && other.device == info.device && other.inode == info.inode) return true;
    }
    return false;
}

// What the accesses that a mode allows made of the file, tried in turn.
struct OpenOutcome {
    enum class Kind : uint8_t { opened, refused, missing } kind = Kind::refused;
    OpenedFile file;                  // opened
    Fault refusal = Fault::none;      // refused: the reason of the last try
};

// Tries each access in turn; a refused access (no permission, a read-only
// file system, a folder, another program's lock) goes on to the next. A
// failure that no other access would mend is raised at once.
OpenOutcome tryAccesses(Runtime& runtime, ChannelMode mode, const std::string& hostPath) {
    const FaultOperation openOperation = readsRecords(mode) ? FaultOperation::openRecords : FaultOperation::openLines;
    const FaultOperation settleOperation =
        readsRecords(mode) ? FaultOperation::settleRecords : FaultOperation::settleLines;
    platform::Platform& platform = runtime.platform;
    OpenOutcome outcome;
    for (const Access access : accessTries(mode)) {
        const platform::OpenResult opened = platform.openFile(hostPath, access);
        switch (opened.fault) {
            case Fault::none: break;
            case Fault::accessDenied:
            case Fault::isDirectory:
            case Fault::lockConflict:
            case Fault::readOnlyFs: outcome.refusal = opened.fault; continue;
            case Fault::notFound: return {OpenOutcome::Kind::missing, {}, Fault::none};
            default: raiseError(runtime, faultError(openOperation, opened.fault, FaultMedium::disk));
        }

        const platform::HandleInfo info = platform.inspectHandle(opened.handle);
        const auto refuse = [&](Fault reason) {
            platform.closeFile(opened.handle);
            outcome.refusal = reason;
        };
        if (info.fault != Fault::none) {
            platform.closeFile(opened.handle);
            raiseError(runtime, faultError(settleOperation, info.fault, FaultMedium::disk));
        }
        if (info.isDirectory) {
            refuse(Fault::accessDenied);
            continue;
        }
        // Checked before the lock, which this program's own channel on the
        // same file would refuse.
        if (mode == ChannelMode::output && holdsSameFile(runtime.channels, info)) {
            platform.closeFile(opened.handle);
            raiseError(runtime, errorCode::fileAlreadyOpen);
        }
        // Linux lets the open through whatever another program holds; its
        // lock is what tells of a sharing conflict.
        if (platform.holdLock(opened.handle, locksExclusively(mode)) == Fault::lockConflict) {
            refuse(Fault::lockConflict);
            continue;
        }
        return {OpenOutcome::Kind::opened, {opened.handle, info}, Fault::none};
    }
    return outcome;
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
OpenedFile openOnHost(Runtime& runtime, ChannelMode mode, const ResolvedPath& resolved) {
    if (resolved.directoryMissing) raiseError(runtime, errorCode::pathNotFound);

    OpenOutcome outcome = tryAccesses(runtime, mode, resolved.hostPath);
    if (outcome.kind == OpenOutcome::Kind::missing) {
        // Only a file the program writes is made when missing: a mistyped
        // input name must not leave an empty file behind and an emptied
        // dirlst.o while the run reports success.
        if (!createsMissingFile(mode)) raiseError(runtime, errorCode::fileNotFound);
        createEmptyFile(runtime, resolved.hostPath);
        outcome = tryAccesses(runtime, mode, resolved.hostPath);
    }
    switch (outcome.kind) {
        case OpenOutcome::Kind::opened: return outcome.file;
        case OpenOutcome::Kind::missing: raiseError(runtime, faultError(FaultOperation::openRecords, Fault::notFound, FaultMedium::disk));
        case OpenOutcome::Kind::refused: break;
    }
    raiseError(runtime, faultError(FaultOperation::openRecords, outcome.refusal, FaultMedium::disk));
}

// A device, a FIFO or a socket is read one record a read: what it has not
// sent yet is not there to be read ahead.
bool readsAhead(const FileChannel& channel) { return readsRecords(channel.mode) && !channel.isDevice && !channel.isStream; }

// One positioned read of the record straight into the area; whatever the
// file does not hold of it is set to zero bytes.
void readOneRecord(FileChannel& channel, int64_t position, std::span<uint8_t> area) {
    Runtime& runtime = channel.runtime;
    const platform::IoResult read = runtime.platform.readAt(channel.handle, position, area.data(), area.size());
    if (read.fault != Fault::none) raiseError(runtime, faultError(FaultOperation::readRecord, read.fault, mediumOf(channel)));
    // Nothing of the record read before may remain past the end of the file.
    const size_t received = std::min(static_cast<size_t>(std::max<int64_t>(read.count, 0)), area.size());
    std::fill(area.begin() + static_cast<std::ptrdiff_t>(received), area.end(), uint8_t{0});
}

// Copies the record from the read-ahead block, reading the next block first
// when the record lies past the one held. False when the record is to be
// read on its own: outside what may be read ahead, or in a block whose read
// failed or came short, whose records are all read again one by one. So
// every outcome, a failure included, is that of one read per record.
bool takeFromReadAhead(FileChannel& channel, int64_t position, std::span<uint8_t> area) {
    const auto end = position + static_cast<int64_t>(area.size());
    if (end > channel.aheadLimit || position < channel.singleReadsUntil) return false;
    const auto inBlock = [&] {
        return position >= channel.aheadStart &&
               end <= channel.aheadStart + static_cast<int64_t>(channel.aheadLength);
    };
    if (!inBlock()) {
        const int64_t wanted = std::min(recordsAhead * channel.recordLength, channel.aheadLimit - position);
        channel.aheadBlock.resize(static_cast<size_t>(std::max<int64_t>(wanted, static_cast<int64_t>(channel.aheadBlock.size()))));
        const platform::IoResult read =
            channel.runtime.platform.readAt(channel.handle, position, channel.aheadBlock.data(), static_cast<size_t>(wanted));
        if (read.fault != Fault::none || read.count < wanted) {
            channel.aheadLength = 0;
            channel.singleReadsUntil = position + wanted;
            return false;
        }
        channel.aheadStart = position;
        channel.aheadLength = static_cast<size_t>(wanted);
    }
    std::memcpy(area.data(), channel.aheadBlock.data() + (position - channel.aheadStart), area.size());
    return true;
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

}  // namespace

void expectFileName(Runtime& runtime, std::string_view name) { runtime.channels.folders.expectName(name); }

bool namesExistingFile(Runtime& runtime, std::string_view name) {
    if (name.empty() || isDeviceName(name)) return false;
    const ResolvedPath resolved = resolveName(runtime, name);
    return resolved.error == errorCode::none && resolved.exists && !resolved.wildcardInLastComponent;
}

uint8_t FileChannel::currentColumn() { return static_cast<uint8_t>(1 + columnCount); }
uint8_t FileChannel::lineWidth() { return lineWidthLimit; }

void FileChannel::endLine() {
    appendByte(*this, 13);
    appendByte(*this, 10);
}

void FileChannel::writeByte(uint8_t byte) { appendByte(*this, byte); }

void FileChannel::writeText(std::string_view text) {
    // The same bytes as appendByte one at a time, copied a buffer's room at
    // a time: every dumped field passes through here.
    while (!text.empty()) {
        if (fillCount == writeBufferSize) writeOutWhilePrinting(*this);
        const size_t room = writeBufferSize - fillCount;
        const std::string_view part = text.substr(0, room);
        std::memcpy(writeBuffer.data() + fillCount, part.data(), part.size());
        fillCount = static_cast<uint16_t>(fillCount + part.size());
        columnCount = columnAfter(columnCount, part);
        text.remove_prefix(part.size());
    }
}

ChannelTable::ChannelTable() = default;

ChannelTable::~ChannelTable() {
    // The program ends through the ending, which closes every channel; only
    // a test that stops short leaves channels behind. Their handles are
    // closed without writing what they hold.
    for (const uint8_t number : openingOrder)
        if (const std::unique_ptr<FileChannel>& channel = byNumber[number]) closeHandle(*channel);
}

[[gnu::noinline]] void openChannel(Runtime& runtime, std::string_view modeText, int16_t fileNumber,
                                   std::string_view name, int16_t recordLength) {
    ServiceCall call(runtime.errors, __builtin_return_address(0));
    const std::optional<ChannelMode> mode = modeText.empty() ? std::nullopt : modeFromLetter(modeText.front());
    if (!mode) raiseError(runtime, errorCode::badFileMode);
    if (name.empty()) raiseError(runtime, errorCode::badFileNameOrNumber);

    const bool deviceName = isDeviceName(name);
    ResolvedPath resolved;
    if (!deviceName) {
        resolved = resolveName(runtime, name);
        if (resolved.error != errorCode::none) raiseError(runtime, resolved.error);
        if (resolved.wildcardInLastComponent) raiseError(runtime, errorCode::badFileName);
    }

    if (fileNumber < 1 || fileNumber > 255) raiseError(runtime, errorCode::badFileNameOrNumber);
    if (findChannel(runtime, fileNumber) != nullptr) raiseError(runtime, errorCode::fileAlreadyOpen);
    if (recordLength == 0 || recordLength < -1) raiseError(runtime, errorCode::illegalFunctionCall);
    if (deviceName) raiseError(runtime, errorCode::deviceUnavailable);

    const int16_t length =
        recordLength != -1 ? recordLength : (readsRecords(*mode) ? defaultRandomLength : defaultBufferedLength);

    // Where the host holds the file, the open compares the files themselves
    // (device and inode), so that two host names that fold to one DOS name
    // are two files. Where it does not, the DOS name decides, but only for a
    // channel that stands under the same host name: every open channel holds
    // an existing file, and a new file in another folder is not one of them.
    ChannelTable& table = runtime.channels;
    if (*mode == ChannelMode::output && !resolved.exists)
        for (const uint8_t number : table.openingOrder) {
            const FileChannel& other = *table.byNumber[number];
            if (other.path == resolved.dosPath && other.hostPath == resolved.hostPath)
                raiseError(runtime, errorCode::fileAlreadyOpen);
        }

    const OpenedFile opened = openOnHost(runtime, *mode, resolved);
    const bool isDevice = opened.info.isCharacterDevice;
    platform::Platform& platform = runtime.platform;

    if (isDevice) {
        const Fault raw = platform.makeRaw(opened.handle);
        if (raw != Fault::none) {
            platform.closeFile(opened.handle);
            raiseError(runtime, faultError(FaultOperation::makeRaw, raw, FaultMedium::device));
        }
    }

    if (*mode == ChannelMode::append && !isDevice) {
        const platform::IoResult end = platform.seek(opened.handle, 0, platform::Whence::end);
        if (end.fault != Fault::none) {
            platform.closeFile(opened.handle);
            raiseError(runtime, faultError(FaultOperation::settleLines, end.fault, FaultMedium::disk));
        }
    }

    auto channel = std::make_unique<FileChannel>(runtime);
    channel->fileNumber = static_cast<uint8_t>(fileNumber);
    channel->mode = *mode;
    channel->handle = opened.handle;
    channel->recordLength = length;
    channel->path = resolved.dosPath;
    channel->hostPath = resolved.hostPath;
    channel->truncatePending = *mode == ChannelMode::output;
    channel->isDevice = isDevice;
    channel->isStream = opened.info.isStream;
    channel->device = opened.info.device;
    channel->inode = opened.info.inode;
    table.byNumber[channel->fileNumber] = std::move(channel);
    table.openingOrder.push_back(static_cast<uint8_t>(fileNumber));
}

[[gnu::noinline]] int32_t channelLength(Runtime& runtime, int16_t fileNumber) {
    ServiceCall call(runtime.errors, __builtin_return_address(0));
    FileChannel& channel = openChannelOrRaise(runtime, fileNumber);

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
    // A length beyond 32 bits cannot be counted; it must not wrap into a
    // negative count and an empty dump.
    if (length > std::numeric_limits<int32_t>::max()) raiseError(runtime, errorCode::overflow);
    if (readsAhead(channel)) channel.aheadLimit = length - length % channel.recordLength;
    return static_cast<int32_t>(length);
}

[[gnu::noinline]] void readRecord(Runtime& runtime, int16_t fileNumber, int32_t recordNumber,
                                  std::span<uint8_t> area) {
    ServiceCall call(runtime.errors, __builtin_return_address(0));
    if (recordNumber <= 0) raiseError(runtime, errorCode::badRecordNumber);
    FileChannel& channel = openChannelOrRaise(runtime, fileNumber);
    if (!readsRecords(channel.mode)) raiseError(runtime, errorCode::badFileMode);
    if (area.size() > static_cast<size_t>(channel.recordLength)) raiseError(runtime, errorCode::badRecordLength);

    const uint64_t position =
        static_cast<uint64_t>(recordNumber - 1) * static_cast<uint64_t>(channel.recordLength);
    if (position > std::numeric_limits<uint32_t>::max()) raiseError(runtime, errorCode::badRecordNumber);

    if (takeFromReadAhead(channel, static_cast<int64_t>(position), area)) return;
    readOneRecord(channel, static_cast<int64_t>(position), area);
}

[[gnu::noinline]] void selectPrintChannel(Runtime& runtime, int16_t fileNumber) {
    ServiceCall call(runtime.errors, __builtin_return_address(0));
    FileChannel& channel = openChannelOrRaise(runtime, fileNumber);
    if (channel.mode == ChannelMode::input) raiseError(runtime, errorCode::badFileMode);
    setPrintTarget(runtime, channel);
}

[[gnu::noinline]] void closeAllChannels(Runtime& runtime) {
    ServiceCall call(runtime.errors, __builtin_return_address(0));
    while (!runtime.channels.openingOrder.empty()) {
        // Released before anything can fail, so that the ending, which closes
        // all channels again after a raise, goes on with the others.
        const std::unique_ptr<FileChannel> channel = releaseChannel(runtime, runtime.channels.openingOrder.front());
        writeOutWhileClosing(*channel);
        const Fault closed = closeHandle(*channel);
        if (closed != Fault::none) raiseError(runtime, refusedWriteError(closed, *channel));
    }
}

}  // namespace rovan
