// The help words of the command line (usage and version) and the version
// line that --version prints.
#include "dumper/helpWords.h"

#include <array>
#include <cstdint>
#include <string>

#include "runtime/runtime.h"

namespace rovan {

namespace {

struct HelpWord {
    std::string_view word;
    HelpRequest request;
};

constexpr std::array<HelpWord, 6> helpWords = {{
    {"/?", HelpRequest::usage},
    {"-?", HelpRequest::usage},
    {"-h", HelpRequest::usage},
    {"--help", HelpRequest::usage},
    {"--version", HelpRequest::version},
    {"-V", HelpRequest::version},
}};

}  // namespace

HelpRequest helpRequestOf(const std::vector<std::string>& arguments) {
    // The arguments, not the tail made of them: a blank typed inside the
    // one argument (' --help') would look like the blank that the tail puts
    // before every argument.
    if (arguments.size() != 1) return HelpRequest::none;
    for (const HelpWord& help : helpWords)
        if (arguments.front() == help.word) return help.request;
    return HelpRequest::none;
}

HelpRequest readHelpRequest(Runtime& runtime) { return helpRequestOf(commandArguments(runtime)); }

[[gnu::noinline]] void printVersion(Runtime& runtime) {
    ServiceCall call(runtime.errors, __builtin_return_address(0));
    std::string line = "rovan ";
    line += programVersion;
    // The line end is the host's: writeVersionLine adds it.
    writeVersionLine(runtime, line);
}

}  // namespace rovan
