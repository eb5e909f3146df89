// The only door to the operating system: a few narrow interfaces, one for
// each service that the run-time services ask of a host (the process, the
// standard streams, the terminal, a clock, the files), and Platform, which is
// all of them. Everything above platform/ reaches the host through these,
// so that the run-time services run the same on every host (one folder of
// platform/ each) and on fakes that inject faults (tests/fake/); a caller
// that needs one service takes that interface alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display.h"

namespace rovan::platform {

// What went wrong with a system call, in the program's own terms. Each host
// maps its own error codes onto these (the names below are POSIX's, for
// orientation); the run-time services map them onto run-time error codes,
// which depend on the operation that met them.
enum class Fault : uint8_t {
    none,
    notFound,      // ENOENT
    notDirectory,  // ENOTDIR
    loop,          // ELOOP
    accessDenied,  // EACCES, EPERM
    readOnlyFs,    // EROFS: a write-protected medium
    isDirectory,   // EISDIR, or a directory met where a file is wanted
    lockConflict,  // ETXTBSY, or a conflicting lock held by another process
    tooManyOpen,   // EMFILE, ENFILE
    nameTooLong,   // ENAMETOOLONG
    noSpace,       // ENOSPC, EDQUOT, EFBIG
    ioError,       // EIO
    noDevice,      // ENXIO, ENODEV
    noMedium,      // ENOMEDIUM: not ready
    mediumType,    // EMEDIUMTYPE
    badSeek,       // ESPIPE, EINVAL on a seek
    outOfPaper,    // a printer out of paper
    writeFault,    // a device that failed to write (no ENOSPC, no EIO of a disk)
    exists,        // EEXIST
    other,
};

// The standard streams that may be the console: the keyboard's and the
// screen's. (Standard error is only ever written.)
enum class StandardStream : uint8_t { input = 0, output = 1 };

// What the console learns of its screen once at start.
struct TerminalInfo {
    // What shows the screen, owned by the platform for the whole run; null
    // without a terminal (no controlling terminal, or none that answers):
    // the screen is then kept in memory only.
    Display* display = nullptr;
    uint8_t columns = 80;  // 1..254
    uint8_t rows = 25;     // 2..255
    // The display prints each row once as the cursor leaves it (a terminal
    // that cannot place its cursor): it is shown a frame each time the
    // cursor leaves a row, and no others but those before a wait and at the
    // end.
    bool rowFrames = false;
};

// Where the terminal's cursor stands, 1-based.
struct CursorPosition {
    uint8_t row = 1;
    uint8_t column = 1;
};

enum class Access : uint8_t { readWrite, writeOnly, readOnly };
enum class Whence : uint8_t { start, current, end };

struct OpenResult {
    int handle = -1;
    Fault fault = Fault::none;
};

struct IoResult {
    int64_t count = 0;  // bytes moved, or the new position for a seek
    Fault fault = Fault::none;
};

struct HandleInfo {
    Fault fault = Fault::none;
    bool isDirectory = false;
    bool isCharacterDevice = false;
    // A block device (a disk as a whole): a device, which has no sharing.
    bool isBlockDevice = false;
    // A FIFO or a socket: bytes stream through it, and it has nothing to cut.
    bool isStream = false;
    uint64_t device = 0;
    uint64_t inode = 0;
};

// Called once for each entry of a folder that is being listed (never for
// "." and ".."), in the order the host hands them over. The name is valid
// for the call only: a listing is a stream, and whoever wants a name keeps
// a copy.
using EntryVisitor = std::function<void(std::string_view name)>;

// What a folder holds under one name, asked of the host directly, without
// listing the folder.
struct EntryLookup {
    // none: the answer below holds. Otherwise the host could not tell (a
    // folder that may not be searched, a name too long for it).
    Fault fault = Fault::none;
    bool exists = false;
    // The entry's name on the host, for host paths: the name asked for, or
    // the name that the host found for it where it matches by rules of its
    // own (see wideNameMark).
    std::string hostName;
    // The host ignored letter case, as Windows does: a miss means that the
    // folder holds the name in no letter case at all.
    bool ignoresCase = false;
    // The entry is a folder (or a link to one).
    bool isDirectory = false;
};

// A host name that the program's 8-bit text cannot carry (on Windows, one
// outside the OEM code page) travels in host paths as this byte, its form
// in the program's text (each character that the text lacks as "?"), the
// byte again, and then the host's own form. No host name holds the byte
// itself, so such a name is never taken for one that the user typed.
constexpr char wideNameMark = '\x01';

// The program's text for a host name: the name itself, or the text form of
// a marked one.
inline std::string_view textFormOfHostName(std::string_view hostName) {
    if (hostName.empty() || hostName.front() != wideNameMark) return hostName;
    const std::string_view rest = hostName.substr(1);
    return rest.substr(0, rest.find(wideNameMark));
}

// A drive as the file names see it: the host path that stands for its root
// ("" for the host's own root, the current drive's), and its current folder
// as an absolute host path below that root, if it can be read.
struct DriveRoot {
    std::string hostRoot;
    std::optional<std::string> workingDirectory;
};

// What tells whether a folder changed between two looks at it: its
// identity, its modification and change times and its size. settled: the
// modification time lies far enough behind the host's clock that a change
// made within the same tick of the file system's clock would have moved it.
struct FolderStamp {
    bool known = false;
    bool settled = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modified = 0;  // nanoseconds
    int64_t changed = 0;   // nanoseconds

    bool sameAs(const FolderStamp& other) const {
        return known && other.known && device == other.device && inode == other.inode && size == other.size &&
               modified == other.modified && changed == other.changed;
    }
};

// Called on the synchronous arithmetic fault, on the faulting thread; it
// does not return.
using ArithmeticFaultHandler = void (*)(bool divisionByZero, void* context);

// The process: its arguments and environment, the arithmetic unit, the
// signals or events that reach it from outside, and its end.
class Process {
public:
    virtual ~Process() = default;

    // The arguments after the program's name, as the shell handed them over.
    virtual std::vector<std::string> arguments() = 0;
    // The name that the host's own quoting made of the command line's first
    // word, when the user quoted one, by the host's rule: on POSIX the shell
    // has already taken the quotes away, so a single argument that holds a
    // blank was quoted on purpose; Windows has its own rule for a quoted
    // first word.
    virtual std::optional<std::string> quotedName() = 0;
    // The whole first environment entry "NAME=value" that begins with the
    // given prefix (case-sensitive), if any.
    virtual std::optional<std::string> environmentEntry(std::string_view prefix) = 0;
    // The executable's load address, so that code addresses can be given
    // relative to it.
    virtual uintptr_t programBase() = 0;
    // Round to nearest, halves to even; invalid operation, overflow and
    // division by zero trap; nothing pending (a fault that left the unit
    // half done is cleared first). Put in force at start-up, after a raise
    // and at the end.
    virtual void resetArithmetic() = 0;
    // A fault of the arithmetic unit goes to the handler. The interrupt key
    // does not stop the run. Whatever else the host does to end the process
    // from outside (a kill, a hang-up, a closed console, a crash) puts the
    // terminal or console back first and then ends it the way it was asked
    // to end; where the host stops and continues jobs, a stop puts the
    // terminal back and the continue sets the program's own state again.
    // What the host chose to ignore when the program started stays ignored.
    // removeSignalHandlers puts the earlier handlers back.
    virtual void installSignalHandlers(ArithmeticFaultHandler handler, void* context) = 0;
    virtual void removeSignalHandlers() = 0;
    // Sets extended break checking and answers how it stood. A host that
    // has none (POSIX, Windows) answers off and does nothing: the call keeps
    // its place in start-up and ending all the same.
    virtual bool exchangeBreakChecking(bool on) = 0;
    [[noreturn]] virtual void exitProcess(int code) = 0;
};

// The standard streams: which of them is the console, and the writes of
// standard output and standard error.
class StandardStreams {
public:
    virtual ~StandardStreams() = default;

    // A stream is the console when it is the process's controlling terminal,
    // or, with no controlling terminal, the terminal on standard output (and
    // standard input when it is that same terminal).
    virtual bool isConsole(StandardStream stream) = 0;
    // Writes all of the bytes to standard output (retrying when a signal
    // interrupts it and after a partial write, and waiting while a
    // non-blocking stream is full).
    // Fault::none, or the fault that stopped it. A standard output that was
    // closed when the program started takes nothing: Fault::other, so that
    // the report goes to standard error.
    virtual Fault writeStandardOutput(const uint8_t* bytes, size_t length) = 0;
    // The same for standard error: where the report goes when standard
    // output does not take it.
    virtual Fault writeStandardError(const uint8_t* bytes, size_t length) = 0;
    // The line end of the host's own command-line programs ("\n", or "\r\n"
    // where the host's text files end their lines so), for the lines that
    // are the host's rather than the program's (the version line).
    virtual std::string_view lineEnd() = 0;
    // What standard output is, as inspectHandle tells of a file: so that no
    // file channel writes the file that standard output writes. A fault
    // where the host cannot tell.
    virtual HandleInfo inspectStandardOutput() {
        HandleInfo unknown;
        unknown.fault = Fault::other;
        return unknown;
    }
};

// The screen and the keyboard: the controlling terminal, or the console.
class Terminal {
public:
    virtual ~Terminal() = default;

    // Opens the controlling terminal, if there is one, reads its size, and
    // hands out the display that shows the screen on it (platform/display.h),
    // which alone changes the terminal's settings and puts them back on
    // every path out. Called once, by the console's start.
    virtual TerminalInfo openScreen() = 0;
    // Asks the terminal where its cursor stands, within the size that
    // openScreen read, waiting for the answer at most 100 ms: 1,1 when it does
    // not answer, without a terminal, or in the background. Called at most
    // once, and only when something is drawn at the start position before the
    // screen is first cleared.
    virtual CursorPosition askCursorPosition() = 0;
    // Discards every key typed so far, then waits for one key without echo
    // and with signal keys off, and drains the rest of a multi-byte key. The
    // terminal's mode is restored on every path. False when the wait was cut
    // short by a continue after a stop, so that the caller shows the screen
    // again and waits once more (keys typed meanwhile are discarded too).
    virtual bool waitForKey() = 0;
};

// The clock that paces the screen's frames.
class Clock {
public:
    virtual ~Clock() = default;

    // A monotonic clock in milliseconds, which paces the frames.
    virtual int64_t monotonicMilliseconds() = 0;
};

// The buffer sizes of a host with room to spare (Files::outputBlockBytes,
// Files::readAheadRecords).
constexpr size_t largeOutputBlockBytes = 64 * 1024;
constexpr int64_t largeReadAheadRecords = 1024;

// Files and folders: the names the host has, and the handles of open files.
class Files {
public:
    virtual ~Files() = default;

    // The process's working directory, an absolute host path.
    virtual std::optional<std::string> workingDirectory() = 0;
    // Drives: the drive that a name without a drive letter stands on, and a
    // drive by its letter (upper case), nullopt when it has no root. A host
    // without drives of its own (POSIX) has its root directory as C:, the
    // current and only drive.
    virtual char currentDrive() = 0;
    virtual std::optional<DriveRoot> drive(char letter) = 0;
    // Whether the host's own system resolves DOS names (a DOS path opens as
    // it stands): then names are resolved into DOS paths alone, and no host
    // folder is looked into or listed for them.
    virtual bool systemResolvesNames() { return false; }
    // How much the run's buffers of file data hold, by what the host's
    // program can spare: the bytes of one large write of the ordered output
    // (standard output's block, and the blocks of a file written at once),
    // a multiple of 512, and the records that a channel reading a disk file
    // by record reads in one read. Large ones cost few system calls; a host
    // whose program has little room for data answers smaller ones.
    virtual size_t outputBlockBytes() { return largeOutputBlockBytes; }
    virtual int64_t readAheadRecords() { return largeReadAheadRecords; }
    // The folder's stamp now; unknown (never the same as another) where the
    // host cannot tell.
    virtual FolderStamp folderStamp(const std::string& hostPath) {
        (void)hostPath;
        return {};
    }
    // Lists a folder as a stream, entry by entry, holding none of them:
    // Fault::none when the whole folder was read.
    virtual Fault listDirectory(const std::string& hostPath, const EntryVisitor& visit) = 0;
    // Whether the folder holds an entry of exactly this name (a symbolic
    // link is an entry, whatever it points to), without listing the folder:
    // so a folder that may be searched but not listed still answers, and
    // the answer costs the same in a folder of any size.
    virtual EntryLookup lookupEntry(const std::string& folderHostPath, const std::string& name) = 0;
    // Opens an existing file (never O_CREAT, never O_TRUNC) without waiting:
    // a FIFO with no one at its other end is refused (Fault::accessDenied),
    // a socket is no device to open (Fault::noDevice), another process's
    // lease on the file is a lock conflict of this access
    // (Fault::lockConflict), and a symbolic link anywhere on the way (a
    // folder part, the last component, or a part of a link's target) that
    // belongs neither to the user running the program nor to the owner of
    // its folder is refused (Fault::accessDenied); more than 40 links in
    // all are a loop.
    virtual OpenResult openFile(const std::string& hostPath, Access access) = 0;
    // Creates a new empty file (O_CREAT | O_EXCL, mode 0666) and returns its
    // handle. Its folder is reached as an open reaches it, every link on the
    // way judged.
    virtual OpenResult createFile(const std::string& hostPath) = 0;
    // Whether createFile's handle is the new file opened for writing as
    // openFile opens it with Access::writeOnly (its sharing included): the
    // caller then keeps it. Otherwise the caller closes it and opens the
    // file.
    virtual bool createOpensForWriting() { return false; }
    // Closes the handle (never retried on EINTR).
    virtual Fault closeFile(int handle) = 0;
    virtual HandleInfo inspectHandle(int handle) = 0;
    // Takes the file's locks without waiting, exclusive or shared, and holds
    // them until the handle is closed: on POSIX a flock lock and a record
    // lock over the whole file, on Windows a LockFileEx lock over the whole
    // file beside the open's share mode. Fault::lockConflict when another process
    // holds a lock of any kind that conflicts, Fault::none otherwise (also on
    // a file system that has no locks).
    virtual Fault holdLock(int handle, bool exclusive) = 0;
    // One positioned read of up to length bytes (retried on EINTR and after a
    // partial read until the length or the end of the file).
    virtual IoResult readAt(int handle, int64_t offset, uint8_t* area, size_t length) = 0;
    // One write at the current position (retried on EINTR, and after EAGAIN
    // once the stream takes bytes again): the count may be short.
    virtual IoResult writeFile(int handle, const uint8_t* bytes, size_t length) = 0;
    virtual IoResult seek(int handle, int64_t offset, Whence whence) = 0;
    // The file's length, the file left where it stands. A host that can
    // tell it of a file without moving answers so; this one moves to the
    // end and back, the first fault of the three moves its answer.
    virtual IoResult fileLength(int handle) {
        const IoResult position = seek(handle, 0, Whence::current);
        if (position.fault != Fault::none) return position;
        const IoResult end = seek(handle, 0, Whence::end);
        if (end.fault != Fault::none) return end;
        const IoResult back = seek(handle, position.count, Whence::start);
        if (back.fault != Fault::none) return back;
        return end;
    }
    // Cuts the file at position, which is where it stands: a host that
    // cuts where a file stands needs nothing more, and one that cuts at a
    // length is spared asking where that is.
    virtual Fault truncateAt(int handle, int64_t position) = 0;
    // A terminal opened as a channel gets raw transfer; its settings are put
    // back by restoreDevice and on the signal path. Nothing for other devices.
    virtual Fault makeRaw(int handle) = 0;
    virtual void restoreDevice(int handle) = 0;
};

// Every service of the host in one: what a host folder provides, and what
// the run's start, its ending and the run-time state hold. The interfaces
// are virtual bases, so that a fake of the whole can be built of the fakes
// of its parts.
class Platform : public virtual Process,
                 public virtual StandardStreams,
                 public virtual Terminal,
                 public virtual Clock,
                 public virtual Files {};

}  // namespace rovan::platform
