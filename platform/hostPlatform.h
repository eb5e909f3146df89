// The platform of the host the program is built for, declared once for every
// host: the build compiles only the sources of its own host's folder
// (platform/posix/, platform/windows/ or platform/dos/), which define these services, and
// this header takes in that host's own state (HostState), so that nothing
// above platform/ has to choose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

#if defined(ROVAN_HOST_DOS)
#include "platform/dos/dosPlatform.h"
#elif defined(_WIN32)
#include "platform/windows/windowsPlatform.h"
#else
#include "platform/posix/posixPlatform.h"
#endif

namespace rovan::platform {

class HostPlatform final : public Platform, private HostState {
public:
    // On POSIX: opens any of descriptors 0, 1 and 2 that is closed on
    // /dev/null, so that no file opened later can take the place of a
    // standard stream, and remembers a standard output found closed as
    // taking nothing. On Windows argc and argv are not used: the command
    // tail is taken from the raw command line, as typed. Either allocates
    // nothing: it runs before the storage handler is in place.
    HostPlatform(int argc, char** argv);
    ~HostPlatform() override;
    HostPlatform(const HostPlatform&) = delete;
    HostPlatform& operator=(const HostPlatform&) = delete;

    std::vector<std::string> arguments() override;
    std::optional<std::string> quotedName() override;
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

    TerminalInfo openScreen() override;
    CursorPosition askCursorPosition() override;
    int64_t monotonicMilliseconds() override;
    bool waitForKey() override;

    std::optional<std::string> workingDirectory() override;
    char currentDrive() override;
    std::optional<DriveRoot> drive(char letter) override;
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
};

// Each host's sources call it by its own name.
#if defined(_WIN32)
using WindowsPlatform = HostPlatform;
#else
using PosixPlatform = HostPlatform;
#endif

}  // namespace rovan::platform
