// The POSIX host, Linux or macOS: its system calls behind the Platform
// interfaces. Its pieces live in files by service: process.cpp (process,
// signals, environment, standard output), terminal.cpp (the screen and the
// keyboard on the controlling terminal, and all the terminal state the
// program keeps), files.cpp (files). A call that only one of the POSIX
// hosts has stands behind a test of its feature, with the other host's
// counterpart beside it.
//
// The process's events are signals: SIGFPE from the arithmetic unit goes to
// the program's handler; SIGINT, SIGPIPE and SIGXFSZ are ignored; every other
// signal whose default ends the process (SIGTERM, SIGHUP, SIGQUIT, SIGSEGV
// and the rest, and a SIGFPE sent by another process) puts the terminal back
// and ends the process by the same signal; SIGTSTP, SIGTTOU and SIGTTIN put
// the terminal back and stop it, and SIGCONT sets the program's own terminal
// state again. A signal ignored when the program started stays ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace rovan::platform {

// The host's platform (hostPlatform() hands out the process's one). The
// terminal's state is not here but in terminal.cpp, beside the signal path
// that puts it back: it belongs to the process, as the signals do.
class HostPlatform final : public Platform {
public:
    // See hostPlatform() (platform/hostPlatform.h).
    HostPlatform(int argc, char** argv);
    ~HostPlatform() override;
    HostPlatform(const HostPlatform&) = delete;
    HostPlatform& operator=(const HostPlatform&) = delete;

    std::vector<std::string> arguments() override;
    std::optional<std::string> environmentEntry(std::string_view prefix) override;
    uintptr_t programBase() override;
    void resetArithmetic() override;
    void installSignalHandlers(ArithmeticFaultHandler handler, void* context) override;
    void removeSignalHandlers() override;
    bool exchangeBreakChecking(bool on) override;
    [[noreturn]] void exitProcess(int code) override;

    bool isConsole(StandardStream stream) override;
    Fault writeStandardOutput(const uint8_t* bytes, size_t length) override;
    Fault writeStandardError(const uint8_t* bytes, size_t length) override;
    std::string_view lineEnd() override { return "\n"; }

    TerminalInfo openScreen() override;
    CursorPosition askCursorPosition() override;
    bool waitForKey() override;

    int64_t monotonicMilliseconds() override;

    // The shell has taken the quotes away already, and POSIX has one root:
    // the interfaces' own rules for the quoted name and the drives.
    std::optional<std::string> workingDirectory() override;
    Fault listDirectory(const std::string& hostPath, const EntryVisitor& visit) override;
    EntryLookup lookupEntry(const std::string& folderHostPath, const std::string& name) override;
    OpenResult openFile(const std::string& hostPath, Access access) override;
    OpenResult createFile(const std::string& hostPath) override;
    Fault closeFile(int handle) override;
    HandleInfo inspectHandle(int handle) override;
    Fault holdLock(int handle, bool exclusive) override;
    IoResult readAt(int handle, int64_t offset, uint8_t* area, size_t length) override;
    IoResult writeFile(int handle, const uint8_t* bytes, size_t length) override;
    IoResult seek(int handle, int64_t offset, Whence whence) override;
    Fault truncateAtPosition(int handle) override;
    Fault makeRaw(int handle) override;
    void restoreDevice(int handle) override;

private:
    int argumentCount_ = 0;
    char** argumentValues_ = nullptr;
};

}  // namespace rovan::platform
