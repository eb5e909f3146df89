// The ordered output: every byte that the run prints to redirected standard
// output or to a file channel joins one queue, in the order printed, each
// entry knowing its target and the flow's call that printed it. The queue
// goes out in large writes, yet every outcome, a failure included, stays
// that of one write per 512-byte block of a file (written when the byte
// after it arrives) and one write of standard output's 64 KiB block: a
// failure cuts the queue where those writes would have met it, and what
// follows the cut is dropped. On the console, standard output's bytes are
// the screen's, never written: they tell the screen how far it may show
// (ScreenOutput). It holds the handles of the open channels too, and
// closes them. It raises nothing: it answers what failed, and the service
// that asked raises it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/platform.h"
#include "runtime/errorState.h"

namespace rovan {

// The bytes printed to one target and not yet written, from the start of a
// block on (a file's) or of standard output's block.
struct OutputBytes {
    std::unique_ptr<uint8_t[]> buffer;
    size_t fill = 0;
    uint64_t total = 0;  // every byte ever printed to the target, less those dropped
    uint64_t base() const { return total - fill; }
};

// A file channel's side of the queue: its handle, what the host said it is,
// and its bytes.
struct FileStream {
    int handle = -1;
    bool isDevice = false;  // a character device: nothing to cut, device errors
    bool isStream = false;  // a FIFO or a socket: nothing to cut, bytes stream through
    bool truncatePending = false;
    bool closed = false;  // by its close, or at once by a write cut short
    OutputBytes bytes;
};

// Standard output when it is the screen: each byte printed there is the
// screen's own, already in the screen model, and is never written. A flush
// hands the bytes over once every file block due before them is written;
// after a failure (cut) only those printed before the cut, which the screen
// then shows alone, so that it never shows what a failure ended first.
class ScreenOutput {
public:
    virtual void settle(std::string_view kept, bool cut) = 0;

protected:
    ScreenOutput() = default;
    ScreenOutput(const ScreenOutput&) = default;
    ScreenOutput& operator=(const ScreenOutput&) = default;
    ~ScreenOutput() = default;
};

// A write that failed: the error, and the flow's call as of which it is
// raised (0: the call under way).
struct OutputFailure {
    ErrorCode error = errorCode::none;
    uintptr_t callAddress = 0;
    explicit operator bool() const { return error != errorCode::none; }
};

class OutputQueue {
public:
    static constexpr size_t blockSize = 512;
    static constexpr uint8_t standardOutput = 0;

    // screen: standard output is the screen, whose bytes it takes (null:
    // standard output is written). largeWriteBytes: the host's large write
    // (platform::Files::outputBlockBytes).
    void start(ScreenOutput* screen, size_t largeWriteBytes);
    // A channel's stream joins the queue at its open, in the order of
    // opening, and leaves it at its close.
    void attach(uint8_t fileNumber, FileStream& stream, bool writes);
    // Storage for the bytes printed to a stream, taken when it has none.
    void giveStorage(FileStream& stream) const;
    void detach(uint8_t fileNumber);

    // Appends bytes printed to the target (standardOutput or a file
    // number); a failure when a write that the bytes made due failed.
    [[nodiscard, gnu::always_inline]] OutputFailure append(platform::Platform& platform, uint8_t target,
                                                           std::string_view bytes, uintptr_t callAddress) {
        return appendLine(platform, target, bytes, {}, callAddress);
    }
    // The same for a line's last bytes and its line end, in one step.
    [[nodiscard, gnu::always_inline]] OutputFailure appendLine(platform::Platform& platform, uint8_t target,
                                                               std::string_view bytes, std::string_view lineEnd,
                                                               uintptr_t callAddress) {
        OutputBytes& into = bytesOf(target);
        const size_t length = bytes.size() + lineEnd.size();
        if (length > roomOf(target, into) || !into.buffer) [[unlikely]]
            return appendLineInParts(platform, target, bytes, lineEnd, callAddress);
        const size_t from = into.fill;
        uint8_t* const at = into.buffer.get() + from;
        copyShort(at, bytes);
        copyShort(at + bytes.size(), lineEnd);
        into.fill += length;
        into.total += length;
        noteEntry(target, length, into.total, callAddress);
        return afterAppend(platform, target, from);
    }
    // The same for a short run of bytes (a line's item) that makes no write
    // fall due, so that nothing can fail: standard output's block is left
    // with room, and a file holds no more than its large write while its
    // blocks wait for it. False, with nothing appended, otherwise (appendLine
    // then writes what falls due).
    [[nodiscard, gnu::always_inline]] bool appendWithinBlock(uint8_t target, std::string_view bytes,
                                                            std::string_view lineEnd, uintptr_t callAddress) {
        OutputBytes& into = bytesOf(target);
        const size_t length = bytes.size() + lineEnd.size();
        // (A file whose block was refused may hold more than its large write.)
        const bool room = target == standardOutput ? into.fill + length < largeWrite
                                                   : into.fill + length <= largeWrite;
        if (bytes.size() > 255 || !room || !into.buffer) [[unlikely]]
            return false;
        uint8_t* const at = into.buffer.get() + into.fill;
        copyShort(at, bytes);
        copyShort(at + bytes.size(), lineEnd);
        into.fill += length;
        into.total += length;
        noteEntry(target, length, into.total, callAddress);
        return true;
    }
    // Writes every file block that has fallen due and, withStandardOutput,
    // standard output's bytes: before anything else reaches standard output
    // or the screen, before a wait, at the end.
    [[nodiscard]] OutputFailure flush(platform::Platform& platform, bool withStandardOutput = true);
    // What standard output's block still takes before it is full.
    size_t standardOutputRoom() const { return largeWrite - standardOutput_.fill; }
    // Writes what the stream still holds, its last block, and closes its
    // handle. The stream has left the queue.
    [[nodiscard]] OutputFailure close(platform::Platform& platform, FileStream& stream);
    // The ending's close: the handle an open held, then every stream still
    // in the queue in the order of opening, each leaving the queue before it
    // is written; the first failure ends the call, and the next goes on.
    [[nodiscard]] OutputFailure closeStreams(platform::Platform& platform);

    // The handle that an open holds before its channel joins the table, or
    // -1: the ending closes it too.
    int openingHandle = -1;
    void closeOpeningHandle(platform::Platform& platform);

    // Copies a short run of bytes without a library call: a print's items
    // are a few dozen bytes, which a general copy spends more on choosing
    // its way than on copying.
    [[gnu::always_inline]] static void copyShort(uint8_t* to, std::string_view bytes) {
        const char* from = bytes.data();
        const size_t length = bytes.size();
        if (length >= 16) {
            if (length > 256) {
                std::memcpy(to, from, length);
                return;
            }
            // Runs of two words, the last one overlapping the one before it.
            for (size_t at = 0; at + 16 < length; at += 16) __builtin_memcpy(to + at, from + at, 16);
            __builtin_memcpy(to + length - 16, from + length - 16, 16);
        } else if (length >= 8) {
            copyWord<8>(to, from);
            copyWord<8>(to + length - 8, from + length - 8);
        } else if (length >= 4) {
            copyWord<4>(to, from);
            copyWord<4>(to + length - 4, from + length - 4);
        } else if (length > 0) {
            to[0] = static_cast<uint8_t>(from[0]);
            to[length / 2] = static_cast<uint8_t>(from[length / 2]);
            to[length - 1] = static_cast<uint8_t>(from[length - 1]);
        }
    }

private:
    // Standard output's block, and the most of a file's blocks written at
    // once: as the host answered at start.
    size_t largeWrite = platform::largeOutputBlockBytes;

    // Through a register: a byte array would be a buffer on the stack,
    // guarded on every call.
    template <size_t size>
    [[gnu::always_inline]] static void copyWord(uint8_t* to, const char* from) {
        std::conditional_t<size == 8, uint64_t, uint32_t> word;
        __builtin_memcpy(&word, from, size);
        __builtin_memcpy(to, &word, size);
    }

    struct Entry {
        uint8_t target;
        uint32_t length;
        uint64_t end;  // the target's total after the entry
        uintptr_t callAddress;
    };
    // Where a failure cut the queue: the entry whose byte made the failing
    // block due, and what is raised.
    struct Cut {
        size_t entry = static_cast<size_t>(-1);
        OutputFailure failure;
    };

    [[gnu::always_inline]] OutputBytes& bytesOf(uint8_t target) { return target == standardOutput ? standardOutput_ : streams_[target]->bytes; }
    [[gnu::always_inline]] size_t roomOf(uint8_t target, const OutputBytes& bytes) const {
        return (target == standardOutput ? largeWrite : largeWrite + blockSize) - bytes.fill;
    }
    [[gnu::always_inline]] void noteEntry(uint8_t target, size_t length, uint64_t end, uintptr_t callAddress) {
        if (!entries_.empty()) {
            Entry& last = entries_.back();
            if (last.target == target && last.callAddress == callAddress) [[likely]] {
                last.length += static_cast<uint32_t>(length);
                last.end = end;
                return;
            }
        }
        entries_.push_back({target, static_cast<uint32_t>(length), end, callAddress});
    }
    // Standard output's block is full, or a file holds more than its large
    // write.
    [[gnu::always_inline]] OutputFailure afterAppend(platform::Platform& platform, uint8_t target, size_t) {
        const size_t fill = bytesOf(target).fill;
        if (target == standardOutput) [[likely]]
            return fill == largeWrite ? flush(platform) : OutputFailure{};
        return fill > largeWrite ? flush(platform, false) : OutputFailure{};
    }
    OutputFailure appendInParts(platform::Platform& platform, uint8_t target, std::string_view bytes,
                                uintptr_t callAddress);
    OutputFailure appendLineInParts(platform::Platform& platform, uint8_t target, std::string_view bytes,
                                    std::string_view lineEnd, uintptr_t callAddress);

    struct DueRun {
        uint8_t fileNumber = 0;
        size_t blocks = 0;
    };
    static size_t dueBlocks(const FileStream& stream);
    DueRun nextDueRun() const;
    void leaveFailedStream(platform::Platform& platform, FileStream& stream, uint64_t failedAt, bool cutShort);
    void writeDueBlocks(platform::Platform& platform, Cut& cut);
    void writeStandardOutput(platform::Platform& platform, Cut& cut);
    void pruneWritten();
    void dropAfter(const Cut& cut);
    size_t dueEntry(uint8_t target, uint64_t position) const;
    uint64_t endBefore(uint8_t target, size_t entry, uint64_t otherwise) const;

    ScreenOutput* screen_ = nullptr;
    OutputBytes standardOutput_;
    std::array<FileStream*, 256> streams_{};
    std::vector<uint8_t> order_;  // the streams' file numbers in the order of opening
    std::vector<Entry> entries_;
};

}  // namespace rovan
