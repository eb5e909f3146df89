// The file services of the POSIX platform: thin wrappers over the system
// calls, each turning errno into the program's Fault.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/internal.h"
#include "platform/hostPlatform.h"

namespace rovan::platform {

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
    // The mode is given, though none is made: the checked form of openat
    // would otherwise look at the flags at every call.
    RETRY_INTERRUPTED(handle, ::openat(folder, name.c_str(), flags | commonFlags, 0));
    return handle;
}

// The folders of a walk, opened only to look names up in them. Linux opens
// each as a path alone (O_PATH), which needs no more than the right to
// search it, as a lookup by its path does; macOS opens it for searching
// (O_SEARCH) where its headers have that, and otherwise for reading.
#if ROVAN_PATH_DESCRIPTORS
constexpr int folderFlags = O_PATH | O_DIRECTORY;
#elif defined(O_SEARCH)
constexpr int folderFlags = O_SEARCH;
#else
constexpr int folderFlags = O_RDONLY | O_DIRECTORY;
#endif

// As many links as the kernel itself follows on one lookup; one more is
// taken for a loop.
constexpr int maxLinkHops = 40;

// The folder a walk stands in: the working folder (AT_FDCWD) where a
// relative path starts, or a folder opened as the object it is, so that
// every later step looks its name up in that folder and never the folder's
// path again.
class WalkFolder {
public:
    WalkFolder() = default;
    explicit WalkFolder(Descriptor opened) : opened_(std::move(opened)) {}
    int get() const { return opened_.valid() ? opened_.get() : AT_FDCWD; }
    bool status(struct stat& status) const {
        return opened_.valid() ? ::fstat(opened_.get(), &status) == 0 : ::fstatat(AT_FDCWD, ".", &status, 0) == 0;
    }

private:
    Descriptor opened_;
};

// A symbolic link in a folder that others may write can point anywhere,
// another user's file included: it is followed only when it belongs to the
// user running the program or to the folder's owner, as the kernel's
// protected_symlinks rule does in sticky folders. Both are judged on the
// objects already opened, so a rename meanwhile changes nothing.
bool mayFollow(const struct stat& link, const WalkFolder& folder) {
    if (link.st_uid == ::geteuid()) return true;
    struct stat holder {};
    return folder.status(holder) && link.st_uid == holder.st_uid;
}

// The links of /proc (/dev/stdin leads there) name open objects rather
// than paths; nobody but the kernel makes them, so the kernel may follow
// them itself. macOS has no /proc: its /dev/stdin leads to /dev/fd, whose
// entries are no links, and is followed like any link of root's.
bool isProcessFolder([[maybe_unused]] const WalkFolder& folder) {
#ifdef __linux__
    struct statfs status {};
    const int found = folder.get() == AT_FDCWD ? ::statfs(".", &status) : ::fstatfs(folder.get(), &status);
    return found == 0 && status.f_type == PROC_SUPER_MAGIC;
#else
    return false;
#endif
}

// A link met on the way, held so that the link judged is the link read.
// Linux holds the link itself (O_PATH | O_NOFOLLOW). macOS opens no link as
// a path: the name is looked up in the folder already open, and the target
// read by that name is taken only if the same link (device and inode) still
// stands there after the read.
struct HeldLink {
    Descriptor link;
    struct stat status {};
};

bool holdLink(const WalkFolder& folder, const std::string& name, HeldLink& held) {
#if ROVAN_PATH_DESCRIPTORS
    held.link = Descriptor(openAtRetrying(folder.get(), name, O_PATH | O_NOFOLLOW));
    return held.link.valid() && ::fstat(held.link.get(), &held.status) == 0;
#else
    return ::fstatat(folder.get(), name.c_str(), &held.status, AT_SYMLINK_NOFOLLOW) == 0;
#endif
}

// The held link's target; false with errno set when it cannot be read (on
// macOS EACCES too when another link has taken its place meanwhile).
bool readTarget([[maybe_unused]] const WalkFolder& folder, [[maybe_unused]] const std::string& name, const HeldLink& held,
                std::string& target) {
    size_t size = static_cast<size_t>(held.status.st_size) + 1;
    while (true) {
        std::vector<char> buffer(size);
#if ROVAN_PATH_DESCRIPTORS
        const ssize_t length = ::readlinkat(held.link.get(), "", buffer.data(), buffer.size());
#else
        const ssize_t length = ::readlinkat(folder.get(), name.c_str(), buffer.data(), buffer.size());
#endif
        if (length < 0) return false;
        if (static_cast<size_t>(length) < buffer.size()) {
            target.assign(buffer.data(), static_cast<size_t>(length));
#if !ROVAN_PATH_DESCRIPTORS
            struct stat after {};
            if (::fstatat(folder.get(), name.c_str(), &after, AT_SYMLINK_NOFOLLOW) != 0) return false;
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

// A refused open, as the program tells it: ENXIO from a FIFO means that no
// one has its other end open, a refusal like a missing permission; from a
// socket, as from a device, that the device is not available. EWOULDBLOCK
// from a regular file is another process's lease (a file server's oplock or
// delegation), which the non-blocking open does not wait to break: a
// sharing conflict.
Fault openFault(int error, const WalkFolder& folder, const std::string& name) {
    if (error != ENXIO && error != EWOULDBLOCK && error != EAGAIN) return faultFromErrno(error);
    struct stat status {};
    const bool found = ::fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    if (error != ENXIO) return found && S_ISREG(status.st_mode) ? Fault::lockConflict : Fault::other;
    return found && S_ISFIFO(status.st_mode) ? Fault::accessDenied : Fault::noDevice;
}

// A path walked component by component from the folder it starts at: the
// kernel follows no link on the way. Each link met, in a folder part, as
// the last component or inside the target of an earlier one, is judged
// (mayFollow) and its target walked in its place, from the folder that
// holds the link; at most maxLinkHops in all.
class PathWalk {
public:
    explicit PathWalk(std::string_view path) {
        if (!path.empty() && path.front() == '/') absoluteStart_ = true;
        putInFront(path);
    }

    // Walks every folder part, up to the last component: true with folder()
    // and name() set, false with errno set.
    bool toLastComponent() {
        if (absoluteStart_ && !startAtRoot()) return false;
        while (true) {
            std::string part = std::move(pending_.back());
            pending_.pop_back();
            if (pending_.empty()) {
                name_ = std::move(part);
                return true;
            }
            if (part == ".") continue;
            if (!enterFolder(part)) return false;
        }
    }

    // The last component is a link: judged, and its target put in its
    // place. False with errno set: EACCES for a link that may not be
    // followed, ELOOP for one hop too many. The next toLastComponent walks
    // the target.
    bool followLastComponent(const HeldLink& held) {
        pending_.clear();
        return follow(name_, held);
    }

    // The last component may be opened by the kernel following it itself
    // (a link of /proc).
    bool kernelFollows() const { return isProcessFolder(folder_); }

    const WalkFolder& folder() const { return folder_; }
    const std::string& name() const { return name_; }

private:
    // The components of a path (or of a link's target) go in front of what
    // is left to walk. A path that ends in "/" names a folder: its last
    // component is "." in it, which only a folder holds.
    void putInFront(std::string_view path) {
        std::vector<std::string> parts;
        size_t start = 0;
        while (start <= path.size()) {
            const size_t slash = std::min(path.find('/', start), path.size());
            if (slash > start) parts.emplace_back(path.substr(start, slash - start));
            start = slash + 1;
        }
        if (path.empty() || path.back() == '/') parts.emplace_back(".");
        pending_.insert(pending_.end(), parts.rbegin(), parts.rend());
    }

    bool startAtRoot() {
        absoluteStart_ = false;
        Descriptor root(openAtRetrying(AT_FDCWD, "/", folderFlags));
        if (!root.valid()) return false;
        folder_ = WalkFolder(std::move(root));
        return true;
    }

    // One folder part: the folder it names becomes the one the walk stands
    // in, or, for a link, its target is walked in its place.
    bool enterFolder(const std::string& part) {
        if (part == "..") return openFolder(part, folderFlags);
        if (openFolder(part, folderFlags | O_NOFOLLOW)) return true;
        // A link met with O_NOFOLLOW is ENOTDIR with O_PATH, ELOOP without.
        if (errno != ENOTDIR && errno != ELOOP) return false;
        HeldLink held;
        if (!holdLink(folder_, part, held)) return false;
        if (S_ISDIR(held.status.st_mode)) return openFolder(part, folderFlags | O_NOFOLLOW);
        if (!S_ISLNK(held.status.st_mode)) {
            errno = ENOTDIR;
            return false;
        }
        return follow(part, held);
    }

    bool openFolder(const std::string& name, int flags) {
        Descriptor opened(openAtRetrying(folder_.get(), name, flags));
        if (!opened.valid()) return false;
        folder_ = WalkFolder(std::move(opened));
        return true;
    }

    bool follow(const std::string& name, const HeldLink& held) {
        if (++hops_ > maxLinkHops) {
            errno = ELOOP;
            return false;
        }
        if (!mayFollow(held.status, folder_)) {
            errno = EACCES;
            return false;
        }
        // A folder part that is a link of /proc: the kernel's own hop. (A
        // last component of /proc never comes here: see kernelFollows.)
        if (isProcessFolder(folder_)) return openFolder(name, folderFlags);
        std::string target;
        if (!readTarget(folder_, name, held, target)) return false;
        if (target.empty()) {
            errno = ENOENT;
            return false;
        }
        putInFront(target);
        return target.front() != '/' || startAtRoot();
    }

    std::vector<std::string> pending_;  // what is left, the next component last
    WalkFolder folder_;
    std::string name_;
    bool absoluteStart_ = false;
    int hops_ = 0;
};

// The name of the entry of parent that is the folder here, read from the
// parent's listing: the entry of the same inode, confirmed by its status;
// across a mount point, where the listing shows the inode underneath, each
// folder's status is compared.
std::optional<std::string> nameInParent(int parent, const struct stat& parentStatus, const struct stat& here) {
    const int listed = openAtRetrying(parent, ".", O_RDONLY | O_DIRECTORY);
    if (listed < 0) return std::nullopt;
    DIR* entries = ::fdopendir(listed);
    if (entries == nullptr) {
        ::close(listed);
        return std::nullopt;
    }
    const bool acrossMount = parentStatus.st_dev != here.st_dev;
    std::optional<std::string> found;
    while (const dirent* entry = ::readdir(entries)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || (!acrossMount && entry->d_ino != here.st_ino)) continue;
        struct stat status {};
        if (::fstatat(parent, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && status.st_dev == here.st_dev &&
            status.st_ino == here.st_ino) {
            found = std::string(name);
            break;
        }
    }
    ::closedir(entries);
    return found;
}

// The working folder's path where getcwd cannot give it (a folder deeper
// than the host's path limit, which musl's getcwd refuses): each name read
// from the parent's listing, from the folder up to the root, each step
// taken from the descriptor of the one before, never from a path.
std::optional<std::string> workingFolderFromBelow() {
    std::vector<std::string> names;
    Descriptor here(openAtRetrying(AT_FDCWD, ".", O_RDONLY | O_DIRECTORY));
    struct stat status {};
    if (!here.valid() || ::fstat(here.get(), &status) != 0) return std::nullopt;
    while (true) {
        Descriptor parent(openAtRetrying(here.get(), "..", O_RDONLY | O_DIRECTORY));
        struct stat above {};
        if (!parent.valid() || ::fstat(parent.get(), &above) != 0) return std::nullopt;
        if (above.st_dev == status.st_dev && above.st_ino == status.st_ino) break;
        std::optional<std::string> name = nameInParent(parent.get(), above, status);
        if (!name) return std::nullopt;
        names.push_back(std::move(*name));
        here = std::move(parent);
        status = above;
    }
    std::string path;
    for (auto name = names.rbegin(); name != names.rend(); ++name) path += "/" + *name;
    return path.empty() ? std::string("/") : path;
}

std::optional<std::string> readWorkingFolder() {
    std::vector<char> buffer(4096);
    while (buffer.size() <= 65536) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
        if (errno != ERANGE) break;
        buffer.resize(buffer.size() * 2);
    }
    return workingFolderFromBelow();
}

// The working folder's path, read once: the program never changes its
// folder, and every name below it is walked from the folder itself.
const std::optional<std::string>& workingFolder() {
    static const std::optional<std::string> folder = readWorkingFolder();
    return folder;
}

// Where the walk of a path starts: a path below the working folder from
// the working folder itself, as a relative name is looked up, so that the
// folders above it are not opened again for every file, and a working
// folder deeper than the host's path limit reaches its names. The working
// folder's path holds no link, so nothing on the way there is left unjudged.
std::string_view fromWorkingFolder(std::string_view hostPath) {
    const std::optional<std::string>& folder = workingFolder();
    if (hostPath.empty() || hostPath.front() != '/' || !folder || folder->size() <= 1 ||
        !hostPath.starts_with(*folder))
        return hostPath;
    const std::string_view below = hostPath.substr(folder->size());
    if (below.empty()) return ".";
    if (below.front() != '/') return hostPath;
    return below.size() == 1 ? std::string_view("./") : below.substr(1);
}

// Opens the file that the path names, walking it (PathWalk): the last
// component is opened without following a link; a link met there is
// judged and its target walked in turn.
OpenResult openWalking(const std::string& hostPath, int flags) {
    PathWalk walk(fromWorkingFolder(hostPath));
    while (true) {
        if (!walk.toLastComponent()) return {-1, faultFromErrno(errno)};
        HeldLink held;
        // Another process may put a link and a file over the name in turn:
        // as many tries as there may be hops, then it counts as a loop.
        for (int tries = 0;; ++tries) {
            const int handle = openAtRetrying(walk.folder().get(), walk.name(), flags | O_NOFOLLOW);
            if (handle >= 0) return {handle, Fault::none};
            // With O_NOFOLLOW, ELOOP says that the last component is a link.
            if (errno != ELOOP) return {-1, openFault(errno, walk.folder(), walk.name())};
            if (tries == maxLinkHops) return {-1, Fault::loop};
            if (!holdLink(walk.folder(), walk.name(), held)) return {-1, faultFromErrno(errno)};
            if (S_ISLNK(held.status.st_mode)) break;
            // Something else stands there by now: open that instead.
        }
        if (walk.kernelFollows()) {
            if (!mayFollow(held.status, walk.folder())) return {-1, Fault::accessDenied};
            const int followed = openAtRetrying(walk.folder().get(), walk.name(), flags);
            if (followed >= 0) return {followed, Fault::none};
            return {-1, openFault(errno, walk.folder(), walk.name())};
        }
        if (!walk.followLastComponent(held)) return {-1, faultFromErrno(errno)};
    }
}

}  // namespace

std::optional<std::string> HostPlatform::workingDirectory() { return workingFolder(); }


// POSIX has one root, which stands as C:, the current and only drive.
char HostPlatform::currentDrive() { return 'C'; }

// Host names are found in the host's folders (runtime/hostNames.h), and
// the process has memory to spare for its buffers.
bool HostPlatform::systemResolvesNames() { return false; }
size_t HostPlatform::outputBlockBytes() { return largeOutputBlockBytes; }
int64_t HostPlatform::readAheadRecords() { return largeReadAheadRecords; }

std::optional<DriveRoot> HostPlatform::drive(char letter) {
    if (letter != 'C') return std::nullopt;
    return DriveRoot{"", workingDirectory()};
}

namespace {

// The folder's path with a closing "/": walked, its last component is "."
// in it, so that a link as its last part is judged like any other.
std::string asFolder(const std::string& hostPath) {
    return hostPath.empty() || hostPath.back() != '/' ? hostPath + "/" : hostPath;
}

}  // namespace

// The folder is reached as an open reaches it (PathWalk): a link in a
// folder part that may not be followed refuses the listing.
Fault HostPlatform::listDirectory(const std::string& hostPath, const EntryVisitor& visit) {
    PathWalk walk(fromWorkingFolder(asFolder(hostPath)));
    if (!walk.toLastComponent()) return faultFromErrno(errno);
    DIR* directory = nullptr;
    if (walk.folder().get() == AT_FDCWD) {
        // A folder of the working folder's, or the working folder itself:
        // opened by its name there, which costs no check of a descriptor.
        directory = ::opendir(walk.name().c_str());
        if (directory == nullptr) return faultFromErrno(errno);
    } else {
        const int listed = openAtRetrying(walk.folder().get(), walk.name(), O_RDONLY | O_DIRECTORY);
        if (listed < 0) return faultFromErrno(errno);
        directory = ::fdopendir(listed);
        if (directory == nullptr) {
            const int error = errno;
            ::close(listed);
            return faultFromErrno(error);
        }
    }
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

// Looked up in the folder as the open would reach it: a link in a folder
// part that may not be followed is a refusal (Fault::accessDenied), as the
// open meets it, whether the name is there or not.
EntryLookup HostPlatform::lookupEntry(const std::string& folderHostPath, const std::string& name) {
    EntryLookup lookup;
    PathWalk walk(fromWorkingFolder(asFolder(folderHostPath) + name));
    struct stat status {};
    if (!walk.toLastComponent() ||
        ::fstatat(walk.folder().get(), walk.name().c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) lookup.fault = faultFromErrno(errno);
        return lookup;
    }
    lookup.exists = true;
    lookup.hostName = name;
    // A link to a folder stands for a folder too, when it may be followed.
    lookup.isDirectory = S_ISDIR(status.st_mode) ||
                         (S_ISLNK(status.st_mode) && mayFollow(status, walk.folder()) &&
                          ::fstatat(walk.folder().get(), walk.name().c_str(), &status, 0) == 0 &&
                          S_ISDIR(status.st_mode));
    return lookup;
}

namespace {

HandleInfo infoOf(const struct stat& status) {
    HandleInfo info;
    info.isDirectory = S_ISDIR(status.st_mode);
    info.isCharacterDevice = S_ISCHR(status.st_mode);
    info.isBlockDevice = S_ISBLK(status.st_mode);
    info.isStream = S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode);
    info.device = static_cast<uint64_t>(status.st_dev);
    info.inode = static_cast<uint64_t>(status.st_ino);
    return info;
}

// What the open learnt of each handle it made: the channel asks for it
// next, and a handle's file does not change what it is.
struct OpenedHandle {
    int handle = -1;
    HandleInfo info;
};
std::vector<OpenedHandle> openedHandles;

void forgetHandle(int handle) {
    std::erase_if(openedHandles, [handle](const OpenedHandle& opened) { return opened.handle == handle; });
}

}  // namespace

OpenResult HostPlatform::openFile(const std::string& hostPath, Access access) {
    // O_NONBLOCK: opening a FIFO would otherwise wait for its other end, and
    // the interrupt key is ignored for the whole run. Transfers block as usual
    // once the file is open: the flag is cleared where it means anything
    // (not on a regular file, a folder or a disk, which never wait).
    OpenResult opened = openWalking(hostPath, openFlags(access) | O_NONBLOCK);
    if (opened.fault != Fault::none) return opened;
    struct stat status {};
    const bool known = ::fstat(opened.handle, &status) == 0;
    const bool waits = !known || !(S_ISREG(status.st_mode) || S_ISDIR(status.st_mode) || S_ISBLK(status.st_mode));
    if (waits && ::fcntl(opened.handle, F_SETFL, openFlags(access)) == -1) {
        const Fault fault = faultFromErrno(errno);
        ::close(opened.handle);
        return {-1, fault};
    }
    forgetHandle(opened.handle);
    if (known) openedHandles.push_back({opened.handle, infoOf(status)});
    return opened;
}

// The created file is open for writing, as the open of an existing one
// would leave it: a regular file, which no O_NONBLOCK concerns, and whose
// locks the caller takes.
bool HostPlatform::createOpensForWriting() { return true; }

OpenResult HostPlatform::createFile(const std::string& hostPath) {
    // The folder is walked as for an open; a link standing under the name
    // is an entry that exists (O_EXCL), which the open that follows judges.
    PathWalk walk(fromWorkingFolder(hostPath));
    if (!walk.toLastComponent()) return {-1, faultFromErrno(errno)};
    int handle = -1;
    RETRY_INTERRUPTED(handle, ::openat(walk.folder().get(), walk.name().c_str(),
                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | commonFlags, 0666));
    if (handle >= 0) return {handle, Fault::none};
    return {-1, faultFromErrno(errno)};
}

Fault HostPlatform::closeFile(int handle) {
    forgetHandle(handle);
    // Never retried: on Linux and macOS the handle is gone even when close
    // reports EINTR.
    if (::close(handle) == 0 || errno == EINTR) return Fault::none;
    return faultFromErrno(errno);
}

namespace {

HandleInfo inspectDescriptor(int descriptor) {
    struct stat status {};
    if (::fstat(descriptor, &status) == 0) return infoOf(status);
    HandleInfo info;
    info.fault = faultFromErrno(errno);
    return info;
}

}  // namespace

HandleInfo HostPlatform::inspectHandle(int handle) {
    for (const OpenedHandle& opened : openedHandles)
        if (opened.handle == handle) return opened.info;
    return inspectDescriptor(handle);
}

namespace {

struct StandardOutputStatus {
    bool read = false;
    bool known = false;
    struct stat status {};
};
StandardOutputStatus standardOutput;

}  // namespace

const struct stat* standardOutputStatus() {
    if (!standardOutput.read) {
        standardOutput.known = ::fstat(STDOUT_FILENO, &standardOutput.status) == 0;
        standardOutput.read = true;
    }
    return standardOutput.known ? &standardOutput.status : nullptr;
}

void forgetStandardOutputStatus() { standardOutput.read = false; }

HandleInfo HostPlatform::inspectStandardOutput() {
    if (const struct stat* status = standardOutputStatus()) return infoOf(*status);
    HandleInfo info;
    info.fault = Fault::other;
    return info;
}

namespace {

int64_t nanoseconds(const struct timespec& time) { return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec; }

// How far behind the clock a folder's modification time must lie to be
// trusted: file systems keep times in ticks of their own (a coarse clock
// of a few milliseconds, whole seconds, two seconds on FAT).
constexpr int64_t settledAfter = 3 * int64_t{1000000000};

}  // namespace

FolderStamp HostPlatform::folderStamp(const std::string& hostPath) {
    FolderStamp stamp;
    PathWalk walk(fromWorkingFolder(asFolder(hostPath)));
    struct stat status {};
    if (!walk.toLastComponent() || ::fstatat(walk.folder().get(), walk.name().c_str(), &status, 0) != 0)
        return stamp;
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
#ifdef __APPLE__
    const struct timespec& modified = status.st_mtimespec;
    const struct timespec& changed = status.st_ctimespec;
#else
    const struct timespec& modified = status.st_mtim;
    const struct timespec& changed = status.st_ctim;
#endif
    stamp.known = true;
    stamp.device = static_cast<uint64_t>(status.st_dev);
    stamp.inode = static_cast<uint64_t>(status.st_ino);
    stamp.size = static_cast<uint64_t>(status.st_size);
    stamp.modified = nanoseconds(modified);
    stamp.changed = nanoseconds(changed);
    const int64_t newest = std::max(stamp.modified, stamp.changed);
    stamp.settled = nanoseconds(now) - newest > settledAfter;
    return stamp;
}

namespace {

enum class LockOutcome : uint8_t { held, conflict, notKept };

#if ROVAN_DESCRIPTION_LOCKS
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
Fault HostPlatform::holdLock(int handle, bool exclusive) {
    const LockOutcome record = takeRecordLock(handle, exclusive);
    if (record == LockOutcome::conflict) return Fault::lockConflict;
    if (takeFileLock(handle, exclusive) != LockOutcome::conflict) return Fault::none;
    if (record != LockOutcome::held) return Fault::lockConflict;
    dropRecordLock(handle);
    if (takeFileLock(handle, exclusive) == LockOutcome::conflict) return Fault::lockConflict;
    return Fault::none;
}

IoResult HostPlatform::readAt(int handle, int64_t offset, uint8_t* area, size_t length) {
    const Transfer read = transferWhole(length, [&](size_t done) {
        return ::pread(handle, area + done, length - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    });
    const Fault fault = read.error == EINVAL ? Fault::badSeek : faultFromErrno(read.error);
    return {static_cast<int64_t>(read.count), fault};
}

IoResult HostPlatform::writeFile(int handle, const uint8_t* bytes, size_t length) {
    if (isTerminalChannel(handle)) return writeTerminalChannel(handle, bytes, length);
    ssize_t written = 0;
    RETRY_INTERRUPTED(written, writeWaiting(handle, bytes, length));
    if (written >= 0) return {written, Fault::none};
    return {0, faultFromErrno(errno)};
}

IoResult HostPlatform::seek(int handle, int64_t offset, Whence whence) {
    int origin = SEEK_SET;
    if (whence == Whence::current) origin = SEEK_CUR;
    if (whence == Whence::end) origin = SEEK_END;
    const off_t position = ::lseek(handle, static_cast<off_t>(offset), origin);
    if (position >= 0) return {static_cast<int64_t>(position), Fault::none};
    return {0, errno == EINVAL ? Fault::badSeek : faultFromErrno(errno)};
}

// A regular file's length is in its status; anything else (a disk, whose
// status says 0) is measured by moving to its end.
IoResult HostPlatform::fileLength(int handle) {
    struct stat status {};
    if (::fstat(handle, &status) != 0) return {0, faultFromErrno(errno)};
    if (S_ISREG(status.st_mode)) return {static_cast<int64_t>(status.st_size), Fault::none};
    return Files::fileLength(handle);
}

Fault HostPlatform::truncateAt(int handle, int64_t position) {
    int cut = -1;
    RETRY_INTERRUPTED(cut, ::ftruncate(handle, static_cast<off_t>(position)));
    if (cut == 0) return Fault::none;
    return faultFromErrno(errno);
}

}  // namespace rovan::platform
