/* The host programs' walk over a corpus folder: every file below it whose name ends in the
 * given extension, handed to visit with data, folders descended into as they are met. */
#ifndef QUILLMONT_HOST_CORPUS_H
#define QUILLMONT_HOST_CORPUS_H

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

typedef void (*HostFileVisit)(const char *path, void *data);

static inline int host_has_extension(const char *name, const char *extension) {
    size_t n = strlen(name), e = strlen(extension);
    return n > e && strcmp(name + n - e, extension) == 0;
}

static inline void host_walk_folder(const char *folder, const char *extension, HostFileVisit visit, void *data) {
    DIR *dir = opendir(folder);
    struct dirent *entry;
    if (dir == NULL) return;
    while ((entry = readdir(dir)) != NULL) {
        char path[4096];
        struct stat info;
        int length;
        if (entry->d_name[0] == '.') continue;
        length = snprintf(path, sizeof path, "%s/%s", folder, entry->d_name);
        if (length < 0 || (size_t)length >= sizeof path || stat(path, &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            host_walk_folder(path, extension, visit, data);
        } else if (host_has_extension(entry->d_name, extension)) {
            visit(path, data);
        }
    }
    closedir(dir);
}

/* The corpus folder named sub into folder; 0, with a line saying the test is skipped, when
 * QUILLMONT_CORPUS_DIR is unset or the folder is absent. */
static inline int host_corpus_folder(const char *sub, char *folder, size_t size) {
    const char *root = getenv("QUILLMONT_CORPUS_DIR");
    struct stat info;
    if (root == NULL) {
        printf("QUILLMONT_CORPUS_DIR unset: skipped\n");
        return 0;
    }
    snprintf(folder, size, "%s/%s", root, sub);
    if (stat(folder, &info) != 0 || !S_ISDIR(info.st_mode)) {
        printf("%s is absent: skipped\n", folder);
        return 0;
    }
    return 1;
}

#endif
