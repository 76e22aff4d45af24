/* Lines, bounds, collision shapes and queries of every corpus .brep file, as a host reads
 * them: the boxes of meshed nodes match their meshes and the scene's box holds them all; the
 * arrays of every view stay where they were and unchanged through quillmont_forget_meshes,
 * until quillmont_close (run under the sanitizers, a freed array would be caught); 32-bit and
 * 64-bit segments agree; queries count what the walk counts. Skipped when the corpus is
 * absent. */
#define _POSIX_C_SOURCE 200809L
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host_check.h"
#include "host_corpus.h"
#include "quillmont.h"

static int files = 0, meshed = 0, edged = 0, collided = 0, hulls = 0;

/* A hash of a view's numbers' bits (NaN included), to see that they did not change. */
static double sum_floats(const float *v, uint32_t n) {
    uint64_t h = 1469598103934665603u;
    uint32_t k, bits;
    for (k = 0; k < n; ++k) {
        memcpy(&bits, &v[k], sizeof bits);
        h = (h ^ bits) * 1099511628211u;
    }
    return (double)(h >> 11);
}

typedef struct {
    PolylineView edges;
    ColorView colors;
    BezierView beziers;
    QuillmontCollisionHull hull;
    double edge_sum, bezier_sum, hull_sum;
} Kept;

/* Within f32 rounding of the mesh positions: relative to the coordinates and the mesh's size. */
static int close_enough(double a, double b, double size) {
    double scale = fabs(b) > size ? fabs(b) : size;
    return fabs(a - b) <= 1e-6 * (scale > 1.0 ? scale : 1.0);
}

static void one_node(QuillmontDocument *d, uint32_t i, Kept *kept, Bounds64 scene) {
    MeshView m = quillmont_node_mesh(d, i);
    PolylineView e = quillmont_node_edges(d, i);
    ColorView c = quillmont_node_edge_colors(d, i);
    BezierView b = quillmont_node_edge_beziers(d, i);
    BezierView64 b64 = quillmont_node_edge_beziers64(d, i);
    uint32_t k, total = 0;
    int bad = 0;

    /* Polylines: counts of two or more that sum to the points; colours none or one each. */
    for (k = 0; k < e.polyline_count; ++k) {
        bad |= e.counts[k] < 2;
        total += e.counts[k];
    }
    CHECK(!bad && total == e.point_count);
    CHECK(c.count == 0 || c.count == e.polyline_count);
    CHECK((e.points == NULL) == (e.polyline_count == 0));
    if (e.polyline_count > 0) ++edged;
    CHECK(quillmont_node_edges(d, i).points == e.points);
    CHECK(quillmont_node_curves(d, i).polyline_count == 0 || quillmont_node_curves(d, i).points != NULL);
    CHECK(b.segment_count == b64.segment_count);
    for (k = 0; k < 12 * b.segment_count; ++k) bad |= b.points[k] != (float)b64.points[k];
    for (k = 0; k < 4 * b.segment_count; ++k) bad |= b.weights[k] != (float)b64.weights[k];
    CHECK(!bad);
    kept->edges = e;
    kept->colors = c;
    kept->beziers = b;
    kept->edge_sum = sum_floats(e.points, 3 * e.point_count);
    kept->bezier_sum = sum_floats(b.points, 12 * b.segment_count);
    kept->hull.points = NULL;

    /* .brep nodes have no GPU surface patches: neutral answers. */
    {
        SurfacesView s = quillmont_node_surfaces(d, i);
        Bounds placed = quillmont_node_bounds_placed(d, i, NULL);
        double from[3] = {0, 0, 1}, to[3] = {0, 0, -1}, hit[3];
        CHECK(s.patch_count == 0 && s.patches == NULL && s.shared_edge_bits == NULL);
        CHECK(placed.min[0] == 0.0f && placed.max[0] == 0.0f);
        CHECK(!quillmont_node_surface_pick(d, i, from, to, hit));
        CHECK(quillmont_node_surface_proxy_mesh(d, i, 4).positions == NULL);
    }

    if (m.vertex_count == 0) return;
    ++meshed;
    {
        /* The node's box is its mesh's; the scene's box holds it. */
        Bounds64 nb = quillmont_node_bounds64(d, i);
        float lo[3], hi[3];
        uint32_t a;
        double size;
        for (a = 0; a < 3; ++a) {
            lo[a] = INFINITY;
            hi[a] = -INFINITY;
        }
        for (k = 0; k < m.vertex_count; ++k) {
            for (a = 0; a < 3; ++a) {
                float p = m.positions[3 * k + a];
                if (p < lo[a]) lo[a] = p;
                if (p > hi[a]) hi[a] = p;
            }
        }
        size = fabs(hi[0] - lo[0]) + fabs(hi[1] - lo[1]) + fabs(hi[2] - lo[2]);
        for (a = 0; a < 3; ++a) {
            CHECK(close_enough(nb.min[a], lo[a], size) && close_enough(nb.max[a], hi[a], size));
            CHECK(close_enough(scene.min[a], lo[a], size) || scene.min[a] <= lo[a]);
            CHECK(close_enough(scene.max[a], hi[a], size) || scene.max[a] >= hi[a]);
        }
        CHECK(quillmont_node_bounds(d, i).max[0] == (float)nb.max[0]);
    }
    if (m.vertex_count <= 20000) {
        QuillmontCollision r;
        QuillmontCollisionHull h;
        r.size = 200;
        CHECK(quillmont_node_collision(d, i, 0, &r));
        CHECK(r.size == 200 && r.kind <= 5 && r.reserved == 0);
        ++collided;
        h = quillmont_node_collision_hull(d, i, 255);
        CHECK((h.points != NULL) == (r.kind == 5));
        CHECK(h.vertex_count == r.hull_vertex_count && h.index_count == r.hull_index_count);
        if (h.points != NULL) {
            ++hulls;
            for (k = 0; k < h.index_count; ++k) bad |= h.indices[k] >= h.vertex_count;
            CHECK(!bad);
            kept->hull = h;
            kept->hull_sum = sum_floats(h.points, 3 * h.vertex_count);
        }
    }
}

/* Query counts against the walk's own. */
static void queries(QuillmontDocument *d) {
    uint32_t i, n = quillmont_node_count(d), faces = 0, roots = 0, first = QUILLMONT_NONE;
    uint32_t *out = (uint32_t *)malloc(sizeof(uint32_t) * (n + 1));
    for (i = 0; i < n; ++i) {
        if (strcmp(quillmont_node_kind(d, i), "face") == 0) {
            if (first == QUILLMONT_NONE) first = i;
            ++faces;
        }
        if (quillmont_node_parent(d, i) == QUILLMONT_NONE) ++roots;
    }
    CHECK(quillmont_query(d, "class == FACE", out, n) == faces && quillmont_last_error() == NULL);
    CHECK(faces == 0 || out[0] == first);
    CHECK(quillmont_query(d, "depth == 0", NULL, 0) == roots);
    CHECK(quillmont_query(d, "not (depth == 0) and not child_of(true)", NULL, 0) == 0);
    CHECK(quillmont_query(d, "within(true) or depth == 0", NULL, 0) == n);
    CHECK(quillmont_query(d, "class ==", out, n) == 0);
    CHECK(quillmont_last_error() != NULL && strcmp(quillmont_last_error(), "expected a value (at byte 8)") == 0);
    free(out);
}

static void one_file(const char *path) {
    QuillmontDocument *d = quillmont_open(path, NULL);
    uint32_t i, n;
    Kept *kept;
    Bounds64 scene;
    if (d == NULL) return;
    ++files;
    n = quillmont_node_count(d);
    scene = quillmont_bounds64(d);
    CHECK(quillmont_realized(d) == 0);
    kept = (Kept *)calloc(n + 1, sizeof(Kept));
    for (i = 0; i < n; ++i) one_node(d, i, &kept[i], scene);
    queries(d);

    /* Views stay valid and unchanged when the meshes are given back, until close. */
    quillmont_forget_meshes(d);
    for (i = 0; i < n; ++i) {
        const Kept *k = &kept[i];
        CHECK(quillmont_node_edges(d, i).points == k->edges.points);
        CHECK(quillmont_node_edge_colors(d, i).colors == k->colors.colors);
        CHECK(quillmont_node_edge_beziers(d, i).points == k->beziers.points);
        CHECK(sum_floats(k->edges.points, 3 * k->edges.point_count) == k->edge_sum);
        CHECK(sum_floats(k->beziers.points, 12 * k->beziers.segment_count) == k->bezier_sum);
        if (k->hull.points != NULL) {
            CHECK(sum_floats(k->hull.points, 3 * k->hull.vertex_count) == k->hull_sum);
            CHECK(quillmont_node_collision_hull(d, i, 0).points == k->hull.points);
        }
    }
    free(kept);
    quillmont_close(d);
}

static void visit_file(const char *path, void *data) {
    (void)data;
    one_file(path);
}

int main(void) {
    const char *root = getenv("QUILLMONT_CORPUS_DIR");
    char folder[4096];
    Bounds none = quillmont_bounds(NULL);
    CHECK(none.max[0] == 0.0f && quillmont_node_edges(NULL, 0).points == NULL);
    CHECK(quillmont_query(NULL, "true", NULL, 0) == 0 && quillmont_last_error() == NULL);
    if (root == NULL) {
        printf("QUILLMONT_CORPUS_DIR unset: skipped\n");
        return check_summary();
    }
    snprintf(folder, sizeof folder, "%s/brep", root);
    host_walk_folder(folder, ".brep", visit_file, NULL);
    printf("%d files; %d meshed nodes held to their boxes, %d with edges, %d collision shapes (%d hulls)\n", files,
           meshed, edged, collided, hulls);
    CHECK(files > 0);
    return check_summary();
}
