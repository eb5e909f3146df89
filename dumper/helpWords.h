// The words a user types to ask a command-line program about itself: a
// single argument that is exactly /?, -?, -h or --help asks for the usage
// screen, one that is exactly --version or -V for the version line, with no
// blank before or after it. A list file of such a name is still reached by
// another spelling (./--help).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rovan {

struct Runtime;

enum class HelpRequest { none, usage, version };

// The version the usage screen shows.
constexpr std::string_view programVersion = "1.0";

// What the program's arguments ask for: there is one, and it is one of the
// words exactly, in its own case, with nothing before or after it.
HelpRequest helpRequestOf(const std::vector<std::string>& arguments);

HelpRequest readHelpRequest(Runtime& runtime);

// "rovan 1.0" and a line end on standard output, and nothing else: no
// clear, whatever standard output is.
void printVersion(Runtime& runtime);

}  // namespace rovan
