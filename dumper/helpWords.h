// The words a user types to ask a command-line program about itself: a
// command tail that is exactly /?, -?, -h or --help asks for the usage
// screen, one that is exactly --version or -V for the version line. A list
// file of such a name is still reached by another spelling (./--help).
#pragma once

#include <string_view>

namespace rovan {

struct Runtime;

enum class HelpRequest { none, usage, version };

// The version the usage screen shows.
constexpr std::string_view programVersion = "1.0";

// What a raw command tail asks for. Leading blanks are dropped, as from the
// command tail; the rest must be one of the words exactly, in its own case,
// with nothing after it.
HelpRequest helpRequestOf(std::string_view rawTail);

HelpRequest readHelpRequest(Runtime& runtime);

// "rovan 1.0" and a line end on standard output, and nothing else: no
// clear, whatever standard output is.
void printVersion(Runtime& runtime);

}  // namespace rovan
