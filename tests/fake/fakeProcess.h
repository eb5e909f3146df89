// The process for tests: the arguments and the environment that the test
// sets, the arithmetic unit and the handlers counted, and an end that throws
// ProcessEnded, so that a test can run the whole ending and look at what it
// left behind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "tests/fake/fakeEvents.h"

namespace rovan::testing {

struct ProcessEnded {
    int exitCode;
};

class FakeProcess : public virtual platform::Process, public virtual FakeEvents {
public:
    // --- What the test sets up -----------------------------------------------
    std::vector<std::string> commandArguments;
    // Set: what the host's quoting made of the first word (as Windows
    // answers); unset: the Linux rule, from commandArguments.
    std::optional<std::optional<std::string>> hostQuotedName;
    std::vector<std::string> environment;  // "NAME=value" entries

    // --- What the test reads back --------------------------------------------
    bool breakChecking = true;
    int arithmeticResets = 0;
    bool signalHandlersInstalled = false;
    // Runs the registered arithmetic-fault handler, as a SIGFPE would.
    [[noreturn]] void raiseArithmeticFault(bool divisionByZero);

    // --- Process ---------------------------------------------------------------
    std::vector<std::string> arguments() override;
    std::optional<std::string> quotedName() override;
    std::optional<std::string> environmentEntry(std::string_view prefix) override;
    uintptr_t programBase() override;
    void resetArithmetic() override;
    void installSignalHandlers(platform::ArithmeticFaultHandler handler, void* context) override;
    void removeSignalHandlers() override;
    bool exchangeBreakChecking(bool on) override;
    [[noreturn]] void exitProcess(int code) override;

private:
    platform::ArithmeticFaultHandler arithmeticHandler_ = nullptr;
    void* arithmeticContext_ = nullptr;
};

}  // namespace rovan::testing
