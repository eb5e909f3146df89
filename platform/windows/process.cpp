// The process on Windows: the command line, the environment, the arithmetic
// unit's settings and exceptions, console control events and standard output;
// and hostPlatform(), which makes the host's one platform.

#include <cstring>

#include "platform/hostPlatform.h"
#include "platform/windows/internal.h"

namespace rovan::platform {

namespace {

using windows::oemFromWide;

// --- The command line -------------------------------------------------------

// Windows' rule for a program's name at the start of a command line: up to
// the closing quote when it starts with one, else up to the first blank or
// tab. The length of the word, quotes included.
size_t firstWordLength(std::wstring_view line) {
    size_t end = 0;
    if (!line.empty() && line.front() == L'"') {
        end = line.find(L'"', 1);
        return end == std::wstring_view::npos ? line.size() : end + 1;
    }
    while (end < line.size() && line[end] != L' ' && line[end] != L'\t') ++end;
    return end;
}

// --- Exceptions and control events ------------------------------------------
// Both belong to the whole process, so what the handlers need lives here
// rather than in the HostPlatform object.

ArithmeticFaultHandler arithmeticHandler = nullptr;
void* arithmeticContext = nullptr;
PVOID exceptionHandler = nullptr;

constexpr uint32_t mxcsrZeroDivideFlag = 1u << 2;

bool isDivisionByZero(const EXCEPTION_RECORD& record, const CONTEXT& context) {
    switch (record.ExceptionCode) {
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
        case EXCEPTION_FLT_DIVIDE_BY_ZERO: return true;
        // The SSE unit reports through one code for all of its traps: its
        // status flags tell which one it was.
        case STATUS_FLOAT_MULTIPLE_TRAPS:
        case STATUS_FLOAT_MULTIPLE_FAULTS: return (context.MxCsr & mxcsrZeroDivideFlag) != 0;
        default: return false;
    }
}

bool isArithmeticFault(DWORD code) {
    switch (code) {
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
        case EXCEPTION_INT_OVERFLOW:
        case EXCEPTION_FLT_DIVIDE_BY_ZERO:
        case EXCEPTION_FLT_OVERFLOW:
        case EXCEPTION_FLT_UNDERFLOW:
        case EXCEPTION_FLT_INVALID_OPERATION:
        case EXCEPTION_FLT_INEXACT_RESULT:
        case EXCEPTION_FLT_DENORMAL_OPERAND:
        case EXCEPTION_FLT_STACK_CHECK:
        case STATUS_FLOAT_MULTIPLE_TRAPS:
        case STATUS_FLOAT_MULTIPLE_FAULTS: return true;
        default: return false;
    }
}

// The fault is synchronous: the handler runs on the thread that divided and
// does not return to the instruction that faulted.
LONG CALLBACK onException(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    if (!isArithmeticFault(record.ExceptionCode) || arithmeticHandler == nullptr) return EXCEPTION_CONTINUE_SEARCH;
    arithmeticHandler(isDivisionByZero(record, *pointers->ContextRecord), arithmeticContext);
    return EXCEPTION_CONTINUE_SEARCH;
}

// Set once the platform is built: before that the program has changed
// nothing on the console, and the C runtime may not have started yet.
volatile LONG platformBuilt = 0;

// Ctrl-C and Ctrl-Break stop neither the dump nor the key prompt: they
// touch nothing at all, so an event that arrives while anything of the
// program is still being built finds nothing half made. A console that goes
// away takes the process with it, but first, once the platform is built,
// the console's modes are put back for whoever shares it (the console's
// state guards itself).
BOOL WINAPI onControlEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT: return TRUE;
        default:
            if (InterlockedCompareExchange(&platformBuilt, 0, 0) != 0) windows::restoreConsoleForExit();
            return FALSE;
    }
}

// The handler is in place before the program's first instruction of its
// own: the loader calls the image's thread-local storage callbacks when the
// process attaches, before the C runtime starts and before any object is
// built, and the thread that the system starts for a control event waits
// for the loader until then. It stays until the process has ended: even
// the last step of the ending must not be cut short by the key.
//
// Only the start-up of the imported libraries comes before it. Wine
// delivers the event by interrupting a thread of the process and allocates
// memory on it, which deadlocks or corrupts the host's heap when that
// thread was allocating already: the window system's library spends a long
// stretch of its start-up doing so, and a key then froze or crashed the
// process before anything of the program ran. So the program imports no
// such library.
void NTAPI onProcessAttach(PVOID, DWORD reason, PVOID) {
    if (reason == DLL_PROCESS_ATTACH) SetConsoleCtrlHandler(onControlEvent, TRUE);
}

// The loader runs the callbacks of the .CRT$XL sections in their names'
// order; the C runtime's own come after this one.
extern "C" __attribute__((section(".CRT$XLAB"), used)) const PIMAGE_TLS_CALLBACK rovanProcessAttach = onProcessAttach;

// --- The arithmetic unit ------------------------------------------------------

// x87 control word: precision control 11 (64-bit significand), rounding to
// nearest, invalid operation, division by zero and overflow unmasked.
constexpr uint16_t x87Control = 0x037F & ~(0x0001 | 0x0004 | 0x0008);
// MXCSR: rounding to nearest, the same three exceptions unmasked, every
// status flag clear.
constexpr uint32_t sseControl = 0x1F80 & ~((1u << 7) | (1u << 9) | (1u << 10));

void loadArithmeticSettings() {
    uint16_t control = x87Control;
    __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(control));
    uint32_t csr = sseControl;
    __asm__ volatile("ldmxcsr %0" : : "m"(csr));
}

}  // namespace

namespace windows {

// What follows the program's name on the command line, as typed. No other
// quote means anything here: on DOS quotes are bytes like any other, and
// only a quoted first word of the tail is the host's quoting (arguments,
// quotedName).
std::wstring_view commandTailOf(std::wstring_view line) { return line.substr(firstWordLength(line)); }

}  // namespace windows

Platform& hostPlatform(int argc, char** argv) {
    static HostPlatform platform(argc, argv);
    return platform;
}

HostPlatform::HostPlatform(int, char**) {
    // A drive that is not ready (an empty floppy or card reader) answers the
    // open with an error instead of a dialog that waits for someone.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    InterlockedExchange(&platformBuilt, 1);
}

HostPlatform::~HostPlatform() { windows::closeEveryHandle(); }

namespace {

// Where the tail's first word stands when it begins with a double quote:
// after the blanks before it, up to and with its closing quote (or to the
// end when it has none), by the host's rule for a first argument.
struct QuotedWord {
    size_t start = 0;
    size_t length = 0;
    bool closed = false;

    std::wstring_view inside(std::wstring_view tail) const {
        return tail.substr(start + 1, length - (closed ? 2 : 1));
    }
};

std::optional<QuotedWord> quotedFirstWord(std::wstring_view tail) {
    size_t start = 0;
    while (start < tail.size() && (tail[start] == L' ' || tail[start] == L'\t')) ++start;
    if (start == tail.size() || tail[start] != L'"') return std::nullopt;
    const size_t length = firstWordLength(tail.substr(start));
    return QuotedWord{start, length, length >= 2 && tail[start + length - 1] == L'"'};
}

}  // namespace

std::vector<std::string> HostPlatform::arguments() {
    const std::wstring_view line = windows::commandTailOf(GetCommandLineW());
    // A quoted first word was quoted by the host's rule, as a POSIX shell
    // quotes: its quotes go and its blanks stay, so that a name quoted
    // that names no file is cut at its blanks as on every host.
    std::wstring unquoted(line);
    if (const std::optional<QuotedWord> word = quotedFirstWord(line))
        unquoted = std::wstring(line.substr(0, word->start)) + std::wstring(word->inside(line)) +
                   std::wstring(line.substr(word->start + word->length));
    const std::string tail = oemFromWide(unquoted);
    if (tail.empty()) return {};
    // The runtime puts one blank before each argument: the tail's own first
    // blank stands for it.
    if (tail.front() == ' ') return {tail.substr(1)};
    return {tail};
}

std::optional<std::string> HostPlatform::quotedName() {
    // The first word of the tail by the rule that the host applies to a
    // program's name: a user who quotes a name with blanks quotes it so.
    const std::wstring_view tail = windows::commandTailOf(GetCommandLineW());
    const std::optional<QuotedWord> word = quotedFirstWord(tail);
    if (!word) return std::nullopt;
    return oemFromWide(word->inside(tail));
}

std::optional<std::string> HostPlatform::environmentEntry(std::string_view prefix) {
    wchar_t* block = GetEnvironmentStringsW();
    if (block == nullptr) return std::nullopt;
    std::optional<std::string> found;
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        std::string text = oemFromWide(entry);
        if (std::string_view(text).substr(0, prefix.size()) == prefix) {
            found = std::move(text);
            break;
        }
    }
    FreeEnvironmentStringsW(block);
    return found;
}

uintptr_t HostPlatform::programBase() { return reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr)); }

void HostPlatform::resetArithmetic() {
    // A fault leaves the x87 unit with pending exceptions and perhaps a full
    // register stack; fninit clears both before the settings go back.
    __asm__ volatile("fninit");
    loadArithmeticSettings();
}

void HostPlatform::installSignalHandlers(ArithmeticFaultHandler handler, void* context) {
    arithmeticHandler = handler;
    arithmeticContext = context;
    if (exceptionHandler == nullptr) exceptionHandler = AddVectoredExceptionHandler(1, onException);
    // The console control handler has been in place since the process
    // attached (onProcessAttach).
}

void HostPlatform::removeSignalHandlers() {
    if (exceptionHandler != nullptr) RemoveVectoredExceptionHandler(exceptionHandler);
    exceptionHandler = nullptr;
    arithmeticHandler = nullptr;
    arithmeticContext = nullptr;
}

// Break checking is the control handler's work on Windows: Ctrl-C and
// Ctrl-Break are ignored for the whole run, so these keep their place in
// start-up and ending and do nothing.
bool HostPlatform::exchangeBreakChecking(bool) { return false; }

void HostPlatform::exitProcess(int code) {
    // Everything the program wrote has been written by now; the ending may
    // be running inside the exception handler. Whatever console mode is
    // still changed goes back, whichever way the run ended.
    windows::restoreConsoleForExit();
    ExitProcess(static_cast<UINT>(code));
}

bool HostPlatform::isConsole(StandardStream stream) {
    if (stream == StandardStream::output) return windows::isConsoleHandle(GetStdHandle(STD_OUTPUT_HANDLE));
    // A console without a window (a program started with CREATE_NO_WINDOW,
    // a service, a scheduled task) has no keyboard that anyone could press:
    // its input is no console's, as a Linux run without a controlling
    // terminal has none, so the report ends the run without a key prompt.
    return windows::isConsoleHandle(GetStdHandle(STD_INPUT_HANDLE)) && GetConsoleWindow() != nullptr;
}

namespace {

// Writes all of the bytes to a standard stream. The console takes them as
// its own text; a write that it refuses is a fault as a file's is.
Fault writeStandardStream(DWORD stream, const uint8_t* bytes, size_t length) {
    const HANDLE output = GetStdHandle(stream);
    if (output == nullptr || output == INVALID_HANDLE_VALUE) return Fault::other;
    if (windows::isConsoleHandle(output)) return windows::writeConsoleText(output, bytes, length);
    while (length > 0) {
        const DWORD part = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
        DWORD written = 0;
        if (!WriteFile(output, bytes, part, &written, nullptr)) return windows::faultFromError(GetLastError());
        if (written == 0) return Fault::other;
        bytes += written;
        length -= written;
    }
    return Fault::none;
}

}  // namespace

Fault HostPlatform::writeStandardOutput(const uint8_t* bytes, size_t length) {
    return writeStandardStream(STD_OUTPUT_HANDLE, bytes, length);
}

Fault HostPlatform::writeStandardError(const uint8_t* bytes, size_t length) {
    return writeStandardStream(STD_ERROR_HANDLE, bytes, length);
}

// As the host's own console programs and text files end their lines.
std::string_view HostPlatform::lineEnd() { return "\r\n"; }

}  // namespace rovan::platform
