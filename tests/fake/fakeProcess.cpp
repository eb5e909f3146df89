/*
 * Answers questions about arguments, quoting and environment from fields that a test fills in, and
 * notes arithmetic resets, handler changes and break checking both in fields and in the shared
 * events list. The handler and context kept by installSignalHandlers are what raiseArithmeticFault
 * calls later. The end of the process is a throw, so the caller's stack unwinds to whoever catches
 * ProcessEnded.
 */
#include "tests/fake/fakeProcess.h"

#include <string>

namespace rovan::testing {

using platform::Fault;

void FakeProcess::raiseArithmeticFault(bool divisionByZero) {
    if (arithmeticHandler_ != nullptr) arithmeticHandler_(divisionByZero, arithmeticContext_);
    // A handler that returned has broken its promise; end like a crash would.
    throw ProcessEnded{-1};
}

std::vector<std::string> FakeProcess::arguments() { return commandArguments; }

std::optional<std::string> FakeProcess::quotedName() {
    // The outer optional tells whether the test chose an answer, the inner one is that answer: an
    // inner nullopt reports no quoted name even for the single argument "A B".
    if (hostQuotedName) return *hostQuotedName;
    // The Linux rule: a single argument that holds a blank was quoted.
    if (commandArguments.size() != 1 || commandArguments.front().find(' ') == std::string::npos) return std::nullopt;
    return commandArguments.front();
}

std::optional<std::string> FakeProcess::environmentEntry(std::string_view prefix) {
    // The first match wins and comes back whole: with "A=1" and "A=2" set, the prefix "A=" gives
    // "A=1".
    for (const std::string& entry : environment)
        if (std::string_view(entry).substr(0, prefix.size()) == prefix) return entry;
    return std::nullopt;
}

uintptr_t FakeProcess::programBase() { return 0; }
void FakeProcess::resetArithmetic() {
    ++arithmeticResets;
    events.push_back("arithmetic");
}

void FakeProcess::installSignalHandlers(platform::ArithmeticFaultHandler handler, void* context) {
    arithmeticHandler_ = handler;
    arithmeticContext_ = context;
    signalHandlersInstalled = true;
    events.push_back("signals");
}

void FakeProcess::removeSignalHandlers() {
    signalHandlersInstalled = false;
    events.push_back("signalsRemoved");
}

bool FakeProcess::exchangeBreakChecking(bool on) {
    const bool was = breakChecking;
    breakChecking = on;
    events.push_back(on ? "breakChecking:1" : "breakChecking:0");
    return was;
}

void FakeProcess::exitProcess(int code) {
    events.push_back("exit:" + std::to_string(code));
    throw ProcessEnded{code};
}

}  // namespace rovan::testing
