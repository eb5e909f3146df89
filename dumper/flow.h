// The program's own logic: one straight pass from the command tail to the
// end of the process.
#pragma once

namespace rovan {

struct Runtime;

// Shows the usage screen when no argument was given (or a help word), the
// version line for --version, otherwise dumps the DIR.LST named by the first
// word. Ends the process; never returns.
[[noreturn]] void runDumper(Runtime& runtime);

// The whole run as main makes it: start-up, then runDumper. The version line
// goes past the console, so a run that writes it alone starts none.
[[noreturn]] void runProgram(Runtime& runtime);

}  // namespace rovan
