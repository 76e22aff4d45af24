/* The modelling library's sweep exports as a host sees them: each export on a case whose volume
 * has a closed form, measured on the f64 display mesh, with its face count; the open forms as
 * sheets; the pointer checks in parameter order, and the messages of numbers the operations
 * refuse. */
#include <math.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host_check.h"
#include "quillmont_anvilcrest.h"

/* Reads the library's last message, so it must come straight after the refused call, before
   another export can replace it. */
#define CHECK_ERROR(expected) CHECK_TEXT(quillmont_anvilcrest_last_error(), expected)
#define PI 3.14159265358979323846

typedef QuillmontAnvilcrestSolid Solid;
typedef QuillmontAnvilcrestProfile Profile;

/* Twelve numbers: the origin first, then the x, y and z directions. This one is the world frame. */
static const double frame0[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
/* A point on the axis followed by its direction. */
static const double z_axis[6] = {0, 0, 0, 0, 0, 1};

/* Adds up the signed volumes of the tetrahedra that join the origin to each triangle, p . (q x r)
   / 6. For p = (1,0,0), q = (0,1,0), r = (0,0,1) that is 1/6. On a closed mesh the parts outside
   the body cancel, so the position of the origin does not matter; on an open sheet the sum means
   nothing. Triangles wound inwards give a negative total, so a solid turned inside out fails its
   case as well. */
static double mesh_volume(Solid* s, double tolerance) {
    QuillmontAnvilcrestMesh64 m = quillmont_anvilcrest_mesh64(s, tolerance);
    double v = 0;
    uint32_t t;
    for (t = 0; t + 2 < m.index_count; t += 3) {
        const double* p = m.positions + 3 * m.indices[t];
        const double* q = m.positions + 3 * m.indices[t + 1];
        const double* r = m.positions + 3 * m.indices[t + 2];
        v += (p[0] * (q[1] * r[2] - q[2] * r[1]) + p[1] * (q[2] * r[0] - q[0] * r[2]) +
              p[2] * (q[0] * r[1] - q[1] * r[0])) /
             6.0;
    }
    return v;
}

/* Writes the world frame moved up to height z. f must have room for 12 doubles; the size is taken
   from frame0 because sizeof f would be that of a pointer. */
static double* frame_at(double* f, double z) {
    memcpy(f, frame0, sizeof frame0);
    f[2] = z;
    return f;
}

/* A square of side a from (0, 0), counter-clockwise. */
static Profile* square(double a) {
    const double pts[8] = {0, 0, a, 0, a, a, 0, a};
    return quillmont_anvilcrest_profile_polygon(pts, 4);
}

/* A circle of radius r about (cx, 0). */
static Profile* circle_at(double cx, double r) {
    /* Two half turns between opposite points; the second ends where the first began, which closes
       the outline. */
    QuillmontAnvilcrestPath* p = quillmont_anvilcrest_path_begin(cx + r, 0);
    quillmont_anvilcrest_path_arc_to(p, cx - r, 0, cx, 0, true);
    quillmont_anvilcrest_path_arc_to(p, cx + r, 0, cx, 0, true);
    return quillmont_anvilcrest_path_end(p);
}

/* One row of the table. The row owns its solid until check_case frees it. */
struct SweepCase {
    const char* name;
    Solid* solid;
    uint32_t faces;  /* 0: not checked */
    double volume;   /* NAN: an open sheet, not measured */
    double relative; /* allowed relative error of the mesh volume */
};

/* Checks one row and frees its solid. The row's name is printed before a failing CHECK, because
   the CHECK lines are shared by all rows and would not tell which one failed. */
static void check_case(const struct SweepCase* c) {
    double v;
    if (c->solid == NULL) {
        fprintf(stderr, "%s: %s\n", c->name, quillmont_anvilcrest_last_error());
        CHECK(c->solid != NULL);
        return;
    }
    if (c->faces != 0 && quillmont_anvilcrest_face_count(c->solid) != c->faces) {
        fprintf(stderr, "%s: %u faces, expected %u\n", c->name,
                quillmont_anvilcrest_face_count(c->solid), c->faces);
        CHECK(quillmont_anvilcrest_face_count(c->solid) == c->faces);
    }
    if (!isnan(c->volume)) {
        v = mesh_volume(c->solid, 1e-4);
        /* Written as a negated <= so that a NaN volume counts as a failure; a plain > would be
           false for NaN and let it through. */
        if (!(fabs(v - c->volume) <= c->relative * fabs(c->volume))) {
            fprintf(stderr, "%s: volume %.12g, expected %.12g\n", c->name, v, c->volume);
            CHECK(fabs(v - c->volume) <= c->relative * fabs(c->volume));
        } else {
            CHECK(1);
        }
        /* Asked of closed bodies only: an open sheet has border edges that belong to a single
           face. */
        CHECK(quillmont_anvilcrest_unpaired_edges(c->solid, 1e-3) == 0);
    }
    quillmont_anvilcrest_solid_free(c->solid);
}

/* Builds the shared profiles, paths and frames, runs each export once on them through the table,
   then frees the inputs. Each expected volume is worked out from the dimensions chosen here, so
   changing a profile or path means changing the rows that use it. */
static void sweeps_on_closed_forms(void) {
    double fa[12], fb[12], fc[12], frames[36];
    /* Slants are the coefficients of z = c0 + c1 x + c2 y. Between the flat and the tilted one,
       the centred unit square has heights from 1.75 to 2.25, with mean 2, hence volume 2. */
    const double flat[3] = {0, 0, 0};
    const double tilted[3] = {2, 0.5, 0}; /* z = 2 + 0.5 x over a square centred on 0 */
    /* Two points in the profile's plane, not a point and a direction: the line x = -2. The disc of
       radius 0.5 about the origin is 2 away from it, so a full turn gives area 0.25 pi times
       travel 4 pi, about 9.87. */
    const double in_plane_axis[4] = {-2, 0, -2, 1};
    const double chain_pts[6] = {0, 0, 1, 0, 1, 1};
    Profile* rect = quillmont_anvilcrest_profile_rect(2, 3);
    Profile* unit = quillmont_anvilcrest_profile_rect(1, 1);
    Profile* sq = square(1);
    Profile* ring = NULL;
    Profile* small = circle_at(0, 0.5);
    /* The coil's volume is the section's area, 0.04 pi, times the way its centre goes round the
       axis, 4 pi a turn for 2 turns: about 3.16. The pitch does not enter, since the climb slides
       the section within its own plane. */
    Profile* section = circle_at(2, 0.2);
    /* Lofted to the unit square over a height of 3, this gives a frustum: 3 / 3 * (4 + 1 + sqrt(4
       * 1)) = 7. */
    Profile* big = quillmont_anvilcrest_profile_rect(2, 2);
    QuillmontAnvilcrestPath* chain_path = quillmont_anvilcrest_path_begin(0, 0);
    Profile* chain;
    QuillmontAnvilcrestSweepPath* straight = quillmont_anvilcrest_sweep_path_begin(0, 0, 0);
    QuillmontAnvilcrestSweepPath* mitred = quillmont_anvilcrest_sweep_path_begin(0, 0, 0);
    const Profile* stack[3];
    const double r1 = 1, r2 = 2, h = 1, a = PI / 2;
    /* The tangent of the taper angle. The unit square's side grows to 1 + 2 * 0.1 z at height z,
       and the squared side integrated from 0 to 1 is 1 + 0.2 + 0.04 / 3, about 1.2133. */
    const double taper_d = 0.1;
    const double ring_pts[8] = {1, 0, 2, 0, 2, 1, 1, 1};
    size_t i;
    (void)chain_pts;
    /* An L of two segments, left open, so its extrusions have two faces. */
    quillmont_anvilcrest_path_line_to(chain_path, 1, 0);
    quillmont_anvilcrest_path_line_to(chain_path, 1, 1);
    chain = quillmont_anvilcrest_path_end_open(chain_path);
    /* A unit square from 1 to 2 off the axis. A quarter turn sweeps pi / 4 * (4 - 1), about 2.356,
       with four swept sides and two end caps. */
    ring = quillmont_anvilcrest_profile_polygon(ring_pts, 4);
    quillmont_anvilcrest_sweep_path_line_to(straight, 0, 0, 10);
    /* Two legs of 5 with a right-angled corner. The mitre adds on the outside what it takes from
       the inside, so the volume is still the section's area times the centre line's length of 10. */
    quillmont_anvilcrest_sweep_path_line_to(mitred, 0, 0, 5);
    quillmont_anvilcrest_sweep_path_line_to(mitred, 5, 0, 5);
    frame_at(fa, 0);
    frame_at(fb, 1);
    frame_at(fc, 3);
    /* The frames of loft_through lie end to end, 12 doubles each, in the order of the profiles in
       stack. */
    memcpy(frames, fa, sizeof fa);
    memcpy(frames + 12, fb, sizeof fb);
    memcpy(frames + 24, fc, sizeof fc);
    /* The same profile at heights 0, 1 and 3 makes a straight prism of volume 3. Its 6 faces show
       that a side runs through the middle section undivided. The profile is still freed only once. */
    stack[0] = stack[1] = stack[2] = unit;
    {
        /* Flat-sided bodies are meshed exactly and get tolerances near rounding error; round ones
           get about 1e-3, because flat triangles only approximate a curved face. The downward
           extrusion still expects +24, which checks that its faces are turned outwards. The open
           lofts have 4 faces where the closed ones have 6, as the two caps are absent. */
        struct SweepCase cases[] = {
            {"extrude", quillmont_anvilcrest_extrude(rect, frame0, 4), 6, 24, 1e-12},
            {"extrude down", quillmont_anvilcrest_extrude(rect, frame0, -4), 6, 24, 1e-12},
            {"extrude_between", quillmont_anvilcrest_extrude_between(unit, frame0, flat, tilted), 6,
             2, 1e-12},
            {"extrude_tapered", quillmont_anvilcrest_extrude_tapered(sq, frame0, 1, atan(taper_d)),
             6, 1 * (1 + 2 * taper_d + 4 * taper_d * taper_d / 3), 1e-12},
            {"revolve quarter", quillmont_anvilcrest_revolve(ring, z_axis, a), 6,
             a / 2 * (r2 * r2 - r1 * r1) * h, 1e-3},
            {"revolve_in_plane disc",
             quillmont_anvilcrest_revolve_in_plane(small, frame0, in_plane_axis, 2 * PI), 0,
             2 * PI * PI * 2 * 0.25, 1e-3},
            {"pipe rod", quillmont_anvilcrest_pipe(straight, 1, 0), 0, PI * 10, 1e-3},
            {"pipe tube", quillmont_anvilcrest_pipe(straight, 1, 0.5), 0, PI * 0.75 * 10, 1e-3},
            {"pipe mitred", quillmont_anvilcrest_pipe(mitred, 0.5, 0), 0, PI * 0.25 * 10, 1e-3},
            {"coil", quillmont_anvilcrest_coil(section, z_axis, 1, 2), 0,
             PI * 0.04 * 2 * 2 * PI * 2, 2e-3},
            {"loft", quillmont_anvilcrest_loft(big, fa, unit, fc), 6, 7, 1e-12},
            {"loft_through", quillmont_anvilcrest_loft_through(stack, frames, 3), 6, 3, 1e-9},
            {"sweep", quillmont_anvilcrest_sweep(unit, frame0, straight), 0, 10, 1e-9},
            {"extrude_open", quillmont_anvilcrest_extrude_open(chain, frame0, 1), 2, NAN, 0},
            {"extrude_open_between",
             quillmont_anvilcrest_extrude_open_between(chain, frame0, flat, tilted), 2, NAN, 0},
            {"extrude_open_tapered",
             quillmont_anvilcrest_extrude_open_tapered(chain, frame0, 1, 0.1), 2, NAN, 0},
            {"revolve_open", quillmont_anvilcrest_revolve_open(chain, z_axis, a), 0, NAN, 0},
            {"revolve_open_in_plane",
             quillmont_anvilcrest_revolve_open_in_plane(chain, frame0, in_plane_axis, a), 0, NAN,
             0},
            {"loft_open", quillmont_anvilcrest_loft_open(big, fa, unit, fc), 4, NAN, 0},
            {"loft_through_open", quillmont_anvilcrest_loft_through_open(stack, frames, 3), 4, NAN,
             0},
            {"sweep_open", quillmont_anvilcrest_sweep_open(chain, frame0, straight), 0, NAN, 0},
        };
        for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) check_case(&cases[i]);
    }
    {
        /* Every face of a unit cube raised by 1: six separate unit prisms. */
        Solid* cube = quillmont_anvilcrest_cuboid(1, 1, 1);
        /* Six prisms of six faces each make 36. */
        struct SweepCase lifted = {"extrude_faces", quillmont_anvilcrest_extrude_faces(cube, 1), 36,
                                   6, 1e-12};
        check_case(&lifted);
        /* The raised prisms are a solid of their own, already freed by check_case; the cube stays
           with this function. */
        quillmont_anvilcrest_solid_free(cube);
    }
    /* Inputs are freed after the last case, since several rows share them. The two sweep paths are
       freed as such, while the path builders above were ended into profiles. */
    quillmont_anvilcrest_profile_free(rect);
    quillmont_anvilcrest_profile_free(unit);
    quillmont_anvilcrest_profile_free(sq);
    quillmont_anvilcrest_profile_free(ring);
    quillmont_anvilcrest_profile_free(small);
    quillmont_anvilcrest_profile_free(section);
    quillmont_anvilcrest_profile_free(big);
    quillmont_anvilcrest_profile_free(chain);
    quillmont_anvilcrest_sweep_path_free(straight);
    quillmont_anvilcrest_sweep_path_free(mitred);
}

/* Each call has a wrong argument and must return NULL with a message under the export's own name.
   Where a call has two wrong arguments, the message expected shows which check comes first. */
static void sweep_refusals(void) {
    Profile* p = quillmont_anvilcrest_profile_rect(1, 1);
    QuillmontAnvilcrestSweepPath* path = quillmont_anvilcrest_sweep_path_begin(0, 0, 0);
    const double slant[3] = {0, 0, 0};
    const double axis4[4] = {0, 0, 0, 1};
    double nan_frame[12];
    const Profile* two[2];
    Solid* sphere = quillmont_anvilcrest_sphere(1);
    memcpy(nan_frame, frame0, sizeof nan_frame);
    /* Only the origin's height is spoilt, in a copy, so frame0 stays good for the other calls. */
    nan_frame[2] = NAN;
    two[0] = p;
    two[1] = NULL;
    quillmont_anvilcrest_sweep_path_line_to(path, 0, 0, 1);

    CHECK(quillmont_anvilcrest_extrude(NULL, frame0, 1) == NULL);
    CHECK_ERROR("extrude: null profile");
    /* Both the profile and the frame are bad: the null pointer is reported before the numbers are
       looked at. */
    CHECK(quillmont_anvilcrest_extrude(NULL, nan_frame, 1) == NULL);
    CHECK_ERROR("extrude: null profile");
    CHECK(quillmont_anvilcrest_extrude(p, NULL, 1) == NULL);
    CHECK_ERROR("extrude: null frame");
    CHECK(quillmont_anvilcrest_extrude(p, nan_frame, 1) == NULL);
    CHECK_ERROR("extrude: not finite");
    CHECK(quillmont_anvilcrest_extrude(p, frame0, 0) == NULL);
    CHECK_ERROR("extrude: height must be nonzero and finite");
    CHECK(quillmont_anvilcrest_extrude_open(p, frame0, 0) == NULL);
    CHECK_ERROR("extrude_open: height must be nonzero and finite");
    CHECK(quillmont_anvilcrest_extrude_tapered(p, frame0, 0, 0.1) == NULL);
    CHECK_ERROR("extrude_tapered: height must be nonzero and finite");
    /* At a right angle the tangent has no finite value, so the sides would never rise. */
    CHECK(quillmont_anvilcrest_extrude_tapered(p, frame0, 1, PI / 2) == NULL);
    CHECK_ERROR("extrude_tapered: the taper must be less than a right angle");
    CHECK(quillmont_anvilcrest_extrude_open_tapered(p, frame0, 0, 0.1) == NULL);
    CHECK_ERROR("extrude_open_tapered: height must be nonzero and finite");
    CHECK(quillmont_anvilcrest_extrude_open_tapered(NULL, frame0, 1, 0.1) == NULL);
    CHECK_ERROR("extrude_open_tapered: null profile");
    /* Each slant is left out in turn, so that neither check can hide behind the other. */
    CHECK(quillmont_anvilcrest_extrude_between(p, frame0, slant, NULL) == NULL);
    CHECK_ERROR("extrude_between: null slant");
    CHECK(quillmont_anvilcrest_extrude_between(p, frame0, NULL, slant) == NULL);
    CHECK_ERROR("extrude_between: null slant");
    CHECK(quillmont_anvilcrest_extrude_open_between(p, NULL, slant, slant) == NULL);
    CHECK_ERROR("extrude_open_between: null frame");
    CHECK(quillmont_anvilcrest_extrude_faces(NULL, 1) == NULL);
    CHECK_ERROR("extrude_faces: null solid");
    /* A sphere has no flat face, so there is nothing to raise. */
    CHECK(quillmont_anvilcrest_extrude_faces(sphere, 1) == NULL);
    CHECK_ERROR("extrude_faces: no planar face to raise");
    CHECK(quillmont_anvilcrest_revolve(p, NULL, 1) == NULL);
    CHECK_ERROR("revolve: null axis");
    /* 7 radians is just over a full turn of about 6.283. */
    CHECK(quillmont_anvilcrest_revolve_open(p, z_axis, 7) == NULL);
    CHECK_ERROR("revolve_open: angle must not exceed a full turn");
    /* The null axis wins over the NaN in the frame; with a real axis in the next call, the NaN is
       reported. */
    CHECK(quillmont_anvilcrest_revolve_in_plane(p, nan_frame, NULL, 1) == NULL);
    CHECK_ERROR("revolve_in_plane: null axis");
    CHECK(quillmont_anvilcrest_revolve_in_plane(p, nan_frame, axis4, 1) == NULL);
    CHECK_ERROR("revolve_in_plane: not finite");
    CHECK(quillmont_anvilcrest_revolve_open_in_plane(NULL, frame0, axis4, 1) == NULL);
    CHECK_ERROR("revolve_open_in_plane: null profile");
    CHECK(quillmont_anvilcrest_loft(p, frame0, NULL, frame0) == NULL);
    CHECK_ERROR("loft: null profile");
    CHECK(quillmont_anvilcrest_loft_open(p, frame0, p, NULL) == NULL);
    CHECK_ERROR("loft_open: null frame");
    /* The count is checked before the arrays: with none given and both arrays null, the message is
       about the count. */
    CHECK(quillmont_anvilcrest_loft_through(NULL, NULL, 0) == NULL);
    CHECK_ERROR("loft_through: two profiles or more");
    /* With a count of 1 the null second entry is not what gets reported; with a count of 2,
       further down, it is. */
    CHECK(quillmont_anvilcrest_loft_through(two, frame0, 1) == NULL);
    CHECK_ERROR("loft_through: two profiles or more");
    CHECK(quillmont_anvilcrest_loft_through(two, NULL, 2) == NULL);
    CHECK_ERROR("loft_through: null profile or frame array");
    CHECK(quillmont_anvilcrest_loft_through_open(two, frame0, 2) == NULL);
    CHECK_ERROR("loft_through_open: null profile");
    CHECK(quillmont_anvilcrest_sweep(p, frame0, NULL) == NULL);
    CHECK_ERROR("sweep: null path");
    CHECK(quillmont_anvilcrest_sweep_open(p, NULL, path) == NULL);
    CHECK_ERROR("sweep_open: null frame");
    CHECK(quillmont_anvilcrest_pipe(NULL, 1, 0) == NULL);
    CHECK_ERROR("pipe: null path");
    CHECK(quillmont_anvilcrest_pipe(path, 1, 1) == NULL);
    CHECK_ERROR("pipe: the thickness must be zero (a rod) or positive and less than the radius");
    /* NaN fails every comparison, so it must be refused by the same rule as a thickness that is
       too large. */
    CHECK(quillmont_anvilcrest_pipe(path, 1, NAN) == NULL);
    CHECK_ERROR("pipe: the thickness must be zero (a rod) or positive and less than the radius");
    CHECK(quillmont_anvilcrest_coil(p, z_axis, 1, 0) == NULL);
    CHECK_ERROR("coil: the turns must be positive and finite");
    CHECK(quillmont_anvilcrest_coil(p, z_axis, NAN, 1) == NULL);
    CHECK_ERROR("coil: the pitch must be finite");
    CHECK(quillmont_anvilcrest_coil(NULL, NULL, 1, 1) == NULL);
    CHECK_ERROR("coil: null profile");
    /* Refused calls returned NULL, so only the inputs are left to free. */
    quillmont_anvilcrest_solid_free(sphere);
    quillmont_anvilcrest_profile_free(p);
    quillmont_anvilcrest_sweep_path_free(path);
}

int main(void) {
    sweeps_on_closed_forms();
    sweep_refusals();
    return check_summary();
}
