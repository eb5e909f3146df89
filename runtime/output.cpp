// The ordered output's writes: the due blocks of the files in the order they
// fell due, then standard output, and the cut that a failure makes.
#include "runtime/output.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "runtime/faultErrors.h"

namespace rovan {

using platform::Fault;

namespace {

constexpr size_t none = std::numeric_limits<size_t>::max();

FaultMedium mediumOf(const FileStream& stream) { return stream.isDevice ? FaultMedium::device : FaultMedium::disk; }

ErrorCode refusedWriteError(Fault fault, const FileStream& stream) {
    return faultError(FaultOperation::writeChannel, fault, mediumOf(stream));
}

Fault closeHandle(platform::Platform& platform, const FileStream& stream) {
    if (stream.isDevice) platform.restoreDevice(stream.handle);
    return platform.closeFile(stream.handle);
}

// What a write came to: the bytes taken, and the fault that stopped it,
// with whether the call that met it took nothing (refused whole).
struct WriteResult {
    size_t count = 0;
    Fault fault = Fault::none;
    bool refusedWhole = false;
};

// Writes the bytes, taking a count that comes short as the host's own
// answer where it can be one. A pipe or a socket takes part of a large
// write when a signal arrives, which the single write of a block, no longer
// than the pipe takes whole, never met: the rest is offered again while it
// takes anything. A file takes part of a write only where it is full or
// meets a fault; when the part ends at a block's end the next write, of
// that block, tells which.
WriteResult writeWhole(platform::Platform& platform, const FileStream& stream, const uint8_t* bytes, size_t length) {
    size_t total = 0;
    for (;;) {
        const size_t rest = length - total;
        const platform::IoResult part = platform.writeFile(stream.handle, bytes + total, rest);
        const auto taken = static_cast<size_t>(std::clamp<int64_t>(part.count, 0, static_cast<int64_t>(rest)));
        total += taken;
        if (part.fault != Fault::none || total == length) return {total, part.fault, taken == 0};
        const bool retries = stream.isStream || (!stream.isDevice && total % OutputQueue::blockSize == 0);
        if (taken == 0 || !retries) return {total, Fault::none, false};
    }
}

// What writing the start of a stream's bytes came to: the whole blocks
// written before a failure, and whether the failing block was cut short
// (what the host took stays, the rest is lost) or refused whole.
struct BlockWrite {
    ErrorCode error = errorCode::none;
    bool cutShort = false;
    size_t blocksWritten = 0;
};

// A write of many blocks refused whole is offered again a block at a time,
// so that the failure falls on the block whose own write would have met it:
// a disk refusing a write that does not all fit still fills to its last
// block. A failure is never absorbed: when every block offered again goes
// in, the first of them is the failing one, and the file is cut back to its
// start. Answers the bytes that stay written.
size_t findFailingBlock(platform::Platform& platform, const FileStream& stream, const uint8_t* bytes,
                        size_t length, WriteResult& result) {
    const size_t firstRefused = result.count;
    size_t written = firstRefused;
    while (written < length) {
        const size_t block = std::min(OutputQueue::blockSize, length - written);
        const WriteResult again = writeWhole(platform, stream, bytes + written, block);
        written += again.count;
        if (again.count < block) {
            result = {written, again.fault, again.refusedWhole};
            return written;
        }
    }
    const auto back = static_cast<int64_t>(written - firstRefused);
    const platform::IoResult moved = platform.seek(stream.handle, -back, platform::Whence::current);
    if (moved.fault == Fault::none) (void)platform.truncateAt(stream.handle, moved.count);
    return firstRefused;
}

// Does the deferred cut, then writes the first length bytes of the stream,
// which start a block.
BlockWrite writeStart(platform::Platform& platform, FileStream& stream, size_t length) {
    if (stream.truncatePending) {
        // A device, a FIFO or a socket has no length to cut.
        if (!stream.isDevice && !stream.isStream) {
            // Nothing has been written yet: the file stands at its start.
            const Fault fault = platform.truncateAt(stream.handle, 0);
            if (fault != Fault::none) return {refusedWriteError(fault, stream), false, 0};
        }
        stream.truncatePending = false;
    }
    if (length == 0) return {};
    const uint8_t* const bytes = stream.bytes.buffer.get();
    WriteResult result = writeWhole(platform, stream, bytes, length);
    size_t written = result.count;
    if (written >= length) return {};
    // A count that comes short tells the failing block; a write of many
    // blocks refused whole does not.
    if (result.refusedWhole && result.fault != Fault::none && written % OutputQueue::blockSize == 0 &&
        length - written > OutputQueue::blockSize && !stream.isDevice)
        written = findFailingBlock(platform, stream, bytes, length, result);
    const size_t blocks = written / OutputQueue::blockSize;
    // A block taken in part was cut short; a block refused whole failed as
    // its own write would have, a full disk counting as cut short.
    if (written % OutputQueue::blockSize == 0 && result.fault != Fault::none && result.fault != Fault::noSpace)
        return {refusedWriteError(result.fault, stream), false, blocks};
    return {refusedWriteError(Fault::noSpace, stream), true, blocks};
}

}  // namespace

void OutputQueue::start(ScreenOutput* screen, size_t largeWriteBytes) {
    screen_ = screen;
    largeWrite = largeWriteBytes;
    // Taken whole at start, so that a long listing needs no more memory than
    // a short one, and never cleared: only the bytes printed into it are read.
    standardOutput_.buffer = std::make_unique_for_overwrite<uint8_t[]>(largeWrite);
    // Room for the entries of a block of listing lines (4,096 for 64 KiB),
    // taken once: growing it would hold two copies at once.
    entries_.reserve(largeWrite / 16);
}

void OutputQueue::giveStorage(FileStream& stream) const {
    if (!stream.bytes.buffer) stream.bytes.buffer = std::make_unique_for_overwrite<uint8_t[]>(largeWrite + blockSize);
}

void OutputQueue::attach(uint8_t fileNumber, FileStream& stream, bool writes) {
    if (writes) giveStorage(stream);
    streams_[fileNumber] = &stream;
    order_.push_back(fileNumber);
}

void OutputQueue::detach(uint8_t fileNumber) {
    streams_[fileNumber] = nullptr;
    std::erase(order_, fileNumber);
}

OutputFailure OutputQueue::appendInParts(platform::Platform& platform, uint8_t target, std::string_view bytes,
                                         uintptr_t callAddress) {
    if (target != standardOutput) giveStorage(*streams_[target]);
    while (!bytes.empty()) {
        const size_t room = roomOf(target, bytesOf(target));
        const std::string_view part = bytes.substr(0, std::max<size_t>(room, 1));
        if (room == 0) {
            // Only a file whose block was refused holds its large write and
            // more: what it holds is written first.
            if (const OutputFailure failure = flush(platform, false)) return failure;
            continue;
        }
        if (const OutputFailure failure = append(platform, target, part, callAddress)) return failure;
        bytes.remove_prefix(part.size());
    }
    return {};
}

OutputFailure OutputQueue::appendLineInParts(platform::Platform& platform, uint8_t target, std::string_view bytes,
                                             std::string_view lineEnd, uintptr_t callAddress) {
    if (const OutputFailure failure = appendInParts(platform, target, bytes, callAddress)) return failure;
    return appendInParts(platform, target, lineEnd, callAddress);
}

size_t OutputQueue::dueEntry(uint8_t target, uint64_t position) const {
    for (size_t index = 0; index < entries_.size(); ++index)
        if (entries_[index].target == target && entries_[index].end > position) return index;
    return none;
}

// The target's total as of the entry: the end of its last entry before it,
// or otherwise when it has none there.
uint64_t OutputQueue::endBefore(uint8_t target, size_t entry, uint64_t otherwise) const {
    for (size_t index = std::min(entry, entries_.size()); index > 0; --index)
        if (entries_[index - 1].target == target) return entries_[index - 1].end;
    return otherwise;
}

size_t OutputQueue::dueBlocks(const FileStream& stream) {
    return stream.closed || stream.bytes.fill == 0 ? 0 : (stream.bytes.fill - 1) / blockSize;
}

// The stream whose next due block fell due first, and how many of its
// blocks fell due before the next block of any other did (0: none is due).
OutputQueue::DueRun OutputQueue::nextDueRun() const {
    size_t waiting = 0;
    for (const uint8_t number : order_) waiting += dueBlocks(*streams_[number]) > 0 ? 1 : 0;
    DueRun run;
    if (waiting == 0) return run;
    size_t nextDue = none;
    size_t otherDue = none;
    for (const uint8_t number : order_) {
        const FileStream& stream = *streams_[number];
        if (dueBlocks(stream) == 0) continue;
        // One stream alone needs no moments: all its due blocks go at once.
        const size_t due = waiting == 1 ? 0 : dueEntry(number, stream.bytes.base() + blockSize);
        if (run.fileNumber == 0 || due < nextDue) {
            otherDue = run.fileNumber == 0 ? otherDue : nextDue;
            run.fileNumber = number;
            nextDue = due;
        } else {
            otherDue = std::min(otherDue, due);
        }
    }
    const OutputBytes& bytes = streams_[run.fileNumber]->bytes;
    run.blocks = dueBlocks(*streams_[run.fileNumber]);
    if (otherDue != none) {
        const uint64_t end = endBefore(run.fileNumber, otherDue, bytes.total);
        run.blocks = std::clamp<size_t>(static_cast<size_t>((end - bytes.base() - 1) / blockSize), 1, run.blocks);
    }
    return run;
}

// Leaves the stream whose block failed as that block's own write would
// have: cut short, closed with what the host took; refused, holding the
// block alone, which the ending offers once more.
void OutputQueue::leaveFailedStream(platform::Platform& platform, FileStream& stream, uint64_t failedAt,
                                    bool cutShort) {
    OutputBytes& bytes = stream.bytes;
    if (cutShort) {
        // The full disk is what is reported; the close of a file that has
        // lost its bytes has nothing more to tell.
        (void)closeHandle(platform, stream);
        stream.closed = true;
        bytes.fill = 0;
        bytes.total = failedAt;
        return;
    }
    std::memmove(bytes.buffer.get(), bytes.buffer.get() + (failedAt - bytes.base()), blockSize);
    bytes.fill = blockSize;
    bytes.total = failedAt + blockSize;
}

// Writes the files' due blocks in the order they fell due, a run of one
// stream's blocks a write. The first failure cuts the queue at the entry
// whose byte made the failing block due, and nothing due after it is
// written.
void OutputQueue::writeDueBlocks(platform::Platform& platform, Cut& cut) {
    for (DueRun run = nextDueRun(); run.blocks > 0; run = nextDueRun()) {
        FileStream& stream = *streams_[run.fileNumber];
        OutputBytes& bytes = stream.bytes;
        const BlockWrite written = writeStart(platform, stream, run.blocks * blockSize);
        if (written.error != errorCode::none) {
            const uint64_t failedAt = bytes.base() + written.blocksWritten * blockSize;
            cut.entry = dueEntry(run.fileNumber, failedAt + blockSize);
            cut.failure = {written.error, cut.entry == none ? 0 : entries_[cut.entry].callAddress};
            dropAfter(cut);
            leaveFailedStream(platform, stream, failedAt, written.cutShort);
            return;
        }
        bytes.fill -= run.blocks * blockSize;
        std::memmove(bytes.buffer.get(), bytes.buffer.get() + run.blocks * blockSize, bytes.fill);
    }
}

// What was printed after the cut was never printed: each target keeps its
// bytes up to its first entry at the cut or after it.
void OutputQueue::dropAfter(const Cut& cut) {
    std::array<bool, 256> seen{};
    for (size_t index = cut.entry; index < entries_.size(); ++index) {
        const Entry& entry = entries_[index];
        if (seen[entry.target] || (entry.target != standardOutput && streams_[entry.target] == nullptr)) continue;
        seen[entry.target] = true;
        OutputBytes& bytes = bytesOf(entry.target);
        const uint64_t keep = entry.end - entry.length;
        bytes.fill -= static_cast<size_t>(bytes.total - keep);
        bytes.total = keep;
    }
    entries_.resize(std::min(cut.entry, entries_.size()));
}

// Entries whose bytes are all written tell nothing more; standard output's
// wait for its own write.
void OutputQueue::pruneWritten() {
    std::erase_if(entries_, [this](const Entry& entry) {
        return entry.target != standardOutput &&
               (streams_[entry.target] == nullptr || entry.end <= streams_[entry.target]->bytes.base());
    });
}

void OutputQueue::writeStandardOutput(platform::Platform& platform, Cut& cut) {
    OutputBytes& bytes = standardOutput_;
    if (screen_ != nullptr) {
        // The screen shows the bytes kept, and nothing after a cut.
        screen_->settle({reinterpret_cast<const char*>(bytes.buffer.get()), bytes.fill}, bool(cut.failure));
        bytes.fill = 0;
        return;
    }
    if (bytes.fill == 0) return;
    const Fault fault = platform.writeStandardOutput(bytes.buffer.get(), bytes.fill);
    bytes.fill = 0;
    // A refused or short write, a full disk say, loses its bytes and the
    // printing goes on; a device fault is raised as of the call under way.
    const ErrorCode code = faultError(FaultOperation::writeConsole, fault, FaultMedium::disk);
    if (code != errorCode::none && !cut.failure) cut.failure = {code, 0};
}

OutputFailure OutputQueue::flush(platform::Platform& platform, bool withStandardOutput) {
    Cut cut;
    writeDueBlocks(platform, cut);
    if (withStandardOutput || cut.failure) writeStandardOutput(platform, cut);
    // Every entry is written or dropped; a file's bytes whose block has not
    // fallen due wait in its buffer, and the byte that makes it due comes in
    // an entry of its own.
    if (withStandardOutput || cut.failure)
        entries_.clear();
    else
        pruneWritten();
    return cut.failure;
}

OutputFailure OutputQueue::close(platform::Platform& platform, FileStream& stream) {
    if (stream.closed) return {};
    stream.closed = true;
    const BlockWrite written = writeStart(platform, stream, stream.bytes.fill);
    stream.bytes.fill = 0;
    // The write's failure is the one reported; a close that fails too adds
    // nothing to it.
    const Fault closed = closeHandle(platform, stream);
    if (written.error != errorCode::none) return {written.error, 0};
    if (closed != Fault::none) return {refusedWriteError(closed, stream), 0};
    return {};
}

void OutputQueue::closeOpeningHandle(platform::Platform& platform) {
    const int handle = std::exchange(openingHandle, -1);
    // The file was refused, or the open failed: that is what is reported,
    // and a handle that has written nothing loses nothing when its close fails.
    if (handle >= 0) (void)platform.closeFile(handle);
}

OutputFailure OutputQueue::closeStreams(platform::Platform& platform) {
    closeOpeningHandle(platform);
    while (!order_.empty()) {
        FileStream& stream = *streams_[order_.front()];
        detach(order_.front());
        if (const OutputFailure failure = close(platform, stream)) return failure;
    }
    return {};
}

}  // namespace rovan
