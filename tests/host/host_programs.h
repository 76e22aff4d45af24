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

/* The node and triangle counts gmsh reads from an MSH file; 0 when its answer cannot be read
 * (the answer is then in `output`). */
static inline int gmsh_msh_counts(const char *path, unsigned long *nodes, unsigned long *triangles,
                                  char *output, size_t size) {
    char command[1400];
    snprintf(command, sizeof command,
             "/usr/bin/python3 -c \"import gmsh; gmsh.initialize(['', '-v', '0']); gmsh.open('%s'); "
             "t, e, n = gmsh.model.mesh.getElements(2); "
             "print(len(gmsh.model.mesh.getNodes()[0]), sum(len(x) for x in e))\" 2>&1",
             path);
    run_capture(command, output, size);
    return sscanf(output, "%lu %lu", nodes, triangles) == 2;
}

/* The nodes gmsh's own duplicate search (the one its mesh check runs) merges away in the MSH
 * file at path; -1 when gmsh does not answer. */
static inline long gmsh_msh_duplicate_nodes(const char *path, char *output, size_t size) {
    char command[1400];
    unsigned long before = 0, after = 0;
    snprintf(command, sizeof command,
             "/usr/bin/python3 -c \"import gmsh; gmsh.initialize(['', '-v', '0']); gmsh.open('%s'); "
             "b = len(gmsh.model.mesh.getNodes()[0]); gmsh.model.mesh.removeDuplicateNodes(); "
             "print(b, len(gmsh.model.mesh.getNodes()[0]))\" 2>&1",
             path);
    run_capture(command, output, size);
    if (sscanf(output, "%lu %lu", &before, &after) != 2) return -1;
    return (long)(before - after);
}

#endif
