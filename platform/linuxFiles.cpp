// The file services of the real platform: thin wrappers over the Linux
// system calls, each turning errno into the program's Fault.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linuxPlatform.h"

namespace rovan::platform {

// Gathers the errno values that the program treats alike: EMFILE and ENFILE both become
// tooManyOpen, and ENOSPC, EDQUOT and EFBIG all become noSpace. EINTR has no case and would come
// out as other, so callers that can be interrupted deal with it first. Pass errno before another
// system call can change it.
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
        // The file is a program being executed, so it counts as held by someone else.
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
        case ENOMEDIUM: return Fault::noMedium;
        case EMEDIUMTYPE: return Fault::mediumType;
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
    // Reached only by a value outside the enumeration; it asks for the least access.
    return O_RDONLY;
}

// O_NOCTTY: a terminal opened as a file never becomes the controlling one.
constexpr int commonFlags = O_CLOEXEC | O_NOCTTY;

// Gives either a handle of 0 or more with Fault::none, or -1 with the fault. A signal that
// interrupts the open only starts it again. The mode matters only when flags hold O_CREAT.
OpenResult openRetrying(const std::string& hostPath, int flags, mode_t mode = 0) {
    while (true) {
        const int handle = ::open(hostPath.c_str(), flags | commonFlags, mode);
        if (handle >= 0) return {handle, Fault::none};
        if (errno != EINTR) return {-1, faultFromErrno(errno)};
    }
}

// "/a/b" gives "/a", "/b" gives "/" and "b" gives ".", so the result can be handed to stat as it
// is.
std::string folderOf(const std::string& hostPath) {
    const size_t slash = hostPath.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : hostPath.substr(0, slash);
}

// A symbolic link in a folder that others may write can point anywhere,
// another user's file included: it is followed only when it belongs to the
// user running the program or to the folder's owner, as the kernel's
// protected_symlinks rule does in sticky folders.
bool mayFollow(const std::string& hostPath) {
    struct stat link {};
    // A path that lstat cannot read passes too: the open that follows then reports the real error.
    if (::lstat(hostPath.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return true;
    if (link.st_uid == ::geteuid()) return true;
    struct stat folder {};
    // stat follows links here, so the owner compared is that of the folder finally reached. A
    // folder that cannot be read refuses the link.
    return ::stat(folderOf(hostPath).c_str(), &folder) == 0 && link.st_uid == folder.st_uid;
}

// Follows links, so a link to a FIFO or socket counts as one.
bool isStreamNode(const std::string& hostPath) {
    struct stat status {};
    return ::stat(hostPath.c_str(), &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
}

}  // namespace

std::optional<std::string> LinuxPlatform::workingDirectory() {
    std::vector<char> buffer(4096);
    while (true) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
        if (errno != ERANGE) return std::nullopt;
        // ERANGE means that the path did not fit: 4096 bytes become 8192, and so on until it does.
        buffer.resize(buffer.size() * 2);
    }
}

Fault LinuxPlatform::listDirectory(const std::string& hostPath, const EntryVisitor& visit) {
    DIR* directory = ::opendir(hostPath.c_str());
    if (directory == nullptr) return faultFromErrno(errno);
    Fault fault = Fault::none;
    while (true) {
        // readdir returns null both at the end and on an error, and leaves errno alone at the end;
        // only a zero set beforehand tells the two apart.
        errno = 0;
        const dirent* entry = ::readdir(directory);
        if (entry == nullptr) {
            if (errno != 0) fault = faultFromErrno(errno);
            break;
        }
        // The name lies in the directory stream's own storage, which the next readdir may
        // overwrite: a visitor that keeps it must copy it.
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") visit(name);
    }
    ::closedir(directory);
    return fault;
}

EntryLookup LinuxPlatform::lookupEntry(const std::string& folderHostPath, const std::string& name) {
    std::string path = folderHostPath;
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    EntryLookup lookup;
    struct stat status {};
    // The entry itself is looked at, not what it points to, so a link whose target is gone still
    // exists. A missing entry is an answer, not a fault.
    if (::fstatat(AT_FDCWD, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        lookup.exists = true;
        lookup.hostName = name;
    } else if (errno != ENOENT) {
        lookup.fault = faultFromErrno(errno);
    }
    return lookup;
}

OpenResult LinuxPlatform::openFile(const std::string& hostPath, Access access) {
    if (!mayFollow(hostPath)) return {-1, Fault::accessDenied};
    // O_NONBLOCK: opening a FIFO would otherwise wait for its other end, and
    // the interrupt key is ignored for the whole run. Transfers block as usual
    // once the file is open.
    OpenResult opened = openRetrying(hostPath, openFlags(access) | O_NONBLOCK);
    // With O_NONBLOCK, opening a FIFO for writing while nobody reads it fails with ENXIO, as does
    // opening a socket. That would read as a missing device although the name exists.
    if (opened.fault == Fault::noDevice && isStreamNode(hostPath)) opened.fault = Fault::accessDenied;
    if (opened.fault != Fault::none) return opened;
    const int flags = ::fcntl(opened.handle, F_GETFL);
    if (flags == -1 || ::fcntl(opened.handle, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        // Taken before the close, which may change errno.
        const Fault fault = faultFromErrno(errno);
        ::close(opened.handle);
        return {-1, fault};
    }
    return opened;
}

OpenResult LinuxPlatform::createFile(const std::string& hostPath) {
    // O_EXCL makes an existing name fail with Fault::exists, a symbolic link included, so nothing
    // is ever overwritten here. The umask narrows 0666.
    return openRetrying(hostPath, O_WRONLY | O_CREAT | O_EXCL, 0666);
}

Fault LinuxPlatform::closeFile(int handle) {
    // Never retried: on Linux the handle is gone even when close reports EINTR.
    if (::close(handle) == 0 || errno == EINTR) return Fault::none;
    return faultFromErrno(errno);
}

HandleInfo LinuxPlatform::inspectHandle(int handle) {
    HandleInfo info;
    struct stat status {};
    if (::fstat(handle, &status) != 0) {
        info.fault = faultFromErrno(errno);
        return info;
    }
    info.isDirectory = S_ISDIR(status.st_mode);
    info.isCharacterDevice = S_ISCHR(status.st_mode);
    info.isStream = S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode);
    info.isTerminal = info.isCharacterDevice && ::isatty(handle) == 1;
    info.device = static_cast<uint64_t>(status.st_dev);
    info.inode = static_cast<uint64_t>(status.st_ino);
    info.size = static_cast<int64_t>(status.st_size);
    return info;
}

Fault LinuxPlatform::holdLock(int handle, bool exclusive) {
    // LOCK_NB makes a conflicting lock an immediate answer instead of a wait.
    const int operation = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    while (true) {
        if (::flock(handle, operation) == 0) return Fault::none;
        if (errno == EWOULDBLOCK) return Fault::lockConflict;
        // A file system without flock cannot hold a conflicting lock either.
        if (errno != EINTR) return Fault::none;
    }
}

// Reads at an offset without moving the handle's position, and goes on after short reads. A count
// below length with no fault means the end of the file: 96 bytes asked at offset 960 of a
// 1000-byte file give 40, then the next pread gives 0. After an error the count still tells how
// many bytes arrived.
IoResult LinuxPlatform::readAt(int handle, int64_t offset, uint8_t* area, size_t length) {
    IoResult result;
    while (static_cast<size_t>(result.count) < length) {
        const ssize_t read = ::pread(handle, area + result.count, length - static_cast<size_t>(result.count),
                                     static_cast<off_t>(offset + result.count));
        if (read > 0) {
            result.count += read;
        } else if (read == 0) {
            break;
        } else if (errno != EINTR) {
            result.fault = errno == EINVAL ? Fault::badSeek : faultFromErrno(errno);
            break;
        }
    }
    return result;
}

// One successful write is enough to return, and it may take fewer bytes than given: the caller
// compares the count with length.
IoResult LinuxPlatform::writeFile(int handle, const uint8_t* bytes, size_t length) {
    while (true) {
        const ssize_t written = ::write(handle, bytes, length);
        if (written >= 0) return {written, Fault::none};
        if (errno != EINTR) return {0, faultFromErrno(errno)};
    }
}

IoResult LinuxPlatform::seek(int handle, int64_t offset, Whence whence) {
    int origin = SEEK_SET;
    if (whence == Whence::current) origin = SEEK_CUR;
    if (whence == Whence::end) origin = SEEK_END;
    const off_t position = ::lseek(handle, static_cast<off_t>(offset), origin);
    if (position >= 0) return {static_cast<int64_t>(position), Fault::none};
    return {0, errno == EINVAL ? Fault::badSeek : faultFromErrno(errno)};
}

// The file ends where the handle stands; a position beyond the present end lengthens it with zero
// bytes instead.
Fault LinuxPlatform::truncateAtPosition(int handle) {
    const off_t position = ::lseek(handle, 0, SEEK_CUR);
    if (position < 0) return faultFromErrno(errno);
    while (true) {
        if (::ftruncate(handle, position) == 0) return Fault::none;
        if (errno != EINTR) return faultFromErrno(errno);
    }
}

}  // namespace rovan::platform
