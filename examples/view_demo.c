/*
 * view_demo: a host of the terminal viewer. It builds a small scene of its own (a torus
 * resting on a plate, with a ball beside it) and shows it through the viewer's C interface:
 * interactively when it runs in a terminal, else as one picture.
 *
 *   view_demo [--show] [--graphics sixel|kitty|blocks]
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "quillmont_viewer.h"

#define PI 3.14159265358979323846

/* The builders fill one of these and add() hands it to the viewer and frees it, so a struct mesh
   owns its two heap arrays only between those calls. positions holds three floats per vertex,
   indices three entries per triangle. */
struct mesh {
    float *positions;
    uint32_t vertex_count;
    uint32_t *indices;
    uint32_t index_count;
};

static int mesh_alloc(struct mesh *m, uint32_t vertices, uint32_t indices) {
    m->positions = malloc(sizeof(float) * 3u * vertices);
    m->indices = malloc(sizeof(uint32_t) * indices);
    m->vertex_count = vertices;
    m->index_count = indices;
    return m->positions != NULL && m->indices != NULL;
}

static void mesh_free(struct mesh *m) {
    free(m->positions);
    free(m->indices);
}

/* A grid of (nu + 1) x (nv + 1) vertices from a parametric surface, two triangles a cell. */
typedef void (*surface_fn)(double u, double v, float *xyz);

/* nu and nv must be at least 1, since they divide the parameters. Both ends of each range get
   vertices, so a closed surface has a doubled seam at u = 0 and u = 1. The torus call, 96 x 40,
   makes 97 * 41 = 3977 vertices and 96 * 40 * 6 = 23040 indices. */
static int grid_mesh(struct mesh *m, uint32_t nu, uint32_t nv, surface_fn surface) {
    uint32_t i, j, k = 0;
    if (!mesh_alloc(m, (nu + 1) * (nv + 1), nu * nv * 6)) return 0;
    for (j = 0; j <= nv; ++j) {
        for (i = 0; i <= nu; ++i) {
            /* The cast comes before the division: in integers, i / nu would be 0 for every column
               but the last. */
            surface((double)i / nu, (double)j / nv, m->positions + 3u * (j * (nu + 1) + i));
        }
    }
    for (j = 0; j < nv; ++j) {
        for (i = 0; i < nu; ++i) {
            /* a and b are neighbours in row j, c and d lie above them in row j + 1. With nu = 96,
               j = 1, i = 2 they are 99, 100, 196 and 197, giving triangles (99, 100, 197) and (99,
               197, 196). This order faces outward for torus and ball; swapping two entries would
               turn the surface inside out. */
            const uint32_t a = j * (nu + 1) + i, b = a + 1, c = a + nu + 1, d = c + 1;
            m->indices[k++] = a;
            m->indices[k++] = b;
            m->indices[k++] = d;
            m->indices[k++] = a;
            m->indices[k++] = d;
            m->indices[k++] = c;
        }
    }
    return 1;
}

static void torus(double u, double v, float *p) {
    const double a = 2 * PI * u, b = 2 * PI * v, r = 1.0 + 0.38 * cos(b);
    p[0] = (float)(r * cos(a));
    p[1] = (float)(r * sin(a));
    /* Adding the tube radius lifts the ring so that its lowest points, at v = 0.75, have z = 0,
       the top of the plate. */
    p[2] = (float)(0.38 * sin(b) + 0.38);
}

static void ball(double u, double v, float *p) {
    /* b runs from -90 to 90 degrees. At both poles a whole row of vertices falls on one point, so
       one of the two triangles in each cell there has no area. */
    const double a = 2 * PI * u, b = PI * (v - 0.5);
    p[0] = (float)(2.1 + 0.55 * cos(b) * cos(a));
    p[1] = (float)(-0.9 + 0.55 * cos(b) * sin(a));
    p[2] = (float)(0.55 + 0.55 * sin(b));
}

/* A box from (x0, y0, z0) to (x1, y1, z1): 24 vertices, so that each face has its own
 * normals and keeps its edges sharp. */
static int box_mesh(struct mesh *m, const float lo[3], const float hi[3]) {
    /* Each 0 or 1 picks lo or hi on that axis. The corners run so that every face points outward,
       which holds as long as lo is below hi on all three axes. */
    static const int faces[6][4][3] = {
        {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
        {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}},
        {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}},
    };
    int f, c, axis;
    if (!mesh_alloc(m, 24, 36)) return 0;
    for (f = 0; f < 6; ++f) {
        for (c = 0; c < 4; ++c) {
            for (axis = 0; axis < 3; ++axis) {
                m->positions[(f * 4 + c) * 3 + axis] = faces[f][c][axis] ? hi[axis] : lo[axis];
            }
        }
        /* Each face is split along its diagonal from corner 0 to corner 2; face 2, for example,
           gives 8, 9, 10 and 8, 10, 11. */
        m->indices[f * 6 + 0] = (uint32_t)(f * 4);
        m->indices[f * 6 + 1] = (uint32_t)(f * 4 + 1);
        m->indices[f * 6 + 2] = (uint32_t)(f * 4 + 2);
        m->indices[f * 6 + 3] = (uint32_t)(f * 4);
        m->indices[f * 6 + 4] = (uint32_t)(f * 4 + 2);
        m->indices[f * 6 + 5] = (uint32_t)(f * 4 + 3);
    }
    return 1;
}

/* Frees the arrays whether or not the viewer took the mesh, so the caller must refill m before
   using it again. */
static int add(quillmont_viewer_scene *scene, struct mesh *m, const float colour[3]) {
    const int ok = quillmont_viewer_scene_add_mesh(scene, m->positions, NULL, m->vertex_count, m->indices,
                                                   m->index_count, NULL, colour);
    if (!ok) fprintf(stderr, "view_demo: %s\n", quillmont_viewer_last_error());
    mesh_free(m);
    return ok;
}

int main(int argc, char **argv) {
    static const float plate_lo[3] = {-2.0f, -2.0f, -0.25f}, plate_hi[3] = {3.0f, 2.0f, 0.0f};
    static const float orange[3] = {0.95f, 0.55f, 0.15f}, slate[3] = {0.45f, 0.52f, 0.62f},
                       teal[3] = {0.2f, 0.7f, 0.65f};
    quillmont_viewer_options options;
    quillmont_viewer_scene *scene;
    struct mesh m;
    int show_only = !isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO);
    int i, ok = 1;

    memset(&options, 0, sizeof options);
    options.size = sizeof options;
    /* Zero is itself a valid angle, so the zeroed view fields are overwritten with NAN, which no
       real view equals. */
    options.azimuth = NAN;
    options.elevation = NAN;
    options.zoom = NAN;
    for (i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--show") == 0) {
            show_only = 1;
        } else if (strcmp(argv[i], "--graphics") == 0 && i + 1 < argc) {
            options.graphics = argv[++i];
        } else {
            fprintf(stderr, "usage: %s [--show] [--graphics sixel|kitty|blocks]\n", argv[0]);
            return 2;
        }
    }
    if (quillmont_viewer_abi_version() != QUILLMONT_VIEWER_ABI_VERSION) {
        fprintf(stderr, "view_demo: built for another version of %s\n", quillmont_viewer_name());
        return 1;
    }

    scene = quillmont_viewer_scene_new("demo: torus, plate and ball");
    if (scene == NULL) {
        fprintf(stderr, "view_demo: %s\n", quillmont_viewer_last_error());
        return 1;
    }
    /* Each step runs only if all before it succeeded, and m can be reused because add() has
       released the previous arrays. */
    ok = ok && grid_mesh(&m, 96, 40, torus) && add(scene, &m, orange);
    ok = ok && box_mesh(&m, plate_lo, plate_hi) && add(scene, &m, slate);
    ok = ok && grid_mesh(&m, 48, 24, ball) && add(scene, &m, teal);
    if (ok) {
        if (show_only) {
            ok = quillmont_viewer_show(scene, &options);
        } else {
            quillmont_viewer_options final_view = {0};
            final_view.size = sizeof final_view;
            ok = quillmont_viewer_view(scene, &options, &final_view);
            if (ok) {
                printf("last view: azimuth %.1f, elevation %.1f, zoom %.2f\n", final_view.azimuth,
                       final_view.elevation, final_view.zoom);
            }
        }
        if (!ok) fprintf(stderr, "view_demo: %s\n", quillmont_viewer_last_error());
    }
    quillmont_viewer_scene_free(scene);
    return ok ? 0 : 1;
}
