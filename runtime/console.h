// The console: everything the program shows. It clears the screen and prints
// items that make up lines, either into the cells of the screen (when
// standard output is the console) or as bytes on redirected standard output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/text.h"

namespace rovan {

struct Runtime;

// What the print operations write to: the console, or for one print
// statement a file channel. The run-time state is handed to each call.
class PrintTarget {
public:
    virtual uint8_t currentColumn(Runtime& runtime) = 0;  // 1-based
    virtual uint8_t lineWidth(Runtime& runtime) = 0;      // 255: unlimited
    virtual void endLine(Runtime& runtime) = 0;
    virtual void writeByte(Runtime& runtime, uint8_t byte) = 0;
    virtual void writeText(Runtime& runtime, std::string_view text) = 0;

protected:
    PrintTarget() = default;
    PrintTarget(const PrintTarget&) = default;
    PrintTarget& operator=(const PrintTarget&) = default;
    ~PrintTarget() = default;
};

// Called once by start-up: fixes whether standard output and standard input
// are the console, and reads the screen's size and the cursor's position.
void startConsole(Runtime& runtime);

void clearScreen(Runtime& runtime);

// A print statement is zero or more printItem calls and one printLastItem,
// which ends the line and makes the console the print target again.
void printItem(Runtime& runtime, std::string_view text);
void printLastItem(Runtime& runtime, std::string_view text);

bool isOutputRedirected(const Runtime& runtime);
bool isInputRedirected(const Runtime& runtime);

// What the ending shows on the screen, the error report and the key prompt:
// the text through the screen writer as it stands, without the line-fit
// rule, then a line end when asked. Only while standard output is the
// console.
void showOnScreen(Runtime& runtime, std::string_view text, bool endLine);

// The console's part of the ending: the last frame, after which the display
// shows the cursor again at the output position and gives the screen back,
// and whatever redirected output still holds.
void endConsole(Runtime& runtime);

// The print target of the statement under way (selectPrintChannel), and
// back to the console (the end of a statement, or a raised error).
void setPrintTarget(Runtime& runtime, PrintTarget& target);
void resetPrintTarget(Runtime& runtime);

// How much redirected output has been printed, so that what follows a
// moment can be dropped again while it is still held.
struct ConsoleOutputMark {
    size_t fill = 0;
    uint8_t column = 1;
    uint64_t blocksWritten = 0;
};
ConsoleOutputMark markConsoleOutput(const Runtime& runtime);
// Drops the redirected output printed since the mark, when it has not been
// written yet.
void dropConsoleOutputSince(Runtime& runtime, const ConsoleOutputMark& mark);

// Sends out everything the console still holds: a frame of the screen, with
// the terminal's cursor at the output position, and the redirected output's
// block buffer. Called before anything else writes to standard output or the
// terminal (the error report, the key prompt), before waiting for a key, and
// at the end.
void flushConsoleOutput(Runtime& runtime);

}  // namespace rovan
