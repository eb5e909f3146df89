/*
 * The yardsticks of the whole-run benchmark: plain C programs that dump a
 * DIR.LST the way rovan does, with none of rovan's layers, so that the ratio
 * of the run times shows what those layers cost.
 *
 *   reference DIR.LST > listing     (cc reference.c)
 *   streaming DIR.LST > listing     (cc -DSTREAMING reference.c)
 *
 * Both write the same two outputs as rovan run with standard output
 * redirected: the screen listing on standard output and dirlst.o in the
 * current directory. The name is taken as a host path, as it stands.
 *
 * The reference makes rovan's system calls, in rovan's order: the input
 * opened for reading and writing (for reading only when that is refused),
 * dirlst.o opened for writing (made empty first when missing, then opened
 * again), the input's length by moving to its end and back, one pread of 96
 * bytes per record, dirlst.o cut by ftruncate before its first write and
 * written 512 bytes at a time, and the listing collected in 64 KiB and
 * written to standard output as each block fills.
 *
 * The streaming program is the floor: the same opens, then the input read
 * 1,024 records per read and dirlst.o written in 64 KiB blocks, every text
 * copied a block at a time.
 *
 * All memory is static, so peak memory does not grow with the file.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

enum {
    recordLength = 96,
    maxRecords = 32767,
    listingBlock = 64 * 1024,
#ifdef STREAMING
    fileBlock = 64 * 1024,
    recordsPerRead = 1024,
#else
    fileBlock = 512,
    recordsPerRead = 1,
#endif
};

static unsigned char listing[listingBlock];
static size_t listingFill;

static unsigned char fileBuffer[fileBlock];
static size_t fileFill;
static int fileHandle = -1;
static int truncatePending = 1;

static void fail(const char *what) {
    fprintf(stderr, "reference: %s: %s\n", what, strerror(errno));
    _exit(2);
}

static void writeAll(int fd, const unsigned char *bytes, size_t count, const char *what) {
    while (count > 0) {
        ssize_t written = write(fd, bytes, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            fail(what);
        }
        bytes += written;
        count -= (size_t)written;
    }
}

static void flushListing(void) {
    writeAll(STDOUT_FILENO, listing, listingFill, "standard output");
    listingFill = 0;
}

static void listingByte(unsigned char byte) {
    if (listingFill == listingBlock) flushListing();
    listing[listingFill++] = byte;
}

static void listingBytes(const char *bytes, size_t count) {
#ifdef STREAMING
    if (listingFill + count > listingBlock) flushListing();
    memcpy(listing + listingFill, bytes, count);
    listingFill += count;
#else
    for (size_t i = 0; i < count; ++i) listingByte((unsigned char)bytes[i]);
#endif
}

/* dirlst.o loses its old content only when the first block is written, as in
 * rovan: an open that is never followed by a write leaves the file as it was
 * until the close. */
static void flushFile(void) {
    if (truncatePending) {
        if (ftruncate(fileHandle, 0) != 0) fail("dirlst.o");
        truncatePending = 0;
    }
    writeAll(fileHandle, fileBuffer, fileFill, "dirlst.o");
    fileFill = 0;
}

static void fileByte(unsigned char byte) {
    if (fileFill == fileBlock) flushFile();
    fileBuffer[fileFill++] = byte;
}

static void fileBytes(const unsigned char *bytes, size_t count) {
#ifdef STREAMING
    if (fileFill + count > fileBlock) flushFile();
    memcpy(fileBuffer + fileFill, bytes, count);
    fileFill += count;
#else
    for (size_t i = 0; i < count; ++i) fileByte(bytes[i]);
#endif
}

/* A record number with its sign position: a blank, then the digits. */
static size_t numberText(int number, char *text) {
    char digits[8];
    size_t count = 0;
    do {
        digits[count++] = (char)('0' + number % 10);
        number /= 10;
    } while (number > 0);
    text[0] = ' ';
    for (size_t i = 0; i < count; ++i) text[1 + i] = digits[count - 1 - i];
    return 1 + count;
}

static size_t trimmedLength(const unsigned char *field, size_t length) {
    while (length > 0 && field[length - 1] == ' ') --length;
    return length;
}

/* Rounds length / 96 to the nearest count, an exact half to the even one. */
static long recordCount(off_t length) {
    off_t whole = length / recordLength;
    off_t rest = length % recordLength;
    if (rest > recordLength / 2 || (rest == recordLength / 2 && whole % 2 == 1)) ++whole;
    return whole > maxRecords ? -1 : (long)whole;
}

static int openOutput(void) {
    int fd = open("dirlst.o", O_WRONLY);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = open("dirlst.o", O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return fd;
    close(fd);
    return open("dirlst.o", O_WRONLY);
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: reference DIR.LST\n");
        return 2;
    }

    int input = open(argv[1], O_RDWR);
    if (input < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) input = open(argv[1], O_RDONLY);
    if (input < 0) fail(argv[1]);

    fileHandle = openOutput();
    if (fileHandle < 0) fail("dirlst.o");

    off_t here = lseek(input, 0, SEEK_CUR);
    off_t length = lseek(input, 0, SEEK_END);
    if (here < 0 || length < 0 || lseek(input, here, SEEK_SET) < 0) fail(argv[1]);
    long count = recordCount(length);
    if (count < 0) {
        fprintf(stderr, "reference: %s: too many records\n", argv[1]);
        return 2;
    }

    static unsigned char block[recordsPerRead * recordLength];
    char number[8];
    long blockFirst = 1, blockCount = 0;
    for (long n = 1; n <= count; ++n) {
        if (n >= blockFirst + blockCount) {
            blockFirst = n;
            blockCount = count - n + 1 < recordsPerRead ? count - n + 1 : recordsPerRead;
            size_t wanted = (size_t)blockCount * recordLength, have = 0;
            while (have < wanted) {
                ssize_t got = pread(input, block + have, wanted - have, (off_t)(n - 1) * recordLength + (off_t)have);
                if (got < 0 && errno == EINTR) continue;
                if (got < 0) fail(argv[1]);
                if (got == 0) break;
                have += (size_t)got;
            }
            memset(block + have, 0, wanted - have);
        }
        const unsigned char *record = block + (size_t)(n - blockFirst) * recordLength;

        const unsigned char *text1 = record;
        const unsigned char *text2 = record + 30;
        const unsigned char *text3 = record + 60;
        size_t numberLength = numberText((int)n, number);

        /* The screen line as redirected output carries it: zero bytes are
         * left out, and a carriage return or a line feed each becomes both. */
        listingBytes("     ", 5);
        listingBytes(number, numberLength);
        listingBytes("           ", 11);
        for (size_t i = 0; i < 35; ++i) {
            unsigned char byte = text3[i];
            if (byte == 0) continue;
            if (byte == 10 || byte == 13) {
                listingByte(13);
                listingByte(10);
            } else {
                listingByte(byte);
            }
        }
        listingByte(13);
        listingByte(10);

        fileBytes((const unsigned char *)number, numberLength);
        fileByte('~');
        fileBytes(text1, trimmedLength(text1, 30));
        fileByte('~');
        fileBytes(text2, trimmedLength(text2, 30));
        fileByte('~');
        fileBytes(text3, trimmedLength(text3, 35));
        fileByte(13);
        fileByte(10);
    }

    close(input);
    flushFile();
    close(fileHandle);
    flushListing();
    return 0;
}
