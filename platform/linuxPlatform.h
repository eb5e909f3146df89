// The real platform: Linux system calls behind the Platform interface.
// Its pieces live in three files by service: linuxProcess.cpp (process,
// signals, environment, standard output), linuxTerminal.cpp (the screen and
// the keyboard on the controlling terminal), linuxFiles.cpp (files).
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

class LinuxPlatform final : public Platform {
public:
    // Opens any of descriptors 0, 1 and 2 that is closed on /dev/null, so
    // that no file opened later can take the place of a standard stream; a
    // standard output found closed is remembered as taking nothing.
    // Allocates nothing: it runs before the storage handler is in place, so
    // the arguments are copied only when they are asked for.
    LinuxPlatform(int argc, char** argv);
    ~LinuxPlatform() override;
    LinuxPlatform(const LinuxPlatform&) = delete;
    LinuxPlatform& operator=(const LinuxPlatform&) = delete;

    std::vector<std::string> arguments() override;
    std::optional<std::string> environmentEntry(std::string_view prefix) override;
    uintptr_t programBase() override;
    void enableArithmeticFaults() override;
    void resetArithmetic() override;
    void installSignalHandlers(ArithmeticFaultHandler handler, void* context) override;
    void removeSignalHandlers() override;
    bool readBreakChecking() override;
    void setBreakChecking(bool on) override;
    [[noreturn]] void exitProcess(int code) override;

    bool isConsole(StandardStream stream) override;
    Fault writeStandardOutput(const uint8_t* bytes, size_t length) override;
    Fault writeStandardError(const uint8_t* bytes, size_t length) override;

    TerminalInfo openScreen() override;
    CursorPosition askCursorPosition() override;
    void beginDisplay() override;
    void clearDisplay() override;
    void scrollDisplay(uint8_t count) override;
    void showCells(uint8_t row, uint8_t column, const ScreenCell* cells, size_t count) override;
    void placeDisplayCursor(uint8_t row, uint8_t column, bool visible) override;
    void beep() override;
    void presentFrame() override;
    void endDisplay(uint8_t row, uint8_t column) override;
    int64_t monotonicMilliseconds() override;
    void holdStops() override;
    void releaseStops() override;
    void discardTypedKeys() override;
    void waitForKey() override;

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

// errno as the program's Fault. Shared by the three pieces.
Fault faultFromErrno(int error);

// Waits until a descriptor that returned EAGAIN can take bytes again (a
// pipe, socket or FIFO that another program set non-blocking). Shared by the
// writes to standard output and to files; defined in linuxFiles.cpp.
void waitUntilWritable(int fd) noexcept;

// Puts back every terminal that the program changed (the display's restore
// bytes, the termios of the key prompt and of raw device channels). Only
// async-signal-safe calls: the signal path of linuxProcess.cpp calls it
// before ending or stopping the process by the signal, holding SIGTTOU. With
// onlyInForeground the terminals' modes are left alone while the process is
// in the background, where they belong to the foreground job; the screen's
// restore bytes are sent either way. Defined in linuxTerminal.cpp, like the
// one below.
void restoreTerminalsForSignal(bool onlyInForeground = false) noexcept;

// Sets the program's own terminal state again after the process has been
// continued: the display's resume bytes (its next frame paints the whole
// screen again), the key prompt's mode, raw device channels. Nothing on the controlling terminal while the process is in the
// background: the continue that brings it to the foreground comes later.
// Async-signal-safe.
void reapplyTerminalsAfterContinue() noexcept;

}  // namespace rovan::platform
