// The program's own logic: one straight pass from the command tail to the
// end of the process.
#pragma once

namespace rovan {

struct Runtime;

// Shows the usage screen when no argument was given (or a help word), the
// version line for --version, otherwise dumps the DIR.LST named by the first
// word. Ends the process; never returns.
[[noreturn]] void runDumper(Runtime& runtime);

// Whether the command asks for the version line alone, which runDumper then
// writes past the console: start-up need not start one.
bool asksForVersionOnly(Runtime& runtime);

}  // namespace rovan
