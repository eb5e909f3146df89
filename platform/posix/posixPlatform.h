// The real platform on a POSIX host, Linux or macOS: its system calls behind
// the Platform interface. Its pieces live in three files by service:
// process.cpp (process, signals, environment, standard output), terminal.cpp
// (the screen and the keyboard on the controlling terminal), files.cpp
// (files). A call that only one of the hosts has stands behind a test of its
// feature, with the other host's counterpart beside it.
//
// The process's events are signals: SIGFPE from the arithmetic unit goes to
// the program's handler; SIGINT, SIGPIPE and SIGXFSZ are ignored; every other
// signal whose default ends the process (SIGTERM, SIGHUP, SIGQUIT, SIGSEGV
// and the rest, and a SIGFPE sent by another process) puts the terminal back
// and ends the process by the same signal; SIGTSTP, SIGTTOU and SIGTTIN put
// the terminal back and stop it, and SIGCONT sets the program's own terminal
// state again. A signal ignored when the program started stays ignored.
#pragma once

#include "platform/platform.h"
#include "platform/terminalEncoder.h"

namespace rovan::platform {

class PosixPlatform final : public Platform {
public:
    // Opens any of descriptors 0, 1 and 2 that is closed on /dev/null, so
    // that no file opened later can take the place of a standard stream; a
    // standard output found closed is remembered as taking nothing.
    // Allocates nothing: it runs before the storage handler is in place, so
    // the arguments are copied only when they are asked for.
    PosixPlatform(int argc, char** argv);
    ~PosixPlatform() override;
    PosixPlatform(const PosixPlatform&) = delete;
    PosixPlatform& operator=(const PosixPlatform&) = delete;

    // Every service of the interface, declared as each host declares them.
#include "platform/hostOverrides.inc"

    // Standard output that is the screen goes through the display, so that
    // the display knows what the terminal shows (the report and the key
    // prompt); standard output on a terminal that is not the screen gets no
    // control byte but CR and LF. True when the bytes were taken here.
    bool writeToTerminal(const uint8_t* bytes, size_t length);

private:
    // Writes the encoder's pending bytes with the restore and resume bytes
    // that match them, painting the whole screen again first after a
    // continue.
    void sendDisplayBytes();

    int argumentCount_ = 0;
    char** argumentValues_ = nullptr;
    // The screen: the controlling terminal, or without one the terminal on
    // standard output. Opened by openScreen.
    int terminal_ = -1;
    bool screenIsOutput_ = false;     // standard output is the screen
    bool outputOnOtherTerminal_ = false;  // standard output is a terminal that is not the screen
    TerminalInfo screenInfo_;
    TerminalEncoder encoder_;
};

}  // namespace rovan::platform
