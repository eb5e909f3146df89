// File channels: open files named by a file number from 1 to 255. Every
// failure raises its run-time error and does not return to the caller.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "runtime/console.h"
#include "runtime/hostNames.h"
#include "runtime/text.h"

namespace rovan {

struct Runtime;

enum class ChannelMode : char { input = 'I', output = 'O', random = 'R', append = 'A', binary = 'B' };

// One open file. As a PrintTarget it appends to writeBuffer, whose 512-byte
// blocks are written many at once; its line width is unlimited.
struct FileChannel;

// The channels by file number, and the order in which they were opened,
// which is the order in which closeAllChannels closes them.
struct ChannelTable {
    ChannelTable();
    ~ChannelTable();
    ChannelTable(const ChannelTable&) = delete;
    ChannelTable& operator=(const ChannelTable&) = delete;

    std::array<std::unique_ptr<FileChannel>, 256> byNumber;
    std::vector<uint8_t> openingOrder;
    // The handle that an open holds before its channel joins the table, or
    // -1; the close of all channels closes it too.
    int openingHandle = -1;
    // What host folders showed while the run's names were resolved.
    FolderCache folders;
};

// A name that the run will open later: a host folder listed before then
// keeps what that name needs, so that it is not listed again for it.
void expectFileName(Runtime& runtime, std::string_view name);

// Whether the name, resolved as an open would resolve it, stands for a file
// (or folder) that the host holds. Nothing is opened, created or raised.
bool namesExistingFile(Runtime& runtime, std::string_view name);

// modeText's first letter (any case) picks the mode; recordLength -1 means
// the default (128 in random mode, 512 in output mode).
void openChannel(Runtime& runtime, std::string_view modeText, int16_t fileNumber,
                 std::string_view name, int16_t recordLength);

// The file's length in bytes; 6 "Overflow" when it does not fit 32 bits.
int32_t channelLength(Runtime& runtime, int16_t fileNumber);

// Reads record recordNumber (from 1) straight into the area; whatever the
// file does not hold of it is set to zero bytes.
void readRecord(Runtime& runtime, int16_t fileNumber, int32_t recordNumber,
                std::span<uint8_t> area);

// Makes the channel the print target of the print statement that follows.
void selectPrintChannel(Runtime& runtime, int16_t fileNumber);

// A whole line formatted straight into a file channel's buffer, for a print
// statement whose items need no line fit (a file channel's line width is
// unlimited): beginChannelLine checks the channel as selectPrintChannel does
// and gives room for at most maxLength bytes (up to 510); endChannelLine
// takes the first length of them and the line end, with the same outcome as
// printItem and printLastItem giving the same bytes.
uint8_t* beginChannelLine(Runtime& runtime, int16_t fileNumber, size_t maxLength);
void endChannelLine(Runtime& runtime, int16_t fileNumber, size_t length);

// Writes the blocks of printed output whose write has fallen due, before
// anything that follows them shows: redirected output reaching standard
// output, a report. A failure is raised as at the moment that block's own
// write fell due.
void writeDueChannelBlocks(Runtime& runtime);

// Closes every open channel in the order of opening; output channels write
// what they still hold first.
void closeAllChannels(Runtime& runtime);

// Closes the handles of the channels still open, writing nothing and raising
// nothing: what a run-time state leaves behind when it goes away.
void abandonChannels(Runtime& runtime);

}  // namespace rovan
