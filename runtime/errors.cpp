// Run-time errors, start-up and the ending.
//
// The loop that ends every run:
//
//     a service fails --> raiseError --> report --> ending (endRun)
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
#include "runtime/errors.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>

#include "runtime/channels.h"
#include "runtime/console.h"
#include "runtime/runtime.h"

namespace rovan {

using platform::Fault;

namespace {

struct MessageRow {
    ErrorCode code;
    std::string_view message;
};

constexpr MessageRow messageTable[] = {
    {errorCode::illegalFunctionCall, "Illegal function call"},
    {errorCode::overflow, "Overflow"},
    {errorCode::divisionByZero, "Division by zero"},
    {errorCode::outOfStringSpace, "Out of string space"},
    {errorCode::deviceTimeout, "Device timeout"},
    {errorCode::deviceFault, "Device fault"},
    {errorCode::outOfPaper, "Out of paper"},
    {errorCode::badFileNameOrNumber, "Bad file name or number"},
    {errorCode::fileNotFound, "File not found"},
    {errorCode::badFileMode, "Bad file mode"},
    {errorCode::fileAlreadyOpen, "File already open"},
    {errorCode::deviceIoError, "Device I/O error"},
    {errorCode::badRecordLength, "Bad record length"},
    {errorCode::diskFull, "Disk full"},
    {errorCode::badRecordNumber, "Bad record number"},
    {errorCode::badFileName, "Bad file name"},
    {errorCode::tooManyFiles, "Too many files"},
    {errorCode::deviceUnavailable, "Device unavailable"},
    {errorCode::permissionDenied, "Permission denied"},
    {errorCode::diskNotReady, "Disk not ready"},
    {errorCode::diskMediaError, "Disk-media error"},
    {errorCode::pathFileAccessError, "Path/File access error"},
    {errorCode::pathNotFound, "Path not found"},
};

constexpr std::string_view unprintableMessage = "Unprintable error";
constexpr std::string_view outOfMemoryMessage = "Out of memory";
constexpr std::string_view lineEnd = "\r\n";
constexpr std::string_view promptText = "Hit any key to return to system";
constexpr std::string_view no87Prefix = "NO87=";

// The report and the prompt are built in fixed storage: the report may be
// about running out of storage, so writing it must not need any.
class ReportLine {
public:
    void append(std::string_view text) {
        const size_t room = bytes_.size() - length_;
        const size_t taken = std::min(room, text.size());
        std::copy_n(text.begin(), taken, bytes_.begin() + static_cast<std::ptrdiff_t>(length_));
        length_ += taken;
    }
    const uint8_t* data() const { return bytes_.data(); }
    size_t size() const { return length_; }
    std::string_view text() const { return std::string_view(reinterpret_cast<const char*>(bytes_.data()), length_); }

private:
    std::array<uint8_t, 128> bytes_{};
    size_t length_ = 0;
};

// A piece of the report or the prompt that standard output refuses, or takes
// only in part, goes to standard error whole, so that a failure is never
// silent; if that fails too the bytes are lost, and the ending goes on
// whatever the streams do.
void writeOutputOrError(platform::Platform& platform, const ReportLine& line) {
    if (platform.writeStandardOutput(line.data(), line.size()) == Fault::none) return;
    (void)platform.writeStandardError(line.data(), line.size());
}

// Writes the line and ends it: on the screen through the console, like
// everything the screen shows, or as bytes on redirected standard output.
void writeLine(Runtime& runtime, ReportLine& line) {
    if (!isOutputRedirected(runtime)) {
        showOnScreen(runtime, line.text(), true);
        return;
    }
    line.append(lineEnd);
    writeOutputOrError(runtime.platform, line);
}

void writeLineEnd(Runtime& runtime) {
    ReportLine empty;
    writeLine(runtime, empty);
}

void writeReport(Runtime& runtime) {
    writeLineEnd(runtime);
    const std::array<char, 9> address =
        reportAddress(runtime.errors.callAddress, runtime.platform.programBase());
    ReportLine line;
    line.append(errorMessage(runtime.errors.currentError));
    line.append(" in ");
    line.append("module ");
    line.append(ErrorState::moduleName);
    line.append(" at address ");
    line.append(std::string_view(address.data(), address.size()));
    writeLine(runtime, line);
}

// A fixed amount of busy work, not a timed wait: the prompt stands a moment
// before the typed keys are thrown away. The counter is volatile so that the
// compiler cannot drop the loop.
void pauseBeforeKey() {
    volatile uint32_t idleSteps = 0;
    for (uint32_t outer = 0; outer < 200; ++outer)
        for (uint32_t inner = 0; inner < 1000; ++inner) idleSteps = idleSteps + 1;
}

void showKeyPrompt(Runtime& runtime) {
    writeLineEnd(runtime);
    showOnScreen(runtime, promptText, false);
    pauseBeforeKey();
    flushConsoleOutput(runtime);
    runtime.platform.discardTypedKeys();
    // A stop at the prompt may leave anything on the terminal: the screen is
    // shown again before the wait goes on.
    while (!runtime.platform.waitForKey()) flushConsoleOutput(runtime);
    writeLineEnd(runtime);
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
void writeOutOfMemoryReport(platform::Platform& platform) {
    ReportLine line;
    line.append(lineEnd);
    line.append(outOfMemoryMessage);
    line.append(lineEnd);
    writeOutputOrError(platform, line);
}

// Undoes start-up, last step first: break checking back as it was, the
// handlers of storage and signals removed, the arithmetic unit reset, and
// the process ended. The ending and the storage shortage both end here.
[[noreturn]] void endProcess(Runtime& runtime) {
    runtime.platform.setBreakChecking(runtime.errors.savedBreakChecking);
    putBackStartupHandlers(runtime);
    runtime.platform.resetArithmetic();
    runtime.platform.exitProcess(0);
    // The compiler does not take the promise of a virtual exitProcess; a
    // platform that broke it must not let the flow run on.
    std::abort();
}

void outOfStorage() {
    if (storageRuntime == nullptr && storagePlatform == nullptr) throw std::bad_alloc();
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

// The ending shared by raiseError and endProgram. A failure to close a
// channel raises its own error, whose ending starts here again; the channel
// is released by then, so this always comes to an end, and the prompt is
// shown once, after the last report.
[[noreturn]] void endRun(Runtime& runtime) {
    closeAllChannels(runtime);
    if (runtime.errors.currentError != errorCode::none && !isInputRedirected(runtime) &&
        !isOutputRedirected(runtime))
        showKeyPrompt(runtime);
    endConsole(runtime);
    endProcess(runtime);
}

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
    text += lineEnd;
    (void)runtime.platform.writeStandardOutput(reinterpret_cast<const uint8_t*>(text.data()),
                                               text.size());
}

}  // namespace

std::string_view errorMessage(ErrorCode code) {
    for (const MessageRow& row : messageTable)
        if (row.code == code) return row.message;
    return unprintableMessage;
}

std::array<char, 9> reportAddress(uintptr_t callAddress, uintptr_t programBase) {
    constexpr char hexDigits[] = "0123456789ABCDEF";
    const uintptr_t relative = callAddress >= programBase ? callAddress - programBase : 0;
    const auto offset = static_cast<uint32_t>(relative);
    std::array<char, 9> digits{};
    for (int index = 0; index < 8; ++index) {
        const uint32_t nibble = (offset >> (28 - 4 * index)) & 0xFu;
        digits[static_cast<size_t>(index < 4 ? index : index + 1)] = hexDigits[nibble];
    }
    digits[4] = ':';
    return digits;
}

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
    runtime.platform.enableArithmeticFaults();
    runtime.platform.installSignalHandlers(arithmeticFault, &runtime);

    startConsole(runtime);

    runtime.errors.savedBreakChecking = runtime.platform.readBreakChecking();
    runtime.platform.setBreakChecking(false);

    runtime.errors.currentError = errorCode::none;
    runtime.errors.flowStarted = true;
}

void raiseError(Runtime& runtime, ErrorCode code) {
    runtime.errors.currentError = code;
    // Whatever services the ending calls, the report of a failure there
    // names the same flow call as this one.
    ++runtime.errors.serviceDepth;

    // What the failing service left half done is dropped. A pending print
    // statement gives the console back; the texts it was building are values
    // in the frames that this call abandons.
    resetPrintTarget(runtime);
    runtime.platform.resetArithmetic();

    flushConsoleOutput(runtime);
    writeReport(runtime);
    endRun(runtime);
}


[[gnu::noinline]] void endProgram(Runtime& runtime) {
    ServiceCall call(runtime.errors, __builtin_return_address(0));
    // Sent while no error is being reported, so that a fault on the last
    // block of redirected output is still raised.
    flushConsoleOutput(runtime);
    runtime.errors.currentError = errorCode::none;
    endRun(runtime);
}

}  // namespace rovan
