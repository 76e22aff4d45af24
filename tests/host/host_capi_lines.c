/* Lines, bounds, collision shapes and queries of every corpus .brep file, as a host reads
 * them: the boxes of meshed nodes match their meshes and the scene's box holds them all; the
 * collision shape of a closed mesh holds that mesh (its fitted solid within the reported
 * error, its hull closed, wound outwards, within budget and built of the mesh's points); the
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

static int files = 0, meshed = 0, edged = 0, collided = 0, hulls = 0, closed = 0, fitted = 0;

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

/* Points compared by their bytes: equal points are the same f32 copies. */
static int compare_points(const void *a, const void *b) { return memcmp(a, b, 3 * sizeof(float)); }

static double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

static void cross3(const double *a, const double *b, double *out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

/* The hull of a closed mesh: every directed edge met once and its reverse once (closed and
 * consistently wound), a positive enclosed volume (wound outwards), each vertex one of the
 * mesh's own points, and no mesh vertex farther outside a face plane than the reported error
 * (relative to the largest coordinate) allows. */
static void check_hull(const MeshView *m, QuillmontCollisionHull h, double error, uint32_t budget) {
    uint32_t t, k, e, v;
    int bad = 0;
    double volume = 0.0, largest = 1e-30, worst = 0.0;
    CHECK(h.points != NULL && h.index_count % 3 == 0 && h.index_count / 3 <= budget);
    if (h.points == NULL) return;
    for (k = 0; k < h.index_count; ++k) bad |= h.indices[k] >= h.vertex_count;
    CHECK(!bad);
    if (bad) return;
    for (t = 0; t < h.index_count; t += 3) {
        for (e = 0; e < 3; ++e) {
            uint32_t a = h.indices[t + e], b = h.indices[t + (e + 1) % 3], same = 0, reverse = 0, s;
            for (s = 0; s < h.index_count; s += 3) {
                uint32_t f;
                for (f = 0; f < 3; ++f) {
                    uint32_t c = h.indices[s + f], d = h.indices[s + (f + 1) % 3];
                    same += c == a && d == b;
                    reverse += c == b && d == a;
                }
            }
            bad |= same != 1 || reverse != 1;
        }
    }
    CHECK(!bad);
    {
        float *sorted = (float *)malloc(3 * sizeof(float) * (m->vertex_count + 1));
        memcpy(sorted, m->positions, 3 * sizeof(float) * m->vertex_count);
        qsort(sorted, m->vertex_count, 3 * sizeof(float), compare_points);
        for (v = 0; v < h.vertex_count; ++v) {
            bad |= bsearch(&h.points[3 * v], sorted, m->vertex_count, 3 * sizeof(float), compare_points) == NULL;
        }
        free(sorted);
    }
    CHECK(!bad);
    for (k = 0; k < 3 * m->vertex_count; ++k) {
        if (fabs(m->positions[k]) > largest) largest = fabs(m->positions[k]);
    }
    for (t = 0; t < h.index_count; t += 3) {
        double a[3], b[3], c[3], ab[3], ac[3], n[3], len;
        for (e = 0; e < 3; ++e) {
            a[e] = h.points[3 * h.indices[t] + e];
            b[e] = h.points[3 * h.indices[t + 1] + e];
            c[e] = h.points[3 * h.indices[t + 2] + e];
            ab[e] = b[e] - a[e];
            ac[e] = c[e] - a[e];
        }
        cross3(ab, ac, n);
        volume += dot3(a, n) / 6.0;
        len = sqrt(dot3(n, n));
        if (!(len > 0.0)) continue;
        for (k = 0; k < m->vertex_count; ++k) {
            double p[3], out;
            for (e = 0; e < 3; ++e) p[e] = m->positions[3 * k + e] - a[e];
            out = dot3(p, n) / len;
            if (out > worst) worst = out;
        }
    }
    CHECK(volume > 0.0);
    /* The hull's planes pass through f32 copies of the points: a little slack for that. */
    CHECK(worst <= (error + 1e-5) * largest);
}

/* A closed mesh's shape: a right-handed unit frame, every vertex inside the oriented box, an
 * analytic fit within 2 % and within its own error of every vertex, a hull that holds the mesh
 * at two budgets. */
static void check_shape(QuillmontDocument *d, uint32_t i, const MeshView *m, const QuillmontCollision *r) {
    const double *x = &r->transform[0], *y = &r->transform[4], *z = &r->transform[8], *o = &r->transform[12];
    const double *h = r->half_extents;
    double yz[3], edges = 2.0 * (h[0] + h[1] + h[2]), slack, worst = 0.0, largest = 0.0;
    uint32_t k, a;
    int bad = 0;
    ++closed;
    cross3(y, z, yz);
    CHECK(fabs(dot3(x, x) - 1) < 1e-9 && fabs(dot3(y, y) - 1) < 1e-9 && fabs(dot3(z, z) - 1) < 1e-9);
    CHECK(fabs(dot3(x, y)) < 1e-9 && fabs(dot3(y, z)) < 1e-9 && fabs(dot3(x, yz) - 1) < 1e-9);
    for (k = 0; k < 3 * m->vertex_count; ++k) {
        if (fabs(m->positions[k]) > largest) largest = fabs(m->positions[k]);
    }
    slack = 1e-5 * (largest > edges ? largest : edges);
    for (k = 0; k < m->vertex_count; ++k) {
        double p[3], l[3], dev = 0.0;
        for (a = 0; a < 3; ++a) p[a] = m->positions[3 * k + a] - o[a];
        l[0] = dot3(p, x);
        l[1] = dot3(p, y);
        l[2] = dot3(p, z);
        for (a = 0; a < 3; ++a) bad |= fabs(l[a]) > h[a] + slack;
        if (r->kind == 2) dev = fabs(sqrt(dot3(p, p)) - r->radius);
        if (r->kind == 3) {
            /* Distance from the segment between the hemisphere centres, against the radius. */
            uint32_t j = (r->axis + 1) % 3, q = (r->axis + 2) % 3;
            double along = l[r->axis], half = r->height / 2, rest;
            rest = along > half ? along - half : along < -half ? along + half : 0.0;
            dev = fabs(sqrt(l[j] * l[j] + l[q] * l[q] + rest * rest) - r->radius);
        }
        if (r->kind == 4) {
            uint32_t j = (r->axis + 1) % 3, q = (r->axis + 2) % 3;
            double rho = sqrt(l[j] * l[j] + l[q] * l[q]);
            dev = rho > r->radius ? rho - r->radius : 0.0;
            bad |= fabs(l[r->axis]) > r->height / 2 + slack;
        }
        if (dev > worst) worst = dev;
    }
    CHECK(!bad);
    if (r->kind >= 1 && r->kind <= 4) {
        ++fitted;
        CHECK(r->error <= 0.02 && worst <= r->error * edges + slack);
        CHECK(quillmont_node_collision_hull(d, i, 12).points == NULL);
    }
    if (r->kind == 5) {
        QuillmontCollision small;
        small.size = 200;
        CHECK(quillmont_node_collision(d, i, 12, &small) && small.kind == 5);
        check_hull(m, quillmont_node_collision_hull(d, i, 12), small.error, 12);
        check_hull(m, quillmont_node_collision_hull(d, i, 0), r->error, 255);
    }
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

    /* Body nodes hand out their faces' surface patches; other nodes give neutral answers. */
    {
        SurfacesView s = quillmont_node_surfaces(d, i);
        Bounds placed = quillmont_node_bounds_placed(d, i, NULL);
        double from[3] = {0, 0, 1}, to[3] = {0, 0, -1}, hit[3];
        if (s.patch_count == 0) {
            CHECK(s.patches == NULL && s.shared_edge_bits == NULL);
            CHECK(placed.min[0] == 0.0f && placed.max[0] == 0.0f);
            CHECK(!quillmont_node_surface_pick(d, i, from, to, hit));
            CHECK(quillmont_node_surface_proxy_mesh(d, i, 4).positions == NULL);
        } else {
            CHECK(s.patches != NULL && s.loops != NULL && s.loop_points != NULL);
            for (k = 0; k < 3; ++k) CHECK(placed.min[k] <= placed.max[k]);
        }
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
        if (r.kind != 0) check_shape(d, i, &m, &r);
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
    char folder[4096];
    Bounds none = quillmont_bounds(NULL);
    CHECK(none.max[0] == 0.0f && quillmont_node_edges(NULL, 0).points == NULL);
    CHECK(quillmont_query(NULL, "true", NULL, 0) == 0 &&
          strcmp(quillmont_last_error(), "query: null document") == 0);
    if (!host_corpus_folder("brep", folder, sizeof folder)) return check_summary();
    host_walk_folder(folder, ".brep", visit_file, NULL);
    printf("%d files; %d meshed nodes held to their boxes, %d with edges, %d collision shapes (%d hulls); "
           "%d closed meshes held by their shapes, %d of them by a fitted solid\n",
           files, meshed, edged, collided, hulls, closed, fitted);
    CHECK(files > 0);
    CHECK(closed > 0 && hulls > 0 && fitted > 0);
    return check_summary();
}
