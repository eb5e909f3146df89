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
 * Built per program with -DQEMU_LINK="...", -DGUEST_LOADER="...", -DGUEST_LIBRARIES="...",
 * -DGUEST_PROGRAM="..." and -DGUEST_PRELOAD="...".
 */
#define _GNU_SOURCE
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#ifdef GUEST_STATIC
/* A static guest (-DGUEST_STATIC, no loader, libraries or preload): qemu
   runs the program itself, under the name it was started by. */
int main(int argc, char **argv) {
    char **qemuArguments = calloc((size_t)argc + 4, sizeof *qemuArguments);
    if (qemuArguments == NULL) return 127;
    int count = 0;
    qemuArguments[count++] = QEMU_LINK;
    qemuArguments[count++] = "-0";
    qemuArguments[count++] = argv[0];
    qemuArguments[count++] = GUEST_PROGRAM;
    for (int index = 1; index < argc; ++index) qemuArguments[count++] = argv[index];
    qemuArguments[count] = NULL;
    execv(QEMU_LINK, qemuArguments);
    fprintf(stderr, "launcher: cannot run %s: %s\n", QEMU_LINK, strerror(errno));
    return 127;
}
#else
int main(int argc, char **argv) {
    /* qemu, the guest's loader with its library folder, the libraries to
       preload and the program's own name, the program, its arguments */
    char **qemuArguments = calloc((size_t)argc + 9, sizeof *qemuArguments);
    if (qemuArguments == NULL) return 127;
    int count = 0;
    qemuArguments[count++] = QEMU_LINK;
    const char *preload = getenv("LD_PRELOAD");
    const size_t length = strlen(GUEST_PRELOAD ":") + (preload != NULL ? strlen(preload) : 0) + 1;
    char *libraries = malloc(length);
    if (libraries == NULL) return 127;
    snprintf(libraries, length, "%s%s%s", GUEST_PRELOAD, preload != NULL ? ":" : "", preload != NULL ? preload : "");
    unsetenv("LD_PRELOAD");
    qemuArguments[count++] = GUEST_LOADER;
    qemuArguments[count++] = "--library-path";
    qemuArguments[count++] = GUEST_LIBRARIES;
    qemuArguments[count++] = "--preload";
    qemuArguments[count++] = libraries;
    qemuArguments[count++] = "--argv0";
    qemuArguments[count++] = argv[0];
    qemuArguments[count++] = GUEST_PROGRAM;
    for (int index = 1; index < argc; ++index) qemuArguments[count++] = argv[index];
    qemuArguments[count] = NULL;
    execv(QEMU_LINK, qemuArguments);
    fprintf(stderr, "launcher: cannot run %s: %s\n", QEMU_LINK, strerror(errno));
    return 127;
}
#endif
