// Run-time errors and the ending: the message table, the raise (cut the
// ordered output, report, end), the report, the key prompt, and the ending
// that every run ends with, which undoes start-up and ends the process.
//
// A failure while the ending closes the channels is reported like any
// other, and the ending goes on with the next channel: each channel leaves
// the ordered output before it is written, so the ending always comes to an
// end, with at most one further report per open channel, and every report
// names the same flow call as the first (the raise freezes the service
// depth). The key prompt comes once, after the last report.
#include "runtime/errors.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "runtime/runtimeState.h"
#include "runtime/screenWriter.h"
#include "runtime/host.h"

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
constexpr std::string_view lineEnd = "\r\n";

// The report is built in fixed storage: the report may be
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

// A piece of the report that standard output refuses, or takes only in
// part, goes to standard error whole, so that a failure is never
// silent; if that fails too the bytes are lost, and the ending goes on
// whatever the streams do.
void writeOutputOrError(platform::StandardStreams& streams, const ReportLine& line) {
    if (streams.writeStandardOutput(line.data(), line.size()) == Fault::none) return;
    (void)streams.writeStandardError(line.data(), line.size());
}

// Writes the line and ends it: on the screen, like everything the screen
// shows, or as bytes on redirected standard output.
void writeLine(Runtime& runtime, ReportLine& line) {
    if (!runtime.console.outputRedirected) {
        showOnScreen(runtime, line.text(), true);
        return;
    }
    line.append(lineEnd);
    writeOutputOrError(hostOf(runtime), line);
}

void writeLineEnd(Runtime& runtime) {
    ReportLine empty;
    writeLine(runtime, empty);
}

void writeReport(Runtime& runtime) {
    writeLineEnd(runtime);
    const std::array<char, 9> address = reportAddress(runtime.errors.callAddress, hostOf(runtime).programBase());
    ReportLine line;
    line.append(errorMessage(runtime.errors.currentError));
    line.append(" in module ");
    line.append(ErrorState::moduleName);
    line.append(" at address ");
    line.append(std::string_view(address.data(), address.size()));
    writeLine(runtime, line);
}

// Everything printed before this moment goes out first, on the screen and on
// standard output. The ending raises nothing more for standard output: the
// report and the prompt lose their bytes instead.
void sendPrinted(Runtime& runtime) {
    // In the order flushConsoleOutput gives: the files, the frame, standard
    // output.
    (void)runtime.output.flush(hostOf(runtime), false);
    presentScreen(runtime);
    (void)runtime.output.flush(hostOf(runtime));
}

constexpr std::string_view promptText = "Hit any key to return to system";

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
    sendPrinted(runtime);
    // A stop at the prompt may leave anything on the terminal: the screen is
    // shown again before the wait goes on.
    while (!hostOf(runtime).waitForKey()) sendPrinted(runtime);
    showOnScreen(runtime, "", true);
}

}  // namespace

void endProcess(Runtime& runtime) {
    (void)hostOf(runtime).exchangeBreakChecking(runtime.errors.savedBreakChecking);
    if (runtime.errors.handlersInstalled) {
        hostOf(runtime).removeSignalHandlers();
        std::set_new_handler(runtime.errors.earlierNewHandler);
        runtime.errors.handlersInstalled = false;
    }
    hostOf(runtime).resetArithmetic();
    hostOf(runtime).exitProcess(0);
    // The compiler does not take the promise of a virtual exitProcess; a
    // platform that broke it must not let the flow run on.
    std::abort();
}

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

void writePlainReport(platform::StandardStreams& streams, std::string_view message) {
    ReportLine line;
    line.append(lineEnd);
    line.append(message);
    line.append(lineEnd);
    writeOutputOrError(streams, line);
}

void raiseError(Runtime& runtime, ErrorCode code) {
    // A file's block whose write fell due before this failure fails first,
    // if it fails, as its own write would have: the queue is cut there.
    const OutputFailure earlier = runtime.output.flush(hostOf(runtime), false);
    raiseFailure(runtime, earlier ? earlier : OutputFailure{code, 0});
}

void raiseFailure(Runtime& runtime, OutputFailure failure) {
    if (failure.callAddress != 0) runtime.errors.callAddress = failure.callAddress;
    runtime.errors.currentError = failure.error;
    // Whatever the ending meets, its reports name the same flow call.
    ++runtime.errors.serviceDepth;
    // What the failing service left half done is dropped. A pending print
    // statement gives the console back; the texts it was building are values
    // in the frames that this call abandons.
    runtime.console.printTarget = nullptr;
    hostOf(runtime).resetArithmetic();
    sendPrinted(runtime);
    writeReport(runtime);
    finishRun(runtime);
}

void finishRun(Runtime& runtime) {
    while (const OutputFailure failure = runtime.output.closeStreams(hostOf(runtime))) {
        runtime.errors.currentError = failure.error;
        sendPrinted(runtime);
        writeReport(runtime);
    }
    // Standard input is asked about only here, where it decides something:
    // a run that ends well never waits for a key.
    if (runtime.errors.currentError != errorCode::none && !runtime.console.outputRedirected &&
        hostOf(runtime).isConsole(platform::StandardStream::input))
        showKeyPrompt(runtime);
    sendPrinted(runtime);
    finishScreen(runtime);
    endProcess(runtime);
}

}  // namespace rovan
