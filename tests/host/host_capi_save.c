/* What the exchange library writes from corpus scenes, handed to the programs that read those
 * formats: every .brep scene of the corpus saved as GLB, glTF and OBJ and drawn as SVG; for a
 * list of files whose faces hold triangles, the largest mesh saved as binary and ASCII STL,
 * MSH, GLB and OBJ and drawn alone. Then the Khronos glTF validator (when node and the
 * gltf-validator package are there), admesh (STL: facets and volume of the mesh), gmsh (MSH:
 * nodes and triangles, and no duplicate nodes, when its Python module is there) and xmllint
 * (SVG) read them. A client that is missing is reported and skipped; so is the corpus. */
#define _POSIX_C_SOURCE 200809L
#include <dirent.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host_check.h"
#include "host_corpus.h"
#include "host_programs.h"
#include "quillmont.h"

/* Files whose faces store triangulations (most faces of the corpus are meshed only once the
 * face mesher is wired in): boxes, shells, compounds of solids, curved faces, a name in UTF-8. */
static const char *const kFiles[] = {
    "brep/occt-data/box.brep",          "brep/occt-data/box__simplifiée.brep",
    "brep/occt-data/compsol.brep",      "brep/occt-data/compound.brep",
    "brep/occt-data/case_3_shell.brep", "brep/occt-data/bug32960.brep",
    "brep/occt-data/OCC20373.brep",     "brep/occt-data/OCC26387-Paraboloid.brep",
    "brep/occt-data/bug27782_hlr.brep", "brep/occt-data/bug27821_nullsurf.brep",
    "brep/occt-data/OCC22306-cyl.brep", "brep/occt-data/cylinder_surface.brep",
};

static char folder[64];
static int written = 0;

/* A growing text of quoted paths, each preceded by a blank: a command line's tail. */
typedef struct {
    char *text;
    size_t length, room;
} PathList;

static PathList gltf_files, svg_files;

static void path_list_add(PathList *list, const char *path) {
    size_t need = strlen(path) + 4;
    if (list->length + need + 1 > list->room) {
        size_t room = 2 * (list->room + need) + 256;
        char *grown = (char *)realloc(list->text, room);
        if (grown == NULL) {
            fprintf(stderr, "out of memory\n");
            exit(1);
        }
        list->text = grown;
        list->room = room;
    }
    list->length += (size_t)sprintf(list->text + list->length, " '%s'", path);
}

static void output_path(char *out, size_t size, int file, const char *what, const char *extension) {
    snprintf(out, size, "%s/f%03d-%s.%s", folder, file, what, extension);
}

/* The volume admesh reports: the signed cones from the first corner of the first facet to every
 * facet (the true volume for a closed mesh); spread is the sum of their sizes, which bounds the
 * rounding of admesh's single-precision sum. */
static double admesh_volume(MeshView m, double *spread) {
    double v = 0.0, p0[3];
    uint32_t t;
    int k;
    *spread = 0.0;
    if (m.index_count < 3) return 0.0;
    for (k = 0; k < 3; ++k) p0[k] = m.positions[3 * m.indices[0] + k];
    for (t = 0; t + 2 < m.index_count; t += 3) {
        double a[3], b[3], c[3], cone;
        for (k = 0; k < 3; ++k) {
            a[k] = m.positions[3 * m.indices[t] + k] - p0[k];
            b[k] = m.positions[3 * m.indices[t + 1] + k] - p0[k];
            c[k] = m.positions[3 * m.indices[t + 2] + k] - p0[k];
        }
        cone = (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                a[2] * (b[0] * c[1] - b[1] * c[0])) / 6.0;
        v += cone;
        *spread += fabs(cone);
    }
    return v;
}

static size_t count_lines_starting(const char *path, const char *start, int *names_library) {
    char line[4096];
    size_t n = 0, len = strlen(start);
    FILE *f = fopen(path, "r");
    if (f == NULL) return 0;
    while (fgets(line, sizeof line, f) != NULL) {
        if (strncmp(line, start, len) == 0) ++n;
        if (names_library != NULL && strncmp(line, "mtllib ", 7) == 0) {
            char library[4200];
            line[strcspn(line, "\r\n")] = 0;
            snprintf(library, sizeof library, "%s/%s", folder, line + 7);
            *names_library = access(library, R_OK) == 0 ? 1 : -1;
        }
    }
    fclose(f);
    return n;
}

static void check_stl_with_admesh(const char *path, MeshView mesh) {
    char command[1100], output[8192];
    const char *facets, *vol;
    uint32_t triangles = mesh.index_count / 3;
    double spread, volume = admesh_volume(mesh, &spread);
    /* -c: read and measure only, no repairs that would change the volume. */
    snprintf(command, sizeof command, "admesh -c '%s' 2>&1", path);
    run_capture(command, output, sizeof output);
    facets = strstr(output, "Number of facets");
    vol = strstr(output, "Volume");
    CHECK(facets != NULL && vol != NULL);
    if (facets == NULL || vol == NULL) {
        fprintf(stderr, "%s", output);
        return;
    }
    CHECK(strtoul(strchr(facets, ':') + 1, NULL, 10) == triangles);
    {
        double read = strtod(strchr(vol, ':') + 1, NULL);
        int close = fabs(read - volume) <= 1e-5 * spread + 1e-6;
        CHECK(close);
        if (!close) fprintf(stderr, "%s: admesh volume %.9g, mesh volume %.9g\n", path, read, volume);
    }
}

static void check_msh_with_gmsh(const char *path, MeshView mesh) {
    char output[1024];
    unsigned long nodes = 0, triangles = 0;
    long duplicates;
    CHECK(gmsh_msh_counts(path, &nodes, &triangles, output, sizeof output));
    /* Each distinct position is one node, so there are at most as many as the mesh's vertices. */
    CHECK(nodes <= mesh.vertex_count && triangles == mesh.index_count / 3);
    if (nodes > mesh.vertex_count || triangles != mesh.index_count / 3) fprintf(stderr, "%s: gmsh says %s", path, output);
    duplicates = gmsh_msh_duplicate_nodes(path, output, sizeof output);
    CHECK(duplicates == 0);
    if (duplicates != 0) fprintf(stderr, "%s: gmsh finds duplicate nodes: %s", path, output);
}

static int have_admesh, have_gmsh, have_xmllint;

/* The drawn occurrences' meshes of a realised document: their triangles, and the node with the
 * largest mesh (QUILLMONT_NONE when none has one). */
static uint32_t largest_mesh(QuillmontDocument *d, size_t *triangles) {
    uint32_t i, best = QUILLMONT_NONE, most = 0;
    *triangles = 0;
    for (i = 0; i < quillmont_placement_count(d); ++i) {
        uint32_t node = quillmont_placement_geometry(d, i);
        MeshView m = quillmont_node_mesh(d, node);
        *triangles += m.index_count / 3;
        if (m.index_count / 3 > most) {
            most = m.index_count / 3;
            best = node;
        }
    }
    return best;
}

static int scenes_opened = 0, scenes_with_meshes = 0;

/* The whole scene as GLB, glTF, OBJ and SVG; a file that does not open is left out. */
static void save_scene_files(const char *source, int k) {
    static const char *const formats[] = {"glb", "gltf", "obj"};
    char path[512];
    QuillmontDocument *d = quillmont_open(source, NULL);
    QuillmontSvgOptions svg;
    size_t triangles;
    int i, names_library = 0;

    if (d == NULL) return;
    ++scenes_opened;
    quillmont_realize_all(d);
    if (largest_mesh(d, &triangles) != QUILLMONT_NONE) ++scenes_with_meshes;
    for (i = 0; i < 3; ++i) {
        output_path(path, sizeof path, k, "scene", formats[i]);
        CHECK(quillmont_scene_save(d, path, formats[i]) == 1);
        ++written;
        if (i < 2) path_list_add(&gltf_files, path);
    }
    /* One face line per triangle, and the material file the OBJ names is there. */
    CHECK(count_lines_starting(path, "f ", &names_library) == triangles);
    CHECK(names_library >= 0);
    if (names_library > 0) ++written;

    quillmont_svg_options_init(&svg);
    svg.flags = QUILLMONT_SVG_EDGES | QUILLMONT_SVG_CURVES | QUILLMONT_SVG_ISOCURVES;
    output_path(path, sizeof path, k, "scene", "svg");
    CHECK(quillmont_scene_svg(d, path, &svg));
    ++written;
    path_list_add(&svg_files, path);
    quillmont_close(d);
}

/* The largest mesh of a listed file in every mesh format, read back, and drawn alone. */
static void save_mesh_files(const char *source, int k) {
    static const char *const formats[] = {"stl", "stl-ascii", "msh", "glb", "obj"};
    char path[512];
    QuillmontDocument *d = quillmont_open(source, NULL);
    QuillmontSvgOptions svg;
    size_t triangles;
    uint32_t best;
    MeshView mesh;
    int i;

    CHECK(d != NULL);
    if (d == NULL) {
        fprintf(stderr, "%s: %s\n", source, quillmont_last_error());
        return;
    }
    best = largest_mesh(d, &triangles);
    CHECK(best != QUILLMONT_NONE);
    if (best == QUILLMONT_NONE) {
        quillmont_close(d);
        return;
    }
    mesh = quillmont_node_mesh(d, best);
    for (i = 0; i < 5; ++i) {
        const char *extension = strcmp(formats[i], "stl-ascii") == 0 ? "stl" : formats[i];
        char what[32];
        snprintf(what, sizeof what, "mesh-%s", formats[i]);
        output_path(path, sizeof path, k, what, extension);
        CHECK(quillmont_node_save_mesh(d, best, path, formats[i]) == 1);
        ++written;
        if (strcmp(formats[i], "glb") == 0) path_list_add(&gltf_files, path);
        /* admesh takes a binary file of fewer than three facets for an empty one. */
        if (strcmp(extension, "stl") == 0 && have_admesh && (mesh.index_count >= 9 || i == 1)) {
            check_stl_with_admesh(path, mesh);
        }
        if (strcmp(extension, "msh") == 0 && have_gmsh) check_msh_with_gmsh(path, mesh);
        if (strcmp(extension, "obj") == 0) CHECK(count_lines_starting(path, "f ", NULL) == mesh.index_count / 3);
    }
    quillmont_svg_options_init(&svg);
    svg.flags = QUILLMONT_SVG_EDGES | QUILLMONT_SVG_ISOCURVES;
    svg.fov = 40.0;
    svg.up = 1;
    output_path(path, sizeof path, k, "node", "svg");
    CHECK(quillmont_node_svg(d, best, path, &svg));
    ++written;
    path_list_add(&svg_files, path);
    quillmont_close(d);
}

static int by_text(const void *a, const void *b) { return strcmp(*(char *const *)a, *(char *const *)b); }

typedef struct {
    char **paths;
    size_t count;
} SourceList;

static void add_source(const char *path, void *data) {
    SourceList *list = (SourceList *)data;
    char **grown = (char **)realloc(list->paths, (list->count + 1) * sizeof *list->paths);
    if (grown == NULL) {
        fprintf(stderr, "out of memory\n");
        exit(1);
    }
    list->paths = grown;
    list->paths[list->count++] = strdup(path);
}

/* Runs command with the list and then tail appended; the exit status, or -1. */
static int run_over(const char *command, const PathList *list, const char *tail) {
    size_t size = strlen(command) + list->length + strlen(tail) + 1;
    char *line = (char *)malloc(size);
    int status;
    if (line == NULL) return -1;
    snprintf(line, size, "%s%s%s", command, list->text ? list->text : "", tail);
    status = system(line);
    free(line);
    return status;
}

int main(void) {
    const char *corpus = getenv("QUILLMONT_CORPUS_DIR");
    const char *script = getenv("QUILLMONT_GLTF_SCRIPT");
    char probe[4096];
    SourceList sources = {NULL, 0};
    size_t s;
    int k, count = 0;
    struct dirent *entry;
    DIR *dir;

    if (corpus == NULL || (snprintf(probe, sizeof probe, "%s/%s", corpus, kFiles[0]), access(probe, R_OK) != 0)) {
        printf("skipped: the corpus is not there\n");
        return 0;
    }
    strcpy(folder, "/tmp/quillmont-host-save-XXXXXX");
    if (mkdtemp(folder) == NULL) {
        perror("mkdtemp");
        return 1;
    }
    have_admesh = has_program("admesh --version > /dev/null 2>&1");
    have_xmllint = has_program("xmllint --version > /dev/null 2>&1");
    have_gmsh = has_program("/usr/bin/python3 -c 'import gmsh' > /dev/null 2>&1");
    if (!have_admesh) printf("admesh is not installed: STL files not read back\n");
    if (!have_xmllint) printf("xmllint is not installed: SVG files not read back\n");
    if (!have_gmsh) printf("the gmsh Python module is not installed: MSH files not read back\n");

    snprintf(probe, sizeof probe, "%s/brep", corpus);
    host_walk_folder(probe, ".brep", add_source, &sources);
    qsort(sources.paths, sources.count, sizeof *sources.paths, by_text);
    for (s = 0; s < sources.count; ++s) {
        save_scene_files(sources.paths[s], (int)s);
        free(sources.paths[s]);
    }
    free(sources.paths);
    printf("%d of %zu .brep files opened, %d with meshes\n", scenes_opened, sources.count, scenes_with_meshes);
    CHECK(scenes_with_meshes >= (int)(sizeof kFiles / sizeof kFiles[0]));
    for (k = 0; k < (int)(sizeof kFiles / sizeof kFiles[0]); ++k) {
        snprintf(probe, sizeof probe, "%s/%s", corpus, kFiles[k]);
        save_mesh_files(probe, (int)sources.count + k);
    }

    /* Every save replaced its target through a temporary file: only the targets are left. */
    dir = opendir(folder);
    while (dir != NULL && (entry = readdir(dir)) != NULL) {
        if (entry->d_name[0] != '.') ++count;
    }
    if (dir != NULL) closedir(dir);
    CHECK(count == written);

    if (have_xmllint) CHECK(run_over("xmllint --noout", &svg_files, "") == 0);
    if (script != NULL && has_program("node --version > /dev/null 2>&1")) {
        char command[4200], report[128];
        int status;
        /* The validator writes a line per file (and one per issue) into its report. */
        snprintf(command, sizeof command, "node '%s'", script);
        snprintf(report, sizeof report, " > '%s/validator.txt'", folder);
        status = run_over(command, &gltf_files, report);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
            printf("the gltf-validator package is not installed: glTF files not validated\n");
        } else {
            CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            snprintf(command, sizeof command, "grep -c ' 0 errors, 0 warnings' '%s/validator.txt'", folder);
            printf("glTF files validated without error or warning: ");
            fflush(stdout);
            (void)system(command);
            snprintf(command, sizeof command, "grep -v ' 0 errors, 0 warnings' '%s/validator.txt'", folder);
            (void)system(command);
        }
    } else {
        printf("node or the validator script is missing: glTF files not validated\n");
    }
    free(gltf_files.text);
    free(svg_files.text);

    if (failures == 0) {
        char command[128];
        snprintf(command, sizeof command, "rm -rf '%s'", folder);
        CHECK(system(command) == 0);
    } else {
        fprintf(stderr, "the files are kept in %s\n", folder);
    }
    return check_summary();
}
