// The real platform on a POSIX host, Linux or macOS: its system calls behind
// the Platform interface (the class is HostPlatform, platform/hostPlatform.h;
// this header holds what the POSIX host keeps for it). Its pieces live in three files by service:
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

#include <string_view>

#include "platform/platform.h"
#include <optional>

#include "platform/teletypeDisplay.h"
#include "platform/terminalDisplay.h"

namespace rovan::platform {

// What the POSIX host keeps for the run; HostPlatform (hostPlatform.h) is
// built on it.
struct HostState {
    // Standard output on a terminal that is not the screen gets no control
    // byte but CR and LF. True when the bytes were taken here.
    bool writeToOtherTerminal(const uint8_t* bytes, size_t length);

    // The screen's bytes reach the terminal here: each block with the
    // restore and resume bytes that match it published for the signal
    // path first, a stop held back until it is out.
    class ScreenLink final : public TerminalLink {
    public:
        Sent send(std::string_view bytes, std::string_view restore, std::string_view resume) override;
        void giveBack() override;
        int fd = -1;
    };

    int argumentCount_ = 0;
    char** argumentValues_ = nullptr;
    // The screen: the controlling terminal, or without one the terminal on
    // standard output. Opened by openScreen.
    int terminal_ = -1;
    bool screenIsOutput_ = false;     // standard output is the screen
    bool outputOnOtherTerminal_ = false;  // standard output is a terminal that is not the screen
    TerminalInfo screenInfo_;
    ScreenLink link_;
    std::optional<TerminalDisplay> terminalDisplay_;
    std::optional<TeletypeDisplay> teletypeDisplay_;
};

}  // namespace rovan::platform
