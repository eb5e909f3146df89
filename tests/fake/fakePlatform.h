// A platform for tests: real files underneath (through the host platform, in a
// test's own temporary folder), everything else in memory, and faults
// injected on demand. exitProcess throws ProcessEnded, so a test can run the
// whole ending and look at what it left behind.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/hostPlatform.h"
#include "platform/platform.h"
#include "platform/terminalDisplay.h"

namespace rovan::testing {

struct ProcessEnded {
    int exitCode;
};

// The terminal that the fake's screen is shown on.
struct FakeTerminal {
    bool present = false;  // false: the screen is in memory only
    uint8_t columns = 80;
    uint8_t rows = 25;
    bool utf8 = true;      // the locale's character set is UTF-8
    bool teletype = false; // TERM unset, empty or dumb
};

enum class FileOperation : uint8_t {
    listDirectory, open, create, close, inspect, holdLock, readAt, write, seek, truncate, makeRaw, lookupEntry,
};

// The n-th call (from 1) of an operation fails with the fault (for a read
// with atOffset set, every read that covers that byte does). A write is
// taken as a run of 512-byte blocks from its start, each block counted as a
// call of its own, so that a fault falls on the same block of a file whether
// its blocks are written one by one or many at once: the blocks before it
// are written, and the result gives their count and the fault, as a host
// writing block by block would tell. A shortCount of 0 or more writes that
// many bytes of the block and reports no fault: a write cut short. Once a
// write of a file meets a full disk (Fault::noSpace), every later write of
// that file does too. A non-empty pathContains limits open, create,
// listDirectory and lookupEntry to host paths that contain it (and counts
// only those; for a lookup the path is the folder's, a "/" and the name).
struct InjectedFault {
    FileOperation operation;
    int onCall = 1;
    platform::Fault fault = platform::Fault::ioError;
    int64_t shortCount = -1;
    std::string pathContains;
    // For readAt: a bad spot at this byte offset. Every read whose range
    // covers it fails, whatever the call's number, as a bad sector would.
    int64_t atOffset = -1;
};

class FakePlatform final : public platform::Platform {
public:
    FakePlatform();
    ~FakePlatform() override;

    // --- What the test sets up -----------------------------------------------
    std::vector<std::string> commandArguments;
    // Set: what the host's quoting made of the first word (as Windows
    // answers); unset: the Linux rule, from commandArguments.
    std::optional<std::optional<std::string>> hostQuotedName;
    std::vector<std::string> environment;  // "NAME=value" entries
    bool outputIsConsole = false;
    bool inputIsConsole = false;
    FakeTerminal terminal;
    platform::CursorPosition cursor;  // what the terminal answers when asked where its cursor is
    std::optional<std::string> workingFolder;  // nullopt: the real working directory
    platform::Fault standardOutputFault = platform::Fault::none;  // every stdout write fails so
    // Set: standard output takes that many more bytes, then a write is cut
    // short there and fails with Fault::noSpace, like a disk that fills up.
    std::optional<size_t> standardOutputRoom;
    // Set: files take that many more bytes in all; a write that does not
    // all fit is refused whole with Fault::noSpace, as Windows refuses one.
    std::optional<size_t> fileRoom;
    void injectFault(InjectedFault fault);

    // --- What the test reads back --------------------------------------------
    std::string standardOutput;          // every byte written to standard output
    std::vector<size_t> standardOutputWrites;  // the size of each write
    // The screen is shown by the same displays as on a POSIX host, so a test
    // can feed what they sent to a terminal emulator.
    std::string screenBytes;             // every byte sent to the terminal
    std::string screenRestore;           // the restore bytes that match what was sent
    std::string screenResume;            // the resume bytes that match what was sent
    int framesPresented = 0;
    // Called once each frame has reached screenBytes (and a frame painted
    // again after a continue only once it is whole), so that a test can
    // look at the terminal at every frame, not only at the end.
    std::function<void()> afterFrame;
    int64_t clock = 0;  // monotonicMilliseconds; a test moves it on
    // Plays a stop and a continue as the signal path does: the restore
    // bytes, then the resume bytes, reach the terminal, and the next frame
    // paints the whole screen again.
    void stopAndContinue();
    std::string standardError;           // every byte written to standard error
    // Everything observable in order, one entry each: "stdout:<bytes>",
    // "screen:<bytes>", "discardKeys", "waitKey", "exit:<code>",
    // "arithmetic", "signals", "signalsRemoved", "breakChecking:<0|1>",
    // "stderr:<bytes>".
    std::vector<std::string> events;
    // The handles of files that are open now, and those that were still open
    // when the process ended: the real process ends there, without
    // unwinding, so whatever the ending did not close stays open.
    std::set<int> openHandles;
    std::set<int> handlesOpenAtExit;
    int cursorQueries = 0;
    int readCalls = 0;  // positioned reads of files, however they ended
    std::vector<std::string> listedFolders;  // every folder listing asked for, in order
    int lookupCalls = 0;                     // names looked up directly, however they ended
    int keysDiscarded = 0;
    int keysAwaited = 0;
    bool breakChecking = true;
    int arithmeticResets = 0;
    bool signalHandlersInstalled = false;
    // Runs the registered arithmetic-fault handler, as a SIGFPE would.
    [[noreturn]] void raiseArithmeticFault(bool divisionByZero);

    // --- Platform --------------------------------------------------------------
    std::vector<std::string> arguments() override;
    std::optional<std::string> quotedName() override;
    std::optional<std::string> environmentEntry(std::string_view prefix) override;
    uintptr_t programBase() override;
    void resetArithmetic() override;
    void installSignalHandlers(platform::ArithmeticFaultHandler handler, void* context) override;
    void removeSignalHandlers() override;
    bool exchangeBreakChecking(bool on) override;
    [[noreturn]] void exitProcess(int code) override;

    bool isConsole(platform::StandardStream stream) override;
    platform::Fault writeStandardOutput(const uint8_t* bytes, size_t length) override;
    platform::Fault writeStandardError(const uint8_t* bytes, size_t length) override;

    platform::TerminalInfo openScreen() override;
    platform::CursorPosition askCursorPosition() override;
    int64_t monotonicMilliseconds() override { return clock; }
    bool waitForKey() override;

    std::optional<std::string> workingDirectory() override;
    platform::Fault listDirectory(const std::string& hostPath, const platform::EntryVisitor& visit) override;
    platform::EntryLookup lookupEntry(const std::string& folderHostPath, const std::string& name) override;
    platform::OpenResult openFile(const std::string& hostPath, platform::Access access) override;
    platform::OpenResult createFile(const std::string& hostPath) override;
    platform::Fault closeFile(int handle) override;
    platform::HandleInfo inspectHandle(int handle) override;
    platform::Fault holdLock(int handle, bool exclusive) override;
    platform::IoResult readAt(int handle, int64_t offset, uint8_t* area, size_t length) override;
    platform::IoResult writeFile(int handle, const uint8_t* bytes, size_t length) override;
    platform::IoResult seek(int handle, int64_t offset, platform::Whence whence) override;
    platform::Fault truncateAtPosition(int handle) override;
    platform::Fault makeRaw(int handle) override;
    void restoreDevice(int handle) override;

private:
    // The injected fault for this call of the operation, if one is due.
    const InjectedFault* dueFault(FileOperation operation, const std::string& hostPath = {});

    platform::IoResult writeBlocks(int handle, const uint8_t* bytes, size_t length);

    platform::HostPlatform files_;
    std::vector<int> fullFiles_;  // handles whose writes met a full disk
    std::vector<InjectedFault> faults_;
    std::vector<int> callCounts_;
    platform::ArithmeticFaultHandler arithmeticHandler_ = nullptr;
    void* arithmeticContext_ = nullptr;

    // What the displays send reaches screenBytes.
    class Link final : public platform::TerminalLink {
    public:
        explicit Link(FakePlatform& fake) : fake_(fake) {}
        Sent send(std::string_view bytes, std::string_view restore, std::string_view resume) override;
        void giveBack() override {}

    private:
        FakePlatform& fake_;
    };
    Link link_{*this};
    std::unique_ptr<platform::Display> display_;
    bool repaintWanted_ = false;
};

}  // namespace rovan::testing
