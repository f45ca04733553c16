/* A host program written in C: "acad_c_host CYCLES LIBRARY [FILE...]" loads
 * LIBRARY with dlopen and unloads it again, CYCLES times, and after each
 * unload looks whether anything of LIBRARY or of the FILEs (the libraries it
 * brings with it) is still mapped. Prints "loads L unloads U": the loads that
 * succeeded and the unloads after which nothing of them stayed; the first
 * failure goes to standard error. The C++ runtime is not the program's: it
 * comes into the process with the library and stays.
 *
 * The loads bind lazily: a plug-in's host layer calls the window system of
 * the program that hosts it, which this one does not export; nothing here
 * calls into the library. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define MAX_FILES 8

/* Whether any mapping of the process is of the file at path (its real
 * path, as the mappings name it). */
static int isMapped(const char *path) {
    FILE *maps = fopen("/proc/self/maps", "r");
    if (maps == NULL)
        return -1;
    int found = 0;
    char line[PATH_MAX + 128];
    while (!found && fgets(line, sizeof(line), maps) != NULL) {
        line[strcspn(line, "\n")] = '\0';
        const char *name = strchr(line, '/');
        found = name != NULL && strcmp(name, path) == 0;
    }
    fclose(maps);
    return found;
}

int main(int argc, char **argv) {
    if (argc < 3 || argc - 2 > MAX_FILES) {
        fprintf(stderr, "usage: acad_c_host CYCLES LIBRARY [FILE...]\n");
        return 2;
    }
    const int cycles = atoi(argv[1]);
    char files[MAX_FILES][PATH_MAX];
    const int fileCount = argc - 2;
    for (int i = 0; i < fileCount; ++i) {
        if (realpath(argv[2 + i], files[i]) == NULL) {
            fprintf(stderr, "no file %s\n", argv[2 + i]);
            return 2;
        }
    }
    int loads = 0, unloads = 0, isNoted = 0;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        void *handle = dlopen(files[0], RTLD_LAZY | RTLD_LOCAL);
        if (handle == NULL) {
            if (!isNoted++)
                fprintf(stderr, "cycle %d: %s\n", cycle, dlerror());
            continue;
        }
        ++loads;
        dlclose(handle);
        int stayed = -1;
        for (int i = 0; i < fileCount && stayed < 0; ++i) {
            if (isMapped(files[i]) != 0)
                stayed = i;
        }
        if (stayed < 0)
            ++unloads;
        else if (!isNoted++)
            fprintf(stderr, "cycle %d: %s stayed mapped\n", cycle, files[stayed]);
    }
    printf("loads %d unloads %d\n", loads, unloads);
    return 0;
}
