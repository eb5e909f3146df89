// Run-time errors: a service that fails calls raiseError, which cuts the
// ordered output, writes the one-line report, runs the ending that every
// run ends with, and never returns.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/platform.h"
#include "runtime/errorState.h"
#include "runtime/output.h"

namespace rovan {

struct Runtime;

// The message of an error code; "Unprintable error" for a number without a
// row in the table.
std::string_view errorMessage(ErrorCode code);

[[noreturn]] void raiseError(Runtime& runtime, ErrorCode code);

// The ending, after a report or at the flow's own end: every channel
// closed, the key prompt after an error on the console, the screen given
// back, start-up undone, and the end of the process.
[[noreturn]] void finishRun(Runtime& runtime);

// The ending's last step, where a storage shortage ends too: start-up
// undone, last step first (break checking back as it was, the handlers of
// storage and signals removed, the arithmetic unit reset), and the process
// ended.
[[noreturn]] void endProcess(Runtime& runtime);

// A report that no console follows (storage ran out before the run-time
// services were up): a line end, the message, a line end, on standard
// output, or on standard error when standard output refuses it.
void writePlainReport(platform::StandardStreams& streams, std::string_view message);

// The address that a report names, "XXXX:XXXX": the high and the low 16 bits
// of the flow's call relative to the program's load address.
std::array<char, 9> reportAddress(uintptr_t callAddress, uintptr_t programBase);

// Raises what a write of the ordered output met, as of the flow's call that
// the failure names (the call under way when it names none).
[[noreturn]] void raiseFailure(Runtime& runtime, OutputFailure failure);

inline void raiseIfFailed(Runtime& runtime, OutputFailure failure) {
    if (failure) raiseFailure(runtime, failure);
}

}  // namespace rovan
