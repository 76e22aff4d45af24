/* The host programs' walk over a corpus folder: every file below it whose name ends in the
 * given extension, handed to visit with data, folders descended into as they are met. */
#ifndef QUILLMONT_HOST_CORPUS_H
#define QUILLMONT_HOST_CORPUS_H

#include <dirent.h>
#include <stdio.h>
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

#endif
