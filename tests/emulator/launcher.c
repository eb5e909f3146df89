/*
 * The whole-process tests of a cross build start rovan and its test tools as
 * programs of this machine: this launcher stands in their place and runs the
 * real one under qemu-user. It is static, so that the LD_PRELOAD a test sets
 * for the program under test reaches no program of this machine: it goes to
 * qemu's guest instead. It ends by exec'ing a link to qemu that carries the
 * program's own name, so that the process shows under that name to the tests
 * that look for it.
 *
 * The guest also gets the stand-in for qemu's missing terminal session query
 * (sessionShim.c) preloaded ahead of any library the test asks for.
 *
 * Built per program with -DQEMU_LINK="...", -DGUEST_ROOT="...",
 * -DGUEST_PROGRAM="..." and -DGUEST_PRELOAD="...".
 */
#define _GNU_SOURCE
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv) {
    /* qemu, -L root, -E LD_PRELOAD=..., -0 argv0, the program, its arguments */
    char **qemuArguments = calloc((size_t)argc + 9, sizeof *qemuArguments);
    if (qemuArguments == NULL) return 127;
    int count = 0;
    qemuArguments[count++] = QEMU_LINK;
    qemuArguments[count++] = "-L";
    qemuArguments[count++] = GUEST_ROOT;
    const char *preload = getenv("LD_PRELOAD");
    const size_t length = strlen("LD_PRELOAD=" GUEST_PRELOAD ":") + (preload != NULL ? strlen(preload) : 0) + 1;
    char *setting = malloc(length);
    if (setting == NULL) return 127;
    snprintf(setting, length, "LD_PRELOAD=%s%s%s", GUEST_PRELOAD, preload != NULL ? ":" : "",
             preload != NULL ? preload : "");
    qemuArguments[count++] = "-E";
    qemuArguments[count++] = setting;
    unsetenv("LD_PRELOAD");
    qemuArguments[count++] = "-0";
    qemuArguments[count++] = argv[0];
    qemuArguments[count++] = GUEST_PROGRAM;
    for (int index = 1; index < argc; ++index) qemuArguments[count++] = argv[index];
    qemuArguments[count] = NULL;
    execv(QEMU_LINK, qemuArguments);
    fprintf(stderr, "launcher: cannot run %s: %s\n", QEMU_LINK, strerror(errno));
    return 127;
}
