/*
 * Fills a folder with empty files for the benchmark of names in large
 * folders:
 *
 *   manyEntries FOLDER COUNT
 *
 * The files are named entry-0000000.dat and upward, so that none of them
 * can be taken for DIR.LST or dirlst.o in any letter case.
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: manyEntries FOLDER COUNT\n");
        return 2;
    }
    const int folder = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        perror(argv[1]);
        return 1;
    }
    const long count = strtol(argv[2], NULL, 10);
    char name[32];
    for (long entry = 0; entry < count; ++entry) {
        snprintf(name, sizeof name, "entry-%07ld.dat", entry);
        const int file = openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (file < 0) {
            perror(name);
            return 1;
        }
        close(file);
    }
    close(folder);
    return 0;
}
