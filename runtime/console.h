// The console's services: everything the program shows. It clears the
// screen and prints items that make up lines, either into the cells of the
// screen (when standard output is the console) or as bytes on redirected
// standard output.
#pragma once

#include <string_view>

#include "runtime/byteScan.h"
#include "runtime/consoleState.h"
#include "runtime/runtimeState.h"

namespace rovan {

struct Runtime;

// Called once by start-up: fixes whether standard output and standard input
// are the console, and reads the screen's size.
void startConsole(Runtime& runtime);

void clearScreen(Runtime& runtime);

// A print statement is zero or more printItem calls and one printLastItem,
// which ends the line and makes the console the print target again. Each
// has its common case here, inline: inside another service (a listing
// line), an item of a redirected line that fits the line and holds only
// bytes that the redirected writer passes on joins standard output's block
// in place, with no call and nothing to raise, as no write can fall due.
// Everything else, and every statement of the flow's own (whose call the
// out-of-line part marks), goes through printItemOutOfLine and
// printLastItemOutOfLine.
void printItemOutOfLine(Runtime& runtime, std::string_view text);
void printLastItemOutOfLine(Runtime& runtime, std::string_view text);

[[gnu::always_inline]] inline bool fitsRedirectedLine(const Runtime& runtime, size_t length) {
    const ConsoleState& console = runtime.console;
    // The column is at least 1 and the width at most 254: an item that fits
    // leaves the column at 255 at most.
    return console.printTarget == nullptr && console.outputRedirected && runtime.errors.serviceDepth > 0 &&
           console.redirectedColumn - 1 + length <= console.screenWidth;
}

[[gnu::always_inline]] inline void printItem(Runtime& runtime, std::string_view text) {
    if (fitsRedirectedLine(runtime, text.size()) && plainRedirectedRun(text) == text.size() &&
        runtime.output.appendWithinBlock(OutputQueue::standardOutput, text, {}, runtime.errors.callAddress)) [[likely]] {
        runtime.console.redirectedColumn = static_cast<uint8_t>(runtime.console.redirectedColumn + text.size());
        return;
    }
    printItemOutOfLine(runtime, text);
}

// A file channel's line is never broken: its last item and line end join
// its stream whole, and the line end's carriage return starts its count again.
[[gnu::always_inline]] inline void printLastItem(Runtime& runtime, std::string_view text) {
    PrintTarget* const target = runtime.console.printTarget;
    if (target != nullptr && target->wholeLineStream != 0 && runtime.errors.serviceDepth > 0 &&
        runtime.output.appendWithinBlock(target->wholeLineStream, text, "\r\n", runtime.errors.callAddress)) {
        target->columnCount = 0;
        runtime.console.printTarget = nullptr;
        return;
    }
    if (fitsRedirectedLine(runtime, text.size()) && plainRedirectedRun(text) == text.size() &&
        runtime.output.appendWithinBlock(OutputQueue::standardOutput, text, "\r\n", runtime.errors.callAddress))
        [[likely]] {
        runtime.console.redirectedColumn = 1;
        return;
    }
    printLastItemOutOfLine(runtime, text);
}

bool isOutputRedirected(const Runtime& runtime);
// Asked of the host each time: only a failing run asks it, once, at its
// end (whether the key prompt is shown).
bool isInputRedirected(Runtime& runtime);

// The print target of the statement that follows (selectPrintChannel);
// printLastItem, and a raise, give the console back.
void setPrintTarget(Runtime& runtime, PrintTarget& target);

// Sends out everything the run has printed: the ordered output, then a
// frame of the screen, with the terminal's cursor at the output position.
void flushConsoleOutput(Runtime& runtime);

// The console's part of the end: what the ordered output still holds, then
// the last frame, after which the display shows the cursor again at the
// output position and gives the screen back.
void endConsole(Runtime& runtime);

}  // namespace rovan
