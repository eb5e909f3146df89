// The screen and the keyboard on the controlling terminal, and the raw mode
// of terminals opened as file channels. The screen is shown by the terminal
// display (or the teletype display), whose bytes the screen link writes;
// every terminal setting that the program changes is saved here first, in
// storage that the signal path can read, so that a kill puts the terminal
// back as it was found and a continue sets it again.

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#if __has_include(<xlocale.h>)
// macOS declares locale_t and the *_l functions here.
#include <xlocale.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/hostPlatform.h"
#include "platform/posix/internal.h"
#include "platform/teletypeDisplay.h"
#include "platform/terminalDisplay.h"

namespace rovan::platform {

namespace {

// --- The terminal state -----------------------------------------------------
// Everything the program keeps of its terminals lives here, in one place and
// not in the platform object: the signal path, which may run between any
// two steps of the program, reads it to put the terminals back, and it is
// the process's, as the signals are. So each saved setting becomes visible
// only once it is complete: the descriptor is published last, and withdrawn
// before the setting is put back. Beside the settings as found, each slot
// keeps the mode that the program sets, which a continue after a stop sets
// again.

struct SavedSettings {
    // The descriptor whose settings these are, or -1 for none.
    int fd() const { return storedFd.load(std::memory_order_acquire) - 1; }
    // Kept as the descriptor plus one, so that an unused slot is all zero
    // bytes and takes no room in the program's file.
    std::atomic<int> storedFd{0};
    struct termios settings {};
    struct termios programMode {};
};

void saveSettings(SavedSettings& slot, int fd, const struct termios& settings, const struct termios& programMode) {
    slot.storedFd.store(0, std::memory_order_release);
    slot.settings = settings;
    slot.programMode = programMode;
    slot.storedFd.store(fd + 1, std::memory_order_release);
}

int withdrawSettings(SavedSettings& slot) { return slot.storedFd.exchange(0, std::memory_order_acq_rel) - 1; }

void putBack(int fd, const struct termios& settings) {
    int done = 0;
    RETRY_INTERRUPTED(done, tcsetattr(fd, TCSANOW, &settings));
}

// The terminal's mode around the cursor query and around the key prompt.
SavedSettings querySettings;
SavedSettings promptSettings;
// Terminals opened as device channels, in raw mode until they are closed.
constexpr size_t deviceSlotCount = 256;
SavedSettings deviceSettings[deviceSlotCount];
// How many of those are in use, so that a write to a file need not look.
size_t terminalChannels = 0;

std::atomic<int> screenFd{-1};
// Set by a continue: what the terminal shows may have been overwritten while
// the process was stopped, and the next frame paints all of it again.
std::atomic<bool> repaintWanted{false};

// The screen's restore and resume bytes, each double-buffered: the signal
// path reads the slot published last while the next one is being filled.
struct ByteSlot {
    char bytes[96];
    size_t length = 0;
};
struct PublishedBytes {
    ByteSlot slots[2];
    std::atomic<int> active{-1};
};
PublishedBytes screenRestore;
PublishedBytes screenResume;

// The screen's bytes reach the terminal here: each block with the restore
// and resume bytes that match it published for the signal path first, a stop
// held back until it is out.
class ScreenLink final : public TerminalLink {
public:
    Sent send(std::string_view bytes, std::string_view restore, std::string_view resume) override;
    void giveBack() override;
    int fd = -1;
};

// The screen: the controlling terminal, or without one the terminal on
// standard output, and what shows it there. Set by openScreen.
int screenTerminal = -1;
bool screenIsOutput = false;       // standard output is the screen
bool otherTerminalOutput = false;  // standard output is a terminal that is not the screen
TerminalInfo screenInfo;
ScreenLink screenLink;
std::optional<TerminalDisplay> terminalDisplay;
std::optional<TeletypeDisplay> teletypeDisplay;

void publish(PublishedBytes& published, std::string_view bytes) {
    if (bytes.empty()) {
        published.active.store(-1, std::memory_order_release);
        return;
    }
    const int next = published.active.load(std::memory_order_acquire) == 0 ? 1 : 0;
    ByteSlot& slot = published.slots[next];
    slot.length = std::min(bytes.size(), sizeof slot.bytes);
    std::memcpy(slot.bytes, bytes.data(), slot.length);
    published.active.store(next, std::memory_order_release);
}

// --- Writing to the screen ---------------------------------------------------
// The screen's own file description is non-blocking, so that a terminal
// that takes nothing now (paused by Ctrl-S or tcflow, or a reader that
// stalls) never holds the signal path: the restore and resume bytes are
// offered, and what the terminal cannot take is dropped. The program's own
// frames still wait for it, as any program's output to a paused terminal
// does, but a stop and a continue get in while they wait.

// Offers the bytes without waiting: as many as the terminal takes now. A
// description that is not non-blocking (standard output's, shared with
// other processes, when the screen could not be opened afresh) is made so
// for this one write. Only async-signal-safe calls.
void offerBytes(int fd, const char* bytes, size_t length) noexcept {
    const int flags = fcntl(fd, F_GETFL);
    const bool blocking = flags >= 0 && (flags & O_NONBLOCK) == 0;
    if (blocking) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    for (size_t done = 0; done < length;) {
        const ssize_t part = write(fd, bytes + done, length - done);
        if (part > 0) {
            done += static_cast<size_t>(part);
        } else if (part == 0 || errno != EINTR) {
            break;
        }
    }
    if (blocking) fcntl(fd, F_SETFL, flags);
}

// Waits until the terminal takes bytes again, letting in the stop and the
// continue that the frame holds meanwhile: a stop must not wait for a
// terminal that may never take its bytes.
void waitUntilWritable(int fd) noexcept {
    sigset_t waiting;
    sigprocmask(SIG_BLOCK, nullptr, &waiting);
    sigdelset(&waiting, SIGTSTP);
    sigdelset(&waiting, SIGCONT);
    struct pollfd writable {fd, POLLOUT, 0};
#if defined(__linux__) && !defined(ROVAN_MACOS_PATHS)
    ppoll(&writable, 1, nullptr, &waiting);
#else
    // No ppoll: a stop that comes between the mask and the poll is taken
    // when the poll is over, at the latest when the terminal takes bytes.
    sigset_t held;
    sigprocmask(SIG_SETMASK, &waiting, &held);
    poll(&writable, 1, -1);
    sigprocmask(SIG_SETMASK, &held, nullptr);
#endif
}

// Writes the bytes to the screen, waiting while the terminal takes none;
// how many went out. With abandonOnContinue, a continue while it waits drops
// the rest: the display sends what it must again over a screen painted
// afresh.
size_t writeToScreen(int fd, const char* bytes, size_t length, bool abandonOnContinue) noexcept {
    size_t done = 0;
    while (done < length) {
        const ssize_t part = write(fd, bytes + done, length - done);
        if (part > 0) {
            done += static_cast<size_t>(part);
            continue;
        }
        if (part < 0 && errno == EINTR) continue;
        // A terminal that has gone away simply shows nothing more.
        if (part == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return length;
        waitUntilWritable(fd);
        if (abandonOnContinue && repaintWanted.load(std::memory_order_acquire)) break;
    }
    return done;
}

// --- Helpers -------------------------------------------------------------------

// Whether the process may set the terminal's mode now. A job in the
// background that does would be stopped again by SIGTTOU. A terminal that is
// no one's controlling terminal (a device channel) has no foreground.
bool mayTouch(int fd) {
    const pid_t foreground = tcgetpgrp(fd);
    return foreground == -1 || foreground == getpgrp();
}

int64_t millisecondsNow() {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Waits up to the given time for input; true when some is there.
bool waitForInput(int fd, int milliseconds) {
    struct pollfd wanted {fd, POLLIN, 0};
    int ready = 0;
    RETRY_INTERRUPTED(ready, poll(&wanted, 1, milliseconds));
    return ready > 0 && (wanted.revents & POLLIN) != 0;
}

// The terminal's settings while the display owns it, saved as found first:
// no output processing (the display sends every CR itself, and the kernel
// need not look at each byte); no echo, so that a key typed meanwhile (a
// ^Z's echo, say) never lands in the listing; and no flush of the queues
// when a signal key is typed, which would throw away rows already written
// that a slow terminal has not taken yet. Put back at the end, and by the
// signal path on a kill or a stop; a continue sets them again.
SavedSettings screenSettings;

// A terminal that a channel or the screen holds already (/dev/tty as the
// input, or as dirlst.o, on the screen's terminal): the settings to put back
// are the ones from before the first of them changed any, whichever of them
// puts its settings back last.
void takeSettingsFoundFirst(int fd, struct termios& found) {
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) return;
    const auto sameTerminal = [&opened](const SavedSettings& other) {
        struct stat held {};
        const int heldFd = other.fd();
        return heldFd >= 0 && ::fstat(heldFd, &held) == 0 && held.st_rdev == opened.st_rdev;
    };
    if (sameTerminal(screenSettings)) {
        found = screenSettings.settings;
        return;
    }
    for (const SavedSettings& other : deviceSettings)
        if (sameTerminal(other)) {
            found = other.settings;
            return;
        }
}

void takeScreenSettings(int fd) {
    if (screenSettings.fd() >= 0 || !mayTouch(fd)) return;
    struct termios found {};
    if (tcgetattr(fd, &found) != 0) return;
    takeSettingsFoundFirst(fd, found);
    struct termios owned = found;
    owned.c_oflag &= static_cast<tcflag_t>(~OPOST);
    owned.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
    owned.c_lflag |= NOFLSH;
    saveSettings(screenSettings, fd, found, owned);
    int done = 0;
    RETRY_INTERRUPTED(done, tcsetattr(fd, TCSANOW, &owned));
}

void giveBackScreenSettings() {
    const int fd = withdrawSettings(screenSettings);
    if (fd < 0) return;
    int done = 0;
    RETRY_INTERRUPTED(done, tcsetattr(fd, TCSANOW, &screenSettings.settings));
}

struct CursorReply {
    bool found = false;
    int row = 0;
    int column = 0;
};

// Finds ESC [ row ; column R among whatever else was typed.
CursorReply findCursorReply(std::string_view bytes) {
    for (size_t start = 0; start + 1 < bytes.size(); ++start) {
        if (bytes[start] != '\x1b' || bytes[start + 1] != '[') continue;
        size_t at = start + 2;
        int numbers[2] = {0, 0};
        bool good = true;
        for (int part = 0; part < 2 && good; ++part) {
            const size_t first = at;
            while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') {
                numbers[part] = std::min(numbers[part] * 10 + (bytes[at] - '0'), 10000);
                ++at;
            }
            const char expected = part == 0 ? ';' : 'R';
            good = at > first && at < bytes.size() && bytes[at] == expected;
            ++at;
        }
        if (good) return {true, numbers[0], numbers[1]};
    }
    return {};
}

// Asks the terminal where its cursor stands, waiting at most 100 ms, so that
// a terminal that never answers cannot hang the program.
CursorReply queryCursor(int fd) {
    struct termios saved {};
    if (tcgetattr(fd, &saved) != 0) return {};
    struct termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    quiet.c_cc[VMIN] = 0;
    quiet.c_cc[VTIME] = 0;
    guardTerminals();
    saveSettings(querySettings, fd, saved, quiet);
    CursorReply reply;
    if (tcsetattr(fd, TCSANOW, &quiet) == 0) {
        constexpr std::string_view query = "\x1b[6n";
        writeWhole(fd, query.data(), query.size());
        // Keys typed before the query arrive ahead of the reply; they are
        // read with it and dropped.
        char received[512];
        size_t length = 0;
        const int64_t deadline = millisecondsNow() + 100;
        for (;;) {
            const int64_t left = deadline - millisecondsNow();
            if (left <= 0 || !waitForInput(fd, static_cast<int>(left))) break;
            if (length == sizeof received) {
                // Keep the newest bytes: the reply comes last.
                std::memmove(received, received + sizeof received / 2, sizeof received / 2);
                length = sizeof received / 2;
            }
            ssize_t got = 0;
            RETRY_INTERRUPTED(got, read(fd, received + length, sizeof received - length));
            if (got <= 0) break;
            length += static_cast<size_t>(got);
            reply = findCursorReply(std::string_view(received, length));
            if (reply.found) break;
        }
    }
    if (withdrawSettings(querySettings) >= 0) putBack(fd, saved);
    return reply;
}

// The terminal that the key prompt reads: the controlling terminal, or
// standard input when the screen is not one (the prompt is shown only when
// standard input is the console).
int keyboardFd(int terminal, bool screenIsOutput) { return terminal >= 0 && !screenIsOutput ? terminal : 0; }

// Whether the process has a controlling terminal at all.
bool hasControllingTerminal() {
    const int fd = openat(AT_FDCWD, "/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
}

bool sameTerminal(int first, int second) {
    struct stat one {};
    struct stat other {};
    return fstat(first, &one) == 0 && fstat(second, &other) == 0 && one.st_rdev == other.st_rdev;
}

// Bytes for a terminal that is not the screen: it would act on a control
// byte, so every one but CR and LF shows as "?", and so do 127 and 128 to
// 159, which an 8-bit terminal takes as controls (0x9B starts a sequence
// there) whatever the locale says. Fills the block with as many of the
// bytes as fit; the count of them.
size_t safeBytes(const uint8_t* bytes, size_t length, char (&block)[4096]) {
    const size_t count = std::min(length, sizeof block);
    for (size_t index = 0; index < count; ++index) {
        const uint8_t byte = bytes[index];
        const bool control = (byte < 32 && byte != '\r' && byte != '\n') || (byte >= 127 && byte < 160);
        block[index] = control ? '?' : static_cast<char>(byte);
    }
    return count;
}

}  // namespace

// Whether the locale's character set is UTF-8, asked without changing the
// program's own locale, which the rest of the program relies on being "C".
bool localeIsUtf8() {
#if !defined(__linux__) || defined(__GLIBC__)
    if (locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
        const bool utf8 = std::string_view(nl_langinfo_l(CODESET, locale)) == "UTF-8";
        freelocale(locale);
        return utf8;
    }
#endif
    // A locale that is not installed: judge by its name. (musl, which the
    // static program is linked to, makes every locale but "C" and "POSIX"
    // UTF-8, installed or not, even an empty name: there every name is
    // judged so, as the GNU library judges one it does not have.)
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        std::string lower(value);
        for (char& character : lower)
            if (character >= 'A' && character <= 'Z') character = static_cast<char>(character - 'A' + 'a');
        return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
    }
    return false;
}

namespace {

// A terminal is a character device: a standard output that is none (a file,
// a pipe) is asked nothing more.
bool standardOutputIsTerminal() {
    const struct stat* status = standardOutputStatus();
    return status != nullptr && S_ISCHR(status->st_mode) && isatty(STDOUT_FILENO) != 0;
}

// Whether a standard stream that is a terminal is the console.
bool terminalIsConsole(StandardStream stream) {
    const int fd = static_cast<int>(stream);
    const pid_t session = tcgetsid(fd);
    if (session != -1 && session == getsid(0)) return true;
    // With no controlling terminal (su -c, setsid -w) the terminal on
    // standard output is the screen, and standard input on that same
    // terminal its keyboard: counted as redirected, the screen listing and
    // a file's control bytes would reach it raw.
    if (hasControllingTerminal()) return false;
    return stream == StandardStream::output || (stream == StandardStream::input && standardOutputIsTerminal() &&
                                                 sameTerminal(0, 1));
}

}  // namespace

bool HostPlatform::isConsole(StandardStream stream) {
    const bool terminal = stream == StandardStream::output ? standardOutputIsTerminal() : isatty(STDIN_FILENO) != 0;
    return terminal && terminalIsConsole(stream);
}

TerminalInfo HostPlatform::openScreen() {
    TerminalInfo info;
    const bool teletype = !placesCursor(std::getenv("TERM"));
    const bool outputIsTerminal = standardOutputIsTerminal();
    const bool outputIsConsole = outputIsTerminal && terminalIsConsole(StandardStream::output);
    otherTerminalOutput = outputIsTerminal && !outputIsConsole;
    // A description of the program's own, non-blocking (see writeToScreen).
    int fd = openat(AT_FDCWD, "/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && outputIsConsole) {
#if defined(__linux__) && !defined(ROVAN_MACOS_PATHS)
        // Standard output's terminal opened afresh, so that the flag is the
        // program's alone.
        fd = openat(AT_FDCWD, "/proc/self/fd/1", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0 && !sameTerminal(fd, STDOUT_FILENO)) {
            close(fd);
            fd = -1;
        }
#endif
        if (fd < 0) fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        screenIsOutput = fd >= 0;
    } else if (fd >= 0) {
        screenIsOutput = outputIsConsole;
    }
    if (fd < 0) return info;
    screenTerminal = fd;
    screenFd.store(fd, std::memory_order_release);
    guardTerminals();
    // Only a terminal shows glyphs: the locale is asked for it alone.
    const bool utf8 = localeIsUtf8();

    struct winsize size {};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        info.columns = static_cast<uint8_t>(std::min<unsigned>(size.ws_col, 254));
        info.rows = static_cast<uint8_t>(std::clamp<unsigned>(size.ws_row, 2, 255));
    }
    screenLink.fd = fd;
    info.rowFrames = teletype;
    if (teletype) {
        info.display = &teletypeDisplay.emplace(screenLink, utf8);
    } else {
        info.display = &terminalDisplay.emplace(screenLink, utf8, info.rows, info.columns);
    }
    screenInfo = info;
    return info;
}

CursorPosition HostPlatform::askCursorPosition() {
    CursorPosition position;
    // A process in the background would be stopped for reading its
    // terminal, so it does not ask and starts at the top left.
    if (screenTerminal < 0 || tcgetpgrp(screenTerminal) != getpgrp()) return position;
    const CursorReply reply = queryCursor(screenTerminal);
    if (reply.found) {
        position.row = static_cast<uint8_t>(std::clamp(reply.row, 1, static_cast<int>(screenInfo.rows)));
        // A terminal in its pending-wrap state answers W + 1.
        position.column = static_cast<uint8_t>(std::clamp(reply.column, 1, static_cast<int>(screenInfo.columns)));
    }
    return position;
}

// --- The display's link ----------------------------------------------------------

int64_t HostPlatform::monotonicMilliseconds() { return millisecondsNow(); }

TerminalLink::Sent ScreenLink::send(std::string_view bytes, std::string_view restore, std::string_view resume) {
    // A continue that arrives while the bytes are written is held until
    // they are out; the display is then told that the screen may be lost.
    holdStops();
    takeScreenSettings(fd);
    size_t written = 0;
    if (restore.empty() && resume.empty()) {
        // The end, or nothing left to undo: the restore bytes published last
        // stay until these are written, so that a stop that gets in while a
        // paused terminal holds them puts the terminal back all the same,
        // and the continue, with no resume bytes, lets them be written whole.
        publish(screenResume, {});
        written = writeToScreen(fd, bytes.data(), bytes.size(), false);
        publish(screenRestore, {});
    } else {
        // Published first, so that a kill while the bytes are on their way
        // finds them matching where the bytes leave the terminal.
        publish(screenRestore, restore);
        publish(screenResume, resume);
        written = writeToScreen(fd, bytes.data(), bytes.size(), true);
    }
    releaseStops();
    return {written, !repaintWanted.exchange(false, std::memory_order_acq_rel)};
}

void ScreenLink::giveBack() {
    holdStops();
    giveBackScreenSettings();
    releaseStops();
}

bool outputOnOtherTerminal() { return otherTerminalOutput; }

Fault writeToOtherTerminal(const uint8_t* bytes, size_t length) {
    for (size_t done = 0; done < length;) {
        const IoResult part = writeTerminalChannel(STDOUT_FILENO, bytes + done, length - done);
        if (part.fault != Fault::none) return part.fault;
        if (part.count == 0) return Fault::other;  // a terminal that takes nothing
        done += static_cast<size_t>(part.count);
    }
    return Fault::none;
}

void closeScreen() {
    if (screenTerminal >= 0) close(screenTerminal);
    screenTerminal = -1;
}

namespace {

// Reads one byte of a key, waiting for it also where the terminal's file
// description was left non-blocking by whoever ran before: its flags, which
// belong to every process that shares it, are never changed. -1 with EINTR
// when a signal cut the wait short.
ssize_t readKeyByte(int fd, char* key) {
    for (;;) {
        const ssize_t got = read(fd, key, 1);
        if (got >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return got;
        struct pollfd wanted {fd, POLLIN, 0};
        if (poll(&wanted, 1, -1) < 0) return -1;
    }
}

// The mode of the key prompt: signal keys and flow control off, so that
// Ctrl-C, Ctrl-Z and Ctrl-S are keys like any other here.
struct termios keyModeOf(const struct termios& saved) {
    struct termios keyMode = saved;
    keyMode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
    keyMode.c_iflag &= static_cast<tcflag_t>(~(IXON));
    keyMode.c_cc[VMIN] = 1;
    keyMode.c_cc[VTIME] = 0;
    return keyMode;
}

// Reads one key in the key mode; false when the wait was brought back
// after a stop, so that the report and the prompt are shown again before
// the wait goes on.
bool readWholeKey(int fd) {
    char key[64];
    for (;;) {
        const ssize_t got = readKeyByte(fd, key);
        if (got < 0 && errno == EINTR) {
            if (repaintWanted.load(std::memory_order_acquire)) return false;
            continue;
        }
        if (got <= 0) return true;
        break;
    }
    // The rest of a key that sends several bytes (an arrow key, a function
    // key) arrives with its first byte and is read with it.
    for (int round = 0; round < 16 && waitForInput(fd, 30); ++round) {
        ssize_t got = 0;
        RETRY_INTERRUPTED(got, read(fd, key, sizeof key));
        if (got <= 0) break;
    }
    return true;
}

}  // namespace

bool HostPlatform::waitForKey() {
    const int fd = keyboardFd(screenTerminal, screenIsOutput);
    tcflush(fd, TCIFLUSH);
    struct termios saved {};
    if (tcgetattr(fd, &saved) != 0) {
        // Not a terminal after all: any byte, or the end of the input, will do.
        char key = 0;
        ssize_t got = 0;
        RETRY_INTERRUPTED(got, readKeyByte(fd, &key));
        return true;
    }
    const struct termios keyMode = keyModeOf(saved);
    // Saved before the key mode is set, so that a stop or a kill at any
    // point of the wait finds both.
    guardTerminals();
    saveSettings(promptSettings, fd, saved, keyMode);
    // Puts the mode back however the wait ends.
    struct ModeGuard {
        int fd;
        const struct termios& saved;
        ~ModeGuard() {
            if (withdrawSettings(promptSettings) >= 0) putBack(fd, saved);
        }
    } guard{fd, saved};
    // A background job is stopped here by job control until it is brought
    // to the foreground; the call then goes on.
    int set = -1;
    RETRY_INTERRUPTED(set, tcsetattr(fd, TCSANOW, &keyMode));
    if (set != 0) return true;
    return readWholeKey(fd);
}

Fault HostPlatform::makeRaw(int handle) {
    struct termios saved {};
    if (tcgetattr(handle, &saved) != 0) {
        // Raw transfer means something only for a terminal.
        if (errno == ENOTTY || errno == EINVAL) return Fault::none;
        return faultFromErrno(errno);
    }
    SavedSettings* slot = nullptr;
    for (SavedSettings& candidate : deviceSettings) {
        const int fd = candidate.fd();
        if (fd == handle) return Fault::none;  // raw already, with its first settings kept
        if (fd < 0 && slot == nullptr) slot = &candidate;
    }
    if (slot == nullptr) return Fault::tooManyOpen;
    // Not the raw mode or the screen's settings that it is in now.
    takeSettingsFoundFirst(handle, saved);
    struct termios raw = saved;
    cfmakeraw(&raw);
    saveSettings(*slot, handle, saved, raw);
    guardTerminals();
    int set = -1;
    RETRY_INTERRUPTED(set, tcsetattr(handle, TCSANOW, &raw));
    if (set == 0) {
        ++terminalChannels;
        return Fault::none;
    }
    const Fault fault = faultFromErrno(errno);
    withdrawSettings(*slot);
    return fault == Fault::none ? Fault::ioError : fault;
}

bool isTerminalChannel(int fd) noexcept {
    if (fd < 0 || terminalChannels == 0) return false;
    for (const SavedSettings& slot : deviceSettings)
        if (slot.fd() == fd) return true;
    return false;
}

IoResult writeTerminalChannel(int fd, const uint8_t* bytes, size_t length) {
    char block[4096];
    size_t done = 0;
    while (done < length) {
        const size_t count = safeBytes(bytes + done, length - done, block);
        const Transfer written =
            transferWhole(count, [&](size_t part) { return writeWaiting(fd, block + part, count - part); });
        done += written.count;
        if (written.error != 0) {
            if (done == 0) return {0, faultFromErrno(written.error)};
            break;
        }
        if (written.count < count) break;
    }
    return {static_cast<int64_t>(done), Fault::none};
}

void HostPlatform::restoreDevice(int handle) {
    for (SavedSettings& slot : deviceSettings) {
        if (slot.fd() != handle) continue;
        if (withdrawSettings(slot) == handle) {
            putBack(handle, slot.settings);
            --terminalChannels;
        }
        return;
    }
}

namespace {

// Every saved slot that is in use, the key prompt's and the device channels'.
template <typename Action>
void forEachSavedSlot(Action action) {
    for (SavedSettings* slot : {&querySettings, &promptSettings}) action(*slot);
    for (SavedSettings& slot : deviceSettings) action(slot);
}

void sendPublished(const PublishedBytes& published, bool onlyInForeground) {
    const int active = published.active.load(std::memory_order_acquire);
    const int screen = screenFd.load(std::memory_order_acquire);
    if (active < 0 || screen < 0 || (onlyInForeground && !mayTouch(screen))) return;
    offerBytes(screen, published.slots[active].bytes, published.slots[active].length);
}

}  // namespace

void restoreTerminalsForSignal(bool onlyInForeground) noexcept {
    const int savedErrno = errno;
    // The screen's restore bytes go out from the background too: a job
    // stopped there for touching its terminal must not leave the cursor
    // hidden and the scroll region set. The signal path holds SIGTTOU
    // meanwhile, so the write does not stop the process once more.
    sendPublished(screenRestore, false);
    const auto putBackFound = [onlyInForeground](const SavedSettings& slot) {
        const int fd = slot.fd();
        if (fd >= 0 && (!onlyInForeground || mayTouch(fd))) tcsetattr(fd, TCSANOW, &slot.settings);
    };
    forEachSavedSlot(putBackFound);
    // Last: the prompt's settings as found are the display's own.
    putBackFound(screenSettings);
    errno = savedErrno;
}

void reapplyTerminalsAfterContinue() noexcept {
    const int savedErrno = errno;
    // What the screen showed may be gone; and a teletype's line cut by the
    // stop (its restore bytes ended it) is to be printed again whole.
    if (screenResume.active.load(std::memory_order_acquire) >= 0 ||
        screenRestore.active.load(std::memory_order_acquire) >= 0)
        repaintWanted.store(true, std::memory_order_release);
    sendPublished(screenResume, true);
    const auto setProgramMode = [](const SavedSettings& slot) {
        const int fd = slot.fd();
        if (fd >= 0 && mayTouch(fd)) tcsetattr(fd, TCSANOW, &slot.programMode);
    };
    // First: the prompt's key mode is set over the display's settings.
    setProgramMode(screenSettings);
    forEachSavedSlot(setProgramMode);
    errno = savedErrno;
}

}  // namespace rovan::platform
