// The DOS host's process services: the start, the command tail and the
// environment, break checking, the handlers of the critical error and the
// traps, standard output and standard error, and the end.
#include <cstring>

#include "platform/dos/dosCalls.h"
#include "platform/dos/internal.h"
#include "platform/dos/support.h"
#include "platform/hostPlatform.h"

// Noted by the critical-error entry (start.S).
extern "C" {
uint8_t criticalFaultArea = 0;
uint16_t criticalFaultKind = 0;
uint16_t criticalDeviceSegment = 0;
uint16_t criticalDeviceOffset = 0;
uint8_t criticalFaultSeen = 0;
void criticalErrorEntry();
void divideErrorEntry();
void overflowEntry();
}

namespace rovan::platform {

namespace {

using dos::Registers;
using dos::Vector;

constexpr uint8_t divideErrorVector = 0x00;
constexpr uint8_t overflowVector = 0x04;
constexpr uint8_t criticalErrorVector = 0x24;

// The kinds that the critical-error handler is given in DI.
enum CriticalKind : uint8_t {
    writeProtected = 0x00,
    unknownUnit = 0x01,
    notReady = 0x02,
    unknownMedium = 0x07,
    outOfPaper = 0x09,
    writeFault = 0x0A,
};

// What the run changed and the end puts back, kept here so that the
// emergency exit can put it back too.
struct SavedProcessState {
    bool vectorsInstalled = false;
    Vector divideError;
    Vector overflow;
    Vector criticalError;
    bool breakChanged = false;
    bool breakAtStart = false;
    ArithmeticFaultHandler handler = nullptr;
    void* context = nullptr;
};

SavedProcessState saved;

Vector entryVector(void (*entry)()) {
    return {static_cast<uint16_t>(reinterpret_cast<uintptr_t>(entry)), dos::codeSegment()};
}

void putBackVectors() {
    if (!saved.vectorsInstalled) return;
    dos::writeVector(divideErrorVector, saved.divideError);
    dos::writeVector(overflowVector, saved.overflow);
    dos::writeVector(criticalErrorVector, saved.criticalError);
    saved.vectorsInstalled = false;
}

bool setBreakChecking(bool on) {
    Registers in;
    in.ax = 0x3300;
    const bool was = (dos::callDos(in).dx & 0xFF) != 0;
    in.ax = 0x3301;
    in.dx = on ? 1 : 0;
    (void)dos::callDos(in);
    return was;
}

uint16_t deviceInformation(uint16_t handle, bool& ok) {
    Registers in;
    in.ax = 0x4400;
    in.bx = handle;
    const Registers out = dos::callDos(in);
    ok = !out.carry;
    return dos::low16(out.dx);
}

Fault writeHandle(uint16_t handle, const uint8_t* bytes, size_t length) {
    while (length > 0) {
        const size_t part = length > 0x8000 ? 0x8000 : length;
        dos::clearCriticalFault();
        Registers in;
        in.ax = 0x4000;
        in.bx = handle;
        in.cx = part;
        in.dx = dos::offsetOf(bytes);
        const Registers out = dos::callDos(in);
        if (out.carry) return dos::faultOfDosError(dos::low16(out.ax));
        const uint16_t written = dos::low16(out.ax);
        // DOS tells of a full disk by writing less than it was given.
        if (written == 0) return Fault::noSpace;
        bytes += written;
        length -= written;
    }
    return Fault::none;
}

Fault writeStandardHandle(uint16_t handle, const uint8_t* bytes, size_t length) {
    if (dos::handleIsConsole(handle)) {
        dos::writeThroughBios(bytes, length);
        return Fault::none;
    }
    return writeHandle(handle, bytes, length);
}

}  // namespace

namespace dos {

bool handleIsConsole(uint16_t handle) {
    bool ok = false;
    const uint16_t info = deviceInformation(handle, ok);
    const uint16_t consoleBits = handle == 0 ? 0x01 : 0x02;
    return ok && (info & 0x80) != 0 && (info & consoleBits) != 0;
}

void writeThroughBios(const uint8_t* bytes, size_t length) {
    const uint8_t page = readFar<uint8_t>(0x40, 0x62);
    for (size_t index = 0; index < length; ++index) {
        Registers in;
        in.ax = 0x0E00u | bytes[index];
        in.bx = static_cast<uint32_t>(page) << 8 | 0x07;
        (void)callVideoBios(in);
    }
}

void clearCriticalFault() { criticalFaultSeen = 0; }

Fault faultOfDosError(uint16_t errorCode) {
    if (criticalFaultSeen != 0) {
        switch (criticalFaultKind & 0xFF) {
            case writeProtected: {
                // What DOS holds of the protected disk is dropped first.
                Registers reset;
                reset.ax = 0x0D00;
                (void)callDos(reset);
                return Fault::readOnlyFs;
            }
            case unknownUnit: return Fault::noDevice;
            case notReady: return Fault::noMedium;
            case unknownMedium: return Fault::mediumType;
            case outOfPaper: return Fault::outOfPaper;
            case writeFault: return Fault::writeFault;
            default: return Fault::ioError;
        }
    }
    switch (errorCode) {
        case 0x02: return Fault::notFound;
        case 0x03: return Fault::notDirectory;
        case 0x04: return Fault::tooManyOpen;
        case 0x05:
        case 0x0C: return Fault::accessDenied;
        case 0x0F: return Fault::noDevice;
        case 0x13: return Fault::readOnlyFs;
        case 0x15: return Fault::noMedium;
        case 0x1A: return Fault::mediumType;
        case 0x20:
        case 0x21: return Fault::lockConflict;
        case 0x27: return Fault::noSpace;
        case 0x50: return Fault::exists;
        case 0x1D: return Fault::writeFault;
        case 0x1C: return Fault::outOfPaper;
        case 0x16:
        case 0x17:
        case 0x19:
        case 0x1B:
        case 0x1E:
        case 0x1F: return Fault::ioError;
        default: return Fault::other;
    }
}

[[noreturn]] void emergencyExit() {
    pcScreen().restoreCursorShape();
    if (saved.breakChanged) (void)setBreakChecking(saved.breakAtStart);
    putBackVectors();
    Registers in;
    in.ax = 0x4C00;
    (void)callDos(in);
    __builtin_unreachable();
}

}  // namespace dos

Platform& hostPlatform(int argc, char** argv) {
    static HostPlatform platform(argc, argv);
    return platform;
}

// DOS hands the program its command tail in the program segment prefix,
// not as arguments.
HostPlatform::HostPlatform(int, char**) {}

HostPlatform::~HostPlatform() = default;

std::vector<std::string> HostPlatform::arguments() {
    // The tail as DOS keeps it, up to its CR, in one piece (its blanks are
    // the command tail's to cut), less the blanks before it, so that a tail
    // of one word is that word, as a help word is looked for.
    char tail[127];
    dos::copyFromFar(startProgramSegment, 129, tail, sizeof tail);
    size_t start = 0;
    size_t length = 0;
    while (length < sizeof tail && tail[length] != '\r') ++length;
    while (start < length && tail[start] == ' ') ++start;
    if (start == length) return {};
    return {std::string(tail + start, length - start)};
}

std::optional<std::string> HostPlatform::quotedName() { return std::nullopt; }

std::optional<std::string> HostPlatform::environmentEntry(std::string_view prefix) {
    const auto environment = dos::readFar<uint16_t>(startProgramSegment, 0x2C);
    if (environment == 0) return std::nullopt;
    // Entries "NAME=value" end in a zero byte; an empty one ends the block,
    // which is at most 32 KB.
    uint16_t offset = 0;
    while (offset < 0x8000) {
        std::string entry;
        while (offset < 0x8000) {
            const auto byte = dos::readFar<char>(environment, offset++);
            if (byte == '\0') break;
            entry += byte;
        }
        if (entry.empty()) break;
        if (entry.compare(0, prefix.size(), prefix) == 0) return entry;
    }
    return std::nullopt;
}

// The reported address is the call's offset in the code segment, which is
// the image's first: segment 0 of the program as loaded.
uintptr_t HostPlatform::programBase() { return 0; }

// The program does no floating-point arithmetic, so no coprocessor
// instruction is ever run: there is no unit to reset.
void HostPlatform::resetArithmetic() {}

void HostPlatform::installSignalHandlers(ArithmeticFaultHandler handler, void* context) {
    saved.handler = handler;
    saved.context = context;
    if (saved.vectorsInstalled) return;
    saved.divideError = dos::readVector(divideErrorVector);
    saved.overflow = dos::readVector(overflowVector);
    saved.criticalError = dos::readVector(criticalErrorVector);
    saved.vectorsInstalled = true;
    dos::writeVector(divideErrorVector, entryVector(divideErrorEntry));
    dos::writeVector(overflowVector, entryVector(overflowEntry));
    dos::writeVector(criticalErrorVector, entryVector(criticalErrorEntry));
}

void HostPlatform::removeSignalHandlers() { putBackVectors(); }

bool HostPlatform::exchangeBreakChecking(bool on) {
    const bool was = setBreakChecking(on);
    if (!saved.breakChanged) {
        saved.breakChanged = true;
        saved.breakAtStart = was;
    }
    return was;
}

void HostPlatform::exitProcess(int code) {
    dos::Registers in;
    in.ax = 0x4C00u | static_cast<uint8_t>(code);
    (void)dos::callDos(in);
    __builtin_unreachable();
}

bool HostPlatform::isConsole(StandardStream stream) {
    return dos::handleIsConsole(stream == StandardStream::input ? 0 : 1);
}

Fault HostPlatform::writeStandardOutput(const uint8_t* bytes, size_t length) {
    return writeStandardHandle(1, bytes, length);
}

Fault HostPlatform::writeStandardError(const uint8_t* bytes, size_t length) {
    return writeStandardHandle(2, bytes, length);
}

// DOS's text files end their lines with CR LF.
std::string_view HostPlatform::lineEnd() { return "\r\n"; }

// DOS keeps no identity of the file behind a redirected standard output
// (the files' identities are their resolved names, files.cpp): it cannot
// tell.
HandleInfo HostPlatform::inspectStandardOutput() {
    HandleInfo unknown;
    unknown.fault = Fault::other;
    return unknown;
}

}  // namespace rovan::platform

// The traps (start.S): the divide error is a division by zero, the
// overflow trap an overflow.
extern "C" [[noreturn]] void dosArithmeticTrap(uint32_t divisionByZero) {
    using rovan::platform::saved;
    if (saved.handler != nullptr) saved.handler(divisionByZero != 0, saved.context);
    rovan::platform::dos::emergencyExit();
}

// Before the program's own code: the static objects.
extern "C" void dosStart() { rovan::platform::dos::runStaticConstructors(); }
