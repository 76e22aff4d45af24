/* What the exchange library writes from corpus scenes, handed to the programs that read those
 * formats: every scene saved as GLB, glTF and OBJ, its largest mesh as binary and ASCII STL,
 * MSH, GLB and OBJ, and its drawings as SVG; then the Khronos glTF validator (when node and the
 * gltf-validator package are there), admesh (STL: facets and volume of the mesh), gmsh (MSH:
 * nodes and triangles, when its Python module is there) and xmllint (SVG) read them. A client
 * that is missing is reported and skipped; so is the corpus. */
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
static char gltf_files[8192];
static int written = 0;

static int has_program(const char *command) { return system(command) == 0; }

/* The output of a command, at most size - 1 bytes. */
static void run_capture(const char *command, char *out, size_t size) {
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

static void output_path(char *out, size_t size, int file, const char *what, const char *extension) {
    snprintf(out, size, "%s/f%02d-%s.%s", folder, file, what, extension);
}

static void remember_gltf(const char *path) {
    size_t used = strlen(gltf_files);
    snprintf(gltf_files + used, sizeof gltf_files - used, " '%s'", path);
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
    char command[1400], output[1024];
    unsigned long nodes = 0, triangles = 0;
    snprintf(command, sizeof command,
             "/usr/bin/python3 -c \"import gmsh; gmsh.initialize(['', '-v', '0']); gmsh.open('%s'); "
             "t, e, n = gmsh.model.mesh.getElements(2); "
             "print(len(gmsh.model.mesh.getNodes()[0]), sum(len(x) for x in e))\" 2>&1",
             path);
    run_capture(command, output, sizeof output);
    CHECK(sscanf(output, "%lu %lu", &nodes, &triangles) == 2);
    CHECK(nodes == mesh.vertex_count && triangles == mesh.index_count / 3);
    if (nodes != mesh.vertex_count || triangles != mesh.index_count / 3) fprintf(stderr, "%s: gmsh says %s", path, output);
}

static void check_xml(const char *path) {
    char command[1100];
    snprintf(command, sizeof command, "xmllint --noout '%s'", path);
    CHECK(system(command) == 0);
}

static int have_admesh, have_gmsh, have_xmllint;

static void save_file(const char *corpus, int k) {
    char source[4096], path[512];
    static const char *const scene_formats[] = {"glb", "gltf", "obj"};
    static const char *const mesh_formats[] = {"stl", "stl-ascii", "msh", "glb", "obj"};
    QuillmontDocument *d;
    QuillmontSvgOptions svg;
    uint32_t i, best = QUILLMONT_NONE, best_triangles = 0;
    size_t scene_triangles = 0;
    MeshView mesh;

    snprintf(source, sizeof source, "%s/%s", corpus, kFiles[k]);
    d = quillmont_open(source, NULL);
    CHECK(d != NULL);
    if (d == NULL) {
        fprintf(stderr, "%s: %s\n", source, quillmont_last_error());
        return;
    }
    quillmont_realize_all(d);
    for (i = 0; i < quillmont_placement_count(d); ++i) {
        uint32_t node = quillmont_placement_geometry(d, i);
        MeshView m = quillmont_node_mesh(d, node);
        scene_triangles += m.index_count / 3;
        if (m.index_count / 3 > best_triangles) {
            best_triangles = m.index_count / 3;
            best = node;
        }
    }
    CHECK(best != QUILLMONT_NONE);

    for (i = 0; i < 3; ++i) {
        output_path(path, sizeof path, k, "scene", scene_formats[i]);
        CHECK(quillmont_scene_save(d, path, scene_formats[i]) == 1);
        ++written;
        if (i < 2) remember_gltf(path);
    }
    {
        int names_library = 0;
        output_path(path, sizeof path, k, "scene", "obj");
        CHECK(count_lines_starting(path, "f ", &names_library) == scene_triangles);
        /* The material file the OBJ names is there. */
        CHECK(names_library >= 0);
        if (names_library > 0) ++written;
    }

    if (best != QUILLMONT_NONE) {
        mesh = quillmont_node_mesh(d, best);
        for (i = 0; i < 5; ++i) {
            const char *extension = strcmp(mesh_formats[i], "stl-ascii") == 0 ? "stl" : mesh_formats[i];
            char what[32];
            snprintf(what, sizeof what, "mesh-%s", mesh_formats[i]);
            output_path(path, sizeof path, k, what, extension);
            CHECK(quillmont_node_save_mesh(d, best, path, mesh_formats[i]) == 1);
            ++written;
            if (strcmp(mesh_formats[i], "glb") == 0) remember_gltf(path);
            /* admesh takes a binary file of fewer than three facets for an empty one. */
            if (strcmp(extension, "stl") == 0 && have_admesh && (best_triangles >= 3 || i == 1)) {
                check_stl_with_admesh(path, mesh);
            }
            if (strcmp(extension, "msh") == 0 && have_gmsh) check_msh_with_gmsh(path, mesh);
            if (strcmp(extension, "obj") == 0) CHECK(count_lines_starting(path, "f ", NULL) == best_triangles);
        }
    }

    quillmont_svg_options_init(&svg);
    svg.flags = QUILLMONT_SVG_EDGES | QUILLMONT_SVG_CURVES | QUILLMONT_SVG_ISOCURVES;
    output_path(path, sizeof path, k, "scene", "svg");
    CHECK(quillmont_scene_svg(d, path, &svg));
    ++written;
    if (have_xmllint) check_xml(path);
    if (best != QUILLMONT_NONE) {
        svg.fov = 40.0;
        svg.up = 1;
        output_path(path, sizeof path, k, "node", "svg");
        CHECK(quillmont_node_svg(d, best, path, &svg));
        ++written;
        if (have_xmllint) check_xml(path);
    }
    quillmont_close(d);
}

int main(void) {
    const char *corpus = getenv("QUILLMONT_CORPUS_DIR");
    const char *script = getenv("QUILLMONT_GLTF_SCRIPT");
    char probe[4096];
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

    for (k = 0; k < (int)(sizeof kFiles / sizeof kFiles[0]); ++k) save_file(corpus, k);

    /* Every save replaced its target through a temporary file: only the targets are left. */
    dir = opendir(folder);
    while (dir != NULL && (entry = readdir(dir)) != NULL) {
        if (entry->d_name[0] != '.') ++count;
    }
    if (dir != NULL) closedir(dir);
    CHECK(count == written);

    if (script != NULL && has_program("node --version > /dev/null 2>&1")) {
        char command[sizeof gltf_files + 512];
        int status;
        snprintf(command, sizeof command, "node '%s'%s", script, gltf_files);
        status = system(command);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
            printf("the gltf-validator package is not installed: glTF files not validated\n");
        } else {
            CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
    } else {
        printf("node or the validator script is missing: glTF files not validated\n");
    }

    if (failures == 0) {
        char command[128];
        snprintf(command, sizeof command, "rm -rf '%s'", folder);
        CHECK(system(command) == 0);
    } else {
        fprintf(stderr, "the files are kept in %s\n", folder);
    }
    return check_summary();
}
