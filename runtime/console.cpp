#include "runtime/console.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>

#include "runtime/byteScan.h"
#include "runtime/errors.h"
#include "runtime/faultErrors.h"
#include "runtime/runtime.h"

namespace rovan {

namespace {

using platform::Fault;
using platform::StandardStream;

constexpr uint8_t unlimitedWidth = 255;
constexpr uint8_t tabWidth = 8;

// The first column of the next tab stop, 9, 17, 25 and so on.
unsigned nextTabStop(unsigned column) { return ((column - 1) / tabWidth + 1) * tabWidth + 1; }

// --- The screen writer ----------------------------------------------------

void scrollTextArea(ConsoleState& console) {
    console.screen.scrollUp(console.textTop, console.textBottom, console.textAttribute);
}

// The output position is about to leave its row.
void leaveRow(ConsoleState& console) {
    console.screen.leave(console.row);
}

// Takes the start position from the terminal, the first time it is needed.
void settleStartPosition(Runtime& runtime) {
    ConsoleState& console = runtime.console;
    if (console.startPositionKnown) return;
    console.startPositionKnown = true;
    const platform::CursorPosition start = runtime.platform.askCursorPosition();
    console.row = std::clamp<uint8_t>(start.row, 1, console.rowCount);
    console.column = std::clamp<uint8_t>(start.column, 1, console.screenWidth);
    if (console.row == console.rowCount) {
        console.row = console.textBottom;
        console.scrollPending = true;
    }
}

// The first operation that touches the screen hides the cursor for the rest
// of the run and, when the program started on the last row, first makes
// room for the output above it.
void beginScreenUse(Runtime& runtime) {
    ConsoleState& console = runtime.console;
    if (console.screenUsed) return;
    settleStartPosition(runtime);
    console.screenUsed = true;
    console.renderer.beginScreen();
    if (console.scrollPending) scrollTextArea(console);
}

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
    console.renderer.tick(console.screen, console.row, console.column);
}

// --- The redirected writer --------------------------------------------------

void writeRedirectedBlock(Runtime& runtime) {
    ConsoleState& console = runtime.console;
    if (console.redirectedFill == 0) return;
    // What was printed to a file before this output goes out first.
    writeDueChannelBlocks(runtime);
    ++console.redirectedBlocksWritten;
    const Fault fault = runtime.platform.writeStandardOutput(console.redirectedBlock.get(), console.redirectedFill);
    console.redirectedFill = 0;
    if (fault == Fault::none) return;
    // A refused or short write, a full disk say, loses its bytes and the
    // printing goes on. A device fault is raised, but not while an error is
    // being reported: the report and the ending then lose their bytes too,
    // instead of raising again.
    const ErrorCode code = faultError(FaultOperation::writeConsole, fault, FaultMedium::disk);
    if (code != errorCode::none && runtime.errors.currentError == errorCode::none) raiseError(runtime, code);
}

void putRedirectedRun(Runtime& runtime, std::string_view run) {
    ConsoleState& console = runtime.console;
    while (!run.empty()) {
        const size_t room = ConsoleState::redirectedBlockSize - console.redirectedFill;
        const std::string_view part = run.substr(0, room);
        std::memcpy(console.redirectedBlock.get() + console.redirectedFill, part.data(), part.size());
        console.redirectedFill += part.size();
        if (console.redirectedFill == ConsoleState::redirectedBlockSize) writeRedirectedBlock(runtime);
        run.remove_prefix(part.size());
    }
}

void putRedirected(Runtime& runtime, uint8_t byte) {
    putRedirectedRun(runtime, std::string_view(reinterpret_cast<const char*>(&byte), 1));
}

void redirectedWrite(Runtime& runtime, uint8_t byte) {
    uint8_t& column = runtime.console.redirectedColumn;
    switch (byte) {
        case 0:
            break;
        case 9:
            putRedirected(runtime, byte);
            // The column keeps to 8 bits; past 255 it stays there, which the
            // line-fit rule still reads as a line too long for anything more.
            column = static_cast<uint8_t>(std::min(nextTabStop(column), 255u));
            break;
        case 10:
        case 13:
            putRedirectedRun(runtime, "\r\n");
            column = 1;
            break;
        case 11:
        case 12:
            putRedirected(runtime, byte);
            column = 1;
            break;
        default:
            putRedirected(runtime, byte);
            if (column < 255) ++column;
            break;
    }
}

// The redirected writer over a whole text: runs of plain bytes at once, the
// others one by one.
void redirectedWriteText(Runtime& runtime, std::string_view text) {
    uint8_t& column = runtime.console.redirectedColumn;
    size_t index = 0;
    while (index < text.size()) {
        const size_t end = index + plainRedirectedRun(text.substr(index));
        if (end > index) {
            putRedirectedRun(runtime, text.substr(index, end - index));
            column = static_cast<uint8_t>(std::min<size_t>(column + (end - index), 255));
            index = end;
            continue;
        }
        redirectedWrite(runtime, byteAt(text, index));
        ++index;
    }
}

PrintTarget& currentTarget(Runtime& runtime) {
    ConsoleState& console = runtime.console;
    return console.printTarget != nullptr ? *console.printTarget : console.consoleTarget;
}

// An item that does not fit the rest of the line starts a new one, unless the
// line is still empty: a longer item then wraps or runs on.
void printWithLineFit(Runtime& runtime, PrintTarget& target, std::string_view text) {
    const uint8_t width = target.lineWidth(runtime);
    if (width != unlimitedWidth) {
        const size_t column = target.currentColumn(runtime);
        const bool fits = text.size() <= 255 && column >= 1 && (column - 1) + text.size() <= width;
        if (!fits && column > 1) target.endLine(runtime);
    }
    target.writeText(runtime, text);
}

// --- A line in one pass -------------------------------------------------------
// A statement on the console whose items all fit the rest of the line, as
// the line-fit rule finds them, and whose items but the last hold only bytes
// that show as themselves: the line goes into the redirected block or the
// screen's row at once. The last item goes the same way when it holds no
// byte that the writer treats apart, and through the writer otherwise.

// Copies the items straight into the redirected block when it has room for
// them and the line end, and item by item through the block's writes
// otherwise, so that each block is written where the same bytes one by one
// fill it.
void putRedirectedLine(Runtime& runtime, std::span<const std::string_view> items, bool lastIsPlain) {
    ConsoleState& console = runtime.console;
    const size_t lineEnd = 2;
    size_t length = lineEnd;
    for (const std::string_view item : items) length += item.size();
    const size_t count = lastIsPlain ? items.size() : items.size() - 1;
    if (lastIsPlain && length <= ConsoleState::redirectedBlockSize - console.redirectedFill) {
        uint8_t* at = console.redirectedBlock.get() + console.redirectedFill;
        for (const std::string_view item : items) {
            std::memcpy(at, item.data(), item.size());
            at += item.size();
        }
        at[0] = 13;
        at[1] = 10;
        console.redirectedFill += length;
        console.redirectedColumn = 1;
        if (console.redirectedFill == ConsoleState::redirectedBlockSize) writeRedirectedBlock(runtime);
        return;
    }
    for (size_t index = 0; index < count; ++index) {
        putRedirectedRun(runtime, items[index]);
        console.redirectedColumn = static_cast<uint8_t>(std::min<size_t>(console.redirectedColumn + items[index].size(), 255));
    }
    if (!lastIsPlain) redirectedWriteText(runtime, items.back());
    redirectedWrite(runtime, 13);
}

void putScreenLine(Runtime& runtime, std::span<const std::string_view> items, bool lastIsPlain) {
    ConsoleState& console = runtime.console;
    const size_t count = lastIsPlain ? items.size() : items.size() - 1;
    // Each item as the screen writer ends it, a frame if one is due.
    for (size_t index = 0; index < count; ++index) {
        if (items[index].empty()) continue;
        putRun(console, items[index]);
        console.renderer.tick(console.screen, console.row, console.column);
    }
    if (!lastIsPlain) screenWrite(runtime, items.back());
    newLineStep(runtime);
    console.renderer.tick(console.screen, console.row, console.column);
}

}  // namespace

[[gnu::noinline]] void printConsoleLine(Runtime& runtime, std::span<const std::string_view> items,
                                        size_t plainItems) {
    ServiceCall call(runtime.errors, __builtin_return_address(0));
    ConsoleState& console = runtime.console;
    const bool redirected = console.outputRedirected;
    // The column the line starts at, without asking the terminal for it.
    const bool atKnownColumn = console.printTarget == nullptr && (redirected || console.screenUsed);
    size_t length = 0;
    for (const std::string_view item : items) length += item.size();
    const size_t column = redirected ? console.redirectedColumn : console.column;
    if (!atKnownColumn || items.empty() || plainItems + 1 < items.size() || column < 1 ||
        (column - 1) + length > console.screenWidth) {
        for (size_t index = 0; index + 1 < items.size(); ++index) printItem(runtime, items[index]);
        printLastItem(runtime, items.empty() ? std::string_view() : items.back());
        return;
    }
    const std::string_view last = items.back();
    if (redirected)
        putRedirectedLine(runtime, items, plainItems == items.size() || plainRedirectedRun(last) == last.size());
    else
        putScreenLine(runtime, items, plainItems == items.size() || !holdsScreenControl(last));
}

// --- The console as a print target ------------------------------------------

uint8_t ConsoleTarget::currentColumn(Runtime& runtime) {
    ConsoleState& console = runtime.console;
    if (console.outputRedirected) return console.redirectedColumn;
    settleStartPosition(runtime);
    return console.column;
}

uint8_t ConsoleTarget::lineWidth(Runtime& runtime) { return runtime.console.screenWidth; }

void ConsoleTarget::endLine(Runtime& runtime) {
    ConsoleState& console = runtime.console;
    if (console.outputRedirected) {
        redirectedWrite(runtime, 13);
        return;
    }
    beginScreenUse(runtime);
    newLineStep(runtime);
    console.renderer.tick(console.screen, console.row, console.column);
}

void ConsoleTarget::writeByte(Runtime& runtime, uint8_t byte) {
    const char character = static_cast<char>(byte);
    writeText(runtime, std::string_view(&character, 1));
}

void ConsoleTarget::writeText(Runtime& runtime, std::string_view text) {
    if (runtime.console.outputRedirected) {
        redirectedWriteText(runtime, text);
        return;
    }
    screenWrite(runtime, text);
}

// --- Services -----------------------------------------------------------------

void startConsole(Runtime& runtime) {
    ConsoleState& console = runtime.console;
    console.outputRedirected = !runtime.platform.isConsole(StandardStream::output);
    console.inputRedirected = !runtime.platform.isConsole(StandardStream::input);

    const platform::TerminalInfo terminal = runtime.platform.openScreen();
    uint8_t columns = terminal.columns;
    uint8_t rows = terminal.rows;
    if (columns == 0 || rows == 0) {
        columns = 80;
        rows = 25;
    }
    console.screenWidth = std::min<uint8_t>(columns, 254);
    console.rowCount = std::max<uint8_t>(rows, 2);
    console.textTop = 1;
    console.textBottom = static_cast<uint8_t>(console.rowCount - 1);

    console.row = 1;
    console.column = 1;
    console.redirectedColumn = 1;

    console.screen.reset(console.rowCount, console.screenWidth, console.textAttribute, terminal.display != nullptr,
                         terminal.rowFrames);
    console.renderer.start(terminal.display, terminal.rowFrames, runtime.platform, console.rowCount,
                           console.screenWidth);
    console.redirectedBlock = std::make_unique_for_overwrite<uint8_t[]>(ConsoleState::redirectedBlockSize);
}

[[gnu::noinline]] void clearScreen(Runtime& runtime) {
    ServiceCall call(runtime.errors, __builtin_return_address(0));
    // Whatever stood where the cursor was, the clear puts the output at the
    // top left: a screen cleared first never asks where the cursor was.
    runtime.console.startPositionKnown = true;
    beginScreenUse(runtime);
    clearCells(runtime.console);
}

[[gnu::noinline]] void printItem(Runtime& runtime, std::string_view text) {
    ServiceCall call(runtime.errors, __builtin_return_address(0));
    printWithLineFit(runtime, currentTarget(runtime), text);
}

[[gnu::noinline]] void printLastItem(Runtime& runtime, std::string_view text) {
    ServiceCall call(runtime.errors, __builtin_return_address(0));
    PrintTarget& target = currentTarget(runtime);
    printWithLineFit(runtime, target, text);
    target.endLine(runtime);
    resetPrintTarget(runtime);
}

bool isOutputRedirected(const Runtime& runtime) { return runtime.console.outputRedirected; }
bool isInputRedirected(const Runtime& runtime) { return runtime.console.inputRedirected; }

void showOnScreen(Runtime& runtime, std::string_view text, bool endLine) {
    ConsoleTarget& screen = runtime.console.consoleTarget;
    screen.writeText(runtime, text);
    if (endLine) screen.endLine(runtime);
}

void endConsole(Runtime& runtime) {
    ConsoleState& console = runtime.console;
    if (console.screenUsed) console.renderer.finish(console.screen, console.row, console.column);
    writeRedirectedBlock(runtime);
}

void setPrintTarget(Runtime& runtime, PrintTarget& target) { runtime.console.printTarget = &target; }
void resetPrintTarget(Runtime& runtime) { runtime.console.printTarget = nullptr; }

ConsoleOutputMark markConsoleOutput(const Runtime& runtime) {
    const ConsoleState& console = runtime.console;
    return {console.redirectedFill, console.redirectedColumn, console.redirectedBlocksWritten};
}

void dropConsoleOutputSince(Runtime& runtime, const ConsoleOutputMark& mark) {
    ConsoleState& console = runtime.console;
    if (mark.blocksWritten != console.redirectedBlocksWritten) return;
    console.redirectedFill = mark.fill;
    console.redirectedColumn = mark.column;
}

void flushConsoleOutput(Runtime& runtime) {
    ConsoleState& console = runtime.console;
    if (console.screenUsed) console.renderer.present(console.screen, console.row, console.column);
    writeRedirectedBlock(runtime);
}

}  // namespace rovan
