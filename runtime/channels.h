// File channels: open files named by a file number from 1 to 255, opened,
// measured, read by record and printed to. Every failure raises its
// run-time error and does not return to the caller. What is printed to a
// channel joins the ordered output (output.h), which writes it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace rovan {

struct Runtime;

enum class ChannelMode : char { input = 'I', output = 'O', random = 'R', append = 'A', binary = 'B' };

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

// Closes every open channel in the order of opening; output channels write
// what they still hold first.
void closeAllChannels(Runtime& runtime);

}  // namespace rovan
