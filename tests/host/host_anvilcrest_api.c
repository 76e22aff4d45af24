/* The modelling library's C interface as a host sees it, built against its header alone: the
 * records' layout, the primitives' counts, bounds and mesh volumes against their closed forms,
 * face references found again after moves, the messages of the frame, the primitive,
 * transform, frame, query, edge and mesh exports, colours carried through a boolean, the last
 * error kept per thread, and the free functions' answer to NULL. */
#include <math.h>
#include <pthread.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host_check.h"
#include "quillmont_anvilcrest.h"

/* Exercises the modelling library through its C header: solids are built, moved, coloured and cut,
   and their counts, meshes and frames are compared with values worked out by hand. Operations
   return new solids, which the test that made them frees. The last error is state shared by the
   calls of one thread, so a message has to be checked right after the call that set it, before a
   later success clears it. The layout assertions stop the build, while the other checks report at
   run time and feed the summary that main returns. */
#define CHECK_ERROR(expected) CHECK_TEXT(quillmont_anvilcrest_last_error(), expected)
#define PI 3.14159265358979323846

/* The records as the library lays them out (the library asserts the same). */
_Static_assert(sizeof(QuillmontAnvilcrestManifold) == 32, "manifold record");
_Static_assert(offsetof(QuillmontAnvilcrestManifold, closed) == 28, "manifold closed");
_Static_assert(sizeof(QuillmontAnvilcrestEdge) == 40, "edge record");
_Static_assert(offsetof(QuillmontAnvilcrestEdge, faces) == 8, "edge faces");
_Static_assert(offsetof(QuillmontAnvilcrestEdge, face_count) == 16, "edge face count");
_Static_assert(offsetof(QuillmontAnvilcrestEdge, spans) == 24, "edge spans");
_Static_assert(offsetof(QuillmontAnvilcrestEdge, span_count) == 32, "edge span count");
_Static_assert(sizeof(QuillmontAnvilcrestCurve) == 184, "curve record");
/* From offset 8 to t0 at 120 there is room for fourteen doubles, so numbers[12] and numbers[13],
   which the circle check reads, are the last two. */
_Static_assert(offsetof(QuillmontAnvilcrestCurve, numbers) == 8, "curve numbers");
_Static_assert(offsetof(QuillmontAnvilcrestCurve, t0) == 120, "curve t0");
_Static_assert(offsetof(QuillmontAnvilcrestCurve, degree) == 136, "curve degree");
_Static_assert(offsetof(QuillmontAnvilcrestCurve, knots) == 144, "curve knots");
_Static_assert(offsetof(QuillmontAnvilcrestCurve, knot_count) == 152, "curve knot count");
_Static_assert(offsetof(QuillmontAnvilcrestCurve, points) == 160, "curve points");
_Static_assert(offsetof(QuillmontAnvilcrestCurve, point_count) == 168, "curve point count");
_Static_assert(offsetof(QuillmontAnvilcrestCurve, weights) == 176, "curve weights");
_Static_assert(sizeof(QuillmontAnvilcrestMesh) == 32, "mesh record");
/* Two pointers of eight bytes come before the indices, so these offsets describe a target with
   64-bit pointers; with 4-byte pointers the build stops here. */
_Static_assert(offsetof(QuillmontAnvilcrestMesh, indices) == 16, "mesh indices");
_Static_assert(offsetof(QuillmontAnvilcrestMesh, vertex_count) == 24, "mesh vertex count");
_Static_assert(offsetof(QuillmontAnvilcrestMesh, index_count) == 28, "mesh index count");
/* The same size as the single-precision record, because the vertices are reached through a pointer
   and their width does not show in the layout. */
_Static_assert(sizeof(QuillmontAnvilcrestMesh64) == 32, "mesh64 record");
_Static_assert(offsetof(QuillmontAnvilcrestMesh64, index_count) == 28, "mesh64 index count");
_Static_assert(sizeof(QuillmontAnvilcrestPolylines) == 24, "polylines record");
_Static_assert(offsetof(QuillmontAnvilcrestPolylines, point_count) == 16, "polylines points");
_Static_assert(offsetof(QuillmontAnvilcrestPolylines, polyline_count) == 20, "polylines count");
_Static_assert(sizeof(QuillmontAnvilcrestColours) == 16, "colours record");
_Static_assert(offsetof(QuillmontAnvilcrestColours, count) == 8, "colours count");
_Static_assert(sizeof(QuillmontAnvilcrestFaceTriangles) == 16, "face triangles record");
_Static_assert(offsetof(QuillmontAnvilcrestFaceTriangles, count) == 8, "face triangles count");

typedef QuillmontAnvilcrestSolid Solid;

/* Twelve numbers make a frame: the origin, then the x, y and z axes, three numbers each. */
static const double identity_frame[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};

/* Volume and area of the f64 display mesh. */
static void mesh_measure(QuillmontAnvilcrestMesh64 m, double* volume, double* area) {
    double v = 0, a = 0;
    uint32_t t;
    /* The test t + 2 < index_count keeps an incomplete last triple from being read, and an empty
       mesh leaves both sums at zero. */
    for (t = 0; t + 2 < m.index_count; t += 3) {
        /* Positions are packed three to a vertex, so vertex 5 starts at positions[15]. */
        const double* p = m.positions + 3 * m.indices[t];
        const double* q = m.positions + 3 * m.indices[t + 1];
        const double* r = m.positions + 3 * m.indices[t + 2];
        double u[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
        double w[3] = {r[0] - p[0], r[1] - p[1], r[2] - p[2]};
        /* Cross product of two sides of the triangle; half its length is the triangle's area,
           added below. */
        double c[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                       u[0] * w[1] - u[1] * w[0]};
        /* Signed volume of the tetrahedron between the origin and the triangle. The sum is the
           enclosed volume only when the mesh is closed and wound outwards; wound inwards it comes
           out negative and fails the comparison with the closed form. */
        v += (p[0] * (q[1] * r[2] - q[2] * r[1]) + p[1] * (q[2] * r[0] - q[0] * r[2]) +
              p[2] * (q[0] * r[1] - q[1] * r[0])) /
             6.0;
        a += sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) / 2.0;
    }
    *volume = v;
    *area = a;
}

/* One primitive with its expected figures. The solid is built while the table is initialised and
   is freed by test_primitives, not by the check. The tolerance is passed to the meshing calls and
   also sets how far volume and bounds may differ. */
struct PrimitiveCase {
    const char* name;
    Solid* solid;
    uint32_t faces;
    uint32_t edges;
    double volume;
    double min[3];
    double max[3];
    double tolerance;
};

/* Compares one primitive with its table row, going from topology to mesh to bounds, and then
   checks that the mesh calls agree with one another. It only borrows the solid. */
static void check_primitive(const struct PrimitiveCase* c) {
    QuillmontAnvilcrestManifold m;
    QuillmontAnvilcrestMesh64 mesh;
    QuillmontAnvilcrestMesh mesh32;
    QuillmontAnvilcrestFaceTriangles per_face;
    double volume, area, lo[3], hi[3];
    uint32_t i, sum = 0;
    int k;
    if (c->solid == NULL) {
        fprintf(stderr, "%s: %s\n", c->name, quillmont_anvilcrest_last_error());
        /* Certain to fail inside this branch: it counts the failure once the library's own message
           has been printed. The return is needed because the remaining checks all query the solid. */
        CHECK(c->solid != NULL);
        return;
    }
    CHECK(quillmont_anvilcrest_face_count(c->solid) == c->faces);
    CHECK(quillmont_anvilcrest_edge_count(c->solid) == c->edges);
    CHECK(quillmont_anvilcrest_manifold(c->solid, &m));
    CHECK(m.faces == c->faces && m.open_edges == 0 && m.overshared_edges == 0 &&
          m.pinch_vertices == 0);
    CHECK(m.manifold == 1 && m.closed == 1);
    /* Zero also rules out an error here, since this call and the next report one as 0xFFFFFFFF. */
    CHECK(quillmont_anvilcrest_leaked_edges(c->solid, c->tolerance) == 0);
    CHECK(quillmont_anvilcrest_unpaired_edges(c->solid, c->tolerance) == 0);
    mesh = quillmont_anvilcrest_mesh64(c->solid, c->tolerance);
    CHECK(mesh.index_count > 0 && mesh.index_count % 3 == 0);
    mesh_measure(mesh, &volume, &area);
    /* Every mesh point lies within the chord tolerance of the surface, so the volumes differ
     * by at most the area times the tolerance. */
    if (!(fabs(volume - c->volume) <= area * c->tolerance)) {
        /* A volume that is NaN gets here too, because the condition negates <= instead of using >.
           For scale, the 2 by 4 by 6 cuboid has area 88, so at tolerance 0.01 its volume may be
           off by 0.88. */
        fprintf(stderr, "%s: mesh volume %.12g, closed form %.12g, bound %.3g\n", c->name, volume,
                c->volume, area * c->tolerance);
        CHECK(fabs(volume - c->volume) <= area * c->tolerance);
    }
    CHECK(quillmont_anvilcrest_bounds64(c->solid, c->tolerance, lo, hi));
    for (k = 0; k < 3; ++k) {
        /* The relative part covers rounding and the tolerance covers the mesh: for a bound of 3
           the allowance is 4e-9 + 0.01. */
        CHECK(fabs(lo[k] - c->min[k]) <= 1e-9 * (1 + fabs(c->min[k])) + c->tolerance);
        CHECK(fabs(hi[k] - c->max[k]) <= 1e-9 * (1 + fabs(c->max[k])) + c->tolerance);
    }
    /* The same tolerance gives the same arrays; the per-face counts add up. */
    mesh32 = quillmont_anvilcrest_mesh(c->solid, c->tolerance);
    /* The pointers are compared, not the contents: both precisions must hand out the very same
       index array. */
    CHECK(mesh32.indices == mesh.indices && mesh32.vertex_count == mesh.vertex_count);
    per_face = quillmont_anvilcrest_mesh_face_triangles(c->solid, c->tolerance);
    CHECK(per_face.count == c->faces);
    for (i = 0; i < per_face.count; ++i) sum += per_face.counts[i];
    /* The per-face figures count triangles while index_count counts corners, hence the division by
       three. */
    CHECK(sum == mesh.index_count / 3);
}

/* Checks each primitive against closed forms. The cuboid and the sphere are centred on the origin
   and the torus around it, while wedge, cylinder and cone stand on z = 0, which the expected
   bounds reflect. */
static void test_primitives(void) {
    const double r = 1.5, h = 2.0;
    /* The wedge's volume is its trapezoid section times the two other sizes: (2 + 1) / 2 * 3 * 4 =
       18. With a top width of 0 the top face shrinks to a ridge, leaving 5 faces and 9 edges
       instead of 6 and 12, and volume 12. Round solids count their seams as edges, so the cylinder
       has its two circles and one seam. The torus of radii 3 and 1 reaches 3 + 1 = 4 sideways and
       1 up and down. */
    struct PrimitiveCase cases[] = {
        {"cuboid", quillmont_anvilcrest_cuboid(2, 4, 6), 6, 12, 48, {-1, -2, -3}, {1, 2, 3}, 0.01},
        {"wedge",
         quillmont_anvilcrest_wedge(2, 3, 4, 1),
         6,
         12,
         (2 + 1) / 2.0 * 3 * 4,
         {-1, -1.5, 0},
         {1, 1.5, 4},
         0.01},
        {"wedge ridge",
         quillmont_anvilcrest_wedge(2, 3, 4, 0),
         5,
         9,
         1.0 * 3 * 4,
         {-1, -1.5, 0},
         {1, 1.5, 4},
         0.01},
        {"cylinder",
         quillmont_anvilcrest_cylinder(r, h),
         3,
         3,
         PI * r * r * h,
         {-r, -r, 0},
         {r, r, h},
         0.002},
        {"cone",
         quillmont_anvilcrest_cone(r, h),
         2,
         2,
         PI * r * r * h / 3,
         {-r, -r, 0},
         {r, r, h},
         0.002},
        {"sphere",
         quillmont_anvilcrest_sphere(r),
         1,
         1,
         4.0 / 3.0 * PI * r * r * r,
         {-r, -r, -r},
         {r, r, r},
         0.002},
        {"torus",
         quillmont_anvilcrest_torus(3, 1),
         1,
         2,
         2 * PI * PI * 3 * 1,
         {-4, -4, -1},
         {4, 4, 1},
         0.002},
    };
    size_t i;
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        check_primitive(&cases[i]);
        /* Also reached when the constructor failed, as the free function accepts NULL. */
        quillmont_anvilcrest_solid_free(cases[i].solid);
    }
}

/* face_ref of every face, found again (same index) in the moved copy from the moved reference. */
static void check_refs_follow(Solid* original, Solid* moved, const char* what) {
    uint32_t n = quillmont_anvilcrest_face_count(original), f;
    CHECK(moved != NULL);
    if (moved == NULL) return;
    for (f = 0; f < n; ++f) {
        double ref[8], again[8];
        CHECK(quillmont_anvilcrest_face_ref(original, f, ref));
        /* First the reference has to lead back to its own face in the unmoved solid; otherwise a
           miss in the copy would say nothing about the move. */
        CHECK(quillmont_anvilcrest_find_face(original, ref, 0xFFFFFFFFu, 1e-6) == f);
        /* The reference searched for in the copy is read from the copy, and the answer has to be
           the same index f, not just some matching face. */
        CHECK(quillmont_anvilcrest_face_ref(moved, f, again));
        if (quillmont_anvilcrest_find_face(moved, again, 0xFFFFFFFFu, 1e-6) != f) {
            fprintf(stderr, "%s: face %u not found again\n", what, f);
            /* Counts the failure after the line that names the move and the face, which the
               macro's own output would not show. */
            CHECK(0);
        }
    }
}

/* Takes a box, a cylinder and a wedge through a translation, a rotation and a mirroring, so that
   planar and curved faces are both looked up. Each move makes its own solid from the same
   original, which therefore has to live until the three comparisons are done. */
static void test_face_refs(void) {
    Solid* solids[3];
    int i;
    solids[0] = quillmont_anvilcrest_cuboid(2, 4, 6);
    solids[1] = quillmont_anvilcrest_cylinder(1, 3);
    solids[2] = quillmont_anvilcrest_wedge(2, 2, 1, 0.5);
    for (i = 0; i < 3; ++i) {
        /* A point followed by a direction. The direction is not of unit length (about 1.118), so
           the rotation has to normalise it. */
        const double axis[6] = {1, 2, 3, 0.3, -0.4, 1};
        /* Origin at x = 0.5 and z axis along world x; the three axes are a cyclic swap of the
           world's, so the frame stays orthonormal. */
        const double mirror[12] = {0.5, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0};
        Solid* t = quillmont_anvilcrest_translate(solids[i], 5, -2, 1);
        Solid* r = quillmont_anvilcrest_rotate(solids[i], axis, 0.7);
        Solid* m = quillmont_anvilcrest_mirror(solids[i], mirror);
        check_refs_follow(solids[i], t, "translate");
        check_refs_follow(solids[i], r, "rotate");
        check_refs_follow(solids[i], m, "mirror");
        /* A reflection reverses handedness, so the mirrored copy is also checked for edges whose
           faces no longer pair up. The guard keeps a failed mirror, already counted above, from
           being counted twice. */
        if (m != NULL) CHECK(quillmont_anvilcrest_unpaired_edges(m, 0.01) == 0);
        quillmont_anvilcrest_solid_free(t);
        quillmont_anvilcrest_solid_free(r);
        quillmont_anvilcrest_solid_free(m);
        quillmont_anvilcrest_solid_free(solids[i]);
    }
}

/* Walks the read-only queries and the naming and colouring calls on one 2 by 4 by 6 box. `named`
   comes from box and `coloured` from named, so the later solid carries both attributes, while box
   stays plain and serves as the reference for the absent cases. */
static void test_queries(void) {
    Solid* box = quillmont_anvilcrest_cuboid(2, 4, 6);
    Solid *named, *coloured, *edged;
    double frame[12], colour[3], dir[3] = {0, 0, -2};
    QuillmontAnvilcrestEdge edge;
    QuillmontAnvilcrestCurve curve;
    QuillmontAnvilcrestColours colours;
    QuillmontAnvilcrestPolylines lines;
    QuillmontAnvilcrestMesh first, again;
    uint32_t e, kept;
    /* Face 1 is the top: the box is centred, so its origin lies at z = 6 / 2 = 3 with the z axis
       pointing up. */
    CHECK(quillmont_anvilcrest_face_frame(box, 1, frame));
    CHECK(frame[0] == 0 && frame[1] == 0 && frame[2] == 3 && frame[3] == 1 && frame[11] == 1);
    CHECK(strcmp(quillmont_anvilcrest_face_kind(box, 0), "plane") == 0);
    /* The second argument picks the rule and the last one is read by it. Rule 0 takes the highest
       face along axis 2, which is face 1, and rule 1 the lowest, face 0. Rule 2 matches the
       direction (0, 0, -2), which need not be a unit vector, and finds the bottom again. Rule 3
       reads the last argument as a face index, so 4 gives 4. */
    CHECK(quillmont_anvilcrest_select_face(box, 0, NULL, 2) == 1);
    CHECK(quillmont_anvilcrest_select_face(box, 1, NULL, 2) == 0);
    CHECK(quillmont_anvilcrest_select_face(box, 2, dir, 0) == 0);
    CHECK(quillmont_anvilcrest_select_face(box, 3, NULL, 4) == 4);
    /* No name is not an error: NULL comes back with the last error empty, whereas a null solid
       would leave a message. */
    CHECK(quillmont_anvilcrest_solid_name(box) == NULL &&
          quillmont_anvilcrest_last_error() == NULL);
    named = quillmont_anvilcrest_named(box, "part one");
    CHECK(named != NULL && strcmp(quillmont_anvilcrest_solid_name(named), "part one") == 0);
    /* Naming made a new solid, so the original must still have no name. */
    CHECK(quillmont_anvilcrest_solid_name(box) == NULL);
    coloured = quillmont_anvilcrest_coloured(named, 2, 1.0, 0.5, 0);
    /* 1.0 and 0.5 are exact in binary, so the components can be compared with ==. */
    CHECK(quillmont_anvilcrest_colour(coloured, 2, colour) && colour[0] == 1.0 && colour[1] == 0.5);
    /* A face without its own colour answers false with no message, which tells it apart from a bad
       index. */
    CHECK(!quillmont_anvilcrest_colour(coloured, 3, colour) &&
          quillmont_anvilcrest_last_error() == NULL);
    /* Index -1 asks for the colour of the whole solid. Colouring face 2 alone must not have set
       it. */
    CHECK(!quillmont_anvilcrest_colour(coloured, -1, colour) &&
          quillmont_anvilcrest_last_error() == NULL);
    {
        /* A transform keeps colours and name. */
        Solid* moved = quillmont_anvilcrest_translate(coloured, 1, 0, 0);
        CHECK(quillmont_anvilcrest_colour(moved, 2, colour) && colour[1] == 0.5);
        CHECK(strcmp(quillmont_anvilcrest_solid_name(moved), "part one") == 0);
        quillmont_anvilcrest_solid_free(moved);
    }
    /* Edges: twelve lines of two faces each. */
    CHECK(quillmont_anvilcrest_edge_count(box) == 12);
    for (e = 0; e < 12; ++e) {
        CHECK(quillmont_anvilcrest_edge(box, e, &edge));
        CHECK(strcmp(edge.kind, "line") == 0 && edge.face_count == 2 && edge.span_count == 2);
        CHECK(quillmont_anvilcrest_edge_curve(box, e, &curve));
        /* A line runs from parameter 0 to 1 and has degree 0. Its knot, point and weight pointers
           must be NULL even though the record is reused from one edge to the next. */
        CHECK(strcmp(curve.kind, "line") == 0 && curve.t0 == 0 && curve.t1 == 1 &&
              curve.degree == 0);
        CHECK(curve.knots == NULL && curve.points == NULL && curve.weights == NULL);
    }
    {
        Solid* cyl = quillmont_anvilcrest_cylinder(2, 1);
        int circles = 0;
        /* Three edges are visited, but only the two rims are circles; the seam is passed over. */
        for (e = 0; e < quillmont_anvilcrest_edge_count(cyl); ++e) {
            CHECK(quillmont_anvilcrest_edge_curve(cyl, e, &curve));
            if (strcmp(curve.kind, "circle") == 0) {
                ++circles;
                /* Both entries hold the radius 2, and the parameter range below spans one full
                   turn. */
                CHECK(curve.numbers[12] == 2 && curve.numbers[13] == 2);
                CHECK(fabs(curve.t1 - curve.t0 - 2 * PI) < 1e-9);
            }
        }
        CHECK(circles == 2);
        quillmont_anvilcrest_solid_free(cyl);
    }
    /* When no edge has a colour there is no array at all, rather than one filled with markers, and
       that is not an error. */
    colours = quillmont_anvilcrest_edge_polyline_colours(box, 0.01);
    CHECK(colours.colours == NULL && colours.count == 0 &&
          quillmont_anvilcrest_last_error() == NULL);
    {
        /* Colours edge 3 alone, so the edges beside it show what an uncoloured edge reports once
           some edge has a colour. */
        const uint32_t one[1] = {3};
        edged = quillmont_anvilcrest_edges_coloured(box, one, 1, 0, 0, 1);
    }
    CHECK(quillmont_anvilcrest_edge_colour(edged, 3, colour) && colour[2] == 1);
    CHECK(!quillmont_anvilcrest_edge_colour(edged, 4, colour) &&
          quillmont_anvilcrest_last_error() == NULL);
    lines = quillmont_anvilcrest_edge_polylines(edged, 0.01);
    colours = quillmont_anvilcrest_edge_polyline_colours(edged, 0.01);
    /* The two arrays run in parallel, one colour for each polyline, so a host can index both with
       the same number. */
    CHECK(lines.polyline_count > 0 && colours.count == lines.polyline_count);
    {
        uint32_t blue = 0, none = 0, k;
        for (k = 0; k < colours.count; ++k) {
            /* Three values to a polyline, and -1 in the first marks one without a colour. The blue
               edge was given 0 there, so no polyline can be counted both ways and the two counts
               have to add up to the total. */
            if (colours.colours[3 * k + 2] == 1) ++blue;
            if (colours.colours[3 * k] == -1) ++none;
        }
        CHECK(blue >= 1 && none >= 1 && blue + none == colours.count);
    }
    quillmont_anvilcrest_solid_free(edged);
    /* NULL with a count of 0 means all edges, as the loop below confirms for the twelve. The
       earlier solid was freed just before because the variable is reused. */
    edged = quillmont_anvilcrest_edges_coloured(box, NULL, 0, 0, 1, 0);
    for (e = 0; e < 12; ++e)
        CHECK(quillmont_anvilcrest_edge_colour(edged, e, colour) && colour[1] == 1);
    /* Arrays stay valid until the solid is freed, also across another tolerance. */
    first = quillmont_anvilcrest_mesh(box, 0.5);
    /* Meshing at a second tolerance must not replace the first arrays. That is why `first` is read
       only afterwards, and why asking for 0.5 again has to return the same index pointer. */
    again = quillmont_anvilcrest_mesh(box, 0.25);
    CHECK(again.index_count > 0);
    kept = first.indices[first.index_count - 1];
    CHECK(kept < first.vertex_count);
    CHECK(quillmont_anvilcrest_mesh(box, 0.5).indices == first.indices);
    quillmont_anvilcrest_solid_free(edged);
    quillmont_anvilcrest_solid_free(coloured);
    quillmont_anvilcrest_solid_free(named);
    quillmont_anvilcrest_solid_free(box);
}

/* Works with frames alone, so there is no solid to free. The inputs are chosen so that the
   expected components come out as exact 0 or 1 and can be compared with ==. */
static void test_frames(void) {
    const double p[3] = {0, 0, 0}, q[3] = {2, 0, 0}, r[3] = {0, 3, 0}, line[3] = {4, 0, 0};
    const double a[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    const double b[12] = {0, 0, 2, 1, 0, 0, 0, 1, 0, 0, 0, -1};
    const double n[3] = {0, 0, 1};
    double out[12] = {0};
    /* The first two points set the x axis, so (2, 0, 0) is normalised to (1, 0, 0); the third
       fixes the side of y, and z follows as (0, 0, 1). */
    CHECK(quillmont_anvilcrest_frame_through(p, q, r, out));
    CHECK(out[3] == 1 && out[11] == 1 && out[7] == 1);
    /* The frames lie at z = 0 and z = 2 and face each other. The result sits halfway, at z = 1,
       and keeps the first frame's upward z axis. */
    CHECK(quillmont_anvilcrest_frame_midplane(a, b, out));
    CHECK(out[2] == 1 && out[11] == 1 && out[3] == 1);
    /* The plane's normal runs along the frame's z axis, so the plane is not slanted and the first
       three outputs are 0. */
    CHECK(quillmont_anvilcrest_slant_of_plane(identity_frame, p, n, out));
    CHECK(out[0] == 0 && out[1] == 0 && out[2] == 0);
    /* A marker value: the call below fails because its third point lies on the x axis with the
       other two, and a failing call must leave the output untouched. */
    out[0] = 42;
    CHECK(!quillmont_anvilcrest_frame_through(p, q, line, out));
    CHECK_ERROR("frame_through: the three points lie on one line");
    CHECK(out[0] == 42);
}

/* Runs one failing call and checks its message. */
#define EXPECT_FAIL(call, expected) \
    do {                            \
        CHECK(((call)) == 0);       \
        CHECK_ERROR(expected);      \
    } while (0)
/* For functions where 0 is a valid answer, such as a face index or a count of bad edges, and
   failure has its own value. The call is evaluated once and its message read immediately after. */
#define EXPECT_VALUE(call, value, expected) \
    do {                                    \
        CHECK(((call)) == (value));         \
        CHECK_ERROR(expected);              \
    } while (0)

/* Pins the exact text of the refusals. Where a call has two bad arguments, the expected message
   also fixes which one is looked at first. The constructors and transforms expected to fail return
   NULL, so there is nothing of theirs to free. */
static void test_messages(void) {
    Solid* box = quillmont_anvilcrest_cuboid(1, 2, 3);
    const double nan_frame[12] = {0, 0, NAN, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    const double zero_z[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0};
    /* The y axis is (0.5, 1, 0): finite, but neither of unit length nor at a right angle to x. */
    const double sheared[12] = {0, 0, 0, 1, 0, 0, 0.5, 1, 0, 0, 0, 1};
    const double axis[6] = {0, 0, 0, 0, 0, 1};
    /* Finite and not zero, so it gets past the finite check and is refused only when it has to be
       normalised. */
    const double short_axis[6] = {0, 0, 0, 0, 0, 1e-31};
    const double nan_axis[6] = {0, 0, 0, 0, NAN, 1};
    const double p[3] = {0, 0, 0}, q[3] = {1, 0, 0}, r[3] = {0, 1, 0}, bad[3] = {INFINITY, 0, 0};
    const double side[3] = {1, 0, 0};
    /* The first edge exists and the second does not, so the whole list has to be examined, not
       just its head. */
    const uint32_t far_edges[2] = {0, 99};
    double out[12], ref[8], nan_ref[8] = {0, 0, 0, 0, 0, 0, 1, NAN};
    QuillmontAnvilcrestEdge edge;
    QuillmontAnvilcrestCurve curve;
    /* A valid reference is taken here so that the find_face call with a zero tolerance further
       down has nothing else wrong with it. */
    CHECK(quillmont_anvilcrest_face_ref(box, 1, ref));

    EXPECT_FAIL(quillmont_anvilcrest_cuboid(0, 1, 1), "cuboid: x must be positive and finite");
    EXPECT_FAIL(quillmont_anvilcrest_cuboid(1, -1, 1), "cuboid: y must be positive and finite");
    EXPECT_FAIL(quillmont_anvilcrest_cuboid(1, 1, NAN), "cuboid: z must be positive and finite");
    /* Positive and finite, so the size check lets it through; the face of 1e-20 by 1e-20 then has
       an area of only 1e-40. The next call has a side of 1e-7 instead, whose faces are large
       enough but whose width is under the welding tolerance. */
    EXPECT_FAIL(
        quillmont_anvilcrest_cuboid(1e-20, 1e-20, 1),
        "cuboid: a primitive's own boundary has too little area to build a face from -- check its "
        "dimensions");
    EXPECT_FAIL(quillmont_anvilcrest_cuboid(1e-7, 1, 1),
                "cuboid: the solid is too small to build: its sides would fall below the welding "
                "tolerance of 1e-6");
    EXPECT_FAIL(quillmont_anvilcrest_wedge(0, 1, 1, 1), "wedge: x must be positive and finite");
    EXPECT_FAIL(quillmont_anvilcrest_wedge(1, 0, 1, 1), "wedge: y must be positive and finite");
    EXPECT_FAIL(quillmont_anvilcrest_wedge(1, 1, INFINITY, 1),
                "wedge: z must be positive and finite");
    /* Zero is allowed here, unlike in the other sizes, because it makes the ridge-topped wedge. */
    EXPECT_FAIL(quillmont_anvilcrest_wedge(1, 1, 1, -1),
                "wedge: top_x must be non-negative and finite");
    EXPECT_FAIL(quillmont_anvilcrest_cylinder(-1, 1), "cylinder: r must be positive and finite");
    EXPECT_FAIL(quillmont_anvilcrest_cylinder(1, 0), "cylinder: h must be positive and finite");
    EXPECT_FAIL(quillmont_anvilcrest_cone(NAN, 1), "cone: r must be positive and finite");
    EXPECT_FAIL(quillmont_anvilcrest_cone(1, -2), "cone: h must be positive and finite");
    EXPECT_FAIL(quillmont_anvilcrest_sphere(0), "sphere: r must be positive and finite");
    EXPECT_FAIL(quillmont_anvilcrest_torus(0, 1), "torus: major must be positive and finite");
    EXPECT_FAIL(quillmont_anvilcrest_torus(2, 0), "torus: minor must be positive and finite");
    /* Equal radii are already refused: the limit is strict. */
    EXPECT_FAIL(quillmont_anvilcrest_torus(1, 1),
                "torus: minor must be less than major, or the tube self-intersects the main axis");

    /* Both arguments are null and the solid is the one reported, so it is checked before the
       frame. */
    EXPECT_FAIL(quillmont_anvilcrest_place(NULL, NULL), "place: null solid");
    EXPECT_FAIL(quillmont_anvilcrest_place(box, NULL), "place: null frame");
    EXPECT_FAIL(quillmont_anvilcrest_place(box, nan_frame), "place: not finite");
    EXPECT_FAIL(
        quillmont_anvilcrest_place(box, sheared),
        "place: the frame's axes must be unit vectors at right angles to each other (within 1e-9)");
    EXPECT_FAIL(quillmont_anvilcrest_translate(NULL, 0, 0, 0), "translate: null solid");
    EXPECT_FAIL(quillmont_anvilcrest_translate(box, 0, NAN, 0),
                "translate: the offset is not finite");
    EXPECT_FAIL(quillmont_anvilcrest_rotate(NULL, axis, 1), "rotate: null solid");
    EXPECT_FAIL(quillmont_anvilcrest_rotate(box, NULL, 1), "rotate: null axis");
    EXPECT_FAIL(quillmont_anvilcrest_rotate(box, nan_axis, 1), "rotate: not finite");
    EXPECT_FAIL(quillmont_anvilcrest_rotate(box, axis, INFINITY),
                "rotate: the angle is not finite");
    EXPECT_FAIL(quillmont_anvilcrest_rotate(box, short_axis, 1),
                "rotate: a direction was too close to the zero vector to normalise");
    EXPECT_FAIL(quillmont_anvilcrest_mirror(NULL, identity_frame), "mirror: null solid");
    EXPECT_FAIL(quillmont_anvilcrest_mirror(box, NULL), "mirror: null frame");
    EXPECT_FAIL(quillmont_anvilcrest_mirror(box, nan_frame), "mirror: not finite");
    EXPECT_FAIL(quillmont_anvilcrest_mirror(box, zero_z),
                "mirror: a direction was too close to the zero vector to normalise");
    EXPECT_FAIL(quillmont_anvilcrest_scaled(NULL, 2), "scaled: null solid");
    EXPECT_FAIL(quillmont_anvilcrest_scaled(box, 0),
                "scaled: the factor must be positive and finite");
    EXPECT_FAIL(quillmont_anvilcrest_scaled(box, -1),
                "scaled: the factor must be positive and finite");
    EXPECT_FAIL(quillmont_anvilcrest_scaled(box, INFINITY),
                "scaled: the factor must be positive and finite");
    {
        /* The smallest positive double, to show that the factor is tested against zero and not
           against some small threshold. */
        Solid* tiny = quillmont_anvilcrest_scaled(box, 4.9e-324); /* a subnormal passes the check */
        CHECK(tiny != NULL && quillmont_anvilcrest_last_error() == NULL);
        quillmont_anvilcrest_solid_free(tiny);
    }

    EXPECT_FAIL(quillmont_anvilcrest_frame_through(NULL, q, r, out), "frame_through: null point");
    EXPECT_FAIL(quillmont_anvilcrest_frame_through(p, q, NULL, out), "frame_through: null point");
    EXPECT_FAIL(quillmont_anvilcrest_frame_through(p, q, r, NULL), "frame_through: null output");
    EXPECT_FAIL(quillmont_anvilcrest_frame_through(p, bad, r, out), "frame_through: not finite");
    /* Three equal points span no plane either and get the same message as points on a line. */
    EXPECT_FAIL(quillmont_anvilcrest_frame_through(p, p, p, out),
                "frame_through: the three points lie on one line");
    EXPECT_FAIL(quillmont_anvilcrest_frame_midplane(NULL, identity_frame, out),
                "frame_midplane: null frame");
    EXPECT_FAIL(quillmont_anvilcrest_frame_midplane(identity_frame, identity_frame, NULL),
                "frame_midplane: null output");
    EXPECT_FAIL(quillmont_anvilcrest_frame_midplane(identity_frame, nan_frame, out),
                "frame_midplane: not finite");
    EXPECT_FAIL(quillmont_anvilcrest_frame_midplane(identity_frame, zero_z, out),
                "frame_midplane: a direction was too close to the zero vector to normalise");
    EXPECT_FAIL(quillmont_anvilcrest_slant_of_plane(NULL, p, side, out),
                "slant_of_plane: null frame");
    EXPECT_FAIL(quillmont_anvilcrest_slant_of_plane(identity_frame, p, NULL, out),
                "slant_of_plane: null point");
    EXPECT_FAIL(quillmont_anvilcrest_slant_of_plane(identity_frame, p, side, NULL),
                "slant_of_plane: null output");
    EXPECT_FAIL(quillmont_anvilcrest_slant_of_plane(identity_frame, bad, side, out),
                "slant_of_plane: not finite");
    /* The plane's normal is x, so the plane runs along the frame's z axis and a sweep in that
       direction never crosses it. Compare test_frames, where the normal is z and the call
       succeeds. */
    EXPECT_FAIL(quillmont_anvilcrest_slant_of_plane(identity_frame, p, side, out),
                "slant_of_plane: the plane holds the sweep direction");

    /* The same buffer serves for both corners because these calls are refused and no bounds are
       read back. */
    EXPECT_FAIL(quillmont_anvilcrest_bounds(NULL, 1, out, out), "bounds: null solid");
    EXPECT_FAIL(quillmont_anvilcrest_bounds(box, 1, NULL, out), "bounds: null output");
    EXPECT_FAIL(quillmont_anvilcrest_bounds(box, 0, out, out),
                "bounds: tolerance must be positive and finite");
    EXPECT_FAIL(quillmont_anvilcrest_bounds64(box, NAN, out, out),
                "bounds64: tolerance must be positive and finite");
    EXPECT_FAIL(quillmont_anvilcrest_face_count(NULL), "face_count: null solid");
    /* Valid faces are 0 to 5. The null output is passed as well, and the index is the fault
       reported, so it is checked first. */
    EXPECT_FAIL(quillmont_anvilcrest_face_frame(box, 6, NULL), "face_frame: face 6 of 6");
    EXPECT_FAIL(quillmont_anvilcrest_face_frame(box, 0, NULL), "face_frame: null output");
    EXPECT_FAIL(quillmont_anvilcrest_face_kind(box, 6), "face_kind: face 6 of 6");
    EXPECT_FAIL(quillmont_anvilcrest_face_ref(box, 6, out), "face_ref: face 6 of 6");
    EXPECT_FAIL(quillmont_anvilcrest_face_ref(box, 0, NULL), "face_ref: null output");
    /* A bad argument to find_face gives 0xFFFFFFFE, whereas the failing select_face calls below
       give 0xFFFFFFFF; a host cannot use one sentinel for both. */
    EXPECT_VALUE(quillmont_anvilcrest_find_face(box, NULL, 0, 1e-6), 0xFFFFFFFEu,
                 "find_face: null reference");
    EXPECT_VALUE(quillmont_anvilcrest_find_face(box, nan_ref, 0, 1e-6), 0xFFFFFFFEu,
                 "find_face: a face reference is eight finite numbers");
    EXPECT_VALUE(quillmont_anvilcrest_find_face(box, ref, 0, 0), 0xFFFFFFFEu,
                 "find_face: the tolerance must be positive");
    EXPECT_VALUE(quillmont_anvilcrest_select_face(box, 0, NULL, 3), 0xFFFFFFFFu,
                 "select_face: axis must be 0 (x), 1 (y) or 2 (z)");
    EXPECT_VALUE(quillmont_anvilcrest_select_face(box, 4, NULL, 0), 0xFFFFFFFFu,
                 "select_face: kind must be 0 (max), 1 (min), 2 (normal) or 3 (index)");
    EXPECT_VALUE(quillmont_anvilcrest_select_face(box, 2, NULL, 0), 0xFFFFFFFFu,
                 "select_face: null direction");
    EXPECT_VALUE(quillmont_anvilcrest_select_face(box, 3, NULL, 6), 0xFFFFFFFFu,
                 "select_face: no face matches");
    EXPECT_FAIL(quillmont_anvilcrest_manifold(box, NULL), "manifold: null output");
    EXPECT_FAIL(quillmont_anvilcrest_manifold(NULL, NULL), "manifold: null solid");
    EXPECT_FAIL(quillmont_anvilcrest_named(box, NULL), "named: null name");
    /* The byte 0xFF never occurs in UTF-8, so this one-character name is enough to be refused. */
    EXPECT_FAIL(quillmont_anvilcrest_named(box, "\xff"), "named: name is not UTF-8");
    EXPECT_FAIL(quillmont_anvilcrest_named(box, ""), "named: a name cannot be empty");
    EXPECT_FAIL(quillmont_anvilcrest_solid_name(NULL), "solid_name: null solid");
    EXPECT_FAIL(quillmont_anvilcrest_colour(box, 0, NULL), "colour: null output");
    EXPECT_FAIL(quillmont_anvilcrest_colour(box, 9, out),
                "colour: face 9 is not one of the solid's 6");
    /* The index -1 addresses the whole solid and is valid, which leaves the red value 1.5 as the
       only fault. NaN, tried next, lies in no range and is refused the same way. */
    EXPECT_FAIL(quillmont_anvilcrest_coloured(box, -1, 1.5, 0, 0),
                "coloured: r, g and b must be in 0..1");
    EXPECT_FAIL(quillmont_anvilcrest_coloured(box, -1, 0, NAN, 0),
                "coloured: r, g and b must be in 0..1");
    EXPECT_FAIL(quillmont_anvilcrest_coloured(box, 6, 1, 1, 1),
                "coloured: face 6 is not one of the solid's 6");

    EXPECT_FAIL(quillmont_anvilcrest_edge(box, 0, NULL), "edge: null output");
    EXPECT_FAIL(quillmont_anvilcrest_edge(box, 12, &edge), "edge: edge 12 of 12");
    EXPECT_FAIL(quillmont_anvilcrest_edge_count(NULL), "edge_count: null solid");
    EXPECT_FAIL(quillmont_anvilcrest_edge_curve(box, 0, NULL), "edge_curve: null output");
    EXPECT_FAIL(quillmont_anvilcrest_edge_curve(box, 12, &curve), "edge_curve: edge 12 of 12");
    EXPECT_FAIL(quillmont_anvilcrest_edge_colour(box, 0, NULL), "edge_colour: null output");
    EXPECT_FAIL(quillmont_anvilcrest_edge_colour(box, 12, out),
                "edge_colour: edge 12 is not one of the solid's 12");
    /* An empty list is valid and means all edges, so the negative red value is what fails. */
    EXPECT_FAIL(quillmont_anvilcrest_edges_coloured(box, NULL, 0, -0.1, 0, 0),
                "edges_coloured: r, g and b must be in 0..1");
    EXPECT_FAIL(quillmont_anvilcrest_edges_coloured(box, far_edges, 2, 1, 0, 0),
                "edges_coloured: edge 99 is not one of the solid's 12");
    {
        /* The mesh calls return a record and have no status to give, so failure shows as null
           pointers and zero counts, with the reason in the last error. */
        QuillmontAnvilcrestMesh m = quillmont_anvilcrest_mesh(box, 0);
        CHECK(m.positions == NULL && m.normals == NULL && m.indices == NULL &&
              m.vertex_count == 0 && m.index_count == 0);
        CHECK_ERROR("mesh: tolerance must be positive and finite");
    }
    /* One pointer out of the returned record stands for the whole of it; comparing it with 0 tests
       for NULL. */
    EXPECT_FAIL(quillmont_anvilcrest_mesh(NULL, 1).indices, "mesh: null solid");
    EXPECT_FAIL(quillmont_anvilcrest_mesh64(box, -1).indices,
                "mesh64: tolerance must be positive and finite");
    EXPECT_FAIL(quillmont_anvilcrest_mesh_face_triangles(box, INFINITY).counts,
                "mesh_face_triangles: tolerance must be positive and finite");
    EXPECT_FAIL(quillmont_anvilcrest_edge_polylines(box, NAN).points,
                "edge_polylines: tolerance must be positive and finite");
    EXPECT_FAIL(quillmont_anvilcrest_edge_polyline_colours(box, 0).colours,
                "edge_polyline_colours: tolerance must be positive and finite");
    /* Zero would mean that no edge leaks, so an error needs a value that no real count reaches. */
    EXPECT_VALUE(quillmont_anvilcrest_leaked_edges(box, NAN), 0xFFFFFFFFu,
                 "leaked_edges: tolerance must be positive and finite");
    EXPECT_VALUE(quillmont_anvilcrest_unpaired_edges(box, 0), 0xFFFFFFFFu,
                 "unpaired_edges: tolerance must be positive and finite");
    EXPECT_VALUE(quillmont_anvilcrest_unpaired_edges(NULL, 1), 0xFFFFFFFFu,
                 "unpaired_edges: null solid");

    /* With no solids the null array is not looked at; only a count above zero makes it an error. */
    EXPECT_FAIL(quillmont_anvilcrest_brep_text(NULL, 0), "brep_text: no solids");
    EXPECT_FAIL(quillmont_anvilcrest_brep_text(NULL, 2), "brep_text: null solid array");
    /* The path is checked before the solids: a null path and one that is not UTF-8 are reported
       although the solid list is empty too. */
    EXPECT_FAIL(quillmont_anvilcrest_brep(NULL, 0, NULL), "brep: null path");
    EXPECT_FAIL(quillmont_anvilcrest_brep(NULL, 0, "\xfe.brep"), "brep: path is not UTF-8");
    EXPECT_FAIL(quillmont_anvilcrest_brep(NULL, 0, "x.brep"), "brep: no solids");
    {
        const Solid* one[1];
        one[0] = box;
        /* The folder does not exist, so the arguments pass and opening the file fails. Only the 34
           characters up to the system's own reason are compared, as that text may differ between
           machines. */
        CHECK(!quillmont_anvilcrest_brep(one, 1, "/nonexistent-folder/x.brep"));
        CHECK(quillmont_anvilcrest_last_error() != NULL &&
              strncmp(quillmont_anvilcrest_last_error(),
                      "brep: /nonexistent-folder/x.brep: ", 34) == 0);
    }

    /* Both arguments are null and the layout id is reported. With a valid id, as in the next call,
       the missing data is reported instead. */
    EXPECT_FAIL(quillmont_anvilcrest_from_brep(NULL, NULL), "from_brep: null layout id");
    EXPECT_FAIL(quillmont_anvilcrest_from_brep(NULL, quillmont_anvilcrest_brep_layout_id()),
                "from_brep: null brep");
    quillmont_anvilcrest_solid_free(box);
}

/* Covers when the last error stays and when it goes: a failure sets it, the free functions and the
   two constant queries leave it alone, and a successful call clears it. Each step relies on the
   message left by the one before, so the order matters. */
static void test_frame_rules(void) {
    const char* version = quillmont_anvilcrest_version();
    Solid* box;
    /* The second comparison is of pointers: the version is one fixed string, handed out again on
       each call, and the caller does not free it. */
    CHECK(strcmp(version, "0.8.1") == 0 && quillmont_anvilcrest_version() == version);
    CHECK(quillmont_anvilcrest_brep_layout_id() == quillmont_anvilcrest_brep_layout_id());
    CHECK(quillmont_anvilcrest_cuboid(0, 1, 1) == NULL);
    /* Functions that do not clear the message leave it in place. */
    quillmont_anvilcrest_solid_free(NULL);
    quillmont_anvilcrest_string_free(NULL);
    (void)quillmont_anvilcrest_version();
    (void)quillmont_anvilcrest_brep_layout_id();
    CHECK_ERROR("cuboid: x must be positive and finite");
    /* A success clears it. */
    box = quillmont_anvilcrest_cuboid(1, 1, 1);
    CHECK(box != NULL && quillmont_anvilcrest_last_error() == NULL);
    quillmont_anvilcrest_solid_free(box);
}

/* Body of the second thread: it sets an error of its own and reads it back there. The main thread
   waits in pthread_join meanwhile, so the two do not run checks at the same time. */
static void* fail_on_thread(void* arg) {
    (void)arg;
    CHECK(quillmont_anvilcrest_sphere(-1) == NULL);
    CHECK_ERROR("sphere: r must be positive and finite");
    return NULL;
}

/* Fails on this thread first, lets the other thread fail with a different message, and then
   expects the cone message to be unchanged. A single error shared by all threads would hold the
   sphere message by then. */
static void test_threads(void) {
    pthread_t other;
    CHECK(quillmont_anvilcrest_cone(1, 0) == NULL);
    CHECK(pthread_create(&other, NULL, fail_on_thread, NULL) == 0);
    pthread_join(other, NULL);
    CHECK_ERROR("cone: h must be positive and finite");
    {
        /* A success on this thread then clears its message. */
        Solid* s = quillmont_anvilcrest_sphere(1);
        CHECK(quillmont_anvilcrest_last_error() == NULL);
        quillmont_anvilcrest_solid_free(s);
    }
}

static void test_brep_text(void) {
    Solid* solids[2];
    char* text;
    solids[0] = quillmont_anvilcrest_cuboid(1, 2, 3);
    solids[1] = quillmont_anvilcrest_sphere(1);
    /* The cast is needed because C does not convert a pointer to plain solid pointers into one to
       const solid pointers by itself. */
    text = quillmont_anvilcrest_brep_text((const Solid* const*)solids, 2);
    CHECK(text != NULL && strncmp(text, "DBRep_DrawableShape", 19) == 0);
    /* The text belongs to the caller and goes back through the library's own free function, not
       through free(). */
    quillmont_anvilcrest_string_free(text);
    quillmont_anvilcrest_solid_free(solids[0]);
    quillmont_anvilcrest_solid_free(solids[1]);
}

/* A red box cut by a blue cylinder: the box's colour is the solid's, the bore's walls take the
 * cylinder's, and with two sources the result has no name. */
static void test_boolean_colours(void) {
    Solid* plain = quillmont_anvilcrest_cuboid(2, 2, 2);
    Solid* box = quillmont_anvilcrest_named(plain, "box");
    Solid* red = quillmont_anvilcrest_coloured(box, -1, 1, 0, 0);
    Solid* rod = quillmont_anvilcrest_cylinder(0.5, 4);
    /* The rod stands on z = 0 with height 4; moved down by 2 it spans -2 to 2 and passes right
       through the box, which spans -1 to 1. No end face of the rod is left inside to become a face
       of the bore. */
    Solid* drill = quillmont_anvilcrest_translate(rod, 0, 0, -2);
    Solid* blue = quillmont_anvilcrest_coloured(drill, -1, 0, 0, 1);
    Solid* cut = quillmont_anvilcrest_cut(red, blue, 1e-3, NULL, NULL);
    /* The same cut without colours, as a control: what `cut` carries must come from its sources
       and not from the boolean itself. Here only the box has a name, and the result still has
       none. */
    Solid* bare = quillmont_anvilcrest_cut(box, drill, 1e-3, NULL, NULL);
    double colour[3];
    uint32_t f, walls = 0, n;
    CHECK(cut != NULL && bare != NULL);
    if (cut != NULL && bare != NULL) {
        CHECK(quillmont_anvilcrest_solid_name(cut) == NULL);
        CHECK(quillmont_anvilcrest_colour(cut, -1, colour) && colour[0] == 1 && colour[2] == 0);
        n = quillmont_anvilcrest_face_count(cut);
        for (f = 0; f < n; ++f) {
            /* The box has only flat faces, so a cylindrical face in the result can only have come
               from the rod. The comparison yields 0 or 1, which lets the next line add it to the
               count. */
            const int wall = strcmp(quillmont_anvilcrest_face_kind(cut, f), "cylinder") == 0;
            walls += wall;
            CHECK(quillmont_anvilcrest_colour(cut, (int32_t)f, colour));
            CHECK(wall ? colour[2] == 1 && colour[0] == 0 : colour[0] == 1 && colour[2] == 0);
        }
        /* The bore may be split into several faces, so the number of walls is not fixed; there
           only has to be at least one, and at least one face that is not a wall. */
        CHECK(walls >= 1 && walls < n);
        /* Nothing coloured, nothing carried; the name goes all the same. */
        CHECK(quillmont_anvilcrest_solid_name(bare) == NULL);
        n = quillmont_anvilcrest_face_count(bare);
        for (f = 0; f < n; ++f) {
            CHECK(!quillmont_anvilcrest_colour(bare, (int32_t)f, colour) &&
                  quillmont_anvilcrest_last_error() == NULL);
        }
    }
    /* Outside the NULL check above, so the inputs are freed even when a cut failed; a NULL result
       is accepted here too. */
    quillmont_anvilcrest_solid_free(bare);
    quillmont_anvilcrest_solid_free(cut);
    quillmont_anvilcrest_solid_free(blue);
    quillmont_anvilcrest_solid_free(drill);
    quillmont_anvilcrest_solid_free(rod);
    quillmont_anvilcrest_solid_free(red);
    quillmont_anvilcrest_solid_free(box);
    quillmont_anvilcrest_solid_free(plain);
}

/* The groups do not depend on one another, as each builds and frees its own solids and checks
   messages only after a call of its own. */
int main(void) {
    test_frame_rules();
    test_primitives();
    test_face_refs();
    test_queries();
    test_frames();
    test_messages();
    test_threads();
    test_brep_text();
    test_boolean_colours();
    return check_summary();
}
