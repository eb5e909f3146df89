// The platform of the host the program is built for, declared once for every
// host: each host folder of platform/ (the build compiles one, chosen by
// ROVAN_HOST) defines these methods and hostPlatform() in its own sources,
// and keeps what it needs for them there, so that nothing above platform/
// names a host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace rovan::platform {

class HostPlatform final : public Platform {
public:
    // See hostPlatform(); the host's own tests make one of their own.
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
    std::string_view lineEnd() override;
    HandleInfo inspectStandardOutput() override;

    TerminalInfo openScreen() override;
    CursorPosition askCursorPosition() override;
    bool waitForKey() override;

    int64_t monotonicMilliseconds() override;

    std::optional<std::string> workingDirectory() override;
    char currentDrive() override;
    std::optional<DriveRoot> drive(char letter) override;
    bool systemResolvesNames() override;
    size_t outputBlockBytes() override;
    int64_t readAheadRecords() override;
    FolderStamp folderStamp(const std::string& hostPath) override;
    Fault listDirectory(const std::string& hostPath, const EntryVisitor& visit) override;
    EntryLookup lookupEntry(const std::string& folderHostPath, const std::string& name) override;
    OpenResult openFile(const std::string& hostPath, Access access) override;
    OpenResult createFile(const std::string& hostPath) override;
    bool createOpensForWriting() override;
    Fault closeFile(int handle) override;
    HandleInfo inspectHandle(int handle) override;
    Fault holdLock(int handle, bool exclusive) override;
    IoResult readAt(int handle, int64_t offset, uint8_t* area, size_t length) override;
    IoResult writeFile(int handle, const uint8_t* bytes, size_t length) override;
    IoResult seek(int handle, int64_t offset, Whence whence) override;
    IoResult fileLength(int handle) override;
    Fault truncateAt(int handle, int64_t position) override;
    Fault makeRaw(int handle) override;
    void restoreDevice(int handle) override;
};

// The host's platform, made at the first call and kept to the end of the
// process: one for the process, whose signals, descriptors and terminal are
// the process's own, so that a host keeps its state beside its sources, not
// in the object. The arguments are main's, taken by the first call (on
// Windows they are not used: the command tail comes from the raw command
// line, as typed). It allocates nothing, as it runs before the storage
// handler is in place. On POSIX it opens any of descriptors 0, 1 and 2 that
// is closed on /dev/null, so that no file opened later can take the place of
// a standard stream, and remembers a standard output found closed as taking
// nothing.
Platform& hostPlatform(int argc, char** argv);

}  // namespace rovan::platform
