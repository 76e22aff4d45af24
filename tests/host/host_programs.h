/* Other programs the host tests hand files to (the independent readers): whether one runs, and
 * what it prints. The including file defines _POSIX_C_SOURCE before its first system header. */
#ifndef QUILLMONT_HOST_PROGRAMS_H
#define QUILLMONT_HOST_PROGRAMS_H

#include <stdio.h>
#include <stdlib.h>

static inline int has_program(const char *command) { return system(command) == 0; }

/* The output of a command, at most size - 1 bytes. */
static inline void run_capture(const char *command, char *out, size_t size) {
    FILE *pipe = popen(command, "r");
    size_t got = 0;
    out[0] = 0;
    if (pipe == NULL) return;
    while (got + 1 < size) {
        size_t n = fread(out + got, 1, size - 1 - got, pipe);
        if (n == 0) break;
        got += n;
    }
    out[got] = 0;
    pclose(pipe);
}

#endif
