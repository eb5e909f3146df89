// The life of a run: start-up (the "NO87=" entry, the arithmetic settings,
// the handlers that turn faults into run-time errors, the console, break
// checking), the storage guard, the flow's own end, and the process
// services that the program flow asks for. The ending itself is the
// errors' (errors.h), shared by a raise and the flow's end.
#include "runtime/lifecycle.h"

#include <cstdlib>
#include <new>
#include <optional>
#include <string>

#include "runtime/console.h"
#include "runtime/errors.h"
#include "runtime/runtimeState.h"
#include "runtime/host.h"

namespace rovan {

namespace {

constexpr std::string_view outOfMemoryMessage = "Out of memory";
constexpr std::string_view no87Prefix = "NO87=";

// --- Running out of storage ----------------------------------------------
// operator new calls this when it finds no storage. A new_handler takes no
// arguments, so the state it needs is the one thing kept here: the platform
// from guardStorage on, the run-time state from startRuntime on.
platform::Platform* storagePlatform = nullptr;
Runtime* storageRuntime = nullptr;
std::new_handler earlierNewHandler = nullptr;

void outOfStorage() {
    // Only guardStorage installs this handler, and it names the platform first.
    if (storagePlatform == nullptr) std::abort();
    if (storageRuntime == nullptr) {
        // Before startRuntime nothing has been changed that needs putting
        // back: the report, and the end.
        writePlainReport(*storagePlatform, outOfMemoryMessage);
        storagePlatform->exitProcess(0);
    }
    Runtime& runtime = *storageRuntime;
    // Once the ending of an error 14 cannot get storage either, it ends here:
    // raising again would only meet the same shortage again.
    if (runtime.errors.flowStarted && runtime.errors.currentError != errorCode::outOfStringSpace)
        raiseError(runtime, errorCode::outOfStringSpace);
    // The services never got going, so there is no console to follow the
    // report and no flow call for it to name.
    if (!runtime.errors.flowStarted) writePlainReport(hostOf(runtime), outOfMemoryMessage);
    endProcess(runtime);
}

void arithmeticFault(bool divisionByZero, void* context) {
    Runtime& runtime = *static_cast<Runtime*>(context);
    raiseError(runtime, divisionByZero ? errorCode::divisionByZero : errorCode::overflow);
}

// A line straight to standard output, past the console: like the report, a
// line that the stream refuses is lost, for there is nothing else to say it
// with.
void writeStraightLine(platform::StandardStreams& streams, std::string_view text, std::string_view lineEnd) {
    std::string line(text);
    line += lineEnd;
    (void)streams.writeStandardOutput(reinterpret_cast<const uint8_t*>(line.data()), line.size());
}

// Writes the rest of a "NO87=" entry, less its leading blanks, on a line
// of its own.
void echoNo87Entry(Runtime& runtime) {
    const std::optional<std::string> entry = hostOf(runtime).environmentEntry(no87Prefix);
    if (!entry) return;
    std::string_view rest = std::string_view(*entry).substr(no87Prefix.size());
    while (!rest.empty() && rest.front() == blank) rest.remove_prefix(1);
    // The console has not started yet: this goes straight to the stream.
    if (!rest.empty()) writeStraightLine(hostOf(runtime), rest, "\r\n");
}

}  // namespace

void guardStorage(platform::Platform& platform) {
    storagePlatform = &platform;
    storageRuntime = nullptr;
    if (std::get_new_handler() == outOfStorage) return;
    earlierNewHandler = std::set_new_handler(outOfStorage);
}

void startRuntime(Runtime& runtime, bool withConsole) {
    guardStorage(hostOf(runtime));
    storageRuntime = &runtime;
    runtime.errors.earlierNewHandler = earlierNewHandler;
    runtime.errors.handlersInstalled = true;

    echoNo87Entry(runtime);
    hostOf(runtime).resetArithmetic();
    hostOf(runtime).installSignalHandlers(arithmeticFault, &runtime);

    if (withConsole) startConsole(runtime);

    runtime.errors.savedBreakChecking = hostOf(runtime).exchangeBreakChecking(false);

    runtime.errors.currentError = errorCode::none;
    runtime.errors.flowStarted = true;
}

[[gnu::noinline]] void endProgram(Runtime& runtime) {
    ServiceCall call(runtime.errors, __builtin_return_address(0));
    // Sent while no error is being reported, so that a fault on the last
    // block of redirected output is still raised.
    flushConsoleOutput(runtime);
    runtime.errors.currentError = errorCode::none;
    finishRun(runtime);
}

std::vector<std::string> commandArguments(Runtime& runtime) { return hostOf(runtime).arguments(); }

std::optional<std::string> quotedCommandName(Runtime& runtime) { return hostOf(runtime).quotedName(); }

void writeVersionLine(Runtime& runtime, std::string_view text) {
    platform::StandardStreams& streams = hostOf(runtime);
    writeStraightLine(streams, text, streams.lineEnd());
}

}  // namespace rovan
