/* Every .brep file of the shared corpus through the C interface, as a host uses it: opened by
 * path and from memory, the tree walked, all meshes realised while a second thread watches the
 * counters and a third cancels, meshes read in f32 and f64 with every level of detail, and the
 * bodies handed off. Every body with faces must show triangles (its own, or those its faces
 * store); the ones that do not are listed with what the document says of them. Skipped when
 * the corpus is absent. */
#define _POSIX_C_SOURCE 200809L
#include <math.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "host_check.h"
#include "host_corpus.h"
#include "quillmont.h"

typedef struct {
    QuillmontDocument *document;
    atomic_int stop; /* set by the main thread; an atomic, since a volatile flag is a data race */
    int monotone; /* the done counter never went back and never passed the total */
    uint64_t polls;
} Watch;

static void *watch_counters(void *arg) {
    Watch *w = (Watch *)arg;
    uint64_t last = 0;
    while (!atomic_load(&w->stop)) {
        uint64_t done = quillmont_realized(w->document);
        uint64_t total = quillmont_realize_total(w->document);
        if (done < last || (total != 0 && done > total)) w->monotone = 0;
        last = done;
        ++w->polls;
    }
    return NULL;
}

typedef struct {
    QuillmontDocument *document;
    atomic_int finished;
} Cancel;

/* Cancels once the realisation has started (or has already ended). */
static void *cancel_soon(void *arg) {
    Cancel *c = (Cancel *)arg;
    while (!atomic_load(&c->finished) && quillmont_realize_total(c->document) == 0) {
    }
    quillmont_cancel(c->document);
    return NULL;
}

static uint8_t *read_all(const char *path, size_t *length) {
    FILE *f = fopen(path, "rb");
    uint8_t *bytes = NULL;
    size_t size = 0;
    if (f == NULL) return NULL;
    for (;;) {
        uint8_t chunk[65536];
        size_t got = fread(chunk, 1, sizeof chunk, f);
        if (got == 0) break;
        bytes = (uint8_t *)realloc(bytes, size + got);
        memcpy(bytes + size, chunk, got);
        size += got;
    }
    fclose(f);
    *length = size;
    return bytes == NULL ? (uint8_t *)malloc(1) : bytes;
}

static int opened = 0, refused = 0, meshed_nodes = 0, bodies = 0, lod_nodes = 0;
static int empty_bodies = 0, silent_bodies = 0, face_diagnostics = 0;

/* The tree: every node reached once from the roots, parents and depths agreeing. */
static void walk(QuillmontDocument *d) {
    uint32_t n = quillmont_node_count(d);
    uint32_t r, i, seen = 0;
    for (r = 0; r < quillmont_root_count(d); ++r) {
        uint32_t root = quillmont_root(d, r);
        CHECK(root < n && quillmont_node_parent(d, root) == QUILLMONT_NONE && quillmont_node_depth(d, root) == 0);
    }
    for (i = 0; i < n; ++i) {
        uint32_t c, parent = quillmont_node_parent(d, i);
        double m[16];
        const char *name = quillmont_node_name(d, i);
        CHECK(name != NULL && quillmont_node_id(d, i) != NULL && quillmont_node_kind(d, i) != NULL);
        CHECK(strstr(name, quillmont_node_kind(d, i)) == name);
        if (parent != QUILLMONT_NONE) {
            CHECK(quillmont_node_depth(d, i) == quillmont_node_depth(d, parent) + 1);
        } else {
            ++seen;
        }
        for (c = 0; c < quillmont_node_child_count(d, i); ++c) {
            CHECK(quillmont_node_parent(d, quillmont_node_child(d, i, c)) == i);
        }
        CHECK(quillmont_node_child(d, i, quillmont_node_child_count(d, i)) == QUILLMONT_NONE);
        quillmont_node_transform(d, i, m);
        CHECK(m[0] == 1.0 && m[5] == 1.0 && m[10] == 1.0 && m[12] == 0.0 && m[15] == 1.0);
        if (quillmont_node_attribute_count(d, i) > 0) {
            NodeAttribute a = quillmont_node_attribute(d, i, 0);
            CHECK(strcmp(a.name, "faces") == 0 && a.kind == 2 && a.integer >= 0 && a.text == NULL);
        }
    }
    CHECK(seen == quillmont_root_count(d));
}

/* Meshes in both precisions and every level, checked against each other. */
static void meshes(QuillmontDocument *d) {
    uint32_t n = quillmont_node_count(d);
    uint32_t i, k, level;
    for (i = 0; i < n; ++i) {
        MeshView m = quillmont_node_mesh(d, i);
        MeshView64 m64 = quillmont_node_mesh64(d, i);
        int64_t estimate = quillmont_node_triangle_estimate(d, i);
        int bad = 0;
        if (m.vertex_count == 0) {
            CHECK(m64.vertex_count == 0 && m.positions == NULL);
            continue;
        }
        ++meshed_nodes;
        CHECK(quillmont_node_is_meshed(d, i) && quillmont_node_can_mesh(d, i));
        CHECK(estimate == (int64_t)(m.index_count / 3));
        CHECK(m64.vertex_count == m.vertex_count && m64.index_count == m.index_count);
        CHECK(m.index_count % 3 == 0 && m.normals != NULL && m64.normals != NULL);
        for (k = 0; k < m.index_count; ++k) bad |= m.indices[k] >= m.vertex_count || m.indices[k] != m64.indices[k];
        for (k = 0; k < 3 * m.vertex_count; ++k) bad |= m.positions[k] != (float)m64.positions[k];
        CHECK(!bad);
        CHECK(quillmont_node_mesh(d, i).positions == m.positions);
        CHECK(quillmont_node_mesh_lod(d, i, 0).indices == m.indices);
        for (level = 1; level <= (uint32_t)quillmont_lod_levels(); ++level) {
            MeshView lod = quillmont_node_mesh_lod(d, i, level);
            float error = quillmont_node_lod_error(d, i, level);
            CHECK(lod.positions == m.positions && lod.vertex_count == m.vertex_count);
            CHECK(lod.index_count <= m.index_count && lod.index_count % 3 == 0);
            bad = 0;
            for (k = 0; k < lod.index_count; ++k) bad |= lod.indices[k] >= lod.vertex_count;
            CHECK(!bad && error >= 0.0f && !isnan(error));
        }
        ++lod_nodes;
        CHECK(quillmont_node_mesh_lod(d, i, (uint32_t)quillmont_lod_levels() + 1).positions == NULL);
    }
}

/* Whether the node or one of the nodes below it has a mesh. */
static int shows_triangles(QuillmontDocument *d, uint32_t node) {
    uint32_t c;
    if (quillmont_node_mesh(d, node).index_count > 0) return 1;
    for (c = 0; c < quillmont_node_child_count(d, node); ++c) {
        if (shows_triangles(d, quillmont_node_child(d, node, c))) return 1;
    }
    return 0;
}

/* Bodies with faces that show no triangles, each listed with the geometry diagnostics that
 * name its node; one that no diagnostic names is a silent hole and fails. */
static void bodies_show_triangles(QuillmontDocument *d, const char *path) {
    uint32_t i, g, n = quillmont_node_count(d), count = quillmont_geometry_diagnostic_count(d);
    for (g = 0; g < count; ++g) {
        const char *text = quillmont_geometry_diagnostic(d, g);
        if (strstr(text, ": face #") != NULL) {
            ++face_diagnostics;
            printf("face diagnostic: %s: %s\n", path, text);
        }
    }
    for (i = 0; i < n; ++i) {
        const QuillmontBrep *b = quillmont_node_brep(d, i);
        QuillmontBrepManifold m;
        char prefix[64];
        int named = 0;
        if (b == NULL) continue;
        CHECK(quillmont_brep_manifold(b, &m));
        quillmont_brep_release(b);
        if (m.faces == 0 || shows_triangles(d, i)) continue;
        ++empty_bodies;
        printf("no triangles: %s node %u (%s, %u faces)\n", path, i, quillmont_node_name(d, i), m.faces);
        snprintf(prefix, sizeof prefix, "node %u (", i);
        for (g = 0; g < count; ++g) {
            const char *text = quillmont_geometry_diagnostic(d, g);
            if (strncmp(text, prefix, strlen(prefix)) == 0) {
                printf("  %s\n", text);
                named = 1;
            }
        }
        if (!named) ++silent_bodies;
    }
}

static void handoff(QuillmontDocument *d) {
    uint32_t i, n = quillmont_node_count(d);
    for (i = 0; i < n; ++i) {
        const QuillmontBrep *b = quillmont_node_brep(d, i);
        QuillmontBrepManifold m;
        if (b == NULL) {
            CHECK(quillmont_last_error() != NULL);
            continue;
        }
        ++bodies;
        CHECK(quillmont_last_error() == NULL);
        CHECK(quillmont_brep_manifold(b, &m) && m.faces > 0);
        CHECK(m.closed == (m.manifold && m.open_edges == 0));
        quillmont_brep_release(b);
    }
}

static void one_file(const char *path) {
    size_t length = 0;
    uint8_t *bytes = read_all(path, &length);
    QuillmontDocument *d = quillmont_open(path, NULL);
    QuillmontDocument *m;
    Watch w;
    pthread_t watcher, canceller;
    uint64_t made;
    if (d == NULL) {
        /* A refusal is a message, and the same bytes from memory are refused alike. */
        ++refused;
        CHECK(quillmont_last_error() != NULL);
        printf("refused %s: %s\n", path, quillmont_last_error());
        m = quillmont_open_memory(bytes, length, "brep", NULL);
        CHECK(m == NULL);
        free(bytes);
        return;
    }
    ++opened;
    walk(d);

    w.document = d;
    atomic_init(&w.stop, 0);
    w.monotone = 1;
    w.polls = 0;
    CHECK(pthread_create(&watcher, NULL, watch_counters, &w) == 0);
    made = quillmont_realize_all(d);
    atomic_store(&w.stop, 1);
    pthread_join(watcher, NULL);
    CHECK(w.monotone);
    CHECK(quillmont_realize_total(d) == quillmont_node_count(d) && quillmont_realized(d) == quillmont_node_count(d));
    CHECK(made <= quillmont_node_count(d));
    meshes(d);
    bodies_show_triangles(d, path);
    handoff(d);
    {
        uint32_t g, count = quillmont_geometry_diagnostic_count(d);
        for (g = 0; g < count; ++g) CHECK(quillmont_geometry_diagnostic(d, g) != NULL);
        CHECK(quillmont_geometry_diagnostic(d, count) == NULL);
    }
    quillmont_forget_meshes(d);
    CHECK(quillmont_realized(d) == 0 && quillmont_realize_total(d) == quillmont_node_count(d));

    /* From memory: the same tree, and a realisation that a third thread cancels. */
    m = quillmont_open_memory(bytes, length, "brep", NULL);
    CHECK(m != NULL);
    if (m != NULL) {
        CHECK(quillmont_node_count(m) == quillmont_node_count(d));
        Cancel c;
        c.document = m;
        atomic_init(&c.finished, 0);
        CHECK(pthread_create(&canceller, NULL, cancel_soon, &c) == 0);
        (void)quillmont_realize_all(m);
        atomic_store(&c.finished, 1);
        pthread_join(canceller, NULL);
        CHECK(quillmont_realized(m) <= quillmont_realize_total(m));
        /* Once cancelled, every later realisation stops at once. */
        CHECK(quillmont_realize_all(m) == 0 && quillmont_realized(m) == 0);
        CHECK(quillmont_realize_total(m) == quillmont_node_count(m));
        quillmont_close(m);
    }
    quillmont_close(d);
    free(bytes);
}

static void visit_file(const char *path, void *data) {
    (void)data;
    one_file(path);
}

int main(void) {
    char folder[4096];
    if (!host_corpus_folder("brep", folder, sizeof folder)) return 0;
    host_walk_folder(folder, ".brep", visit_file, NULL);
    printf("%d files opened, %d refused; %d nodes with meshes (%d with levels), %d bodies handed off\n", opened,
           refused, meshed_nodes, lod_nodes, bodies);
    printf("%d bodies with faces show no triangles (%d named by no diagnostic); %d face diagnostics\n",
           empty_bodies, silent_bodies, face_diagnostics);
    CHECK(opened > 0);
    CHECK(silent_bodies == 0);
    return check_summary();
}
