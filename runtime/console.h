// The console's services: everything the program shows. It clears the
// screen and prints items that make up lines, either into the cells of the
// screen (when standard output is the console) or as bytes on redirected
// standard output.
#pragma once

#include <string_view>

#include "runtime/consoleState.h"

namespace rovan {

struct Runtime;

// Called once by start-up: fixes whether standard output and standard input
// are the console, and reads the screen's size.
void startConsole(Runtime& runtime);

void clearScreen(Runtime& runtime);

// A print statement is zero or more printItem calls and one printLastItem,
// which ends the line and makes the console the print target again.
void printItem(Runtime& runtime, std::string_view text);
void printLastItem(Runtime& runtime, std::string_view text);

bool isOutputRedirected(const Runtime& runtime);
bool isInputRedirected(const Runtime& runtime);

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
