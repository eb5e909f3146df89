// File channels: the channel table's channels, their opening (the name
// resolved, the accesses of the mode tried, a missing file made, the opened
// file checked and locked), their length, the reading of records, the print
// target, and the close of all. Printed bytes are the ordered output's.
#include "runtime/channels.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "runtime/byteScan.h"
#include "runtime/consoleState.h"
#include "runtime/errors.h"
#include "runtime/faultErrors.h"
#include "runtime/hostNames.h"
#include "runtime/readAhead.h"
#include "runtime/runtimeState.h"
#include "runtime/host.h"

namespace rovan {

using platform::Access;
using platform::Fault;

namespace {

constexpr int16_t defaultRandomLength = 128;
constexpr int16_t defaultBufferedLength = 512;
// A disk channel's line width: no line is ever broken.
constexpr uint8_t unlimitedLineWidth = 255;

}  // namespace

// One open file. As the target of a print statement it hands its bytes to
// the ordered output; its line width is unlimited.
struct FileChannel final : PrintTarget {
    FileChannel() = default;
    FileChannel(const FileChannel&) = delete;
    FileChannel& operator=(const FileChannel&) = delete;

    uint8_t currentColumn(Runtime&) override { return static_cast<uint8_t>(1 + columnCount); }
    uint8_t lineWidth(Runtime&) override { return unlimitedLineWidth; }
    void endLine(Runtime& runtime) override {
        append(runtime, "\r\n");
        columnCount = 0;
    }
    void writeByte(Runtime& runtime, uint8_t byte) override {
        const char character = static_cast<char>(byte);
        writeText(runtime, std::string_view(&character, 1));
    }
    void writeText(Runtime& runtime, std::string_view text) override {
        columnCount = columnAfter(columnCount, text);
        append(runtime, text);
    }
    // The line end's carriage return starts the count again, and the line
    // feed does not count: whatever the line held, the column is 0.
    void writeLastText(Runtime& runtime, std::string_view text) override {
        raiseIfFailed(runtime, runtime.output.appendLine(hostOf(runtime), fileNumber, text, "\r\n",
                                                         runtime.errors.callAddress));
        columnCount = 0;
    }
    void append(Runtime& runtime, std::string_view bytes) {
        raiseIfFailed(runtime, runtime.output.append(hostOf(runtime), fileNumber, bytes, runtime.errors.callAddress));
    }

    uint8_t fileNumber = 0;
    ChannelMode mode = ChannelMode::random;
    int16_t recordLength = defaultRandomLength;
    Text path;             // the resolved DOS path and
    std::string hostPath;  // the host path, for the same-file test
    // The handle and the bytes printed and not yet written.
    FileStream stream;
    uint64_t device = 0;
    uint64_t inode = 0;

    // Only a disk file that is read by record reads ahead.
    std::optional<ReadAhead> readAhead;
};

namespace {

bool readsRecords(ChannelMode mode) { return mode == ChannelMode::random || mode == ChannelMode::binary; }

bool createsMissingFile(ChannelMode mode) { return mode == ChannelMode::output || mode == ChannelMode::append; }

FaultMedium mediumOf(const FileChannel& channel) {
    return channel.stream.isDevice ? FaultMedium::device : FaultMedium::disk;
}

// Raises the run-time error that the host's fault means to the operation.
[[noreturn]] void raiseFault(Runtime& runtime, FaultOperation operation, Fault fault,
                             FaultMedium medium = FaultMedium::disk) {
    raiseError(runtime, faultError(operation, fault, medium));
}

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

// --- The open -------------------------------------------------------------------
// openChannel checks its arguments, then resolves the name, tries the accesses
// of the mode on the host (creating a missing file that the mode writes, and
// trying again), settles the opened file and enters the channel in the table.

// The handle that an open holds before its channel is in the table belongs
// to the ordered output (OutputQueue::openingHandle): a raise at any step of
// the open leaves it to the ending, which closes it with the channels, so
// the program and its tests take the same way out. A refused access closes
// it before the next access is tried.
void closeOpeningHandle(Runtime& runtime) { runtime.output.closeOpeningHandle(hostOf(runtime)); }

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

// The run's search for host names; null where the host's system resolves
// the names, or the build has no such search.
NameSearch* nameSearchOf(Runtime& runtime) {
    platform::Platform& host = hostOf(runtime);
    if (host.systemResolvesNames()) return nullptr;
    if (!runtime.channels.names) runtime.channels.names = makeNameSearch(host);
    return runtime.channels.names.get();
}

ResolvedPath resolveName(Runtime& runtime, std::string_view name) {
    platform::Platform& host = hostOf(runtime);
    const DriveLookup drives = [&host](char letter) { return host.drive(letter); };
    NameSearch* const search = nameSearchOf(runtime);
    if (search == nullptr) return resolvePath(name, host.currentDrive(), drives, nullptr);
    return search->resolve(name, host.currentDrive(), drives);
}

// A name whose lookups met a failure of the host: that failure is the open's.
void raiseHostFault(Runtime& runtime, ChannelMode mode, const ResolvedPath& resolved) {
    if (resolved.hostFault != Fault::none) raiseFault(runtime, openOperation(mode), resolved.hostFault);
}

// The name resolved for the open; nullopt for a device name, which is
// refused only once the number and the length have been checked.
std::optional<ResolvedPath> resolvedFileName(Runtime& runtime, ChannelMode mode, std::string_view name) {
    if (name.empty()) raiseError(runtime, errorCode::badFileNameOrNumber);
    if (isDeviceName(name)) return std::nullopt;
    ResolvedPath resolved = resolveName(runtime, name);
    raiseHostFault(runtime, mode, resolved);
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
        const bool same = opened ? !other.stream.isDevice && other.device == opened->device && other.inode == opened->inode
                                 : other.path == resolved.dosPath && other.hostPath == resolved.hostPath;
        if (same) return true;
    }
    return false;
}

// Whether standard output, redirected to a file, writes the very file that a
// writer is about to open: two writers would mix one file.
bool writesStandardOutput(Runtime& runtime, const platform::HandleInfo& opened) {
    // Standard output on the console writes no file.
    if (!runtime.console.outputRedirected) return false;
    if (opened.isCharacterDevice || opened.isBlockDevice || opened.isStream) return false;
    const platform::HandleInfo output = hostOf(runtime).inspectStandardOutput();
    return output.fault == Fault::none && !output.isCharacterDevice && !output.isStream &&
           output.device == opened.device && output.inode == opened.inode;
}

// What the open checks once the host has let an access through: the refusal
// that sends it on to the next access, or Fault::none. A failure that no
// other access would mend is raised.
Fault refusalOfOpened(Runtime& runtime, ChannelMode mode, const ResolvedPath& resolved, HostFile& file) {
    if (file.info.fault != Fault::none) raiseFault(runtime, settleOperation(mode), file.info.fault);
    if (file.info.isDirectory) return Fault::accessDenied;
    // Checked before the lock, which this program's own channel on the
    // same file would refuse.
    if (mode == ChannelMode::output &&
        (holdsSameFile(runtime.channels, resolved, file.info) || writesStandardOutput(runtime, file.info)))
        raiseError(runtime, errorCode::fileAlreadyOpen);
    // A device, a FIFO or a socket has no sharing, as DOS devices have
    // none: a lock there (on /dev/null, say) would keep every other user's
    // run out, and two channels of one run on one terminal each other; on
    // a whole disk, a disk tool or the system's device manager would wait.
    if (file.info.isCharacterDevice || file.info.isBlockDevice || file.info.isStream) return Fault::none;
    // A POSIX host lets the open through whatever another program holds;
    // its lock is what tells of a sharing conflict (Windows refuses an open
    // that another's share mode denies, and its lock meets another's
    // byte-range locks).
    if (hostOf(runtime).holdLock(file.handle, locksExclusively(mode)) == Fault::lockConflict)
        return Fault::lockConflict;
    return Fault::none;
}

// A handle that the host opened (or made) for the channel, held by the
// ordered output until it is the channel's, then checked and locked: the
// file, or the refusal for which it was closed again.
struct CheckedFile {
    std::optional<HostFile> file;
    Fault refusal = Fault::none;
};

CheckedFile checkOpenedFile(Runtime& runtime, ChannelMode mode, const ResolvedPath& resolved, int handle) {
    runtime.output.openingHandle = handle;
    HostFile file{handle, hostOf(runtime).inspectHandle(handle)};
    const Fault refusal = refusalOfOpened(runtime, mode, resolved, file);
    if (refusal == Fault::none) return {std::move(file)};
    closeOpeningHandle(runtime);
    return {std::nullopt, refusal};
}

// Tries each access of the mode in turn: the file held open, or nullopt when
// the host holds no file of the name. When every access is refused, the last
// refusal is raised.
std::optional<HostFile> tryAccesses(Runtime& runtime, ChannelMode mode, const ResolvedPath& resolved) {
    platform::Platform& platform = hostOf(runtime);
    Fault refusal = Fault::none;
    for (const Access access : accessTries(mode)) {
        const platform::OpenResult opened = platform.openFile(resolved.hostPath, access);
        if (opened.fault == Fault::notFound) return std::nullopt;
        if (isRefusal(opened.fault)) {
            refusal = opened.fault;
            continue;
        }
        if (opened.fault != Fault::none) raiseFault(runtime, openOperation(mode), opened.fault);
        CheckedFile checked = checkOpenedFile(runtime, mode, resolved, opened.handle);
        if (checked.file) return checked.file;
        refusal = checked.refusal;
    }
    raiseFault(runtime, openOperation(mode), refusal);
}

std::string folderOfHostPath(const std::string& hostPath) {
    const size_t slash = hostPath.find_last_of('/');
    std::string folder = slash == std::string::npos ? std::string() : hostPath.substr(0, slash);
    if (folder.empty() || folder.back() == ':') folder += '/';
    return folder;
}

// Creates the missing file empty. Where the host's create opens the file
// as its open would, the handle is the caller's; elsewhere it is closed
// again, and the caller opens the file as an existing one (nullopt, as when
// another program made the file meanwhile).
std::optional<int> createEmptyFile(Runtime& runtime, const std::string& hostPath) {
    platform::Platform& platform = hostOf(runtime);
    const platform::OpenResult created = platform.createFile(hostPath);
    if (created.fault == Fault::none || created.fault == Fault::exists)
        if (NameSearch* const search = nameSearchOf(runtime)) search->forget(folderOfHostPath(hostPath));
    if (created.fault == Fault::none) {
        if (platform.createOpensForWriting()) return created.handle;
        const Fault closed = platform.closeFile(created.handle);
        if (closed != Fault::none) raiseFault(runtime, FaultOperation::settleLines, closed);
        return std::nullopt;
    }
    // Another program made it meanwhile: open that one.
    if (created.fault == Fault::exists) return std::nullopt;
    raiseFault(runtime, FaultOperation::create, created.fault);
}

// The file that the create opened, checked and locked as an opened one is:
// a refusal is raised, as when the only access of the mode is refused.
HostFile keepCreatedFile(Runtime& runtime, ChannelMode mode, const ResolvedPath& resolved, int handle) {
    CheckedFile checked = checkOpenedFile(runtime, mode, resolved, handle);
    if (!checked.file) raiseFault(runtime, openOperation(mode), checked.refusal);
    return std::move(*checked.file);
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
        // another case form of the name is the one opened, not doubled. A
        // folder unchanged since it was listed is not read again.
        const std::string folder = folderOfHostPath(resolved.hostPath);
        NameSearch* const search = nameSearchOf(runtime);
        if (search != nullptr && !search->unchangedSinceListed(folder)) {
            search->forget(folder);
            ResolvedPath again = resolveName(runtime, name);
            raiseHostFault(runtime, mode, again);
            if (again.error == errorCode::none && again.exists && !again.wildcardInLastComponent &&
                again.hostPath != resolved.hostPath) {
                file = tryAccesses(runtime, mode, again);
                if (file) resolved = std::move(again);
            }
        }
        if (!file) {
            if (const std::optional<int> created = createEmptyFile(runtime, resolved.hostPath))
                file = keepCreatedFile(runtime, mode, resolved, *created);
            else
                file = tryAccesses(runtime, mode, resolved);
        }
    }
    if (!file) raiseFault(runtime, openOperation(mode), Fault::notFound);
    return std::move(*file);
}

// A terminal gets raw transfer; a file opened to append is written from its end.
void settleOpenedFile(Runtime& runtime, ChannelMode mode, HostFile& file) {
    platform::Platform& platform = hostOf(runtime);
    if (file.info.isCharacterDevice) {
        const Fault raw = platform.makeRaw(file.handle);
        if (raw != Fault::none) raiseFault(runtime, FaultOperation::makeRaw, raw, FaultMedium::device);
        return;
    }
    if (mode != ChannelMode::append) return;
    const platform::IoResult end = platform.seek(file.handle, 0, platform::Whence::end);
    if (end.fault != Fault::none) raiseFault(runtime, settleOperation(mode), end.fault);
}

void addChannel(Runtime& runtime, ChannelMode mode, int16_t fileNumber, int16_t recordLength,
                const ResolvedPath& resolved, HostFile file) {
    auto channel = std::make_unique<FileChannel>();
    channel->fileNumber = static_cast<uint8_t>(fileNumber);
    channel->wholeLineStream = channel->fileNumber;
    channel->mode = mode;
    channel->recordLength = recordLength;
    channel->path = resolved.dosPath;
    channel->hostPath = resolved.hostPath;
    FileStream& stream = channel->stream;
    stream.handle = std::exchange(runtime.output.openingHandle, -1);
    stream.truncatePending = mode == ChannelMode::output;
    stream.isDevice = file.info.isCharacterDevice;
    stream.isStream = file.info.isStream;
    channel->device = file.info.device;
    channel->inode = file.info.inode;
    // A device, a FIFO or a socket is read one record a read: what it has
    // not sent yet is not there to be read ahead.
    if (readsRecords(mode) && !stream.isDevice && !stream.isStream)
        channel->readAhead.emplace(recordLength, hostOf(runtime).readAheadRecords());
    // The storage of a channel that writes is taken whole at the open, so
    // that a long dump needs no more memory than a short one; a channel that
    // reads takes it only if something is printed to it.
    runtime.output.attach(channel->fileNumber, stream, mode == ChannelMode::output || mode == ChannelMode::append);
    ChannelTable& table = runtime.channels;
    table.byNumber[channel->fileNumber] = std::move(channel);
    table.openingOrder.push_back(static_cast<uint8_t>(fileNumber));
}

// --- Reading ------------------------------------------------------------------

int64_t measuredLength(Runtime& runtime, const FileChannel& channel) {
    const platform::IoResult length = hostOf(runtime).fileLength(channel.stream.handle);
    if (length.fault != Fault::none) raiseFault(runtime, FaultOperation::measureLength, length.fault, mediumOf(channel));
    return length.count;
}

// One positioned read of the record straight into the area; whatever the
// file does not hold of it is set to zero bytes.
void readOneRecord(Runtime& runtime, FileChannel& channel, int64_t position, std::span<uint8_t> area) {
    const platform::IoResult read = hostOf(runtime).readAt(channel.stream.handle, position, area.data(), area.size());
    if (read.fault != Fault::none) raiseFault(runtime, FaultOperation::readRecord, read.fault, mediumOf(channel));
    // Nothing of the record read before may remain past the end of the file.
    const size_t received = std::min(static_cast<size_t>(std::max<int64_t>(read.count, 0)), area.size());
    std::fill(area.begin() + static_cast<std::ptrdiff_t>(received), area.end(), uint8_t{0});
}

}  // namespace

void expectFileName(Runtime& runtime, std::string_view name) {
    if (NameSearch* const search = nameSearchOf(runtime)) search->expectName(name);
}

bool namesExistingFile(Runtime& runtime, std::string_view name) {
    if (name.empty() || isDeviceName(name)) return false;
    const ResolvedPath resolved = resolveName(runtime, name);
    return resolved.error == errorCode::none && resolved.exists && !resolved.isFolder &&
           !resolved.wildcardInLastComponent;
}

ChannelTable::ChannelTable() = default;
ChannelTable::~ChannelTable() = default;

[[gnu::noinline]] void openChannel(Runtime& runtime, std::string_view modeText, int16_t fileNumber,
                                   std::string_view name, int16_t recordLength) {
    ServiceCall call(runtime.errors, __builtin_return_address(0));
    const ChannelMode mode = checkedMode(runtime, modeText);
    std::optional<ResolvedPath> resolved = resolvedFileName(runtime, mode, name);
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
    if (channel.readAhead && channel.readAhead->take(hostOf(runtime), channel.stream.handle, start, area)) return;
    readOneRecord(runtime, channel, start, area);
}

[[gnu::noinline]] void selectPrintChannel(Runtime& runtime, int16_t fileNumber) {
    ServiceCall call(runtime.errors, __builtin_return_address(0));
    FileChannel& channel = existingChannel(runtime, fileNumber);
    if (channel.mode == ChannelMode::input) raiseError(runtime, errorCode::badFileMode);
    runtime.console.printTarget = &channel;
}

[[gnu::noinline]] void closeAllChannels(Runtime& runtime) {
    ServiceCall call(runtime.errors, __builtin_return_address(0));
    closeOpeningHandle(runtime);
    // Every block but the last fell due before the close, and fails as it
    // would have then. Standard output waits for the screen's frame (see
    // flushConsoleOutput).
    raiseIfFailed(runtime, runtime.output.flush(hostOf(runtime), false));
    ChannelTable& table = runtime.channels;
    while (!table.openingOrder.empty()) {
        // Released before anything can fail, so that the ending, which closes
        // all channels again after a raise, goes on with the others.
        const uint8_t number = table.openingOrder.front();
        std::erase(table.openingOrder, number);
        FileChannel& channel = *table.closed.emplace_back(std::move(table.byNumber[number]));
        runtime.output.detach(number);
        raiseIfFailed(runtime, runtime.output.close(hostOf(runtime), channel.stream));
    }
}

}  // namespace rovan
