// Run-time errors: a service that fails calls raiseError, which writes the
// one-line report, runs the ending (lifecycle.h) and never returns.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/platform.h"

namespace rovan {

struct Runtime;

using ErrorCode = uint16_t;

namespace errorCode {
constexpr ErrorCode none = 0;
constexpr ErrorCode illegalFunctionCall = 5;
constexpr ErrorCode overflow = 6;
constexpr ErrorCode divisionByZero = 11;
constexpr ErrorCode outOfStringSpace = 14;
constexpr ErrorCode deviceTimeout = 24;
constexpr ErrorCode deviceFault = 25;
constexpr ErrorCode outOfPaper = 27;
constexpr ErrorCode badFileNameOrNumber = 52;
constexpr ErrorCode fileNotFound = 53;
constexpr ErrorCode badFileMode = 54;
constexpr ErrorCode fileAlreadyOpen = 55;
constexpr ErrorCode deviceIoError = 57;
constexpr ErrorCode badRecordLength = 59;
constexpr ErrorCode diskFull = 61;
constexpr ErrorCode badRecordNumber = 63;
constexpr ErrorCode badFileName = 64;
constexpr ErrorCode tooManyFiles = 67;
constexpr ErrorCode deviceUnavailable = 68;
constexpr ErrorCode permissionDenied = 70;
constexpr ErrorCode diskNotReady = 71;
constexpr ErrorCode diskMediaError = 72;
constexpr ErrorCode pathFileAccessError = 75;
constexpr ErrorCode pathNotFound = 76;
}  // namespace errorCode

// The state of this service, one instance inside Runtime.
struct ErrorState {
    ErrorCode currentError = errorCode::none;
    // "ROVAN" and three blanks: the program's name as the report shows it.
    static constexpr std::string_view moduleName = "ROVAN   ";
    bool savedBreakChecking = false;
    // The return address of the program flow's call into the service now
    // running, and how deep services are nested in it (see ServiceCall).
    uintptr_t callAddress = 0;
    int serviceDepth = 0;
    // Start-up is complete and the program flow runs: from here on a failure
    // to get text storage is error 14, before it the run ends "Out of memory".
    bool flowStarted = false;
    bool handlersInstalled = false;
};

// The message of an error code; "Unprintable error" for a number without a
// row in the table.
std::string_view errorMessage(ErrorCode code);

[[noreturn]] void raiseError(Runtime& runtime, ErrorCode code);

// A report that no console follows (storage ran out before the run-time
// services were up): a line end, the message, a line end, on standard
// output, or on standard error when standard output refuses it.
void writePlainReport(platform::StandardStreams& streams, std::string_view message);

// The address that a report names, "XXXX:XXXX": the high and the low 16 bits
// of the flow's call relative to the program's load address.
std::array<char, 9> reportAddress(uintptr_t callAddress, uintptr_t programBase);

// Marks a call from the program flow into a service, so that a report names
// the flow's call however deep inside other services the failure happens.
// Every service entry point that the flow calls starts with
//     ServiceCall call(runtime.errors, __builtin_return_address(0));
// and is kept out of line ([[gnu::noinline]]) so that the address is the
// flow's own. ServiceCall itself is defined here, inline: every print item
// passes through one.
class ServiceCall {
public:
    ServiceCall(ErrorState& errors, const void* returnAddress) noexcept : errors_(errors) {
        if (errors_.serviceDepth++ == 0) errors_.callAddress = reinterpret_cast<uintptr_t>(returnAddress);
    }
    ~ServiceCall() { --errors_.serviceDepth; }
    ServiceCall(const ServiceCall&) = delete;
    ServiceCall& operator=(const ServiceCall&) = delete;

private:
    ErrorState& errors_;
};

}  // namespace rovan
