/* The corpus walk of the host programs: every .brep file below a folder, handed to a visitor
 * (in the order the folders list them). */
#ifndef QUILLMONT_HOST_CORPUS_H
#define QUILLMONT_HOST_CORPUS_H

#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

typedef void (*HostFileVisit)(const char *path, void *data);

static void host_walk_brep_files(const char *folder, HostFileVisit visit, void *data) {
    DIR *dir = opendir(folder);
    struct dirent *entry;
    if (dir == NULL) return;
    while ((entry = readdir(dir)) != NULL) {
        char path[4096];
        struct stat info;
        size_t n = strlen(entry->d_name);
        if (entry->d_name[0] == '.') continue;
        snprintf(path, sizeof path, "%s/%s", folder, entry->d_name);
        if (stat(path, &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            host_walk_brep_files(path, visit, data);
        } else if (n > 5 && strcmp(entry->d_name + n - 5, ".brep") == 0) {
            visit(path, data);
        }
    }
    closedir(dir);
}

#endif
