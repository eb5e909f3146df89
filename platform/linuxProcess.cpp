// The process: arguments, environment, arithmetic settings, signals and
// standard output.

#include <fcntl.h>
#include <fenv.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "platform/linuxPlatform.h"

extern "C" char** environ;
// Set by the linker at the first byte of the executable's image.
extern "C" const char __executable_start[];

namespace rovan::platform {

namespace {

// --- Signals --------------------------------------------------------------
// Signal dispositions belong to the whole process, so what the handlers need
// lives here rather than in one LinuxPlatform.

constexpr int ignoredSignals[] = {SIGINT, SIGPIPE, SIGXFSZ};
constexpr int endingSignals[] = {SIGTERM, SIGHUP, SIGQUIT};
constexpr int handledSignalCount = 1 + std::size(ignoredSignals) + std::size(endingSignals);

ArithmeticFaultHandler arithmeticHandler = nullptr;
void* arithmeticContext = nullptr;

struct SavedAction {
    int signal = 0;
    struct sigaction action {};
};
SavedAction savedActions[handledSignalCount];
bool handlersInstalled = false;

// The fault is synchronous: the handler runs on the thread that divided, at
// the instruction that faulted, and does not return to it.
void onArithmeticFault(int, siginfo_t* info, void*) {
    const bool divisionByZero = info->si_code == FPE_INTDIV || info->si_code == FPE_FLTDIV;
    if (arithmeticHandler != nullptr) arithmeticHandler(divisionByZero, arithmeticContext);
    // No handler to take the fault over: end the way the fault would have.
    signal(SIGFPE, SIG_DFL);
    raise(SIGFPE);
}

// Puts the terminal back and ends the process by the same signal, so that
// whoever started it sees how it ended. Only async-signal-safe calls.
void onEndingSignal(int signalNumber) {
    const int savedErrno = errno;
    restoreTerminalsForSignal();
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(signalNumber, &defaultAction, nullptr);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, signalNumber);
    sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
    raise(signalNumber);
    errno = savedErrno;
}

void installAction(size_t slot, int signalNumber, const struct sigaction& action) {
    savedActions[slot].signal = signalNumber;
    sigaction(signalNumber, &action, &savedActions[slot].action);
}

}  // namespace

LinuxPlatform::LinuxPlatform(int argc, char** argv) {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is the one that is missing, as the lower
        // ones are open by now; dup2 makes sure of it all the same.
        const int opened = open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
    for (int index = 1; index < argc; ++index) arguments_.emplace_back(argv[index]);
}

LinuxPlatform::~LinuxPlatform() {
    if (terminal_ >= 0) close(terminal_);
}

std::vector<std::string> LinuxPlatform::arguments() { return arguments_; }

std::optional<std::string> LinuxPlatform::environmentEntry(std::string_view prefix) {
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (text.substr(0, prefix.size()) == prefix) return std::string(text);
    }
    return std::nullopt;
}

uintptr_t LinuxPlatform::programBase() { return reinterpret_cast<uintptr_t>(__executable_start); }

void LinuxPlatform::enableArithmeticFaults() {
    fesetround(FE_TONEAREST);
    feclearexcept(FE_ALL_EXCEPT);
    // Underflow, inexact results and denormal operands stay quiet.
    feenableexcept(FE_INVALID | FE_OVERFLOW | FE_DIVBYZERO);
#if defined(__x86_64__) || defined(__i386__)
    // The x87 unit works to a 64-bit significand: precision control 11.
    unsigned short control = 0;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    control = static_cast<unsigned short>(control | 0x0300u);
    __asm__ volatile("fldcw %0" : : "m"(control));
#endif
}

void LinuxPlatform::resetArithmetic() {
#if defined(__x86_64__) || defined(__i386__)
    // A fault leaves the x87 unit with pending exceptions and perhaps a full
    // register stack; fninit clears both before the settings go back.
    __asm__ volatile("fninit");
#endif
    enableArithmeticFaults();
}

void LinuxPlatform::installSignalHandlers(ArithmeticFaultHandler handler, void* context) {
    arithmeticHandler = handler;
    arithmeticContext = context;
    if (handlersInstalled) return;
    size_t slot = 0;

    struct sigaction fault {};
    fault.sa_sigaction = onArithmeticFault;
    // SA_NODEFER: the ending that the handler runs may meet a second fault.
    fault.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&fault.sa_mask);
    installAction(slot++, SIGFPE, fault);

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int signalNumber : ignoredSignals) installAction(slot++, signalNumber, ignore);

    struct sigaction ending {};
    ending.sa_handler = onEndingSignal;
    sigemptyset(&ending.sa_mask);
    // One ending signal at a time puts the terminal back.
    for (int signalNumber : endingSignals) sigaddset(&ending.sa_mask, signalNumber);
    for (int signalNumber : endingSignals) installAction(slot++, signalNumber, ending);

    handlersInstalled = true;
}

void LinuxPlatform::removeSignalHandlers() {
    if (!handlersInstalled) return;
    for (const SavedAction& saved : savedActions) sigaction(saved.signal, &saved.action, nullptr);
    handlersInstalled = false;
    arithmeticHandler = nullptr;
    arithmeticContext = nullptr;
}

// Linux has no extended break checking; the interrupt key is kept from
// stopping the run by ignoring SIGINT instead.
bool LinuxPlatform::readBreakChecking() { return false; }
void LinuxPlatform::setBreakChecking(bool) {}

void LinuxPlatform::exitProcess(int code) {
    // Everything the program wrote has been written by now; nothing is left
    // for stdio or static destructors to do, and the ending may be running
    // inside the arithmetic-fault handler.
    _exit(code);
}

Fault LinuxPlatform::writeStandardOutput(const uint8_t* bytes, size_t length) {
    while (length > 0) {
        const ssize_t written = write(STDOUT_FILENO, bytes, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return faultFromErrno(errno);
        }
        if (written == 0) return Fault::other;
        bytes += written;
        length -= static_cast<size_t>(written);
    }
    return Fault::none;
}

}  // namespace rovan::platform
