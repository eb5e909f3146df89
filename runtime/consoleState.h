// The console's state for the whole run, in one place inside Runtime, and
// PrintTarget, what a print statement writes to: the console, or for one
// statement a file channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/output.h"
#include "runtime/renderer.h"
#include "runtime/screen.h"

namespace rovan {

struct Runtime;

// What the print operations write to. The run-time state is handed to each
// call.
class PrintTarget {
public:
    virtual uint8_t currentColumn(Runtime& runtime) = 0;  // 1-based
    virtual uint8_t lineWidth(Runtime& runtime) = 0;      // 255: unlimited
    virtual void endLine(Runtime& runtime) = 0;
    virtual void writeByte(Runtime& runtime, uint8_t byte) = 0;
    virtual void writeText(Runtime& runtime, std::string_view text) = 0;
    // The last item of a statement and its line end, with the outcome of
    // writeText and endLine: a target that can takes them in one step.
    virtual void writeLastText(Runtime& runtime, std::string_view text) {
        writeText(runtime, text);
        endLine(runtime);
    }

    // A target whose lines are never broken (a file channel) names its
    // stream in the ordered output, which then takes a line's last item and
    // its line end in place (printLastItem); 0: the console.
    uint8_t wholeLineStream = 0;
    // Printable bytes since the last carriage return, modulo 256.
    uint8_t columnCount = 0;

protected:
    PrintTarget() = default;
    PrintTarget(const PrintTarget&) = default;
    PrintTarget& operator=(const PrintTarget&) = default;
    ~PrintTarget() = default;
};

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

// The screen as it stood when the ordered output last took the screen's
// bytes (see ScreenOutput), and so when every file block due before the
// screen got there was written: a failure that cuts the output goes back to
// it and shows again only the bytes printed before the cut. Frames go out
// only after the output took the screen's bytes, so that no frame shows
// more than this checkpoint with them.
struct ScreenCheckpoint final : ScreenOutput {
    void settle(std::string_view kept, bool cut) override;  // screenWriter.cpp

    Runtime* runtime = nullptr;
    Screen::Checkpoint screen;
    uint8_t row = 1;
    uint8_t column = 1;
    bool screenUsed = false;
    bool scrollPending = false;
};

struct ConsoleState {
    ConsoleState() = default;
    ConsoleState(const ConsoleState&) = delete;
    ConsoleState& operator=(const ConsoleState&) = delete;

    bool outputRedirected = false;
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
    ScreenCheckpoint checkpoint;

    ConsoleTarget consoleTarget;
    // The file channel that the statement under way prints to; null while
    // the console is the print target.
    PrintTarget* printTarget = nullptr;
};

}  // namespace rovan
