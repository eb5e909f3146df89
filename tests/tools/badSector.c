/*
 * A bad spot on the disk, for whole-run tests: preloaded into rovan, it makes
 * every positioned read of a regular file that covers the byte at offset
 * ROVAN_BAD_OFFSET fail with EIO, as a sector that cannot be read would.
 * Only the C library's own reads are reached this way, which is why rovan
 * stays linked to it dynamically.
 *
 * Writes to a regular file other than standard output and standard error
 * meet a disk as the host reports it, a write taking the bytes before the
 * trouble and returning their count, the next one failing: with
 * ROVAN_WRITE_ROOM the file holds that many bytes and then fails with ENOSPC;
 * with ROVAN_BAD_WRITE_OFFSET the byte at that offset cannot be written and
 * a write that starts there fails with EIO. With ROVAN_WRITE_REFUSED_WHOLE
 * set as well, a write that would meet the trouble takes nothing and fails
 * whole, as a disk that refuses a request whole does. With
 * ROVAN_NOSPACE_AT_WRITE=n the n-th write to such a file (from 1) takes
 * nothing and fails with ENOSPC, once: a disk full for a moment.
 */
#define _GNU_SOURCE
/* The library stands in for both of the C library's reads by their own
   names, whatever offsets the program was built with. */
#undef _FILE_OFFSET_BITS
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static ssize_t (*realPread)(int, void *, size_t, off64_t);

static int coversBadSpot(int fd, size_t count, off64_t offset) {
    const char *text = getenv("ROVAN_BAD_OFFSET");
    struct stat status;
    if (text == NULL || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return 0;
    const off64_t bad = (off64_t)strtoll(text, NULL, 10);
    return bad >= offset && bad < offset + (off64_t)count;
}

static ssize_t faultyPread(int fd, void *buffer, size_t count, off64_t offset) {
    if (coversBadSpot(fd, count, offset)) {
        errno = EIO;
        return -1;
    }
    if (realPread == NULL) realPread = (ssize_t (*)(int, void *, size_t, off64_t))dlsym(RTLD_NEXT, "pread64");
    return realPread(fd, buffer, count, offset);
}

ssize_t pread(int fd, void *buffer, size_t count, off_t offset) { return faultyPread(fd, buffer, count, offset); }
ssize_t pread64(int fd, void *buffer, size_t count, off64_t offset) { return faultyPread(fd, buffer, count, offset); }

static ssize_t (*realWrite)(int, const void *, size_t);

/* The offset where a write to the file meets trouble, and the errno it
   fails with there; -1 when it meets none. */
static off64_t writeLimit(int fd, int *error) {
    const char *room = getenv("ROVAN_WRITE_ROOM");
    const char *bad = getenv("ROVAN_BAD_WRITE_OFFSET");
    struct stat status;
    if ((room == NULL && bad == NULL) || fd <= 2 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return -1;
    *error = room != NULL ? ENOSPC : EIO;
    return (off64_t)strtoll(room != NULL ? room : bad, NULL, 10);
}

static int isFileWrite(int fd) {
    struct stat status;
    return fd > 2 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

static long fileWrites;

ssize_t write(int fd, const void *buffer, size_t count) {
    if (realWrite == NULL) realWrite = (ssize_t (*)(int, const void *, size_t))dlsym(RTLD_NEXT, "write");
    const char *noSpaceAt = getenv("ROVAN_NOSPACE_AT_WRITE");
    if (noSpaceAt != NULL && count > 0 && isFileWrite(fd) && ++fileWrites == strtol(noSpaceAt, NULL, 10)) {
        errno = ENOSPC;
        return -1;
    }
    int error = 0;
    const off64_t limit = writeLimit(fd, &error);
    if (limit >= 0 && count > 0) {
        const off64_t at = lseek64(fd, 0, SEEK_CUR);
        const int whole = getenv("ROVAN_WRITE_REFUSED_WHOLE") != NULL;
        if (at >= limit || (whole && at + (off64_t)count > limit)) {
            errno = error;
            return -1;
        }
        if (at + (off64_t)count > limit) count = (size_t)(limit - at);
    }
    return realWrite(fd, buffer, count);
}
