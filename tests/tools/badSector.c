/*
 * A bad spot on the disk, for whole-run tests: preloaded into rovan, it makes
 * every positioned read of a regular file that covers the byte at offset
 * ROVAN_BAD_OFFSET fail with EIO, as a sector that cannot be read would.
 * Only the C library's own reads are reached this way, which is why rovan
 * stays linked to it dynamically.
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
