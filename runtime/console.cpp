// The console: the print statements and their line-fit rule, the console
// as a print target, and its redirected writer, whose bytes join the ordered
// output; the screen's go through the screen writer (screenWriter.h).
#include "runtime/console.h"

#include <algorithm>

#include "runtime/byteScan.h"
#include "runtime/errors.h"
#include "runtime/runtimeState.h"
#include "runtime/screenWriter.h"
#include "runtime/host.h"

namespace rovan {

namespace {

using platform::StandardStream;

constexpr uint8_t unlimitedWidth = 255;
constexpr uint8_t tabWidth = 8;

// --- The redirected writer --------------------------------------------------

// A write that fails is raised, but not while an error is being reported:
// the report and the ending then lose their bytes instead.
[[gnu::always_inline]] inline void raiseUnlessReporting(Runtime& runtime, OutputFailure failure) {
    if (runtime.errors.currentError == errorCode::none) raiseIfFailed(runtime, failure);
}

[[gnu::always_inline]] inline void putRedirected(Runtime& runtime, std::string_view bytes) {
    raiseUnlessReporting(runtime, runtime.output.append(hostOf(runtime), OutputQueue::standardOutput, bytes,
                                                        runtime.errors.callAddress));
}

void redirectedWrite(Runtime& runtime, uint8_t byte) {
    uint8_t& column = runtime.console.redirectedColumn;
    const char character = static_cast<char>(byte);
    switch (byte) {
        case 0:
            break;
        case 9:
            putRedirected(runtime, std::string_view(&character, 1));
            // The next stop, 9, 17, 25 and so on. The column keeps to 8 bits;
            // past 255 it stays there, which the line-fit rule still reads as
            // a line too long for anything more.
            column = static_cast<uint8_t>(std::min((column - 1u) / tabWidth * tabWidth + tabWidth + 1, 255u));
            break;
        case 10:
        case 13:
            putRedirected(runtime, "\r\n");
            column = 1;
            break;
        case 11:
        case 12:
            putRedirected(runtime, std::string_view(&character, 1));
            column = 1;
            break;
        default:
            putRedirected(runtime, std::string_view(&character, 1));
            if (column < 255) ++column;
            break;
    }
}

// The redirected writer over a text that holds bytes it treats apart: runs
// of plain bytes at once, the others one by one.
[[gnu::noinline]] void redirectedWriteMixed(Runtime& runtime, std::string_view text) {
    uint8_t& column = runtime.console.redirectedColumn;
    while (!text.empty()) {
        const size_t run = plainRedirectedRun(text);
        if (run == 0) {
            // A run of zero bytes (a field's padding) shows as nothing: passed
            // over at once.
            size_t zeros = 0;
            while (zeros < text.size() && byteAt(text, zeros) == 0) ++zeros;
            if (zeros > 0) {
                text.remove_prefix(zeros);
                continue;
            }
            redirectedWrite(runtime, byteAt(text, 0));
            text.remove_prefix(1);
            continue;
        }
        putRedirected(runtime, text.substr(0, run));
        column = static_cast<uint8_t>(std::min<size_t>(column + run, 255));
        text.remove_prefix(run);
    }
}

// The redirected writer over a whole text; most texts are plain bytes only.
[[gnu::always_inline]] inline void redirectedWriteText(Runtime& runtime, std::string_view text) {
    if (plainRedirectedRun(text) != text.size()) [[unlikely]] {
        redirectedWriteMixed(runtime, text);
        return;
    }
    putRedirected(runtime, text);
    uint8_t& column = runtime.console.redirectedColumn;
    column = static_cast<uint8_t>(std::min<size_t>(column + text.size(), 255));
}

// --- The screen's bytes in the ordered output ------------------------------

// The bytes just put on the screen join the ordered output as standard
// output's, after the file lines printed before them: a failure of a file
// block that fell due before them cuts them off the screen again (see
// ScreenCheckpoint). Bytes that do not fit the block's room send the output
// first, which takes the screen as it stands, these bytes with it.
void holdShown(Runtime& runtime, std::string_view bytes, std::string_view lineEnd = {}) {
    const size_t length = bytes.size() + lineEnd.size();
    if (length == 0) return;
    if (length > runtime.output.standardOutputRoom()) {
        raiseUnlessReporting(runtime, runtime.output.flush(hostOf(runtime)));
        return;
    }
    raiseUnlessReporting(runtime, runtime.output.appendLine(hostOf(runtime), OutputQueue::standardOutput, bytes,
                                                            lineEnd, runtime.errors.callAddress));
}

// A frame goes out only after every file block due before it is written.
void frameIfDue(Runtime& runtime) {
    ConsoleState& console = runtime.console;
    if (!console.renderer.frameDue(console.screen)) return;
    raiseUnlessReporting(runtime, runtime.output.flush(hostOf(runtime)));
    console.renderer.showFrame(console.screen, console.row, console.column);
}

void endScreenLine(Runtime& runtime) {
    screenEndLine(runtime);
    holdShown(runtime, "\r");
}

// --- The print path -------------------------------------------------------------

// The line-fit rule: an item that does not fit the rest of the line starts
// a new one, unless the line is still empty, where a longer item then wraps
// or runs on.
bool fits(size_t column, size_t length, size_t width) {
    return length <= 255 && column >= 1 && (column - 1) + length <= width;
}

// An item on the screen, where an item that fits the rest of the row and
// holds no byte that acts on the screen goes into its cells at once; the
// last of a statement ends the line in the same step.
[[gnu::noinline]] void printOnScreen(Runtime& runtime, std::string_view text, bool endsLine = false) {
    ConsoleState& console = runtime.console;
    settleStartPosition(runtime);
    const bool fitting = fits(console.column, text.size(), console.screenWidth);
    if (!fitting && console.column > 1) endScreenLine(runtime);
    if (fitting && !holdsScreenControl(text))
        screenPutFitting(runtime, text);
    else
        screenWrite(runtime, text);
    if (endsLine) screenEndLine(runtime);
    holdShown(runtime, text, endsLine ? "\r" : "");
    frameIfDue(runtime);
}

// An item on the console, the target of most statements: the redirected
// writer, or the screen.
[[gnu::always_inline]] inline void printOnConsole(Runtime& runtime, std::string_view text) {
    ConsoleState& console = runtime.console;
    if (!console.outputRedirected) {
        printOnScreen(runtime, text);
        return;
    }
    if (!fits(console.redirectedColumn, text.size(), console.screenWidth) && console.redirectedColumn > 1)
        redirectedWrite(runtime, 13);
    redirectedWriteText(runtime, text);
}

// The last item on the console and the line end: a plain item and its line
// end join the redirected output in one step.
void printLastOnConsole(Runtime& runtime, std::string_view text) {
    ConsoleState& console = runtime.console;
    if (console.outputRedirected && (console.redirectedColumn == 1 || fits(console.redirectedColumn, text.size(),
                                                                          console.screenWidth)) &&
        plainRedirectedRun(text) == text.size()) {
        raiseUnlessReporting(runtime, runtime.output.appendLine(hostOf(runtime), OutputQueue::standardOutput, text,
                                                                "\r\n", runtime.errors.callAddress));
        console.redirectedColumn = 1;
        return;
    }
    if (!console.outputRedirected) {
        printOnScreen(runtime, text, true);
        return;
    }
    printOnConsole(runtime, text);
    console.consoleTarget.endLine(runtime);
}

// The line-fit rule on a target other than the console; a file channel's
// width is unlimited.
void fitLine(Runtime& runtime, PrintTarget& target, std::string_view text) {
    const uint8_t width = target.lineWidth(runtime);
    if (width == unlimitedWidth) return;
    const uint8_t column = target.currentColumn(runtime);
    if (!fits(column, text.size(), width) && column > 1) target.endLine(runtime);
}

}  // namespace

// --- The console as a print target ------------------------------------------

uint8_t ConsoleTarget::currentColumn(Runtime& runtime) {
    ConsoleState& console = runtime.console;
    if (console.outputRedirected) return console.redirectedColumn;
    settleStartPosition(runtime);
    return console.column;
}

uint8_t ConsoleTarget::lineWidth(Runtime& runtime) { return runtime.console.screenWidth; }

void ConsoleTarget::endLine(Runtime& runtime) {
    if (runtime.console.outputRedirected) {
        redirectedWrite(runtime, 13);
        return;
    }
    endScreenLine(runtime);
    frameIfDue(runtime);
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
    holdShown(runtime, text);
    frameIfDue(runtime);
}

// --- Services -----------------------------------------------------------------

void startConsole(Runtime& runtime) {
    ConsoleState& console = runtime.console;
    console.outputRedirected = !hostOf(runtime).isConsole(StandardStream::output);

    const platform::TerminalInfo terminal = hostOf(runtime).openScreen();
    const bool sized = terminal.columns != 0 && terminal.rows != 0;
    console.screenWidth = std::min<uint8_t>(sized ? terminal.columns : 80, 254);
    console.rowCount = std::max<uint8_t>(sized ? terminal.rows : 25, 2);
    console.textTop = 1;
    console.textBottom = static_cast<uint8_t>(console.rowCount - 1);
    console.row = 1;
    console.column = 1;
    console.redirectedColumn = 1;

    // The record is kept only for a display that is shown it: one that
    // keeps the rows leaving the top, or prints each row as the cursor
    // leaves it.
    const bool recorded =
        terminal.display != nullptr && (terminal.rowFrames || terminal.display->keepsScrolledRows());
    console.screen.reset(console.rowCount, console.screenWidth, console.textAttribute, recorded, terminal.rowFrames);
    console.renderer.start(terminal.display, terminal.rowFrames, hostOf(runtime), console.rowCount,
                           console.screenWidth);
    // On the console, standard output's bytes are the screen's.
    console.checkpoint.runtime = &runtime;
    saveScreenCheckpoint(console);
    runtime.output.start(console.outputRedirected ? nullptr : &console.checkpoint, hostOf(runtime).outputBlockBytes());
}

[[gnu::noinline]] void clearScreen(Runtime& runtime) {
    ServiceCall call(runtime.errors, __builtin_return_address(0));
    // Whatever stood where the cursor was, the clear puts the output at the
    // top left: a screen cleared first never asks where the cursor was.
    runtime.console.startPositionKnown = true;
    screenClear(runtime);
    if (!runtime.console.outputRedirected) holdShown(runtime, "\f");
}

[[gnu::noinline]] void printItemOutOfLine(Runtime& runtime, std::string_view text) {
    ServiceCall call(runtime.errors, __builtin_return_address(0));
    PrintTarget* const target = runtime.console.printTarget;
    if (target == nullptr) {
        printOnConsole(runtime, text);
        return;
    }
    fitLine(runtime, *target, text);
    target->writeText(runtime, text);
}

[[gnu::noinline]] void printLastItemOutOfLine(Runtime& runtime, std::string_view text) {
    ServiceCall call(runtime.errors, __builtin_return_address(0));
    PrintTarget* const target = runtime.console.printTarget;
    if (target == nullptr) {
        printLastOnConsole(runtime, text);
        return;
    }
    fitLine(runtime, *target, text);
    target->writeLastText(runtime, text);
    runtime.console.printTarget = nullptr;
}

bool isOutputRedirected(const Runtime& runtime) { return runtime.console.outputRedirected; }
bool isInputRedirected(Runtime& runtime) { return !hostOf(runtime).isConsole(StandardStream::input); }

void setPrintTarget(Runtime& runtime, PrintTarget& target) { runtime.console.printTarget = &target; }

// The files' due blocks first, so that the screen never shows a line whose
// block's failure would have ended the run earlier; then the screen's frame,
// which holds what was cleared or shown before the redirected bytes still
// waiting (standard output may be a terminal too); then those bytes.
void flushConsoleOutput(Runtime& runtime) {
    raiseUnlessReporting(runtime, runtime.output.flush(hostOf(runtime), false));
    presentScreen(runtime);
    raiseUnlessReporting(runtime, runtime.output.flush(hostOf(runtime)));
}

void endConsole(Runtime& runtime) {
    flushConsoleOutput(runtime);
    finishScreen(runtime);
}

}  // namespace rovan
