// Run-time errors: the message table, the raise and the report. The ending
// that every raise runs is the lifecycle's (lifecycle.cpp).
#include "runtime/errors.h"

#include <algorithm>

#include "runtime/console.h"
#include "runtime/lifecycle.h"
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

// Writes the line and ends it: on the screen through the console, like
// everything the screen shows, or as bytes on redirected standard output.
void writeLine(Runtime& runtime, ReportLine& line) {
    if (!isOutputRedirected(runtime)) {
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
    const std::array<char, 9> address =
        reportAddress(runtime.errors.callAddress, hostOf(runtime).programBase());
    ReportLine line;
    line.append(errorMessage(runtime.errors.currentError));
    line.append(" in ");
    line.append("module ");
    line.append(ErrorState::moduleName);
    line.append(" at address ");
    line.append(std::string_view(address.data(), address.size()));
    writeLine(runtime, line);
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

void writePlainReport(platform::StandardStreams& streams, std::string_view message) {
    ReportLine line;
    line.append(lineEnd);
    line.append(message);
    line.append(lineEnd);
    writeOutputOrError(streams, line);
}

void raiseError(Runtime& runtime, ErrorCode code) {
    // A file's block whose write fell due before this failure fails first,
    // if it fails, as its own write would have.
    writeDueChannelBlocks(runtime);
    runtime.errors.currentError = code;
    // Whatever services the ending calls, the report of a failure there
    // names the same flow call as this one.
    ++runtime.errors.serviceDepth;

    // What the failing service left half done is dropped. A pending print
    // statement gives the console back; the texts it was building are values
    // in the frames that this call abandons.
    resetPrintTarget(runtime);
    hostOf(runtime).resetArithmetic();

    flushConsoleOutput(runtime);
    writeReport(runtime);
    finishRun(runtime);
}


}  // namespace rovan
