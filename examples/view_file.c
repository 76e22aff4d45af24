/* A host of both libraries: opens a CAD file with the exchange library, realises its meshes on
 * worker threads with a progress line on standard error, and shows them in this terminal with
 * the viewer library. The two libraries never call each other; this host copies the meshes
 * from one into the other. With --save it writes the scene to a file instead of showing it (and
 * shows it as well with --show). Nodes the file hides (layers that are off, spaces) are left out
 * unless --hidden asks for them.
 *   view_file FILE [--show] [--hidden] [--graphics sixel|kitty|blocks] [--save OUT] */
#define _XOPEN_SOURCE 700
#include <limits.h>
#include <math.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include "quillmont.h"
#include "quillmont_viewer.h"

typedef struct {
    QuillmontDocument *document;
    uint64_t meshed;
    volatile int done;
} Realisation;

/* Thread entry: blocks in quillmont_realize_all while main prints progress. Results go back
   through arg, which points into main's stack frame, so main has to join the thread before it
   returns. */
static void *realise(void *arg) {
    Realisation *r = (Realisation *)arg;
    r->meshed = quillmont_realize_all(r->document);
    r->done = 1;
    return NULL;
}

/* A macro rather than a variable, so that the text stays a literal format string; its %s takes
   argv[0]. */
#define USAGE "usage: %s FILE [--show] [--hidden] [--graphics sixel|kitty|blocks] [--save OUT]\n"

/* Writes the scene to out, the format chosen by out's extension: a scene format (glb, gltf,
 * obj), or a mesh format (stl, msh) when exactly one occurrence is drawn. Says where. */
static int save_scene(QuillmontDocument *document, const char *source, const char *out, uint32_t drawn,
                      uint32_t single, int placed, uint64_t triangles, uint32_t hidden) {
    /* The dot is looked for only after the last slash, so a dot in a directory name does not
       count: parts.d/model has no extension, parts.d/model.stl has stl. */
    const char *slash = strrchr(out, '/');
    const char *dot = strrchr(slash ? slash + 1 : out, '.');
    const char *extension = dot ? dot + 1 : "";
    const char *format = NULL, *label = NULL;
    char where[PATH_MAX];
    uint32_t i;
    int ok, scene_format = 1;

    if (strcasecmp(extension, "glb") == 0) {
        format = "glb";
        label = "glTF (binary)";
    } else if (strcasecmp(extension, "gltf") == 0) {
        format = "gltf";
        label = "glTF (text)";
    } else if (strcasecmp(extension, "obj") == 0) {
        format = "obj";
        label = "Wavefront OBJ";
    } else if (strcasecmp(extension, "brep") == 0) {
        format = "brep";
        label = "OpenCASCADE BREP";
    }
    if (format == NULL) {
        /* No scene format matched, so the library's list of mesh formats is searched. From here on
           scene_format decides which writer runs and which notes are printed. */
        scene_format = 0;
        for (i = 0; i < quillmont_mesh_format_count(); ++i) {
            if (strcasecmp(extension, quillmont_mesh_format_extension(i)) == 0) {
                format = quillmont_mesh_format(i);
                label = quillmont_mesh_format_label(i);
                break;
            }
        }
        if (format == NULL) {
            fprintf(stderr, "view_file: cannot tell a format from the name %s: end it in .glb, .gltf, .obj or .brep (the scene), or .stl or .msh (a single mesh)\n", out);
            return 0;
        }
    }
    /* This and the next check refuse before any writer is called, so a rejected request leaves an
       existing output file as it was. */
    if (drawn == 0) {
        fprintf(stderr, "view_file: nothing to save: no node of %s has a mesh\n", source);
        return 0;
    }
    if (!scene_format) {
        /* single remembers just the last drawn node, so with two or more drawn the others would be
           silently lost. */
        if (drawn != 1) {
            fprintf(stderr, "view_file: a .%s file holds one mesh, and %s draws %u; save the scene as .glb, .gltf, .obj or .brep\n",
                    extension, source, drawn);
            return 0;
        }
        ok = quillmont_node_save_mesh(document, single, out, format);
    } else {
        /* The writer gets the whole document, not the viewer's scene, so --hidden has no influence
           on what the file holds. */
        ok = quillmont_scene_save(document, out, format);
    }
    if (!ok) {
        fprintf(stderr, "view_file: %s\n", quillmont_last_error());
        return 0;
    }
    /* Done after writing because realpath needs an existing file; if it fails, the name is shown
       as the user gave it. */
    if (realpath(out, where) == NULL) snprintf(where, sizeof where, "%s", out);
    printf("wrote %s (%s, %u mesh%s, %llu triangles)\n", where, label, drawn, drawn == 1 ? "" : "es",
           (unsigned long long)triangles);
    if (scene_format && hidden > 0) {
        /* The scene writers take every occurrence, hidden or not. */
        printf("  it holds the %u occurrence%s the file hides as well\n", hidden, hidden == 1 ? "" : "s");
    }
    if (!scene_format && placed) {
        printf("  in the mesh's own coordinates: its placement in %s is not applied (a .glb keeps it)\n", source);
    }
    /* Compares format, not extension, because the extension may be typed in capitals. */
    if (strcmp(format, "obj") == 0) {
        /* The material file lies beside the OBJ, named after it. */
        char library[PATH_MAX];
        /* The stem keeps the dot: /tmp/part.obj has 13 characters, less 3 leaves /tmp/part. and
           adding mtl gives /tmp/part.mtl. The bound below leaves room for the closing null byte,
           and the file is mentioned only if it can be read. */
        size_t stem = strlen(where) - strlen(extension);
        if (stem + 3 < sizeof library) {
            memcpy(library, where, stem);
            strcpy(library + stem, "mtl");
            if (access(library, R_OK) == 0) printf("wrote %s (its materials)\n", library);
        }
    }
    return 1;
}

/* The monotonic clock is unaffected by changes to the system time. The nanosecond part may be
   negative and still add up: from 1.9 s to 3.1 s it is 2 - 0.8 = 1.2. */
static double seconds_since(const struct timespec *start) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)(now.tv_sec - start->tv_sec) + (double)(now.tv_nsec - start->tv_nsec) * 1e-9;
}

int main(int argc, char **argv) {
    static const float grey[3] = {0.72f, 0.74f, 0.78f};
    const char *path = NULL, *save = NULL;
    quillmont_viewer_options options;
    quillmont_viewer_scene *scene;
    QuillmontDocument *document;
    Realisation r;
    pthread_t worker;
    struct timespec start;
    uint64_t triangles = 0;
    uint32_t i, bodies = 0, diagnostics, drawn = 0, single = QUILLMONT_NONE;
    int placed = 0; /* the last drawn occurrence has a transform other than the identity */
    uint32_t hidden = 0; /* occurrences left out because the file hides them */
    /* show_only is also set when input or output is not a terminal, while show_asked records just
       an explicit --show. The --save branch needs that difference. */
    int show_only = !isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO), show_asked = 0, with_hidden = 0;
    int ok = 1, tty = isatty(STDERR_FILENO);

    memset(&options, 0, sizeof options);
    options.size = sizeof options;
    options.azimuth = NAN;
    options.elevation = NAN;
    options.zoom = NAN;
    for (i = 1; i < (uint32_t)argc; ++i) {
        if (strcmp(argv[i], "--show") == 0) {
            show_only = 1;
            show_asked = 1;
        } else if (strcmp(argv[i], "--hidden") == 0) {
            with_hidden = 1;
        } else if (strcmp(argv[i], "--save") == 0 && i + 1 < (uint32_t)argc) {
            save = argv[++i];
        } else if (strcmp(argv[i], "--graphics") == 0 && i + 1 < (uint32_t)argc) {
            options.graphics = argv[++i];
        } else if (path == NULL && argv[i][0] != '-') {
            path = argv[i];
        } else {
            fprintf(stderr, USAGE, argv[0]);
            return 2;
        }
    }
    if (path == NULL) {
        fprintf(stderr, USAGE, argv[0]);
        return 2;
    }

    /* Started before the file is opened, so the time reported later covers opening, realising and
       copying the meshes into the scene. */
    clock_gettime(CLOCK_MONOTONIC, &start);
    document = quillmont_open(path, NULL);
    if (document == NULL) {
        fprintf(stderr, "%s\n", quillmont_last_error());
        return 1;
    }

    /* Realise on a thread of its own so that this one can report progress. */
    r.document = document;
    r.meshed = 0;
    r.done = 0;
    if (pthread_create(&worker, NULL, realise, &r) != 0) {
        fprintf(stderr, "view_file: cannot start a thread\n");
        quillmont_close(document);
        return 1;
    }
    while (!r.done) {
        if (tty) {
            fprintf(stderr, "\rrealising: %llu of %llu nodes", (unsigned long long)quillmont_realized(document),
                    (unsigned long long)quillmont_realize_total(document));
        }
        {
            /* 50,000,000 ns is 0.05 s, so the count is refreshed at most about 20 times a second
               and the wait does not keep a core busy. */
            struct timespec pause = {0, 50000000L};
            nanosleep(&pause, NULL);
        }
    }
    /* After the join the worker no longer touches the document or r, so the rest of main has both
       to itself. */
    pthread_join(worker, NULL);
    /* Printed even when standard error is not a terminal, so a log gets this one line; on a
       terminal it overwrites the running count. */
    fprintf(stderr, "%srealising: %llu of %llu nodes\n", tty ? "\r" : "",
            (unsigned long long)quillmont_realized(document), (unsigned long long)quillmont_realize_total(document));

    /* Each body is fetched only to be counted and is given back in the same pass. */
    for (i = 0; i < quillmont_node_count(document); ++i) {
        const QuillmontBrep *body = quillmont_node_brep(document, i);
        if (body != NULL) ++bodies;
        quillmont_brep_release(body);
    }
    scene = quillmont_viewer_scene_new(path);
    if (scene == NULL) {
        fprintf(stderr, "view_file: %s\n", quillmont_viewer_last_error());
        quillmont_close(document);
        return 1;
    }
    /* One mesh per drawn occurrence, at its placement. */
    for (i = 0; ok && i < quillmont_placement_count(document); ++i) {
        uint32_t node = quillmont_placement_geometry(document, i);
        MeshView m = quillmont_node_mesh(document, node);
        double transform[16];
        float rgba[4];
        /* Tested before visibility, so hidden counts only occurrences that would have been drawn. */
        if (m.index_count == 0) continue;
        /* Both the node that carries the geometry and the node selected for this placement must be
           visible; hiding either leaves the occurrence out. */
        if (!with_hidden && (!quillmont_node_visible(document, node) ||
                             !quillmont_node_visible(document, quillmont_placement_select(document, i)))) {
            ++hidden;
            continue;
        }
        quillmont_placement_transform(document, i, transform);
        /* The fallback grey has just three floats, so the viewer may read no more than three from
           either array, and the alpha in rgba goes unused. */
        ok = quillmont_viewer_scene_add_mesh(scene, m.positions, m.normals, m.vertex_count, m.indices,
                                             m.index_count, transform,
                                             quillmont_node_color(document, node, rgba) ? rgba : grey);
        if (!ok) fprintf(stderr, "view_file: %s\n", quillmont_viewer_last_error());
        /* Counted per occurrence, not per node: a mesh of 1200 indices placed three times adds 400
           each time, 1200 in all. */
        triangles += m.index_count / 3;
        /* single and placed are overwritten on every pass, so they describe the last drawn
           occurrence and speak for the whole scene only when drawn is 1. */
        single = node;
        placed = 0;
        {
            int k;
            /* In a 4 x 4 identity the ones sit at 0, 5, 10 and 15, the multiples of 5, whether it
               is stored by rows or by columns. The comparison is exact, so even a tiny offset
               marks the occurrence as placed. */
            for (k = 0; k < 16; ++k) placed |= transform[k] != ((k % 5 == 0) ? 1.0 : 0.0);
        }
        ++drawn;
    }
    diagnostics = quillmont_diagnostic_count(document) + quillmont_geometry_diagnostic_count(document);
    fprintf(stderr, "%u nodes, %u bodies, %llu triangles, %.3f s, %u diagnostics\n", quillmont_node_count(document),
            bodies, (unsigned long long)triangles, seconds_since(&start), diagnostics);
    if (hidden > 0) fprintf(stderr, "  %u hidden occurrence%s left out (--hidden shows them)\n", hidden, hidden == 1 ? "" : "s");
    /* Each of the two lists is cut at five messages, so many of one kind cannot crowd out the
       other. */
    for (i = 0; i < quillmont_diagnostic_count(document) && i < 5; ++i) {
        fprintf(stderr, "  %s\n", quillmont_diagnostic(document, i));
    }
    for (i = 0; i < quillmont_geometry_diagnostic_count(document) && i < 5; ++i) {
        fprintf(stderr, "  %s\n", quillmont_geometry_diagnostic(document, i));
    }
    if (diagnostics > 10) fprintf(stderr, "  ...\n");

    if (ok && save != NULL) {
        ok = save_scene(document, path, save, drawn, single, placed, triangles, hidden);
        /* Testing show_only here would also print a picture whenever output is redirected. With
           --show the run goes on to the viewer, but a failed save leaves ok at 0, which skips the
           display and gives status 1. */
        if (!show_asked) {
            quillmont_viewer_scene_free(scene);
            quillmont_close(document);
            return ok ? 0 : 1;
        }
    }
    /* An empty scene is reported without clearing ok, so the exit status stays 0, whereas
       save_scene treats the same case as a failure. */
    if (ok && drawn == 0) {
        fprintf(stderr, "view_file: nothing to show: no node of %s has a mesh\n", path);
    } else if (ok) {
        if (show_only) {
            ok = quillmont_viewer_show(scene, &options);
        } else {
            ok = quillmont_viewer_view(scene, &options, NULL);
        }
        if (!ok) fprintf(stderr, "view_file: %s\n", quillmont_viewer_last_error());
    }
    quillmont_viewer_scene_free(scene);
    quillmont_close(document);
    return ok ? 0 : 1;
}
