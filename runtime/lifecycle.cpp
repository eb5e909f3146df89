// The life of a run: start-up, the storage guard, the ending and its key
// prompt, and the process services that the program flow asks for.
//
// The loop that ends every run:
//
//     a service fails --> raiseError --> report --> ending (finishRun)
//                             ^                          |
//                             |                   closeAllChannels
//                             +--- a close that fails ---+
//
// and three facts that keep it finite:
//   - closeAllChannels takes each channel out of the table before it writes
//     what the channel holds, so a close that fails and raises is never met
//     again: the ending raises at most once more per open channel;
//   - once an error is being reported, the console no longer raises for a
//     fault on redirected output: the report and the ending lose those bytes
//     instead;
//   - raiseError freezes the service depth, so every report of the ending
//     names the same flow call as the first.
// After the last report the key prompt (once), the console's end
// (endConsole), and endProcess, which undoes what startRuntime did, in the
// reverse order, and ends the process.
#include "runtime/lifecycle.h"

#include <cstdlib>
#include <new>
#include <optional>
#include <string>

#include "runtime/channels.h"
#include "runtime/console.h"
#include "runtime/runtime.h"

namespace rovan {

namespace {

constexpr std::string_view outOfMemoryMessage = "Out of memory";
constexpr std::string_view promptText = "Hit any key to return to system";
constexpr std::string_view no87Prefix = "NO87=";

// A fixed amount of busy work, not a timed wait: the prompt stands a moment
// before the typed keys are thrown away. The counter is volatile so that the
// compiler cannot drop the loop.
void pauseBeforeKey() {
    volatile uint32_t idleSteps = 0;
    for (uint32_t outer = 0; outer < 200; ++outer)
        for (uint32_t inner = 0; inner < 1000; ++inner) idleSteps = idleSteps + 1;
}

void showKeyPrompt(Runtime& runtime) {
    showOnScreen(runtime, "", true);
    showOnScreen(runtime, promptText, false);
    pauseBeforeKey();
    flushConsoleOutput(runtime);
    // A stop at the prompt may leave anything on the terminal: the screen is
    // shown again before the wait goes on.
    while (!runtime.platform.waitForKey()) flushConsoleOutput(runtime);
    showOnScreen(runtime, "", true);
}

// --- Running out of storage ----------------------------------------------
// operator new calls this when it finds no storage. A new_handler takes no
// arguments, so the state it needs is the one thing kept here: the platform
// from guardStorage on, the run-time state from startRuntime on.
platform::Platform* storagePlatform = nullptr;
Runtime* storageRuntime = nullptr;
std::new_handler earlierNewHandler = nullptr;
bool storageGuarded = false;

void putBackStartupHandlers(Runtime& runtime) {
    if (!runtime.errors.handlersInstalled) return;
    runtime.platform.removeSignalHandlers();
    std::set_new_handler(earlierNewHandler);
    storageRuntime = nullptr;
    storagePlatform = nullptr;
    storageGuarded = false;
    runtime.errors.handlersInstalled = false;
}

// The services never got going, so there is no console to follow the
// report and no flow call for it to name.
void writeOutOfMemoryReport(platform::Platform& platform) { writePlainReport(platform, outOfMemoryMessage); }

// Undoes start-up, last step first: break checking back as it was, the
// handlers of storage and signals removed, the arithmetic unit reset, and
// the process ended. The ending and the storage shortage both end here.
[[noreturn]] void endProcess(Runtime& runtime) {
    (void)runtime.platform.exchangeBreakChecking(runtime.errors.savedBreakChecking);
    putBackStartupHandlers(runtime);
    runtime.platform.resetArithmetic();
    runtime.platform.exitProcess(0);
    // The compiler does not take the promise of a virtual exitProcess; a
    // platform that broke it must not let the flow run on.
    std::abort();
}

void outOfStorage() {
    if (storageRuntime == nullptr && storagePlatform == nullptr) {
#if defined(__cpp_exceptions)
        throw std::bad_alloc();
#else
        std::abort();
#endif
    }
    if (storageRuntime == nullptr) {
        // Before startRuntime nothing has been changed that needs putting
        // back: the report, and the end.
        writeOutOfMemoryReport(*storagePlatform);
        storagePlatform->exitProcess(0);
    }
    Runtime& runtime = *storageRuntime;
    // Once the ending of an error 14 cannot get storage either, it ends here:
    // raising again would only meet the same shortage again.
    if (runtime.errors.flowStarted && runtime.errors.currentError != errorCode::outOfStringSpace)
        raiseError(runtime, errorCode::outOfStringSpace);
    if (!runtime.errors.flowStarted) writeOutOfMemoryReport(runtime.platform);
    endProcess(runtime);
}

}  // namespace

// The ending shared by raiseError and endProgram. A failure to close a
// channel raises its own error, whose ending starts here again; the channel
// is released by then, so this always comes to an end, and the prompt is
// shown once, after the last report.
void finishRun(Runtime& runtime) {
    closeAllChannels(runtime);
    if (runtime.errors.currentError != errorCode::none && !isInputRedirected(runtime) &&
        !isOutputRedirected(runtime))
        showKeyPrompt(runtime);
    endConsole(runtime);
    endProcess(runtime);
}

namespace {

void arithmeticFault(bool divisionByZero, void* context) {
    Runtime& runtime = *static_cast<Runtime*>(context);
    raiseError(runtime, divisionByZero ? errorCode::divisionByZero : errorCode::overflow);
}

// Writes the rest of a "NO87=" entry, less its leading blanks, on a line
// of its own.
void echoNo87Entry(Runtime& runtime) {
    const std::optional<std::string> entry = runtime.platform.environmentEntry(no87Prefix);
    if (!entry) return;
    std::string_view rest = std::string_view(*entry).substr(no87Prefix.size());
    while (!rest.empty() && rest.front() == blank) rest.remove_prefix(1);
    if (rest.empty()) return;
    // The console has not started yet: this goes straight to the stream,
    // and, like the report, a stream that refuses it loses it.
    std::string text(rest);
    text += "\r\n";
    (void)runtime.platform.writeStandardOutput(reinterpret_cast<const uint8_t*>(text.data()),
                                               text.size());
}

}  // namespace

void guardStorage(platform::Platform& platform) {
    storagePlatform = &platform;
    if (storageGuarded) return;
    earlierNewHandler = std::set_new_handler(outOfStorage);
    storageGuarded = true;
}

void startRuntime(Runtime& runtime) {
    guardStorage(runtime.platform);
    storageRuntime = &runtime;
    runtime.errors.handlersInstalled = true;

    echoNo87Entry(runtime);
    runtime.platform.resetArithmetic();
    runtime.platform.installSignalHandlers(arithmeticFault, &runtime);

    startConsole(runtime);

    runtime.errors.savedBreakChecking = runtime.platform.exchangeBreakChecking(false);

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

std::vector<std::string> commandArguments(Runtime& runtime) { return runtime.platform.arguments(); }

std::optional<std::string> quotedCommandName(Runtime& runtime) { return runtime.platform.quotedName(); }

void writeVersionLine(Runtime& runtime, std::string_view line) {
    // Like the listing's bytes, a line that standard output refuses is lost
    // without a report: there is nothing else to say it with.
    (void)runtime.platform.writeStandardOutput(reinterpret_cast<const uint8_t*>(line.data()), line.size());
}

}  // namespace rovan
