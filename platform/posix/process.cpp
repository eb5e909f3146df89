// The process on a POSIX host: the arguments, the environment, the
// arithmetic unit's settings, the signals and the standard streams' writes;
// and hostPlatform(), which makes the host's one platform.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

#include <cerrno>
#include <cstring>
#include <iterator>

#include "platform/posix/arithmetic.h"
#include "platform/hostPlatform.h"
#include "platform/posix/internal.h"

extern "C" char** environ;
#ifndef __APPLE__
// Set by the linker at the first byte of the executable's image.
extern "C" const char __executable_start[];
#endif

namespace rovan::platform {

namespace {

// --- Signals --------------------------------------------------------------
// Signal dispositions belong to the whole process, so what the handlers need
// lives here rather than in the HostPlatform object.

constexpr int ignoredSignals[] = {SIGINT, SIGPIPE, SIGXFSZ};
// Every catchable signal whose default action ends the process, beside
// SIGFPE, which has a handler of its own. The real-time signals end it too
// and are added when the handlers are installed.
constexpr int endingSignals[] = {
    SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
    SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGTRAP, SIGSYS,
#if ROVAN_LINUX_SIGNALS
    // Linux ends the process on these; macOS ignores SIGIO by default and
    // has no SIGPWR.
    SIGIO, SIGPWR,
#endif
#ifdef SIGSTKFLT
    // Not on every architecture.
    SIGSTKFLT,
#endif
#ifdef SIGEMT
    // macOS's, as SIGSTKFLT is Linux's.
    SIGEMT,
#endif
};

// The real-time signals end the process too. macOS has none.
template <typename Action>
void forEachRealTimeSignal([[maybe_unused]] Action action) {
#if defined(SIGRTMIN) && ROVAN_LINUX_SIGNALS
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) action(signalNumber);
#endif
}
// The signals that stop the process by default and that the program may
// meet: job control's own, and a background job touching its terminal.
constexpr int stoppingSignals[] = {SIGTSTP, SIGTTOU, SIGTTIN};

ArithmeticFaultHandler arithmeticHandler = nullptr;
void* arithmeticContext = nullptr;
// A SIGFPE that was ignored when the program started stays ignored when
// another process sends it; a fault of the arithmetic unit is still the
// program's own error.
bool sentArithmeticSignalIgnored = false;

struct SavedAction {
    int signal = 0;
    struct sigaction action {};
};
// At most one slot per signal number.
SavedAction savedActions[NSIG];
size_t savedActionCount = 0;
bool handlersInstalled = false;

// How deep holdStops is nested; only the program's own thread changes it.
int stopHoldDepth = 0;
// Whether the outermost hold blocked the stop and the continue.
bool stopsHeld = false;
// Counts the continues seen, so that a stop that did not happen (an
// orphaned process group ignores SIGTSTP) can be told from one that did.
volatile sig_atomic_t continueCount = 0;

// A fault met because the stack has run out still finds a stack to put the
// terminal back on.
alignas(16) char faultStack[64 * 1024];

void setDefaultAction(int signalNumber) {
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(signalNumber, &defaultAction, nullptr);
}

void unblock(int signalNumber) {
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, signalNumber);
    sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
}

void addEndingSignals(sigset_t& signals) {
    for (int signalNumber : endingSignals) sigaddset(&signals, signalNumber);
    forEachRealTimeSignal([&signals](int signalNumber) { sigaddset(&signals, signalNumber); });
}

// While the terminal is put back, nothing else of the signal path runs into
// it; and with SIGTTOU and SIGTTIN held, a job in the background may write
// the screen's restore bytes without being stopped by them.
void quietSignalPath() {
    sigset_t quiet;
    sigemptyset(&quiet);
    addEndingSignals(quiet);
    for (int signalNumber : stoppingSignals) sigaddset(&quiet, signalNumber);
    sigaddset(&quiet, SIGCONT);
    sigprocmask(SIG_BLOCK, &quiet, nullptr);
}

// Puts the terminal back and ends the process by the same signal, so that
// whoever started it sees how it ended; a fault keeps its core dump, as the
// default action is what ends it. Only async-signal-safe calls.
void onEndingSignal(int signalNumber) {
    const int savedErrno = errno;
    quietSignalPath();
    restoreTerminalsForSignal();
    setDefaultAction(signalNumber);
    unblock(signalNumber);
    raise(signalNumber);
    errno = savedErrno;
}

// Only a fault of the arithmetic unit (si_code FPE_INTDIV, FPE_FLTOVF and
// the rest, all above zero) is an arithmetic error. On Linux codes of zero
// and below (SI_USER, SI_QUEUE, SI_TKILL) mean that a process sent the
// signal, and SI_KERNEL that the kernel sent it without a fault. macOS
// numbers the senders' codes from SI_USER (0x10001) up, above every FPE_
// code, and gives 0 for a plain kill.
bool isArithmeticUnitFault(const siginfo_t* info) {
    if (info == nullptr || info->si_code <= 0) return false;
#ifdef SI_KERNEL
    return info->si_code != SI_KERNEL;
#else
    return info->si_code < SI_USER;
#endif
}

// The fault is synchronous: the handler runs on the thread that divided, at
// the instruction that faulted, and does not return to it. A SIGFPE that
// another process sent can arrive anywhere, inside a write or at the key
// prompt, where running the ending would report twice and write a block
// twice: it ends the process like SIGTERM instead.
void onArithmeticFault(int signalNumber, siginfo_t* info, void*) {
    if (!isArithmeticUnitFault(info)) {
        if (!sentArithmeticSignalIgnored) onEndingSignal(signalNumber);
        return;
    }
    const bool divisionByZero = info->si_code == FPE_INTDIV || info->si_code == FPE_FLTDIV;
    if (arithmeticHandler != nullptr) arithmeticHandler(divisionByZero, arithmeticContext);
    // No handler to take the fault over: end the way the fault would have.
    setDefaultAction(SIGFPE);
    raise(SIGFPE);
}

void onContinue(int) {
    const int savedErrno = errno;
    continueCount = continueCount + 1;
    reapplyTerminalsAfterContinue();
    errno = savedErrno;
}

void onStop(int signalNumber);

struct sigaction stopAction() {
    struct sigaction action {};
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    // The terminal is put back and set again whole: no ending signal and no
    // other stop cuts in between (they wait until the process runs again).
    addEndingSignals(action.sa_mask);
    for (int signalNumber : stoppingSignals) sigaddset(&action.sa_mask, signalNumber);
    return action;
}

// Puts the terminal back, then stops the way the signal stops by default;
// the continue's handler sets the program's terminal state again before
// this one returns. A job in the background that is stopped for touching
// its terminal (SIGTTOU, SIGTTIN) gets its screen put back as well; the
// terminal's mode is left to the foreground. Only async-signal-safe calls.
void onStop(int signalNumber) {
    const int savedErrno = errno;
    const sig_atomic_t continuesBefore = continueCount;
    restoreTerminalsForSignal(true);
    setDefaultAction(signalNumber);
    unblock(signalNumber);
    raise(signalNumber);
    // Here again after the continue, or at once when the stop was ignored.
    const struct sigaction again = stopAction();
    sigaction(signalNumber, &again, nullptr);
    if (continueCount == continuesBefore) reapplyTerminalsAfterContinue();
    errno = savedErrno;
}

bool isIgnored(const struct sigaction& action) { return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_IGN; }

void installAction(int signalNumber, const struct sigaction& action) {
    SavedAction& saved = savedActions[savedActionCount++];
    saved.signal = signalNumber;
    sigaction(signalNumber, &action, &saved.action);
}

// A signal that whoever started the program chose to ignore (nohup, trap ''
// HUP) stays ignored: no handler of the program replaces that choice. The
// handler is set and the disposition found read in one call; one found
// ignored is put back at once, the signal being held meanwhile, so that
// none reaches the handler in between.
void installUnlessIgnored(int signalNumber, const struct sigaction& action) {
    SavedAction& saved = savedActions[savedActionCount];
    if (sigaction(signalNumber, &action, &saved.action) != 0) return;
    if (isIgnored(saved.action)) {
        sigaction(signalNumber, &saved.action, nullptr);
        return;
    }
    saved.signal = signalNumber;
    ++savedActionCount;
}

// The handlers that put the terminal back are needed only once there is a
// terminal to put back: until then a signal's default action ends or stops
// the process just as they would.
bool terminalsToGuard = false;
bool terminalGuardsInstalled = false;

void installTerminalGuards() {
    stack_t alternate {};
    alternate.ss_sp = faultStack;
    alternate.ss_size = sizeof faultStack;
    sigaltstack(&alternate, nullptr);

    sigset_t guarded;
    sigemptyset(&guarded);
    addEndingSignals(guarded);
    for (int signalNumber : stoppingSignals) sigaddset(&guarded, signalNumber);
    sigaddset(&guarded, SIGCONT);
    sigset_t before;
    sigprocmask(SIG_BLOCK, &guarded, &before);

    struct sigaction ending {};
    ending.sa_handler = onEndingSignal;
    ending.sa_flags = SA_ONSTACK;
    sigemptyset(&ending.sa_mask);
    // One ending signal at a time puts the terminal back.
    addEndingSignals(ending.sa_mask);
    for (int signalNumber : endingSignals) installUnlessIgnored(signalNumber, ending);
    forEachRealTimeSignal([&ending](int signalNumber) { installUnlessIgnored(signalNumber, ending); });

    const struct sigaction stop = stopAction();
    for (int signalNumber : stoppingSignals) installUnlessIgnored(signalNumber, stop);
    struct sigaction continued {};
    continued.sa_handler = onContinue;
    sigemptyset(&continued.sa_mask);
    installUnlessIgnored(SIGCONT, continued);

    sigprocmask(SIG_SETMASK, &before, nullptr);
    terminalGuardsInstalled = true;
}

sigset_t stopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTSTP);
    sigaddset(&signals, SIGCONT);
    return signals;
}

}  // namespace

namespace {

// main's arguments, as the platform was made with them.
int argumentCount = 0;
char** argumentValues = nullptr;

// Standard output was closed when the program started: what stands there is
// the stand-in on /dev/null, which must not swallow the report.
bool standardOutputClosedAtStart = false;

}  // namespace

Platform& hostPlatform(int argc, char** argv) {
    static HostPlatform platform(argc, argv);
    return platform;
}

HostPlatform::HostPlatform(int argc, char** argv) {
    protectRelocatedData();
    forgetStandardOutputStatus();
    argumentCount = argc;
    argumentValues = argv;
    // The three asked at once: poll marks a descriptor that is not open
    // POLLNVAL, and waits for nothing with no events asked.
    struct pollfd standard[3] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
    const bool polled = poll(standard, 3, 0) >= 0;
    for (int fd = 0; fd <= 2; ++fd) {
        const bool isOpen = polled ? (standard[fd].revents & POLLNVAL) == 0 : fcntl(fd, F_GETFD) != -1 || errno != EBADF;
        if (isOpen) continue;
        if (fd == STDOUT_FILENO) standardOutputClosedAtStart = true;
        // The lowest free descriptor is the one that is missing, as the lower
        // ones are open by now; dup2 makes sure of it all the same.
        const int opened = openat(AT_FDCWD, "/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

HostPlatform::~HostPlatform() { closeScreen(); }

std::vector<std::string> HostPlatform::arguments() {
    std::vector<std::string> arguments;
    for (int index = 1; index < argumentCount; ++index) arguments.emplace_back(argumentValues[index]);
    return arguments;
}

// The shell has taken the quotes away already: a single argument that holds
// a blank was quoted on purpose.
std::optional<std::string> HostPlatform::quotedName() {
    if (argumentCount != 2 || std::string_view(argumentValues[1]).find(' ') == std::string_view::npos)
        return std::nullopt;
    return std::string(argumentValues[1]);
}

std::optional<std::string> HostPlatform::environmentEntry(std::string_view prefix) {
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (text.substr(0, prefix.size()) == prefix) return std::string(text);
    }
    return std::nullopt;
}

uintptr_t HostPlatform::programBase() {
#ifdef __APPLE__
    // The main executable is dyld's first image; its header is its first byte.
    return reinterpret_cast<uintptr_t>(_dyld_get_image_header(0));
#else
    return reinterpret_cast<uintptr_t>(__executable_start);
#endif
}

// The processor's own registers, not the C library's floating-point
// functions: those would load the maths library at every start.
void HostPlatform::resetArithmetic() { arithmetic::reset(); }

void HostPlatform::installSignalHandlers(ArithmeticFaultHandler handler, void* context) {
    arithmeticHandler = handler;
    arithmeticContext = context;
    if (handlersInstalled) return;
    savedActionCount = 0;

    // The arithmetic unit's faults are the program's own errors whatever
    // the disposition it found: an ignored SIGFPE from a fault would end
    // the process all the same.
    struct sigaction fault {};
    fault.sa_sigaction = onArithmeticFault;
    // SA_NODEFER: the ending that the handler runs may meet a second fault.
    fault.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&fault.sa_mask);
    installAction(SIGFPE, fault);
    sentArithmeticSignalIgnored = isIgnored(savedActions[savedActionCount - 1].action);

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int signalNumber : ignoredSignals) installAction(signalNumber, ignore);

    handlersInstalled = true;
    if (terminalsToGuard) installTerminalGuards();
}

// Only a handler that replaced something other than the default action
// needs a call to put it back. Where the default stood, the program's
// handler stays: with the arithmetic handler gone and the terminals put back
// (the ending has withdrawn all they would restore), it ends or stops the
// process exactly as the default action does, and the ignored signals stay
// ignored up to the exit that follows.
void HostPlatform::removeSignalHandlers() {
    if (!handlersInstalled) return;
    for (size_t slot = 0; slot < savedActionCount; ++slot) {
        const struct sigaction& earlier = savedActions[slot].action;
        if ((earlier.sa_flags & SA_SIGINFO) || earlier.sa_handler != SIG_DFL)
            sigaction(savedActions[slot].signal, &earlier, nullptr);
    }
    savedActionCount = 0;
    handlersInstalled = false;
    terminalGuardsInstalled = false;
    arithmeticHandler = nullptr;
    arithmeticContext = nullptr;
}

void guardTerminals() noexcept {
    terminalsToGuard = true;
    if (handlersInstalled && !terminalGuardsInstalled) installTerminalGuards();
}

// POSIX has no extended break checking; the interrupt key is kept from
// stopping the run by ignoring SIGINT instead.
bool HostPlatform::exchangeBreakChecking(bool) { return false; }

void HostPlatform::exitProcess(int code) {
    // Everything the program wrote has been written by now; nothing is left
    // for stdio or static destructors to do, and the ending may be running
    // inside the arithmetic-fault handler.
    // A display that did not give the terminal back (an ending that never
    // reached it) leaves it as found all the same. A run that changed no
    // terminal has nothing to put back.
    if (terminalsToGuard) restoreTerminalsForSignal();
    _exit(code);
}

// The stand-in for a standard output closed at start takes nothing: the
// listing for it is dropped like any refused redirected output, and the
// report and the prompt go to standard error instead.
Fault HostPlatform::writeStandardOutput(const uint8_t* bytes, size_t length) {
    if (standardOutputClosedAtStart) return Fault::other;
    if (outputOnOtherTerminal()) return writeToOtherTerminal(bytes, length);
    return writeWhole(STDOUT_FILENO, bytes, length);
}

Fault HostPlatform::writeStandardError(const uint8_t* bytes, size_t length) {
    return writeWhole(STDERR_FILENO, bytes, length);
}

std::string_view HostPlatform::lineEnd() { return "\n"; }

// A continue is held too: setting the terminal state again in the middle of
// a block would put the cursor where the block does not expect it. The
// process still stops and continues at once; only the handlers wait.
// Without a terminal to guard there is no terminal state that a stop could
// find half set, and nothing is held.
void holdStops() {
    if (stopHoldDepth++ > 0 || !terminalGuardsInstalled) return;
    const sigset_t signals = stopSignals();
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    stopsHeld = true;
}

void releaseStops() {
    if (stopHoldDepth == 0 || --stopHoldDepth > 0 || !stopsHeld) return;
    stopsHeld = false;
    const sigset_t signals = stopSignals();
    sigprocmask(SIG_UNBLOCK, &signals, nullptr);
}

}  // namespace rovan::platform
