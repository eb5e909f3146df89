/*
 * Preloaded into every program the tests of a cross build run under
 * qemu-user: qemu 7.2 hands the terminal's session query (TIOCGSID) to the
 * kernel untranslated, so tcgetsid answers with whatever the caller's
 * variable held, and no terminal would ever be the controlling one. This
 * stands in for it the way the C library does on kernels without the query:
 * the session of the terminal's foreground process group, which is asked of
 * the controlling terminal only (any other terminal refuses with ENOTTY).
 */
#define _GNU_SOURCE
#include <termios.h>
#include <unistd.h>

pid_t tcgetsid(int fd) {
    const pid_t group = tcgetpgrp(fd);
    if (group < 0) return -1;
    return getsid(group);
}
