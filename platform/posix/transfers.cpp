// errno as the program's Fault, and the writes that every piece of the POSIX
// platform shares: the files', the standard streams' and the terminal's.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "platform/posix/internal.h"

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

}  // namespace rovan::platform
