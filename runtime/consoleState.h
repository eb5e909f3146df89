// The console's state for the whole run, in one place inside Runtime.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "runtime/console.h"
#include "runtime/renderer.h"
#include "runtime/screen.h"

namespace rovan {

// The console as a print target: the screen writer, or the redirected
// writer when standard output is not the console.
class ConsoleTarget final : public PrintTarget {
public:
    uint8_t currentColumn(Runtime& runtime) override;
    uint8_t lineWidth(Runtime& runtime) override;
    void endLine(Runtime& runtime) override;
    void writeByte(Runtime& runtime, uint8_t byte) override;
    void writeText(Runtime& runtime, std::string_view text) override;
};

struct ConsoleState {
    ConsoleState() = default;
    ConsoleState(const ConsoleState&) = delete;
    ConsoleState& operator=(const ConsoleState&) = delete;

    // Large enough that a long listing costs few writes, small enough to
    // fit beside the rest in the 64 KB that a program for DOS has for data.
    static constexpr size_t redirectedBlockSize = 8 * 1024;

    bool outputRedirected = false;
    bool inputRedirected = false;
    uint8_t screenWidth = 80;  // W
    uint8_t rowCount = 25;     // R
    // The text area, rows 1 to R - 1; the last row is touched only by a clear.
    uint8_t textTop = 1;
    uint8_t textBottom = 24;
    // The output position, 1-based; column W + 1 is the pending wrap.
    uint8_t row = 1;
    uint8_t column = 1;
    uint8_t redirectedColumn = 1;
    // Where the terminal's cursor stood at start is asked only when something
    // is drawn there before the screen is first cleared: a clear makes it
    // moot, and a terminal that never answers costs the full wait. Until then
    // row and column stand at 1,1.
    bool startPositionKnown = false;
    uint8_t textAttribute = 7;
    bool screenUsed = false;
    bool scrollPending = false;

    Screen screen;
    Renderer renderer;
    // Redirected standard output, written when the block fills and by
    // flushConsoleOutput. Its storage is taken whole at start, so that a long
    // listing needs no more memory than a short one, and never cleared: only
    // the bytes printed into it are read.
    std::unique_ptr<uint8_t[]> redirectedBlock;
    size_t redirectedFill = 0;
    uint64_t redirectedBlocksWritten = 0;

    ConsoleTarget consoleTarget;
    // The file channel that the statement under way prints to; null while
    // the console is the print target.
    PrintTarget* printTarget = nullptr;
};

}  // namespace rovan
