// The file services of the POSIX platform: thin wrappers over the system
// calls, each turning errno into the program's Fault.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/internal.h"
#include "platform/hostPlatform.h"

namespace rovan::platform {

Fault faultFromErrno(int error) {
    switch (error) {
        case 0: return Fault::none;
        case ENOENT: return Fault::notFound;
        case ENOTDIR: return Fault::notDirectory;
        case ELOOP: return Fault::loop;
        case EACCES:
        case EPERM: return Fault::accessDenied;
        case EROFS: return Fault::readOnlyFs;
        case EISDIR: return Fault::isDirectory;
        case ETXTBSY: return Fault::lockConflict;
        case EMFILE:
        case ENFILE: return Fault::tooManyOpen;
        case ENAMETOOLONG: return Fault::nameTooLong;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return Fault::noSpace;
        case EIO: return Fault::ioError;
        case ENXIO:
        case ENODEV: return Fault::noDevice;
#ifdef ENOMEDIUM
        // Linux's own. macOS has no medium errors: a drive without its
        // medium answers ENXIO or ENODEV there, a device that is not
        // available.
        case ENOMEDIUM: return Fault::noMedium;
        case EMEDIUMTYPE: return Fault::mediumType;
#endif
        case ESPIPE: return Fault::badSeek;
        case EEXIST: return Fault::exists;
        default: return Fault::other;
    }
}

namespace {

int openFlags(Access access) {
    switch (access) {
        case Access::readWrite: return O_RDWR;
        case Access::writeOnly: return O_WRONLY;
        case Access::readOnly: return O_RDONLY;
    }
    return O_RDONLY;
}

// O_NOCTTY: a terminal opened as a file never becomes the controlling one.
constexpr int commonFlags = O_CLOEXEC | O_NOCTTY;

OpenResult openRetrying(const std::string& hostPath, int flags, mode_t mode = 0) {
    int handle = -1;
    RETRY_INTERRUPTED(handle, ::open(hostPath.c_str(), flags | commonFlags, mode));
    if (handle >= 0) return {handle, Fault::none};
    return {-1, faultFromErrno(errno)};
}

// A descriptor that is closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

int openAtRetrying(int folder, const std::string& name, int flags) {
    int handle = -1;
    RETRY_INTERRUPTED(handle, ::openat(folder, name.c_str(), flags | commonFlags));
    return handle;
}

// A folder opened only to look names up in it. Linux opens it as a path
// alone (O_PATH), which needs no more than the right to search the folder,
// as a lookup by its path does; macOS opens it for searching (O_SEARCH)
// where its headers have that, and otherwise for reading.
#if defined(O_PATH)
constexpr int folderFlags = O_PATH | O_DIRECTORY;
#elif defined(O_SEARCH)
constexpr int folderFlags = O_SEARCH;
#else
constexpr int folderFlags = O_RDONLY | O_DIRECTORY;
#endif

// A last component and the folder that holds it, the folder opened as the
// object it is now: every later step looks the name up in that folder, not
// the folder's path again.
struct Place {
    Descriptor folder;
    std::string name;
};

// Opens the folder part of a path, looked up from the given folder (a
// relative link's target is relative to the folder that holds the link).
// False with errno set when the folder cannot be opened.
bool openPlace(int base, const std::string& path, Place& place) {
    const size_t slash = path.find_last_of('/');
    std::string folder = ".";
    if (slash != std::string::npos) folder = slash == 0 ? "/" : path.substr(0, slash);
    place.name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A path that ends in "/" names the folder itself.
    if (place.name.empty()) place.name = ".";
    place.folder = Descriptor(openAtRetrying(base, folder, folderFlags));
    return place.folder.valid();
}

// A symbolic link in a folder that others may write can point anywhere,
// another user's file included: it is followed only when it belongs to the
// user running the program or to the folder's owner, as the kernel's
// protected_symlinks rule does in sticky folders. Both are judged on the
// objects already opened, so a rename meanwhile changes nothing.
bool mayFollow(const struct stat& link, int folder) {
    if (link.st_uid == ::geteuid()) return true;
    struct stat holder {};
    return ::fstat(folder, &holder) == 0 && link.st_uid == holder.st_uid;
}

// The link that the last component is, held so that the link judged is the
// link read. Linux holds the link itself (O_PATH | O_NOFOLLOW). macOS opens
// no link as a path: the name is looked up in the folder already open, and
// the target read by that name is taken only if the same link (device and
// inode) still stands there after the read.
struct HeldLink {
    Descriptor link;
    struct stat status {};
};

bool holdLink(const Place& place, HeldLink& held) {
#ifdef O_PATH
    held.link = Descriptor(openAtRetrying(place.folder.get(), place.name, O_PATH | O_NOFOLLOW));
    return held.link.valid() && ::fstat(held.link.get(), &held.status) == 0;
#else
    return ::fstatat(place.folder.get(), place.name.c_str(), &held.status, AT_SYMLINK_NOFOLLOW) == 0;
#endif
}

// The held link's target; false with errno set when it cannot be read (on
// macOS EACCES too when another link has taken its place meanwhile).
bool readTarget([[maybe_unused]] const Place& place, const HeldLink& held, std::string& target) {
    size_t size = static_cast<size_t>(held.status.st_size) + 1;
    while (true) {
        std::vector<char> buffer(size);
#ifdef O_PATH
        const ssize_t length = ::readlinkat(held.link.get(), "", buffer.data(), buffer.size());
#else
        const ssize_t length = ::readlinkat(place.folder.get(), place.name.c_str(), buffer.data(), buffer.size());
#endif
        if (length < 0) return false;
        if (static_cast<size_t>(length) < buffer.size()) {
            target.assign(buffer.data(), static_cast<size_t>(length));
#ifndef O_PATH
            struct stat after {};
            if (::fstatat(place.folder.get(), place.name.c_str(), &after, AT_SYMLINK_NOFOLLOW) != 0) return false;
            if (after.st_dev != held.status.st_dev || after.st_ino != held.status.st_ino) {
                errno = EACCES;
                return false;
            }
#endif
            return true;
        }
        size *= 2;
    }
}

// The links of /proc (/dev/stdin leads there) name open objects rather
// than paths; nobody but the kernel makes them, so the kernel may follow
// them itself. macOS has no /proc: its /dev/stdin leads to /dev/fd, whose
// entries are no links, and is followed like any link of root's.
bool isProcessFolder([[maybe_unused]] int folder) {
#ifdef __linux__
    struct statfs status {};
    return ::fstatfs(folder, &status) == 0 && status.f_type == PROC_SUPER_MAGIC;
#else
    return false;
#endif
}

// A refused open, as the program tells it: ENXIO from a FIFO means that no
// one has its other end open, a refusal like a missing permission; from a
// socket, as from a device, that the device is not available.
Fault openFault(int error, const Place& place) {
    if (error != ENXIO) return faultFromErrno(error);
    struct stat status {};
    if (::fstatat(place.folder.get(), place.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISFIFO(status.st_mode))
        return Fault::accessDenied;
    return Fault::noDevice;
}

// As many links as the kernel itself follows on one lookup; one more is
// taken for a loop.
constexpr int maxLinkHops = 40;

// Opens the last component without following a link; a link met there is
// judged and, when it may be followed, its target is opened the same way,
// hop by hop.
OpenResult openJudgingLinks(const std::string& hostPath, int flags) {
    Place place;
    if (!openPlace(AT_FDCWD, hostPath, place)) return {-1, faultFromErrno(errno)};
    for (int hop = 0;; ++hop) {
        const int handle = openAtRetrying(place.folder.get(), place.name, flags | O_NOFOLLOW);
        if (handle >= 0) return {handle, Fault::none};
        // With O_NOFOLLOW, ELOOP says that the last component is a link.
        if (errno != ELOOP) return {-1, openFault(errno, place)};
        if (hop == maxLinkHops) return {-1, Fault::loop};
        HeldLink held;
        if (!holdLink(place, held)) return {-1, faultFromErrno(errno)};
        // Something else stands there by now: open that instead.
        if (!S_ISLNK(held.status.st_mode)) continue;
        if (!mayFollow(held.status, place.folder.get())) return {-1, Fault::accessDenied};
        if (isProcessFolder(place.folder.get())) {
            const int followed = openAtRetrying(place.folder.get(), place.name, flags);
            if (followed >= 0) return {followed, Fault::none};
            return {-1, openFault(errno, place)};
        }
        std::string target;
        if (!readTarget(place, held, target)) return {-1, faultFromErrno(errno)};
        Place next;
        if (!openPlace(place.folder.get(), target, next)) return {-1, faultFromErrno(errno)};
        place = std::move(next);
    }
}

}  // namespace

std::optional<std::string> PosixPlatform::workingDirectory() {
    std::vector<char> buffer(4096);
    while (true) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
        if (errno != ERANGE) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

Fault PosixPlatform::listDirectory(const std::string& hostPath, const EntryVisitor& visit) {
    DIR* directory = ::opendir(hostPath.c_str());
    if (directory == nullptr) return faultFromErrno(errno);
    Fault fault = Fault::none;
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(directory);
        if (entry == nullptr) {
            if (errno != 0) fault = faultFromErrno(errno);
            break;
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") visit(name);
    }
    ::closedir(directory);
    return fault;
}

EntryLookup PosixPlatform::lookupEntry(const std::string& folderHostPath, const std::string& name) {
    std::string path = folderHostPath;
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    EntryLookup lookup;
    struct stat status {};
    if (::fstatat(AT_FDCWD, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        lookup.exists = true;
        lookup.hostName = name;
    } else if (errno != ENOENT) {
        lookup.fault = faultFromErrno(errno);
    }
    return lookup;
}

OpenResult PosixPlatform::openFile(const std::string& hostPath, Access access) {
    // O_NONBLOCK: opening a FIFO would otherwise wait for its other end, and
    // the interrupt key is ignored for the whole run. Transfers block as usual
    // once the file is open.
    OpenResult opened = openJudgingLinks(hostPath, openFlags(access) | O_NONBLOCK);
    if (opened.fault != Fault::none) return opened;
    const int flags = ::fcntl(opened.handle, F_GETFL);
    if (flags == -1 || ::fcntl(opened.handle, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        const Fault fault = faultFromErrno(errno);
        ::close(opened.handle);
        return {-1, fault};
    }
    return opened;
}

OpenResult PosixPlatform::createFile(const std::string& hostPath) {
    return openRetrying(hostPath, O_WRONLY | O_CREAT | O_EXCL, 0666);
}

Fault PosixPlatform::closeFile(int handle) {
    // Never retried: on Linux and macOS the handle is gone even when close
    // reports EINTR.
    if (::close(handle) == 0 || errno == EINTR) return Fault::none;
    return faultFromErrno(errno);
}

HandleInfo PosixPlatform::inspectHandle(int handle) {
    HandleInfo info;
    struct stat status {};
    if (::fstat(handle, &status) != 0) {
        info.fault = faultFromErrno(errno);
        return info;
    }
    info.isDirectory = S_ISDIR(status.st_mode);
    info.isCharacterDevice = S_ISCHR(status.st_mode);
    info.isStream = S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode);
    info.device = static_cast<uint64_t>(status.st_dev);
    info.inode = static_cast<uint64_t>(status.st_ino);
    return info;
}

namespace {

enum class LockOutcome : uint8_t { held, conflict, notKept };

#ifdef F_OFD_SETLK
// A record lock over the whole file that belongs to the open file
// description, as lockf, fcntl and file servers see it.
LockOutcome takeRecordLock(int handle, bool exclusive) {
    struct flock whole {};
    whole.l_type = static_cast<short>(exclusive ? F_WRLCK : F_RDLCK);
    whole.l_whence = SEEK_SET;
    whole.l_start = 0;
    whole.l_len = 0;
    int taken = -1;
    RETRY_INTERRUPTED(taken, ::fcntl(handle, F_OFD_SETLK, &whole));
    if (taken == 0) return LockOutcome::held;
    if (errno == EAGAIN || errno == EACCES) return LockOutcome::conflict;
    // A lock of this kind needs an access that this try lacks (a read lock
    // on a file open for writing only): it cannot be held, but a conflicting
    // lock can still be seen.
    if (errno == EBADF && ::fcntl(handle, F_OFD_GETLK, &whole) == 0)
        return whole.l_type == F_UNLCK ? LockOutcome::notKept : LockOutcome::conflict;
    // No record locks on this file system (ENOLCK, EINVAL, EOPNOTSUPP):
    // nothing can conflict through them.
    return LockOutcome::notKept;
}

void dropRecordLock(int handle) {
    struct flock whole {};
    whole.l_type = F_UNLCK;
    whole.l_whence = SEEK_SET;
    ::fcntl(handle, F_OFD_SETLK, &whole);
}
#else
// macOS has no record lock of the open file description. Its classic
// record locks (F_SETLK) belong to the process and go with the first close
// of any descriptor of the file, the refused second open of the same file
// included, so they are not taken: the flock lock alone is held, which on
// macOS, as on the BSDs, is seen by other programs' record locks too and
// sees theirs.
LockOutcome takeRecordLock(int, bool) { return LockOutcome::notKept; }
void dropRecordLock(int) {}
#endif

LockOutcome takeFileLock(int handle, bool exclusive) {
    const int operation = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    int taken = -1;
    RETRY_INTERRUPTED(taken, ::flock(handle, operation));
    if (taken == 0) return LockOutcome::held;
    if (errno == EWOULDBLOCK) return LockOutcome::conflict;
    // A file system without flock cannot hold a conflicting lock either.
    return LockOutcome::notKept;
}

}  // namespace

// Both kinds of lock, on the one open file description: the record lock
// first, then the flock lock. Locks of one open file description never
// conflict with each other, and on a local file system the two kinds do not
// meet at all. Where the file system carries flock out as a record lock of
// its own (NFS), a flock refused only because of the record lock just taken
// is the program meeting itself: without the record lock it is granted, and
// that flock lock, a record lock there, is what other programs see.
Fault PosixPlatform::holdLock(int handle, bool exclusive) {
    const LockOutcome record = takeRecordLock(handle, exclusive);
    if (record == LockOutcome::conflict) return Fault::lockConflict;
    if (takeFileLock(handle, exclusive) != LockOutcome::conflict) return Fault::none;
    if (record != LockOutcome::held) return Fault::lockConflict;
    dropRecordLock(handle);
    if (takeFileLock(handle, exclusive) == LockOutcome::conflict) return Fault::lockConflict;
    return Fault::none;
}

IoResult PosixPlatform::readAt(int handle, int64_t offset, uint8_t* area, size_t length) {
    const Transfer read = transferWhole(length, [&](size_t done) {
        return ::pread(handle, area + done, length - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    });
    const Fault fault = read.error == EINVAL ? Fault::badSeek : faultFromErrno(read.error);
    return {static_cast<int64_t>(read.count), fault};
}

ssize_t writeWaiting(int fd, const void* bytes, size_t length) noexcept {
    for (;;) {
        const ssize_t written = ::write(fd, bytes, length);
        if (written >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return written;
        struct pollfd writable {fd, POLLOUT, 0};
        // POLLERR and POLLHUP end the wait too: the write that follows then
        // tells what went wrong.
        int ready = 0;
        RETRY_INTERRUPTED(ready, ::poll(&writable, 1, -1));
    }
}

Fault writeWhole(int fd, const void* bytes, size_t length) noexcept {
    const auto* from = static_cast<const uint8_t*>(bytes);
    const Transfer written =
        transferWhole(length, [&](size_t done) { return writeWaiting(fd, from + done, length - done); });
    if (written.error != 0) return faultFromErrno(written.error);
    return written.count == length ? Fault::none : Fault::other;
}

IoResult PosixPlatform::writeFile(int handle, const uint8_t* bytes, size_t length) {
    if (isTerminalChannel(handle)) return writeTerminalChannel(handle, bytes, length);
    ssize_t written = 0;
    RETRY_INTERRUPTED(written, writeWaiting(handle, bytes, length));
    if (written >= 0) return {written, Fault::none};
    return {0, faultFromErrno(errno)};
}

IoResult PosixPlatform::seek(int handle, int64_t offset, Whence whence) {
    int origin = SEEK_SET;
    if (whence == Whence::current) origin = SEEK_CUR;
    if (whence == Whence::end) origin = SEEK_END;
    const off_t position = ::lseek(handle, static_cast<off_t>(offset), origin);
    if (position >= 0) return {static_cast<int64_t>(position), Fault::none};
    return {0, errno == EINVAL ? Fault::badSeek : faultFromErrno(errno)};
}

Fault PosixPlatform::truncateAtPosition(int handle) {
    const off_t position = ::lseek(handle, 0, SEEK_CUR);
    if (position < 0) return faultFromErrno(errno);
    int cut = -1;
    RETRY_INTERRUPTED(cut, ::ftruncate(handle, position));
    if (cut == 0) return Fault::none;
    return faultFromErrno(errno);
}

}  // namespace rovan::platform
