// The POSIX host, Linux or macOS: its system calls behind the Platform
// interfaces (HostPlatform, platform/hostPlatform.h). Its pieces live in
// files by service: process.cpp (process, signals, environment, standard
// output), terminal.cpp (the screen and the keyboard on the controlling
// terminal, and all the terminal state the program keeps), files.cpp
// (files), and beneath them transfers.cpp (errno as a Fault, and the writes
// they share). A call that only one of the POSIX hosts has stands behind a
// test of its feature, with the other host's counterpart beside it.
//
// The process's events are signals: SIGFPE from the arithmetic unit goes to
// the program's handler; SIGINT, SIGPIPE and SIGXFSZ are ignored; every other
// signal whose default ends the process (SIGTERM, SIGHUP, SIGQUIT, SIGSEGV
// and the rest, and a SIGFPE sent by another process) puts the terminal back
// and ends the process by the same signal; SIGTSTP, SIGTTOU and SIGTTIN put
// the terminal back and stop it, and SIGCONT sets the program's own terminal
// state again. A signal ignored when the program started stays ignored.
//
// This header holds what those pieces share. Only they and the host's own
// tests include it: it brings in the system's headers.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

// The paths that macOS takes where Linux has two. ROVAN_MACOS_PATHS (a
// build setting) makes a Linux build take macOS's, so that they are tested
// on every change: folders and links are held without O_PATH, locks are
// flock's alone (no lock of the open file description), no real-time
// signal, SIGPWR or SIGIO is handled, and the terminal's calls that only
// Linux has (ppoll, standard output reopened through /proc) give way to
// macOS's.
#if defined(ROVAN_MACOS_PATHS) || defined(__APPLE__)
#define ROVAN_PATH_DESCRIPTORS 0
#define ROVAN_DESCRIPTION_LOCKS 0
#define ROVAN_LINUX_SIGNALS 0
#else
#define ROVAN_PATH_DESCRIPTORS 1
#define ROVAN_DESCRIPTION_LOCKS 1
#define ROVAN_LINUX_SIGNALS 1
#endif

namespace rovan::platform {

// errno as the program's Fault. Shared by every piece (transfers.cpp).
Fault faultFromErrno(int error);

// Sets result to a system call's value, calling it again for as long as a
// signal interrupts it (-1 with EINTR). Every call that a signal may
// interrupt goes through it, close excepted: its descriptor is gone even
// when it reports EINTR. A macro, so that the call stays in its caller:
// there the checked forms of read and the like (_FORTIFY_SOURCE) still see
// how large the caller's buffer is, which a function or a lambda would hide.
#define RETRY_INTERRUPTED(result, call) \
    do {                                \
        (result) = (call);              \
    } while ((result) == -1 && errno == EINTR)

// What a whole transfer moved, and errno's value if a call of it failed
// (0 otherwise).
struct Transfer {
    size_t count = 0;
    int error = 0;
};

// Moves length bytes by a read or a write that may move fewer than it is
// asked: step(done) moves some of those after the first done bytes, and is
// called again after a short count until all have moved, it moves none (the
// end of a file, or a stream that takes nothing) or it fails. A signal's
// interruption is retried. Async-signal-safe.
template <typename Step>
Transfer transferWhole(size_t length, Step step) noexcept {
    Transfer moved;
    while (moved.count < length) {
        ssize_t part = 0;
        RETRY_INTERRUPTED(part, step(moved.count));
        if (part < 0) {
            moved.error = errno;
            break;
        }
        if (part == 0) break;
        moved.count += static_cast<size_t>(part);
    }
    return moved;
}

// One write that waits while a stream that another program set non-blocking
// (a pipe, socket or FIFO) is full, rather than losing the bytes: the count
// may be short. Shared by the writes to the standard streams, to the
// terminal and to files; defined in transfers.cpp, like the one below.
ssize_t writeWaiting(int fd, const void* bytes, size_t length) noexcept;

// Writes all of the bytes: Fault::none, the fault that stopped it, or
// Fault::other for a stream that takes nothing. Async-signal-safe: the
// signal path writes the screen's restore bytes with it.
Fault writeWhole(int fd, const void* bytes, size_t length) noexcept;

// Between these two calls a stop or a continue waits (the handlers only:
// the signal is held back), so that the terminal is never left with half a
// block of the screen's bytes and the cursor somewhere the restore bytes do
// not expect. They nest. Defined in process.cpp.
void holdStops();
void releaseStops();

// The program is about to change a terminal's state (the display begins,
// the cursor query, the key prompt, a terminal channel made raw): from now
// on the signals that end or stop the process put it back first. Until then
// they keep their default actions, which end
// or stop the process just the same. Defined in process.cpp.
void guardTerminals() noexcept;

// Standard output's status, read at its first use and kept: the run never
// moves standard output, and the console's start, the screen's opening and
// each open of a file for writing ask about it. Null where it cannot be read.
// Each platform made reads it afresh (a host's test makes one for each
// standard output it sets up). Defined in files.cpp.
const struct stat* standardOutputStatus();
void forgetStandardOutputStatus();

// Whether the locale's character set is UTF-8, asked without changing the
// program's own locale. Defined in terminal.cpp, like the three below.
bool localeIsUtf8();

// Whether standard output is a terminal that is not the screen (known once
// the screen is open). Such a terminal would act on a control byte, so its
// writes go through writeToOtherTerminal, which shows it none but CR and LF:
// all of the bytes, Fault::none, or the fault that stopped them (an EIO
// from a terminal that went away is one), or Fault::other for a terminal
// that takes nothing.
bool outputOnOtherTerminal();
Fault writeToOtherTerminal(const uint8_t* bytes, size_t length);

// Closes the screen's terminal, if it was opened.
void closeScreen();

// A terminal opened as a device channel (made raw by makeRaw): it would act
// on a control byte of the file, so its writes go through
// writeTerminalChannel, which shows every byte below 32 but CR and LF, 127
// and 128 to 159 as "?", in every locale; the count is of the channel's
// bytes. Defined in terminal.cpp.
bool isTerminalChannel(int fd) noexcept;
IoResult writeTerminalChannel(int fd, const uint8_t* bytes, size_t length);

// Puts back every terminal that the program changed (the display's restore
// bytes, the termios of the key prompt and of raw device channels). Only
// async-signal-safe calls: the signal path of process.cpp calls it
// before ending or stopping the process by the signal, holding SIGTTOU. With
// onlyInForeground the terminals' modes are left alone while the process is
// in the background, where they belong to the foreground job; the screen's
// restore bytes are sent either way. Defined in terminal.cpp, like the
// one below.
void restoreTerminalsForSignal(bool onlyInForeground = false) noexcept;

// Sets the program's own terminal state again after the process has been
// continued: the display's resume bytes (its next frame paints the whole
// screen again), the key prompt's mode, raw device channels. Nothing on the
// controlling terminal while the process is in the background: the continue
// that brings it to the foreground comes later.
// Async-signal-safe.
void reapplyTerminalsAfterContinue() noexcept;

// Makes the program's relocated data (its GNU_RELRO segment: the pointers
// relocated at start, vtables, the init array) read-only, where nothing has
// done it: a static program of a C library whose start-up relocates it and
// leaves the segment writable (musl). Where a loader did it (any program
// with an interpreter, and every program of the GNU library) nothing
// changes. Defined in relocations.cpp.
void protectRelocatedData() noexcept;

}  // namespace rovan::platform
