/*
 * Times one run of a program whose controlling terminal is a pseudo-terminal
 * of this program's own, which either answers the cursor-position query as a
 * terminal would or never answers it, as a pty under some CI wrappers does.
 *
 *   ptyRun answer|silent FOLDER PROGRAM [ARGUMENT...]
 *
 * It prints "nanoseconds queries exit-status bytes": the wall time from fork
 * to reap, how many cursor-position queries (ESC [ 6 n) the program sent,
 * and how many bytes it sent to the terminal.
 * The terminal is 80 x 25; everything the program writes is read and
 * dropped.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static long long now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

int main(int argc, char **argv) {
    if (argc < 4 || (strcmp(argv[1], "answer") != 0 && strcmp(argv[1], "silent") != 0)) {
        fprintf(stderr, "usage: ptyRun answer|silent FOLDER PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    const int answers = strcmp(argv[1], "answer") == 0;
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        perror("ptyRun: pty");
        return 2;
    }
    const char *slaveName = ptsname(master);
    struct winsize size = {25, 80, 0, 0};

    const long long start = now();
    const pid_t child = fork();
    if (child < 0) {
        perror("ptyRun: fork");
        return 2;
    }
    if (child == 0) {
        setsid();
        int slave = open(slaveName, O_RDWR);
        if (slave < 0) _exit(126);
        ioctl(slave, TIOCSCTTY, 0);
        ioctl(slave, TIOCSWINSZ, &size);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        if (slave > 2) close(slave);
        if (chdir(argv[2]) != 0) _exit(126);
        execv(argv[3], argv + 3);
        _exit(127);
    }

    /* Read until the program has ended and its terminal is drained; count
     * the queries, across read boundaries too. */
    static const char query[] = "\x1b[6n";
    size_t matched = 0;
    int queries = 0, status = 0, ended = 0;
    long long received = 0;
    char buffer[65536];
    for (;;) {
        struct pollfd fd = {master, POLLIN, 0};
        const int ready = poll(&fd, 1, ended ? 0 : 20);
        if (ready > 0 && (fd.revents & POLLIN)) {
            const ssize_t got = read(master, buffer, sizeof buffer);
            if (got <= 0) break;
            received += got;
            for (ssize_t i = 0; i < got; ++i) {
                matched = buffer[i] == query[matched] ? matched + 1 : (buffer[i] == query[0] ? 1 : 0);
                if (matched == sizeof query - 1) {
                    ++queries;
                    matched = 0;
                    if (answers && write(master, "\x1b[1;1R", 6) != 6) break;
                }
            }
            continue;
        }
        if (ready > 0 && (fd.revents & (POLLHUP | POLLERR))) break;
        if (ended) break;
        if (waitpid(child, &status, WNOHANG) == child) ended = 1;
    }
    if (!ended) waitpid(child, &status, 0);
    const long long elapsed = now() - start;
    printf("%lld %d %d %lld\n", elapsed, queries, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
           received);
    return 0;
}
