// The screen writer: each byte of a print on the console's cells, the
// control bytes' actions, the new-line step and the clear, and the frames.
#include "runtime/screenWriter.h"

#include <algorithm>
#include <string_view>

#include "runtime/byteScan.h"
#include "runtime/runtimeState.h"
#include "runtime/host.h"

namespace rovan {

namespace {

constexpr uint8_t tabWidth = 8;

// The first column of the next tab stop, 9, 17, 25 and so on.
unsigned nextTabStop(unsigned column) { return ((column - 1) / tabWidth + 1) * tabWidth + 1; }

// The model records what a frame cannot find in its cells alone (the rows
// that leave the top, each clear and bell, the rows the cursor leaves); the
// console asks the renderer for a frame at the moments one may go out.
void scrollTextArea(ConsoleState& console) {
    console.screen.scrollUp(console.textTop, console.textBottom, console.textAttribute);
}

// The output position is about to leave its row.
void leaveRow(ConsoleState& console) {
    console.screen.leave(console.row);
}

}  // namespace

void saveScreenCheckpoint(ConsoleState& console) {
    // Redirected, standard output's bytes are not the screen's: the screen
    // is never taken back to a checkpoint.
    if (console.outputRedirected) return;
    ScreenCheckpoint& checkpoint = console.checkpoint;
    console.screen.save(checkpoint.screen);
    checkpoint.row = console.row;
    checkpoint.column = console.column;
    checkpoint.screenUsed = console.screenUsed;
    checkpoint.scrollPending = console.scrollPending;
}

void ScreenCheckpoint::settle(std::string_view kept, bool cut) {
    ConsoleState& console = runtime->console;
    if (cut) {
        console.screen.restore(screen);
        console.row = row;
        console.column = column;
        console.screenUsed = screenUsed;
        console.scrollPending = scrollPending;
        // The same bytes through the same writer make the same screen.
        screenWrite(*runtime, kept);
    }
    saveScreenCheckpoint(console);
}

void settleStartPosition(Runtime& runtime) {
    ConsoleState& console = runtime.console;
    if (console.startPositionKnown) return;
    console.startPositionKnown = true;
    const platform::CursorPosition start = hostOf(runtime).askCursorPosition();
    console.row = std::clamp<uint8_t>(start.row, 1, console.rowCount);
    console.column = std::clamp<uint8_t>(start.column, 1, console.screenWidth);
    if (console.row == console.rowCount) {
        console.row = console.textBottom;
        console.scrollPending = true;
    }
    // Asked before anything is drawn: the screen's bytes held since the
    // checkpoint are none, and the checkpoint starts here.
    saveScreenCheckpoint(console);
}

void beginScreenUse(Runtime& runtime) {
    ConsoleState& console = runtime.console;
    if (console.screenUsed) return;
    settleStartPosition(runtime);
    console.screenUsed = true;
    console.renderer.beginScreen();
    if (console.scrollPending) scrollTextArea(console);
}

namespace {

void newLineStep(Runtime& runtime) {
    ConsoleState& console = runtime.console;
    leaveRow(console);
    console.column = 1;
    if (console.row >= console.textBottom) {
        console.row = console.textBottom;
        scrollTextArea(console);
    } else {
        ++console.row;
    }
}

void clearCells(ConsoleState& console) {
    leaveRow(console);
    console.screen.clear(console.textAttribute);
    console.row = 1;
    console.column = 1;
}

// Bytes that all fit in the rest of the row, put into their cells at once.
void putRun(ConsoleState& console, std::string_view bytes) {
    console.screen.put(console.row, console.column, bytes, console.textAttribute);
    console.column = static_cast<uint8_t>(console.column + bytes.size());
}

void printTab(Runtime& runtime) {
    ConsoleState& console = runtime.console;
    constexpr std::string_view blanks = "        ";
    if (console.column > console.screenWidth) newLineStep(runtime);
    // A tab stops at the end of the row too, with the wrap pending, on a
    // screen whose width is not a multiple of eight.
    const unsigned stop = std::min(nextTabStop(console.column), console.screenWidth + 1u);
    putRun(console, blanks.substr(0, stop - console.column));
}

// Where a cursor-moving byte (11, 28 to 31) puts the output position. The
// text area's edges stop it; only byte 28 at the end of a row and byte 29 at
// its start go on to the next or the row above.
platform::CursorPosition movedPosition(const ConsoleState& console, uint8_t byte) {
    const uint8_t row = console.row;
    const uint8_t column = console.column;
    switch (byte) {
        case 11: return {console.textTop, 1};
        case 28:
            if (column < console.screenWidth) return {row, static_cast<uint8_t>(column + 1)};
            if (row < console.textBottom) return {static_cast<uint8_t>(row + 1), 1};
            return {row, column};
        case 29:
            if (column > 1) return {row, static_cast<uint8_t>(column - 1)};
            if (row > console.textTop) return {static_cast<uint8_t>(row - 1), console.screenWidth};
            return {row, column};
        case 30: return {row > console.textTop ? static_cast<uint8_t>(row - 1) : row, column};
        default: return {row < console.textBottom ? static_cast<uint8_t>(row + 1) : row, column};
    }
}

void screenControl(Runtime& runtime, uint8_t byte) {
    ConsoleState& console = runtime.console;
    switch (byte) {
        case 7:
            console.screen.ring();
            return;
        case 9:
            printTab(runtime);
            return;
        case 10:
        case 13:
            newLineStep(runtime);
            return;
        case 12:
            clearCells(console);
            return;
        default: {
            const platform::CursorPosition moved = movedPosition(console, byte);
            if (moved.row != console.row) leaveRow(console);
            console.row = moved.row;
            console.column = moved.column;
        }
    }
}

}  // namespace

void screenWrite(Runtime& runtime, std::string_view text) {
    ConsoleState& console = runtime.console;
    if (text.empty()) return;
    beginScreenUse(runtime);
    size_t index = 0;
    while (index < text.size()) {
        const uint8_t byte = byteAt(text, index);
        if (isScreenControl(byte)) {
            screenControl(runtime, byte);
            ++index;
            continue;
        }
        if (console.column > console.screenWidth) newLineStep(runtime);
        // The longest run of printable bytes that the rest of the row holds.
        const size_t room = static_cast<size_t>(console.screenWidth - console.column + 1);
        size_t end = index;
        while (end < text.size() && end - index < room && !isScreenControl(byteAt(text, end))) ++end;
        putRun(console, text.substr(index, end - index));
        index = end;
    }
}

void screenEndLine(Runtime& runtime) {
    beginScreenUse(runtime);
    newLineStep(runtime);
}

void screenClear(Runtime& runtime) {
    beginScreenUse(runtime);
    clearCells(runtime.console);
}

void screenPutFitting(Runtime& runtime, std::string_view bytes) {
    ConsoleState& console = runtime.console;
    if (bytes.empty()) return;
    beginScreenUse(runtime);
    if (console.column > console.screenWidth) newLineStep(runtime);
    putRun(console, bytes);
}

void showOnScreen(Runtime& runtime, std::string_view text, bool endLine) {
    screenWrite(runtime, text);
    if (endLine) screenEndLine(runtime);
}

void presentScreen(Runtime& runtime) {
    ConsoleState& console = runtime.console;
    if (console.screenUsed) console.renderer.present(console.screen, console.row, console.column);
}

void finishScreen(Runtime& runtime) {
    ConsoleState& console = runtime.console;
    if (console.screenUsed) console.renderer.finish(console.screen, console.row, console.column);
}

}  // namespace rovan
