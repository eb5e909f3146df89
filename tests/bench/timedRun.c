/*
 * Runs one program for the whole-run benchmark and measures it:
 *
 *   timedRun FOLDER OUTPUT PROGRAM [ARGUMENT...]
 *
 * The program runs in FOLDER, in a session of its own (so it has no
 * controlling terminal), with standard input from /dev/null and standard
 * output into OUTPUT (made empty first; a relative name is taken in FOLDER).
 * One line is printed: the wall time from fork to reap in nanoseconds, the
 * child's peak resident memory in KiB (from wait4, as getrusage reports it),
 * and its exit status. Measuring inside one process keeps the shell's own
 * fork and exec of a timer out of the figures.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: timedRun FOLDER OUTPUT PROGRAM [ARGUMENT...]\n");
        return 2;
    }

    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t child = fork();
    if (child < 0) {
        perror("timedRun: fork");
        return 2;
    }
    if (child == 0) {
        if (chdir(argv[1]) != 0) _exit(126);
        setsid();
        int input = open("/dev/null", O_RDONLY);
        int output = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (input < 0 || output < 0) _exit(126);
        dup2(input, STDIN_FILENO);
        dup2(output, STDOUT_FILENO);
        close(input);
        close(output);
        execv(argv[3], argv + 3);
        _exit(127);
    }

    int status = 0;
    struct rusage usage;
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            perror("timedRun: wait4");
            return 2;
        }
    }
    clock_gettime(CLOCK_MONOTONIC, &end);

    long long nanoseconds = (long long)(end.tv_sec - start.tv_sec) * 1000000000LL + (end.tv_nsec - start.tv_nsec);
    int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    printf("%lld %ld %d\n", nanoseconds, usage.ru_maxrss, exitStatus);
    return 0;
}
