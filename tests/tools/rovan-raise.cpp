// A test-only program: starts the run-time services on the real platform,
// prints a few lines through the console, and then ends the way its command
// line asks, so that whole-process tests can watch a report, the key prompt
// and the ending without needing a failing DIR.LST.
//
//   rovan-raise [--clear] [--lines=N] [--delay-ms=N] [--after=N] ACTION
//
// --clear clears the screen first; --lines=N prints N lines (2 when not
// given); --delay-ms=N then shows them and waits N milliseconds, so that a
// test can type keys or send signals before ACTION; --after=N prints N more
// lines after the wait, numbered on from the first ones. ACTION is an error code (raised from a service that
// the flow calls, so the report names that call), "end" (the normal end),
// "divide" (a division by zero with the arithmetic faults on) or "overflow"
// (a floating-point overflow).

#include <charconv>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/hostPlatform.h"
#include "runtime/runtime.h"

namespace {

using namespace rovan;

struct Request {
    bool clear = false;
    int lines = 2;
    int delayMilliseconds = 0;
    int linesAfter = 0;
    std::string_view action;
};

// The failing service: it raises the code it is given.
[[gnu::noinline]] void failWith(Runtime& runtime, ErrorCode code) {
    ServiceCall call(runtime.errors, __builtin_return_address(0));
    raiseError(runtime, code);
}

[[gnu::noinline]] double divide(double dividend, double divisor) { return dividend / divisor; }

[[gnu::noinline]] [[noreturn]] void runFlow(Runtime& runtime, const Request& request) {
    if (request.clear) clearScreen(runtime);
    for (int line = 1; line <= request.lines; ++line)
        printLastItem(runtime, "rovan-raise line " + std::to_string(line));
    if (request.delayMilliseconds > 0) {
        flushConsoleOutput(runtime);
        std::this_thread::sleep_for(std::chrono::milliseconds(request.delayMilliseconds));
    }
    for (int line = request.lines + 1; line <= request.lines + request.linesAfter; ++line)
        printLastItem(runtime, "rovan-raise line " + std::to_string(line));

    if (request.action == "end") endProgram(runtime);
    volatile double operand = 0.0;
    if (request.action == "divide") {
        volatile double quotient = divide(1.0, operand);
        (void)quotient;
    } else if (request.action == "overflow") {
        operand = 1e308;
        volatile double product = operand * 10.0;
        (void)product;
    } else {
        unsigned code = 0;
        std::from_chars(request.action.data(), request.action.data() + request.action.size(), code);
        failWith(runtime, static_cast<ErrorCode>(code));  // the reported call
    }
    // An arithmetic step that did not fault: say so, and end normally.
    printLastItem(runtime, "rovan-raise: no fault");
    endProgram(runtime);
}

}  // namespace

int main(int argc, char** argv) {
    platform::Platform& platform = platform::hostPlatform(argc, argv);
    guardStorage(platform);
    const std::vector<std::string> arguments = platform.arguments();
    Request request;
    for (const std::string& argument : arguments) {
        const std::string_view text(argument);
        if (text == "--clear") request.clear = true;
        else if (text.starts_with("--lines="))
            std::from_chars(text.data() + 8, text.data() + text.size(), request.lines);
        else if (text.starts_with("--delay-ms="))
            std::from_chars(text.data() + 11, text.data() + text.size(), request.delayMilliseconds);
        else if (text.starts_with("--after="))
            std::from_chars(text.data() + 8, text.data() + text.size(), request.linesAfter);
        else request.action = text;
    }
    Runtime runtime(platform);
    startRuntime(runtime);
    runFlow(runtime, request);
}
