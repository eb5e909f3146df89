// The life of a run: start-up, the storage guard, the flow's own end, and
// the process services that the program flow asks for.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace rovan {

struct Runtime;

// Puts the storage handler in place before anything else is allocated, the
// run-time state and the copy of the command line included: until
// startRuntime takes it over, a shortage ends the run with the "Out of
// memory" report and exit code 0. startRuntime calls it too, for callers
// that allocate nothing before it.
void guardStorage(platform::Platform& platform);

// Start-up, in its order: the "NO87=" entry and the arithmetic settings, the
// fault handlers, the console, break checking. A run that only writes the
// version line, which goes past the console, starts no console: its
// terminal is neither asked about nor opened.
void startRuntime(Runtime& runtime, bool withConsole = true);

// The program flow's own end: the ending without a report.
[[noreturn]] void endProgram(Runtime& runtime);

// The arguments after the program's name, as the shell handed them over,
// and the name that the host's own quoting made of the first word.
std::vector<std::string> commandArguments(Runtime& runtime);
std::optional<std::string> quotedCommandName(Runtime& runtime);

// A line straight to standard output, past the console (the version line,
// which clears no screen), ended as the host's own programs end their
// lines: a line that the stream refuses is lost.
void writeVersionLine(Runtime& runtime, std::string_view text);

}  // namespace rovan
