// A test-only program for Windows: starts the run-time services on the
// Windows platform, prints a line, and then makes the arithmetic unit fault
// the way its command tail asks, so that the whole-process tests can watch
// the vectored exception handler turn the fault into its report.
//
//   rovan-fault divide | integer-divide | overflow | invalid | none

#include <string_view>

#include "platform/hostPlatform.h"
#include "runtime/runtime.h"

namespace {

using namespace rovan;

[[gnu::noinline]] double divide(double dividend, double divisor) { return dividend / divisor; }
[[gnu::noinline]] int divideWhole(int dividend, int divisor) { return dividend / divisor; }

[[noreturn]] void runFlow(Runtime& runtime, std::string_view action) {
    printLastItem(runtime, "rovan-fault line");
    volatile double operand = 0.0;
    // Both operands volatile: with a known dividend the compiler would need
    // no division at all.
    volatile int wholeDividend = 1;
    volatile int wholeOperand = 0;
    if (action == "divide") {
        volatile double quotient = divide(1.0, operand);
        (void)quotient;
    } else if (action == "integer-divide") {
        volatile int quotient = divideWhole(wholeDividend, wholeOperand);
        (void)quotient;
    } else if (action == "overflow") {
        operand = 1e308;
        volatile double product = operand * 10.0;
        (void)product;
    } else if (action == "invalid") {
        volatile double nothing = operand / operand;
        (void)nothing;
    }
    // An arithmetic step that did not fault: say so, and end normally.
    printLastItem(runtime, "rovan-fault: no fault");
    endProgram(runtime);
}

}  // namespace

int main(int argc, char** argv) {
    platform::Platform& platform = platform::hostPlatform(argc, argv);
    guardStorage(platform);
    const std::vector<std::string> arguments = platform.arguments();
    const std::string action = arguments.empty() ? std::string() : arguments.front();
    Runtime runtime(platform);
    startRuntime(runtime);
    runFlow(runtime, action);
}
