// Run-time error codes and the state of the raise: what every service and
// every pure helper names a failure by, and the flow's call that a report
// names (ServiceCall). No service lives here.
#pragma once

#include <cstdint>
#include <new>
#include <string_view>

namespace rovan {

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

// The state of the raise and of the ending, one instance inside Runtime.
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
    // What start-up put in place and the ending puts back.
    bool handlersInstalled = false;
    std::new_handler earlierNewHandler = nullptr;
};

// Marks a call from the program flow into a service, so that a report names
// the flow's call however deep inside other services the failure happens.
// Every service entry point that the flow calls starts with
//     ServiceCall call(runtime.errors, __builtin_return_address(0));
// and is kept out of line ([[gnu::noinline]]) so that the address is the
// flow's own. Inline: every print item passes through one.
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
