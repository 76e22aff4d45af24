/*
 * quillmont_anvilcrest.h: the modelling library of Quillmont (libquillmont_anvilcrest.so).
 *
 * A B-rep solid-modelling kernel driven through plain C functions: a host makes primitive
 * solids, moves them, asks about their faces and edges, meshes them for display and writes
 * them as OCCT BRep text. It also takes over B-rep bodies that the exchange library
 * (libquillmont_capi.so) has read: quillmont_node_brep and quillmont_brep_layout_id there,
 * quillmont_anvilcrest_from_brep here.
 *
 * Errors: a function that fails returns its failure value (NULL, false, 0 or the value its
 * comment names) and leaves a message in quillmont_anvilcrest_last_error(), which belongs to
 * the calling thread. Messages start with the function's name without the prefix
 * quillmont_anvilcrest_ ("cuboid: x must be positive and finite"). Every function except the
 * free functions, quillmont_anvilcrest_string_free, quillmont_anvilcrest_version,
 * quillmont_anvilcrest_last_error and quillmont_anvilcrest_brep_layout_id empties the message
 * when it starts, so the last error is NULL after a successful call. No internal fault ends
 * the host: it is reported as "panicked: ..." and the library stays usable.
 *
 * Threads: the library starts none. Functions may be called from several threads at once as
 * long as no solid handle is used by two threads at the same time (a solid fills caches on
 * first use, without locks).
 *
 * Units and numbers: lengths are whatever unit the host models in; angles are radians.
 * A frame is 12 doubles: origin x, y, z, then the X, Y and Z axes (3 each); an axis is 6
 * doubles: a point, then a direction. Every number passed must be finite. Faces and edges are
 * numbered from 0. Colours are three doubles r, g, b in 0..1.
 *
 * Tolerances: a tolerance is a length in the model's units, positive and finite, and is one of
 * two kinds. A chord tolerance (meshes, bounds, edge polylines, leaked and unpaired edges,
 * profile polylines, SVG flattening, FEM meshes) is how far a triangle or a polyline may stray
 * from the exact face or curve: the triangles of a face curved both ways grow with about its
 * inverse (1e-6 takes about a thousand times the triangles of 1e-3), of a face curved one way
 * with its inverse square root, and a request past the mesh budget is refused with a text that
 * says so. For a part in millimetres, 0.01 to 0.1 draws it on a
 * screen and 1e-3 measures it. A modelling tolerance (booleans, splits, trims, intersections,
 * profile hits, pieces, chains and commons, rounds, shells, thickening, push-pull, face
 * references) is the distance within which two points, edges or faces count as one, and the
 * accuracy the new points of a result hold to. For a file in millimetres pass 1e-3 (a
 * micrometre, what CAD files usually carry; a file's own uncertainty, such as a STEP
 * UNCERTAINTY_MEASURE, where it is larger). What passing less costs is given with each group
 * below; passing more than the file's own uncertainty merges features that are apart.
 *
 * Ownership: every solid returned is new and the caller's, released with
 * quillmont_anvilcrest_solid_free. Texts returned as char * are the caller's and released
 * with quillmont_anvilcrest_string_free. Arrays handed out in the records below (meshes, edge
 * data) point into the solid and stay valid until that solid is freed; the host never frees
 * them. Output arrays are written only on success.
 *
 * Valid C99 and C++.
 */
#ifndef QUILLMONT_ANVILCREST_H
#define QUILLMONT_ANVILCREST_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(__GNUC__) || defined(__clang__)
#define QUILLMONT_ANVILCREST_API __attribute__((visibility("default")))
#else
#define QUILLMONT_ANVILCREST_API
#endif

/* The text quillmont_anvilcrest_version() returns. */
#define QUILLMONT_ANVILCREST_VERSION "0.8.1"

#ifdef __cplusplus
extern "C" {
#endif

/* A solid: an exact B-rep body with its colours, name and display caches. */
typedef struct QuillmontAnvilcrestSolid QuillmontAnvilcrestSolid;

/* The topology census of a solid's body (quillmont_anvilcrest_manifold), 32 bytes. Counts
 * larger than 4294967295 read 4294967295. */
typedef struct QuillmontAnvilcrestManifold {
    uint32_t faces;
    uint32_t edges;            /* edges of the body */
    uint32_t vertices;         /* vertices of the body */
    uint32_t open_edges;       /* edges used by exactly one face */
    uint32_t overshared_edges; /* edges used by three faces or more */
    uint32_t pinch_vertices;   /* vertices whose faces fall into two groups or more */
    uint32_t manifold;         /* 1 when the last two counts are 0 */
    uint32_t closed;           /* 1 when the last three counts are 0 and there is a face */
} QuillmontAnvilcrestManifold;

/* One edge of a solid (quillmont_anvilcrest_edge), 40 bytes. The arrays belong to the solid. */
typedef struct QuillmontAnvilcrestEdge {
    const char* kind;      /* "line", "circle", "ellipse", "parabola", "hyperbola", "nurbs",
                              "other" */
    const uint32_t* faces; /* the faces that meet at the edge */
    uint32_t face_count;
    const double* spans; /* 6 doubles per straight piece: start x, y, z, end x, y, z */
    uint32_t span_count;
} QuillmontAnvilcrestEdge;

/* The exact curve of an edge (quillmont_anvilcrest_edge_curve), 184 bytes. numbers by kind:
 * line: start (3), end minus start (3), zeros; circle: frame (12), radius, radius; ellipse:
 * frame, a, b; parabola: frame, focal length, 0; hyperbola: frame, a, b; nurbs: zeros.
 * t0, t1: the range the edge covers (0 and 1 for a line). The arrays belong to the solid;
 * each is NULL when empty, weights NULL for a polynomial curve. */
typedef struct QuillmontAnvilcrestCurve {
    const char* kind;
    double numbers[14];
    double t0;
    double t1;
    uint32_t degree;
    const double* knots;
    uint32_t knot_count;
    const double* points; /* x, y, z per control point */
    uint32_t point_count;
    const double* weights;
} QuillmontAnvilcrestCurve;

/* A display mesh in single precision (quillmont_anvilcrest_mesh), 32 bytes. Triangles are
 * grouped face by face in face order. */
typedef struct QuillmontAnvilcrestMesh {
    const float* positions;  /* x, y, z per vertex */
    const float* normals;    /* x, y, z per vertex */
    const uint32_t* indices; /* three per triangle */
    uint32_t vertex_count;
    uint32_t index_count;
} QuillmontAnvilcrestMesh;

/* The same mesh in double precision (quillmont_anvilcrest_mesh64), 32 bytes. */
typedef struct QuillmontAnvilcrestMesh64 {
    const double* positions;
    const double* normals;
    const uint32_t* indices;
    uint32_t vertex_count;
    uint32_t index_count;
} QuillmontAnvilcrestMesh64;

/* The display mesh's edge polylines (quillmont_anvilcrest_edge_polylines), 24 bytes.
 * Polyline k uses points starts[k] to starts[k + 1] - 1; starts has polyline_count + 1
 * entries, the first 0. */
typedef struct QuillmontAnvilcrestPolylines {
    const float* points; /* x, y, z per point */
    const uint32_t* starts;
    uint32_t point_count;
    uint32_t polyline_count;
} QuillmontAnvilcrestPolylines;

/* One colour per edge polyline (quillmont_anvilcrest_edge_polyline_colours), 16 bytes:
 * r, g, b each, -1 where a polyline has none; NULL and 0 when the solid has no edge colours. */
typedef struct QuillmontAnvilcrestColours {
    const double* colours;
    uint32_t count;
} QuillmontAnvilcrestColours;

/* Triangles per face of the display mesh (quillmont_anvilcrest_mesh_face_triangles), 16
 * bytes: one count per face, in face order. */
typedef struct QuillmontAnvilcrestFaceTriangles {
    const uint32_t* counts;
    uint32_t count;
} QuillmontAnvilcrestFaceTriangles;

/* A 2D profile: a closed outer loop of lines, arcs and curves with holes, and an optional
 * colour. Outer loops of the builders run counter-clockwise. */
typedef struct QuillmontAnvilcrestProfile QuillmontAnvilcrestProfile;
/* A 2D path under construction (quillmont_anvilcrest_path_begin), ended as a profile. */
typedef struct QuillmontAnvilcrestPath QuillmontAnvilcrestPath;
/* A 3D route of straight pieces and arcs for sweeps (quillmont_anvilcrest_sweep_path_begin). */
typedef struct QuillmontAnvilcrestSweepPath QuillmontAnvilcrestSweepPath;
/* A list of profiles (quillmont_anvilcrest_profile_common, quillmont_anvilcrest_profile_text). */
typedef struct QuillmontAnvilcrestProfileList QuillmontAnvilcrestProfileList;

/* A profile's loops flattened (quillmont_anvilcrest_profile_polylines), 24 bytes: 3 floats per
 * vertex (x, y, 0); polyline k runs from vertex starts[k] to starts[k + 1] - 1, the outer loop
 * first, and a closed loop ends on its first vertex. Held by the profile until it is freed or
 * polylines at another tolerance are asked for. */
typedef struct QuillmontAnvilcrestProfilePolylines {
    const float* positions;
    const uint32_t* starts;
    uint32_t vertex_count;
    uint32_t polyline_count;
} QuillmontAnvilcrestProfilePolylines;

/* The result of a hit test (quillmont_anvilcrest_profile_hits or
 * quillmont_anvilcrest_solid_profile_hits), read hit by hit. */
typedef struct QuillmontAnvilcrestHits QuillmontAnvilcrestHits;

/* Where a hit lies on one side, 40 bytes. On a profile: loop (0 the outer loop, 1 and up the
 * holes), segment within it and t along it (0 at its start, 1 at its end), face -1, u = v = 0.
 * On a solid: face and the surface parameters u, v, loop = segment = -1, t = 0. */
typedef struct QuillmontAnvilcrestHitLocation {
    int32_t loop;
    int32_t segment;
    double t;
    int32_t face;
    double u;
    double v;
} QuillmontAnvilcrestHitLocation;

/* One hit, 216 bytes: a point (overlap 0; end equal to start and each side's end location equal
 * to its start) or a stretch along which both sides run together (overlap 1). tangent is 1 at a
 * point where the sides touch instead of crossing. Side a is the first profile, side b the
 * second; z is 0 between profiles. */
typedef struct QuillmontAnvilcrestHit {
    uint8_t overlap;
    uint8_t tangent;
    double start[3];
    double end[3];
    QuillmontAnvilcrestHitLocation a_start;
    QuillmontAnvilcrestHitLocation a_end;
    QuillmontAnvilcrestHitLocation b_start;
    QuillmontAnvilcrestHitLocation b_end;
} QuillmontAnvilcrestHit;
/* An assembly: named placements of solids and of other assemblies, links and joints. */
typedef struct QuillmontAnvilcrestAssembly QuillmontAnvilcrestAssembly;

/* A surface mesh for finite-element solvers (quillmont_anvilcrest_fem_mesh). */
typedef struct QuillmontAnvilcrestFemMesh QuillmontAnvilcrestFemMesh;

/* Progress of a long operation: stage name (valid during the call), done and total. */
typedef void (*QuillmontAnvilcrestProgress)(const char* phase, size_t done, size_t total,
                                            void* user);

/* SVG drawing options, 88 bytes; fill with quillmont_anvilcrest_svg_options_init. The record
 * grows by appending fields: a size below 88 is refused, a larger one (a later form) is read
 * as far as these fields, as for every record. */
typedef struct QuillmontAnvilcrestSvgOptions {
    uint32_t size;              /* 88 */
    uint32_t up;                /* 0: Z up, 1: Y up */
    double azimuth;             /* degrees, default -50 */
    double elevation;           /* degrees, default 28 */
    double fov;                 /* 0 orthographic, else 1..179 degrees */
    double width;               /* 0 means 1000 */
    double height;              /* 0 means 1000 */
    double margin;              /* default 0.05 */
    double tolerance;           /* curve flattening, 0 means 0.1 */
    double stroke_width;        /* 0 means 1 */
    uint32_t stroke_colour;     /* 0xRRGGBB */
    uint32_t background_colour; /* 0xRRGGBB, 0xFFFFFFFF: none */
    uint32_t flags;             /* bit 0 EDGES, 1 CURVES, 2 ISOCURVES, 3 flatten to polylines */
    uint32_t reserved;
} QuillmontAnvilcrestSvgOptions;

/* FEM meshing options, 24 bytes; NULL means the defaults. size: as the caller knows the
 * record (at least 8, its first form); fields past it keep their defaults, and bytes past 24
 * (a later form) are not read. */
typedef struct QuillmontAnvilcrestFemOptions {
    uint64_t size;    /* 24 */
    double tolerance; /* finite, > 0; default 0.01 */
    double max_size;  /* finite, >= 0; 0: no limit */
} QuillmontAnvilcrestFemOptions;

/* The FEM mesh's arrays and figures, 104 bytes; pointers valid until fem_mesh_free. */
typedef struct QuillmontAnvilcrestFemMeshView {
    const double* nodes; /* x, y, z per node */
    uint32_t node_count;
    const uint32_t* triangles; /* three node indices per triangle */
    uint32_t triangle_count;
    const uint32_t* triangle_faces; /* the solid's face of each triangle */
    const uint32_t* node_kinds;     /* 0 at a vertex, 1 on an edge, 2 inside a face */
    const uint32_t* node_refs;      /* that vertex, edge or face */
    uint32_t face_count;
    uint32_t edge_count;
    uint32_t vertex_count;
    uint32_t open_edge_count;
    uint32_t folded_edge_count;
    uint8_t watertight;
    uint8_t reserved;
    double min_angle; /* radians; +infinity without triangles */
    uint32_t min_angle_triangle;
    double max_edge_length;
} QuillmontAnvilcrestFemMeshView;

/* One FEM vertex, 40 bytes. */
typedef struct QuillmontAnvilcrestFemVertex {
    uint32_t node;
    double point[3]; /* zeros when has_point is 0 */
    uint8_t has_point;
} QuillmontAnvilcrestFemVertex;

/* One FEM edge (a body edge as chains of nodes), 56 bytes; pointers into the handle. */
typedef struct QuillmontAnvilcrestFemEdge {
    uint32_t key;               /* the body's edge key, saturated */
    const uint32_t* first_list; /* the chains' nodes, one chain after the other */
    uint32_t first_list_len;
    const uint32_t* second_list; /* where each chain starts in first_list */
    uint32_t second_list_len;
    uint32_t first_index;  /* first face */
    uint32_t first_ref;    /* second face, 0xFFFFFFFF: none */
    uint32_t second_index; /* start vertex */
    uint32_t second_ref;   /* end vertex, 0xFFFFFFFF: the same as the start */
    uint8_t edge_flags[2]; /* closed chain, seam */
} QuillmontAnvilcrestFemEdge;

/* clang-format off: every declaration keeps its name on the line of its export macro */

/* ---- the frame: errors, texts, version */

/* The calling thread's last message, or NULL when the last function that clears it
 * succeeded. Owned by the library; valid until the thread's next call that clears it. */
QUILLMONT_ANVILCREST_API const char* quillmont_anvilcrest_last_error(void);

/* Releases a text the library returned as char *. NULL does nothing. */
QUILLMONT_ANVILCREST_API void quillmont_anvilcrest_string_free(char* s);

/* "0.8.1", the same pointer on every call; never NULL. */
QUILLMONT_ANVILCREST_API const char* quillmont_anvilcrest_version(void);

/* Releases a solid and everything handed out from it. NULL does nothing. The body goes with
 * its last holder, which may be another solid or the exchange library. */
QUILLMONT_ANVILCREST_API void quillmont_anvilcrest_solid_free(QuillmontAnvilcrestSolid* solid);

/* ---- bodies from the exchange library */

/* This library's layout identity: one line of ASCII that quillmont_anvilcrest_from_brep
 * compares with the exchange library's quillmont_brep_layout_id. Constant; never NULL. */
QUILLMONT_ANVILCREST_API const char* quillmont_anvilcrest_brep_layout_id(void);

/* A new solid on a body from quillmont_node_brep, given with the exchange library's
 * quillmont_brep_layout_id text. The identity is compared byte for byte before the body is
 * touched; the solid then holds a reference of its own on the same body (nothing is copied),
 * so either side may be released first. NULL on failure: a NULL or different identity, a NULL
 * body, a body without faces. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_from_brep(
    const void* brep, const char* layout_id);

/* ---- primitives: new solids at the origin; NULL on failure */

/* A box of sides x, y, z centred on the origin. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_cuboid(double x, double y,
                                                                               double z);
/* A base x by y centred on the Z axis at z = 0 and a top top_x by y at height z (top_x 0: a
 * ridge). top_x may be 0. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_wedge(double x, double y,
                                                                              double z,
                                                                              double top_x);
/* Radius r about the Z axis from z = 0 to z = h. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_cylinder(double r,
                                                                                 double h);
/* Base radius r at z = 0, apex at (0, 0, h). */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_cone(double r, double h);
/* Radius r about the origin. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_sphere(double r);
/* Tube of radius minor about a circle of radius major in the XY plane; minor < major. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_torus(double major,
                                                                              double minor);

/* ---- moved copies; NULL on failure, the input unchanged. The copy keeps the name and
 * colours. */

/* Maps the solid's coordinates through frame (12 doubles): (x, y, z) goes to origin + x X +
 * y Y + z Z. The axes must be unit vectors at right angles within 1e-9 (a mirrored frame is
 * allowed). */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_place(
    const QuillmontAnvilcrestSolid* solid, const double* frame);
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_translate(
    const QuillmontAnvilcrestSolid* solid, double dx, double dy, double dz);
/* By angle (radians, right-hand rule) about the axis (6 doubles: point, direction). */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_rotate(
    const QuillmontAnvilcrestSolid* solid, const double* axis, double angle);
/* In the plane through frame's origin normal to its Z axis (frame: 12 doubles). */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_mirror(
    const QuillmontAnvilcrestSolid* solid, const double* frame);
/* Scaled about the origin by factor > 0. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_scaled(
    const QuillmontAnvilcrestSolid* solid, double factor);

/* ---- booleans, splits and trims: a new solid, or NULL with the last error set ("join: null
 * solid", "cut: tolerance must be positive and finite", "cut: the first solid is not a closed
 * solid", ...). The inputs are only read. tolerance must be positive and finite. progress may
 * be NULL; it is called on this thread during the call only, with user. The result has no name
 * (a split by a plane and a trim keep their one input's); its solid colour is the first
 * solid's, and each face and edge takes the colour of the input face or edge it lies on, a face
 * of the second solid without a colour of its own showing that solid's colour.
 *
 * tolerance: the distance within which faces and edges of the two solids count as touching or
 * lying on each other; for millimetres 1e-3. The new edges are exact curves and the new
 * vertices lie on the exact surfaces to rounding whatever the tolerance. The solids are meshed
 * and clipped at a working tolerance taken from the solids themselves (at most 4e-4 of either's
 * extent, 5e-3 of its smallest radius and 1e-2 of its shortest edge) and never finer than the
 * one passed, so passing 1e-6 in place of 1e-3 gives the same result in about the same time;
 * only faces of the two solids that stand apart by less than ten times that working tolerance
 * (nearly coincident planes, nearly coaxial cylinders) make it follow a tenth of their gap, and
 * a tolerance below about 1e-9 of a solid's size is refused ("join: the first solid: the
 * tolerance 1e-300 is too fine for a body of size 1"). */

/* The union, the first less the second, and the intersection of two closed solids. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_join(
    const QuillmontAnvilcrestSolid* a, const QuillmontAnvilcrestSolid* b, double tolerance,
    QuillmontAnvilcrestProgress progress, void* user);
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_cut(
    const QuillmontAnvilcrestSolid* a, const QuillmontAnvilcrestSolid* b, double tolerance,
    QuillmontAnvilcrestProgress progress, void* user);
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_common(
    const QuillmontAnvilcrestSolid* a, const QuillmontAnvilcrestSolid* b, double tolerance,
    QuillmontAnvilcrestProgress progress, void* user);
/* The sheet (need not be closed) divided where it crosses the boundary of the closed solid. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_split_sheet(
    const QuillmontAnvilcrestSolid* sheet, const QuillmontAnvilcrestSolid* solid,
    double tolerance, QuillmontAnvilcrestProgress progress, void* user);
/* The pieces of solid cut by tool (a closed solid, or a flat sheet standing for its plane),
 * each one lump of the result: outside the tool first. "split: the tool does not cross the
 * solid -- everything is on one side of it" when nothing is cut. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_split(
    const QuillmontAnvilcrestSolid* solid, const QuillmontAnvilcrestSolid* tool,
    double tolerance, QuillmontAnvilcrestProgress progress, void* user);
/* The same with the plane of frame (12 doubles); the side its Z axis points to first. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_split_by_plane(
    const QuillmontAnvilcrestSolid* solid, const double* frame, double tolerance,
    QuillmontAnvilcrestProgress progress, void* user);
/* The part of the sheet inside the closed tool (inside true) or outside it. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_trim(
    const QuillmontAnvilcrestSolid* sheet, const QuillmontAnvilcrestSolid* tool, bool inside,
    double tolerance, QuillmontAnvilcrestProgress progress, void* user);
/* The number of connected bodies (lumps) of the solid; 0 on failure ("lump_count: null
 * solid"). */
QUILLMONT_ANVILCREST_API uint32_t quillmont_anvilcrest_lump_count(
    const QuillmontAnvilcrestSolid* solid);
/* Lump index (0 to count - 1) as a solid of its own. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_lump(
    const QuillmontAnvilcrestSolid* solid, uint32_t index);

/* ---- frames: true after writing output, false (output untouched) on failure */

/* The frame at p with X towards q and Z normal to the plane of p, q, r (each 3 doubles);
 * output: 12 doubles. */
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_frame_through(const double* p, const double* q,
                                                                 const double* r, double* output);
/* The plane half-way between the XY planes of two frames (12 doubles each); output: 12. */
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_frame_midplane(const double* frame_a,
                                                                  const double* frame_b,
                                                                  double* output);
/* The plane through point with normal (3 doubles each) as z = s0 + s1 x + s2 y in frame's
 * axes; output: 3 doubles. */
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_slant_of_plane(const double* frame,
                                                                  const double* point,
                                                                  const double* normal,
                                                                  double* output);

/* ---- queries */

/* The box of the display mesh at tolerance (> 0): min and max, 3 doubles each. bounds64
 * reads the double-precision positions. */
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_bounds(QuillmontAnvilcrestSolid* solid,
                                                          double tolerance, double* min,
                                                          double* max);
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_bounds64(QuillmontAnvilcrestSolid* solid,
                                                            double tolerance, double* min,
                                                            double* max);
/* The number of faces; 0 on failure. */
QUILLMONT_ANVILCREST_API uint32_t quillmont_anvilcrest_face_count(const QuillmontAnvilcrestSolid* solid);
/* A frame at the face's centroid with Z along its outward normal; output: 12 doubles. */
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_face_frame(const QuillmontAnvilcrestSolid* solid,
                                                              uint32_t face, double* output);
/* "plane", "cylinder", "cone", "sphere", "torus", "nurbs", "revolution", "extrusion", "other"
 * or "none"; constant texts of the library. NULL on failure. */
QUILLMONT_ANVILCREST_API const char* quillmont_anvilcrest_face_kind(
    const QuillmontAnvilcrestSolid* solid, uint32_t face);
/* Eight doubles that find the face again in a later solid: kind code, point (3), unit normal
 * (3), size. */
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_face_ref(const QuillmontAnvilcrestSolid* solid,
                                                            uint32_t face, double* output);
/* The face a reference (8 doubles) describes, preferring face hint when two match equally
 * (0xFFFFFFFF: no preference); tolerance > 0, the distance within which the reference's point must
 * lie on a face's surface (at least a millionth of the reference's size; 1e-3 for
 * millimetres; its cost does not depend on it). 0xFFFFFFFF when no face matches (no message),
 * 0xFFFFFFFE on failure. */
QUILLMONT_ANVILCREST_API uint32_t quillmont_anvilcrest_find_face(const QuillmontAnvilcrestSolid* solid, const double* reference,
                               uint32_t hint, double tolerance);
/* kind 0: the face reaching furthest along axis value (0 x, 1 y, 2 z); 1: least far; 2: the
 * face whose normal points most along direction (3 doubles; read only for kind 2); 3: face
 * number value. 0xFFFFFFFF on failure. */
QUILLMONT_ANVILCREST_API uint32_t quillmont_anvilcrest_select_face(
    const QuillmontAnvilcrestSolid* solid, uint32_t kind, const double* direction, uint32_t value);
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_manifold(const QuillmontAnvilcrestSolid* solid,
                                                            QuillmontAnvilcrestManifold* output);
/* A copy named name (UTF-8, not empty). */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_named(
    const QuillmontAnvilcrestSolid* solid, const char* name);
/* The solid's name, owned by the solid; NULL when it has none (no message) or on failure. */
QUILLMONT_ANVILCREST_API const char* quillmont_anvilcrest_solid_name(
    const QuillmontAnvilcrestSolid* solid);
/* The colour of face (or of the solid for -1) into output (3 doubles). false without a
 * message when nothing is coloured there. */
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_colour(const QuillmontAnvilcrestSolid* solid,
                                                          int32_t face, double* output);
/* A copy with face (or the solid, for -1) coloured r, g, b. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_coloured(
    const QuillmontAnvilcrestSolid* solid, int32_t face, double r, double g, double b);

/* ---- edges, numbered as quillmont_anvilcrest_edge_count counts them */

QUILLMONT_ANVILCREST_API uint32_t quillmont_anvilcrest_edge_count(QuillmontAnvilcrestSolid* solid);
/* Fills output with the edge's kind, faces and spans; the arrays stay valid until the solid
 * is freed. */
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_edge(QuillmontAnvilcrestSolid* solid,
                                                        uint32_t edge,
                                                        QuillmontAnvilcrestEdge* output);
/* Fills output with the edge's exact curve over the range it covers; fails for an edge
 * without one. The arrays stay valid until the solid is freed. */
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_edge_curve(QuillmontAnvilcrestSolid* solid,
                                                              uint32_t edge,
                                                              QuillmontAnvilcrestCurve* output);
/* The edge's colour (its own, else the solid's edge colour) into output (3 doubles); false
 * without a message when none applies. */
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_edge_colour(QuillmontAnvilcrestSolid* solid,
                                                               uint32_t edge, double* output);
/* A copy with the listed edges (count numbers) coloured; edges NULL colours every edge
 * without a colour of its own. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_edges_coloured(
    QuillmontAnvilcrestSolid* solid, const uint32_t* edges, size_t count, double r, double g,
    double b);

/* ---- display meshes at a chord tolerance (> 0): how far a triangle may stray from its face
 * (see Tolerances above: 0.01 to 0.1 for a part in millimetres on a screen; the triangles of a
 * face curved both ways grow with about the inverse of it, and a request past the budget of
 * 1000000 triangles is refused with a text naming the tolerance). Records are returned by value,
 * with NULL pointers and zero counts on failure. Every array stays valid until the solid is freed,
 * also after a request at another tolerance. */

QUILLMONT_ANVILCREST_API QuillmontAnvilcrestMesh quillmont_anvilcrest_mesh(QuillmontAnvilcrestSolid* solid, double tolerance);
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestMesh64 quillmont_anvilcrest_mesh64(QuillmontAnvilcrestSolid* solid, double tolerance);
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestFaceTriangles quillmont_anvilcrest_mesh_face_triangles(QuillmontAnvilcrestSolid* solid, double tolerance);
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestPolylines quillmont_anvilcrest_edge_polylines(QuillmontAnvilcrestSolid* solid, double tolerance);
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestColours quillmont_anvilcrest_edge_polyline_colours(QuillmontAnvilcrestSolid* solid, double tolerance);
/* Edges of the welded mesh at tolerance used by other than two triangles; 0xFFFFFFFF on
 * failure. */
QUILLMONT_ANVILCREST_API uint32_t quillmont_anvilcrest_leaked_edges(QuillmontAnvilcrestSolid* solid,
                                                                    double tolerance);
/* Edges of the welded mesh not run through as often one way as the other; 0xFFFFFFFF on
 * failure. */
QUILLMONT_ANVILCREST_API uint32_t quillmont_anvilcrest_unpaired_edges(QuillmontAnvilcrestSolid* solid, double tolerance);

/* ---- rounds: new solids on success, NULL on failure with the last error set; the input is
 * unchanged and the result keeps its name, solid colour and edge colour; each face and edge
 * keeps the colour of the input face or edge it lies on. Edge numbers are those of
 * quillmont_anvilcrest_edge_count, face numbers those of quillmont_anvilcrest_face_count. The
 * edge array is copied during the call (it may be NULL when count is 0); a number given twice is
 * rounded once, and one at or past the edge count fails ("fillet: no such edge"). Edges that run
 * on smoothly from a chosen one are rounded with it. tolerance must be positive and finite; the
 * rounds are built from exact surfaces and curves, welded within 1e-6, and do not read it
 * further: any value (1e-3 for millimetres) gives the same solid at the same cost. A round that
 * would leave a closed solid open is refused ("fillet: the rounded faces do not join the faces
 * beside them ..."). */

/* Rounds the edges with radius > 0: straight edges between two planes, arcs and full circles
 * between a plane and a cylinder (or cone, for a full circle). An arc between other faces is
 * refused by a text that names them ("fillet: a circular edge to round must lie between a plane
 * and a cylinder -- this arc lies between a plane and a sphere"). progress may be NULL; it is
 * called on this thread during the call. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_fillet(
    const QuillmontAnvilcrestSolid* solid, const uint32_t* edges, size_t count, double radius,
    double tolerance, QuillmontAnvilcrestProgress progress, void* user);
/* Bevels the edges by distance > 0, measured along each face from the edge. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_chamfer(
    const QuillmontAnvilcrestSolid* solid, const uint32_t* edges, size_t count, double distance,
    double tolerance);
/* The round that face belongs to (a band, ball or rim band) made again with radius > 0. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_refillet(
    const QuillmontAnvilcrestSolid* solid, uint32_t face, double radius, double tolerance);
/* The chamfer that face belongs to (a flat bevel or a cone round a rim) made again with
 * distance > 0. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_rechamfer(
    const QuillmontAnvilcrestSolid* solid, uint32_t face, double distance, double tolerance);
/* The round that face belongs to taken away: the faces beside it meet again at sharp edges. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_unfillet(
    const QuillmontAnvilcrestSolid* solid, uint32_t face);
/* The chamfer that face belongs to taken away. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_unchamfer(
    const QuillmontAnvilcrestSolid* solid, uint32_t face);

/* ---- output */

/* The solids (count of them) as one OCCT BRep text document; the caller's, released with
 * quillmont_anvilcrest_string_free. NULL on failure. */
QUILLMONT_ANVILCREST_API char* quillmont_anvilcrest_brep_text(
    const QuillmontAnvilcrestSolid* const* solids, size_t count);
/* The same text written to path (UTF-8), created or truncated once the whole text is made.
 * true on success. */
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_brep(
    const QuillmontAnvilcrestSolid* const* solids, size_t count, const char* path);

/* ---- 2D profiles
 * Profiles and profile lists returned are new and the caller's (quillmont_anvilcrest_profile_free,
 * quillmont_anvilcrest_profile_list_free, both accepting NULL). Inputs are only read and may be
 * freed after the call. Point arrays are x, y pairs (count points, 2 x count doubles). Each
 * returns NULL on failure with the message in quillmont_anvilcrest_last_error().
 * tolerance (chain, pieces, trims, common, hits): the distance within which points of two loops
 * count as one; 1e-3 for millimetres. Crossings are refined onto the exact curves; the curves
 * are flattened within the tolerance to find them, so the work grows with about the inverse
 * square root of it (a common of two circles takes about ten times as long at 1e-6 as at
 * 1e-3). */
QUILLMONT_ANVILCREST_API void quillmont_anvilcrest_profile_free(QuillmontAnvilcrestProfile* profile);
QUILLMONT_ANVILCREST_API void quillmont_anvilcrest_profile_list_free(QuillmontAnvilcrestProfileList* list);
/* A width x height rectangle centred on the origin, from its lower left corner. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfile* quillmont_anvilcrest_profile_rect(double width, double height);
/* A slot along x of overall length length (more than 2 x radius) about (cx, cy). */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfile* quillmont_anvilcrest_profile_slot(double cx, double cy, double length, double radius);
/* A circle about the origin: two half arcs from (radius, 0). */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfile* quillmont_anvilcrest_profile_circle(double radius);
/* 2 x points corners (3 to 2048 points) at angle + k pi / points, alternately on the outer
 * and the inner radius (0 < inner < outer). */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfile* quillmont_anvilcrest_profile_star(double cx, double cy, double outer, double inner, uint32_t points, double angle);
/* sides corners (3 to 4096) at angle + 2 pi i / sides on the radius. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfile* quillmont_anvilcrest_profile_regular_polygon(double cx, double cy, double radius, uint32_t sides, double angle);
/* Straight sides through count (at least 3) points in order, closed back to the first. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfile* quillmont_anvilcrest_profile_polygon(const double* points, size_t count);
/* A B-spline of the degree on count control points, with weights (count of them) or NULL;
 * clamped and open, or periodic when closed. points may be NULL only when count is 0. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfile* quillmont_anvilcrest_profile_spline(const double* points, size_t count, uint32_t degree, const double* weights, bool closed);
/* Open pieces (count of them; NULL when 0) joined end to end within the tolerance, in any
 * order and direction; closed when the ends meet. Takes the first piece's colour. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfile* quillmont_anvilcrest_profile_chain(const QuillmontAnvilcrestProfile* const* profiles, size_t count, double tolerance);
/* Closed loops (count of them) as one profile: the largest is the outline, the others holes. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfile* quillmont_anvilcrest_profile_from_loops(const QuillmontAnvilcrestProfile* const* profiles, size_t count);
/* The profile with its outer loop and holes closed (an end near the start is moved onto it,
 * otherwise a line is added). */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfile* quillmont_anvilcrest_profile_close_loop(const QuillmontAnvilcrestProfile* profile);
/* outer with hole added to its holes (no test of containment); outer's colour. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfile* quillmont_anvilcrest_profile_with_hole(const QuillmontAnvilcrestProfile* outer, const QuillmontAnvilcrestProfile* hole);
/* The profile moved by (dx, dy); refused when a moved coordinate would not be finite. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfile* quillmont_anvilcrest_translate_profile(const QuillmontAnvilcrestProfile* profile, double dx, double dy);
/* Sharp corners between two straight segments rounded by arcs of radius: the corners listed
 * (corner_count u32 indices; corner i is the end of segment i of the outer loop), or every corner
 * of every loop when corners is NULL. open treats the outer loop as a chain whose ends are no
 * corners. Keeps the input's colour. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfile* quillmont_anvilcrest_profile_round(const QuillmontAnvilcrestProfile* profile, double radius, const uint32_t* corners, size_t corner_count, bool open);
/* A copy with the colour r, g, b (each in 0..1). */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfile* quillmont_anvilcrest_profile_coloured(const QuillmontAnvilcrestProfile* profile, double r, double g, double b);
/* true after writing the colour into out[0..2]; false when the profile has none (no message)
 * or on a failed check. */
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_profile_colour(const QuillmontAnvilcrestProfile* profile, double* out);
/* The loops within tolerance of the curves (see the record); all zero on failure. Kept in the
 * profile: a call at the same tolerance returns the same arrays. Not for two threads at once. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfilePolylines quillmont_anvilcrest_profile_polylines(QuillmontAnvilcrestProfile* profile, double tolerance);
/* Piece index of the profile's outer loop cut where the cutters (cutter_count of them, NULL
 * when 0) hit it, in loop order (no colour); holes are not cut. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfile* quillmont_anvilcrest_profile_piece(const QuillmontAnvilcrestProfile* profile, const QuillmontAnvilcrestProfile* const* cutters, size_t cutter_count, uint32_t index, double tolerance);
/* The number of those pieces; 0 on failure (a failure leaves a message). */
QUILLMONT_ANVILCREST_API uint32_t quillmont_anvilcrest_profile_piece_count(const QuillmontAnvilcrestProfile* profile, const QuillmontAnvilcrestProfile* const* cutters, size_t cutter_count, double tolerance);
/* Chain index of what is left when piece remove is taken out: one chain of a closed loop, up to
 * two (before and after the piece) of an open one. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfile* quillmont_anvilcrest_profile_trim_chain(const QuillmontAnvilcrestProfile* profile, const QuillmontAnvilcrestProfile* const* cutters, size_t cutter_count, uint32_t remove, uint32_t index, double tolerance);
/* The number of those chains; 0 on failure (a failure leaves a message). */
QUILLMONT_ANVILCREST_API uint32_t quillmont_anvilcrest_profile_trim_count(const QuillmontAnvilcrestProfile* profile, const QuillmontAnvilcrestProfile* const* cutters, size_t cutter_count, uint32_t remove, double tolerance);
/* The regions a and b share, as a list of profiles with holes (empty when they share none);
 * outer loops counter-clockwise, holes clockwise. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfileList* quillmont_anvilcrest_profile_common(const QuillmontAnvilcrestProfile* a, const QuillmontAnvilcrestProfile* b, double tolerance);
/* The number of profiles in a list; 0 on failure. */
QUILLMONT_ANVILCREST_API uint32_t quillmont_anvilcrest_profile_list_count(const QuillmontAnvilcrestProfileList* list);
/* A new profile copied from the list at index. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfile* quillmont_anvilcrest_profile_list_get(const QuillmontAnvilcrestProfileList* list, uint32_t index);
/* The outlines of a line of UTF-8 text, one profile per glyph shape, laid out along +x from the
 * origin at size (positive). font is a font file path (.ttf, .otf, .ttc), "Family" or
 * "Family:style=Style" among QUILLMONT_FONT_PATH (folders split at ':' and ';'), the
 * XDG data folders' fonts and the embedded Liberation Sans, or NULL for the embedded font;
 * font_bytes (font_bytes_length bytes, or NULL) is a whole font file used in its place.
 * halign "left" (NULL), "center" or "right"; valign "baseline" (NULL), "bottom", "center" or
 * "top"; direction "ltr" (NULL) or "rtl"; spacing (positive) multiplies every advance. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfileList* quillmont_anvilcrest_profile_text(const char* text, double size, const char* font, const uint8_t* font_bytes, size_t font_bytes_length, const char* halign, const char* valign, double spacing, const char* direction);

/* ---- hits between profiles */

/* Releases a hits handle. NULL does nothing. */
QUILLMONT_ANVILCREST_API void quillmont_anvilcrest_hits_free(QuillmontAnvilcrestHits* hits);
/* Every place where a's loops meet b's within tolerance: points where they cross or touch and
 * stretches where they overlap, ordered along a (loop, segment, t; a stretch before a point at
 * the same place). The caller's, released with quillmont_anvilcrest_hits_free; NULL on failure. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestHits* quillmont_anvilcrest_profile_hits(const QuillmontAnvilcrestProfile* a, const QuillmontAnvilcrestProfile* b, double tolerance);
/* Where profile, placed in space by frame (12 numbers: origin, x, y and z axes; the profile's
 * (x, y) goes to origin + x X + y Y), meets solid within tolerance: points where its curves
 * cross or touch a face (side b: face, u, v) and stretches lying on a face, ordered along the
 * profile; on a closed solid also the pieces between them, each inside or outside. Progress
 * runs through "mesh", "cull", "hits" and "pieces"; progress may be NULL. The caller's,
 * released with quillmont_anvilcrest_hits_free; NULL on failure. tolerance: the distance within
 * which the profile counts as meeting a face, 1e-3 for millimetres; the hits are refined onto
 * the exact faces (within 0.001 x tolerance where marked exact). The solid is meshed, and the
 * faces the profile comes near are found, at the booleans' working tolerance taken from the
 * solid alone (see the booleans above), never finer than the one passed: so 1e-6 in place of
 * 1e-3 gives the same hits and pieces, refined further, in about the same time. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestHits* quillmont_anvilcrest_solid_profile_hits(const QuillmontAnvilcrestSolid* solid, const QuillmontAnvilcrestProfile* profile, const double* frame, double tolerance, QuillmontAnvilcrestProgress progress, void* user);
/* The number of hits; 0 on failure. */
QUILLMONT_ANVILCREST_API uint32_t quillmont_anvilcrest_hit_count(const QuillmontAnvilcrestHits* hits);
/* Copies hit index into *output; false (output untouched) on failure. */
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_hit(const QuillmontAnvilcrestHits* hits, uint32_t index, QuillmontAnvilcrestHit* output);
/* The number of pieces (0 between two profiles); 0 on failure. */
QUILLMONT_ANVILCREST_API uint32_t quillmont_anvilcrest_hits_piece_count(const QuillmontAnvilcrestHits* hits);
/* Writes piece index's inside flag and its start and end on the profile; false on failure. */
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_hits_piece(const QuillmontAnvilcrestHits* hits, uint32_t index, uint8_t* inside, QuillmontAnvilcrestHitLocation* start, QuillmontAnvilcrestHitLocation* end);
/* Piece index as a new profile (no colour), the caller's. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfile* quillmont_anvilcrest_hits_piece_profile(const QuillmontAnvilcrestHits* hits, uint32_t index);

/* ---- intersections of two solids */

/* Where the boundaries of two solids meet (quillmont_anvilcrest_intersect): chains along which
 * they cross and regions where a face of one lies on a face of the other, read item by item. */
typedef struct QuillmontAnvilcrestIntersection QuillmontAnvilcrestIntersection;

/* One intersection chain, 24 bytes. points: point_count points of 3 doubles, in order along the
 * chain (a closed chain does not repeat its first point). face_a, face_b: the face of the first
 * and of the second solid that the chain lies on. second_flag is 1 when the chain is only known
 * as points (its faces meet at a grazing angle, a point could not be put on both surfaces, or a
 * face has no surface). has_curve: quillmont_anvilcrest_intersection_curve succeeds for it.
 * points belongs to the intersection and lives until it is freed. */
typedef struct QuillmontAnvilcrestChain {
    const double* points;
    uint32_t point_count;
    uint32_t face_a;
    uint32_t face_b;
    uint8_t closed;
    uint8_t second_flag;
    uint8_t has_curve;
} QuillmontAnvilcrestChain;

/* One overlap region, 32 bytes: pair holds the face of the first solid and the face of the
 * second that lie on each other; points: point_count points of 3 doubles, ring after ring (the
 * rings traced on the first solid's face first); ring k starts at point ring_starts[k] and runs
 * to the next ring's start (the last to the end); no ring repeats its first point. The arrays
 * belong to the intersection; each is NULL when empty. */
typedef struct QuillmontAnvilcrestOverlap {
    uint32_t pair[2];
    const double* points;
    const uint32_t* ring_starts;
    uint32_t point_count;
    uint32_t ring_count;
} QuillmontAnvilcrestOverlap;

/* Releases an intersection. NULL does nothing. */
QUILLMONT_ANVILCREST_API void quillmont_anvilcrest_intersection_free(QuillmontAnvilcrestIntersection* intersection);
/* The intersection of a's and b's boundaries. tolerance (positive and finite; 1e-3 for
 * millimetres) is the accuracy of the points: every point converged onto both surfaces lies
 * within 0.001 x tolerance of each. The boundaries are meshed, paired and traced at the
 * booleans' working tolerance (see the booleans above), which also bounds how far a chain's
 * chords stray from its exact curve and how closely traced curves follow the intersection; so
 * 1e-6 in place of 1e-3 gives the same chains and curves, their points converged further, in
 * about the same time. progress (may be NULL) hears the stages "mesh", "cull", "cross", "snap"
 * and "curve" on the calling thread. Two solids
 * that do not meet give an intersection without chains and overlaps. The caller's, released with
 * quillmont_anvilcrest_intersection_free; NULL on failure ("intersect: ..."). */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestIntersection* quillmont_anvilcrest_intersect(const QuillmontAnvilcrestSolid* a, const QuillmontAnvilcrestSolid* b, double tolerance, QuillmontAnvilcrestProgress progress, void* user);
/* The number of chains; 0 on failure. */
QUILLMONT_ANVILCREST_API uint32_t quillmont_anvilcrest_intersection_chain_count(const QuillmontAnvilcrestIntersection* intersection);
/* Fills *output with chain index; false (output untouched) on failure. */
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_intersection_chain(const QuillmontAnvilcrestIntersection* intersection, uint32_t index, QuillmontAnvilcrestChain* output);
/* Fills *output with chain index's exact curve over the range the chain covers (t0, t1), in the
 * form of quillmont_anvilcrest_edge_curve; the arrays belong to the intersection. False when the
 * chain has no curve ("intersection_curve: chain N has no curve") or on another failure. */
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_intersection_curve(const QuillmontAnvilcrestIntersection* intersection, uint32_t index, QuillmontAnvilcrestCurve* output);
/* The number of overlap regions; 0 on failure. */
QUILLMONT_ANVILCREST_API uint32_t quillmont_anvilcrest_intersection_overlap_count(const QuillmontAnvilcrestIntersection* intersection);
/* Fills *output with overlap index; false (output untouched) on failure. */
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_intersection_overlap(const QuillmontAnvilcrestIntersection* intersection, uint32_t index, QuillmontAnvilcrestOverlap* output);

/* ---- 2D paths
 * A path starts at a point and grows piece by piece, each piece starting where the last ended;
 * the step functions change the path in place and return false (path unchanged) on failure.
 * quillmont_anvilcrest_path_end and quillmont_anvilcrest_path_end_open take the path over and
 * release it whatever the outcome; a path abandoned before is released with
 * quillmont_anvilcrest_path_free (NULL does nothing). */
QUILLMONT_ANVILCREST_API void quillmont_anvilcrest_path_free(QuillmontAnvilcrestPath* path);
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestPath* quillmont_anvilcrest_path_begin(double x, double y);
/* A path holding the parabola arc about vertex opening along axis with focal length, from the
 * signed distance from to to across the axis (the point at t is the vertex plus t^2 / (4 focal)
 * along the axis plus t along the axis turned a quarter clockwise). */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestPath* quillmont_anvilcrest_path_parabola(double vx, double vy, double ax, double ay, double focal, double from, double to);
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_path_line_to(QuillmontAnvilcrestPath* path, double x, double y);
/* A circular arc to (x, y) about (cx, cy), counter-clockwise when ccw. */
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_path_arc_to(QuillmontAnvilcrestPath* path, double x, double y, double cx, double cy, bool ccw);
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_path_bezier_to(QuillmontAnvilcrestPath* path, double c1x, double c1y, double c2x, double c2y, double x, double y);
/* A rational quadratic to (x, y) pulled by the control point with weight (positive). */
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_path_conic_to(QuillmontAnvilcrestPath* path, double x, double y, double cx, double cy, double weight);
/* A NURBS piece: point_count control points after the current point (x, y pairs), their
 * weights (point_count + 1, the current point's first) or NULL, knot_count knots (point_count +
 * degree + 2 of them). */
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_path_nurbs_to(QuillmontAnvilcrestPath* path, const double* points, size_t point_count, const double* weights, const double* knots, size_t knot_count, uint32_t degree);
/* The parabola arc to (x, y) with the given focus, or the given vertex. */
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_path_parabola_by_focus(QuillmontAnvilcrestPath* path, double x, double y, double fx, double fy);
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_path_parabola_by_vertex(QuillmontAnvilcrestPath* path, double x, double y, double vx, double vy);
/* The path as a closed profile: it must end within 1e-9 x max(1, |end|, |start|) of its start. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfile* quillmont_anvilcrest_path_end(QuillmontAnvilcrestPath* path);
/* The path as an open profile (a chain), wherever it ends. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfile* quillmont_anvilcrest_path_end_open(QuillmontAnvilcrestPath* path);

/* ---- sweep paths
 * A sweep path starts at a point and grows by straight pieces and arcs; the steps return false
 * (path unchanged) on failure. Released with quillmont_anvilcrest_sweep_path_free (NULL does
 * nothing). An arc turns the current point about the line through the centre along the axis by
 * angle (right-hand rule); its axis, radius and angle are checked by the sweep that follows the
 * path, not here. */
QUILLMONT_ANVILCREST_API void quillmont_anvilcrest_sweep_path_free(QuillmontAnvilcrestSweepPath* path);
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSweepPath* quillmont_anvilcrest_sweep_path_begin(double x, double y, double z);
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_sweep_path_line_to(QuillmontAnvilcrestSweepPath* path, double x, double y, double z);
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_sweep_path_arc(QuillmontAnvilcrestSweepPath* path, double cx, double cy, double cz, double ax, double ay, double az, double angle);

/* ---- sweeps: new solids (or open sheets, carried in a solid handle) from profiles; NULL on
 * failure. The handles passed in are only read and may be freed as soon as the call returns.
 * frame: 12 doubles (origin, x, y, z axes) placing the profile's plane, profile point (x, y) at
 * origin + x X + y Y; axis: 6 doubles (a point, then a direction, not necessarily of unit
 * length); slant: 3 doubles (s0, s1, s2), the plane z = s0 + s1 x + s2 y over the frame, as
 * quillmont_anvilcrest_slant_of_plane writes it. Angles and tapers are radians. A NULL
 * pointer fails with "<name>: null profile" (or frame, slant, axis, path, solid); a number
 * that is not finite in a frame, axis or slant with "<name>: not finite". A profile of more
 * than 4096 sides (the segments of its outer loop and holes together) is refused ("<name>: the
 * profile has N sides, more than the 4096 a profile is swept with"): each side becomes a face
 * along the sweep, and the display mesh of such faces grows with the square of their number.
 * A loft of two profiles whose frames lie in one plane is refused ("loft: the profiles lie in
 * one plane -- ..."), as an extrusion by 0 is. */

/* The profile swept along the frame's z axis between 0 and height (nonzero and finite; a
 * negative height extrudes below the frame's plane). */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_extrude(const QuillmontAnvilcrestProfile* profile, const double* frame, double height);
/* As extrude, the walls leaning by taper (|taper| below a right angle; positive widens the
 * profile towards the far cap). Lines, arcs and Beziers only; arcs and Beziers must meet their
 * neighbours tangent. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_extrude_tapered(const QuillmontAnvilcrestProfile* profile, const double* frame, double height, double taper);
/* The profile swept from the start slant's plane to the end slant's plane (3 doubles each);
 * the end plane must lie above the start plane over the whole profile. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_extrude_between(const QuillmontAnvilcrestProfile* profile, const double* frame, const double* start, const double* end);
/* The open forms: only the profile's own segments are swept (no caps, no holes, no closing
 * side), giving a sheet. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_extrude_open(const QuillmontAnvilcrestProfile* profile, const double* frame, double height);
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_extrude_open_between(const QuillmontAnvilcrestProfile* profile, const double* frame, const double* start, const double* end);
/* The open chain moves to the right of its direction of travel for a positive taper. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_extrude_open_tapered(const QuillmontAnvilcrestProfile* profile, const double* frame, double height, double taper);
/* Every planar face of the solid raised by height along its normal, one prism per face in one
 * result; the solid's colour and name are kept, and faces and edges keep the colours of those
 * they lie on. A solid without a planar face is refused. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_extrude_faces(const QuillmontAnvilcrestSolid* solid, double height);
/* The profile turned about the axis by angle (positive, at most a full turn), right-handed
 * about its direction; profile x is the distance from the axis, y the height along it. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_revolve(const QuillmontAnvilcrestProfile* profile, const double* axis, double angle);
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_revolve_open(const QuillmontAnvilcrestProfile* profile, const double* axis, double angle);
/* The profile placed by the frame, turned by angle about the line through two points of its
 * own plane, axis = (p.x, p.y, q.x, q.y), right-handed about the direction from p to q. The
 * points must differ and the profile must not cross the axis. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_revolve_in_plane(const QuillmontAnvilcrestProfile* profile, const double* frame, const double* axis, double angle);
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_revolve_open_in_plane(const QuillmontAnvilcrestProfile* profile, const double* frame, const double* axis, double angle);
/* A ruled solid from profile a placed by frame_a to profile b placed by frame_b (the same
 * number of sides, no holes); loft_open leaves out the two caps. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_loft(const QuillmontAnvilcrestProfile* a, const double* frame_a, const QuillmontAnvilcrestProfile* b, const double* frame_b);
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_loft_open(const QuillmontAnvilcrestProfile* a, const double* frame_a, const QuillmontAnvilcrestProfile* b, const double* frame_b);
/* A smooth solid through count profiles in array order; frames holds 12 x count doubles, the
 * frame of profile i at 12 i. With count 0 both arrays may be NULL (the call then fails with
 * "loft_through: two profiles or more"). */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_loft_through(const QuillmontAnvilcrestProfile* const* profiles, const double* frames, size_t count);
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_loft_through_open(const QuillmontAnvilcrestProfile* const* profiles, const double* frames, size_t count);
/* The profile placed by the frame carried along the sweep path (its plane should stand across
 * the path's start); sweep_open sweeps only the profile's segments. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_sweep(const QuillmontAnvilcrestProfile* profile, const double* frame, const QuillmontAnvilcrestSweepPath* path);
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_sweep_open(const QuillmontAnvilcrestProfile* profile, const double* frame, const QuillmontAnvilcrestSweepPath* path);
/* A circle of radius carried along the path: a rod when thickness is 0, a tube with a wall
 * that thick when 0 < thickness < radius. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_pipe(const QuillmontAnvilcrestSweepPath* path, double radius, double thickness);
/* The closed section profile wound turns times about the axis, rising pitch along it per
 * turn; section x is the distance from the axis, y the height along it. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_coil(const QuillmontAnvilcrestProfile* profile, const double* axis, double pitch, double turns);

/* The solids as one STEP part. schema: NULL for the default (config_control_design, or the
 * AP242 schema when a solid is coloured), a built-in schema's name, or EXPRESS text. unit: 0
 * metre, 1 millimetre, 2 inch. The caller's text, released with
 * quillmont_anvilcrest_string_free; NULL on failure. */
QUILLMONT_ANVILCREST_API char* quillmont_anvilcrest_step(
    const QuillmontAnvilcrestSolid* const* solids, size_t count, const char* schema, uint32_t unit);
/* The solids as parts (names: one UTF-8 name per solid) placed placement_count times: part
 * indices[j] at the frame frames[12 j .. 12 j + 11] (origin, x, y, z axes). As
 * quillmont_anvilcrest_step otherwise. */
QUILLMONT_ANVILCREST_API char* quillmont_anvilcrest_step_assembly(
    const QuillmontAnvilcrestSolid* const* solids, const char* const* names, size_t count,
    const uint32_t* indices, const double* frames, size_t placement_count, const char* schema,
    uint32_t unit);
/* The solids as ACIS SAT text (unit as above), written to path (UTF-8) through a temporary
 * file renamed over it, so a failed write leaves an old file as it was. true on success. */
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_sat(
    const QuillmontAnvilcrestSolid* const* solids, size_t count, const char* path, uint32_t unit);
/* The same SAT text, the caller's; NULL on failure. */
QUILLMONT_ANVILCREST_API char* quillmont_anvilcrest_sat_text(
    const QuillmontAnvilcrestSolid* const* solids, size_t count, uint32_t unit);
/* The solids' edges as an SVG drawing; options must come from
 * quillmont_anvilcrest_svg_options_init. Written to path as quillmont_anvilcrest_sat writes. */
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_svg(
    const QuillmontAnvilcrestSolid* const* solids, size_t count, const char* path,
    const QuillmontAnvilcrestSvgOptions* options);
/* The same drawing as the caller's text; NULL on failure. */
QUILLMONT_ANVILCREST_API char* quillmont_anvilcrest_svg_text(
    const QuillmontAnvilcrestSolid* const* solids, size_t count,
    const QuillmontAnvilcrestSvgOptions* options);
/* Solids' edges and profiles' loops (in the XY plane) as one SVG drawing, each profile in its own
 * colour when it has one. Either count may be 0 (its array is then not read); both 0 is
 * refused. Written to path as quillmont_anvilcrest_sat writes. */
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_drawing_svg(
    const QuillmontAnvilcrestSolid* const* solids, size_t solid_count,
    const QuillmontAnvilcrestProfile* const* profiles, size_t profile_count, const char* path,
    const QuillmontAnvilcrestSvgOptions* options);
/* The same drawing as the caller's text; NULL on failure. */
QUILLMONT_ANVILCREST_API char* quillmont_anvilcrest_drawing_svg_text(
    const QuillmontAnvilcrestSolid* const* solids, size_t solid_count,
    const QuillmontAnvilcrestProfile* const* profiles, size_t profile_count,
    const QuillmontAnvilcrestSvgOptions* options);
/* Fills every field with its default; NULL does nothing. */
QUILLMONT_ANVILCREST_API void quillmont_anvilcrest_svg_options_init(
    QuillmontAnvilcrestSvgOptions* options);

/* ---- assemblies: safe to use from several threads at once */

/* A new empty assembly named name (UTF-8, not empty); free with quillmont_anvilcrest_assembly_free.
 */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestAssembly* quillmont_anvilcrest_assembly_new(
    const char* name);
/* The name given at creation; owned by the handle, valid until it is freed. */
QUILLMONT_ANVILCREST_API const char* quillmont_anvilcrest_assembly_name(
    const QuillmontAnvilcrestAssembly* assembly);
/* Places a snapshot of the solid at frame (12 doubles, right-handed orthonormal) under name,
 * or, with a NULL name, under the solid's name ("part" without one) numbered " 2", " 3", ...
 * while taken. Returns the placement's name, the caller's; NULL on failure. */
QUILLMONT_ANVILCREST_API char* quillmont_anvilcrest_assembly_place_solid(
    QuillmontAnvilcrestAssembly* assembly, const QuillmontAnvilcrestSolid* solid,
    const double* frame, const char* name);
/* Places child (which then lives as long as assembly does) as above; refused when it would
 * make an assembly contain itself. */
QUILLMONT_ANVILCREST_API char* quillmont_anvilcrest_assembly_place_assembly(
    QuillmontAnvilcrestAssembly* assembly, QuillmontAnvilcrestAssembly* child, const double* frame,
    const char* name);
/* A link named name grouping count placements (by name) that move together; true on success. */
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_assembly_link(
    QuillmontAnvilcrestAssembly* assembly, const char* name, const char* const* placements,
    size_t count);
/* A joint named name from link_a to link_b; true on success. */
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_assembly_joint(
    QuillmontAnvilcrestAssembly* assembly, const char* name, const char* link_a,
    const char* link_b);
/* The assembly tree as STEP text (schema and unit as for quillmont_anvilcrest_step; the
 * default is the AP242 schema also when there are links or joints). The caller's; NULL on
 * failure. */
QUILLMONT_ANVILCREST_API char* quillmont_anvilcrest_assembly_step(
    const QuillmontAnvilcrestAssembly* assembly, const char* schema, uint32_t unit);
/* Drops the handle's reference; NULL does nothing. */
QUILLMONT_ANVILCREST_API void quillmont_anvilcrest_assembly_free(
    QuillmontAnvilcrestAssembly* assembly);

/* ---- FEM meshes */

/* The solid's surface mesh for a solver, placed by placement (12 doubles, origin then axes;
 * NULL: identity); options and progress may be NULL. Free with quillmont_anvilcrest_fem_mesh_free.
 */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestFemMesh* quillmont_anvilcrest_fem_mesh(
    const QuillmontAnvilcrestSolid* solid, const double* placement,
    const QuillmontAnvilcrestFemOptions* options, QuillmontAnvilcrestProgress progress, void* user);
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_fem_mesh_view(
    const QuillmontAnvilcrestFemMesh* mesh, QuillmontAnvilcrestFemMeshView* out);
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_fem_mesh_vertex(
    const QuillmontAnvilcrestFemMesh* mesh, uint32_t index, QuillmontAnvilcrestFemVertex* out);
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_fem_mesh_edge(
    const QuillmontAnvilcrestFemMesh* mesh, uint32_t index, QuillmontAnvilcrestFemEdge* out);
/* Open (folded) edge index as from node, to node and FEM edge (0xFFFFFFFF: none). */
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_fem_mesh_open_edge(
    const QuillmontAnvilcrestFemMesh* mesh, uint32_t index, uint32_t* a, uint32_t* b, uint32_t* c);
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_fem_mesh_folded_edge(
    const QuillmontAnvilcrestFemMesh* mesh, uint32_t index, uint32_t* a, uint32_t* b, uint32_t* c);
/* The mesh as Gmsh MSH 4.1 text, the caller's; NULL on failure. */
QUILLMONT_ANVILCREST_API char* quillmont_anvilcrest_fem_mesh_msh_text(
    const QuillmontAnvilcrestFemMesh* mesh);
/* The same text written to path (UTF-8) through a temporary file; true on success. */
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_fem_mesh_save_msh(
    const QuillmontAnvilcrestFemMesh* mesh, const char* path);
QUILLMONT_ANVILCREST_API void quillmont_anvilcrest_fem_mesh_free(QuillmontAnvilcrestFemMesh* mesh);
/* Writes size 24, tolerance 0.01, max_size 0; NULL does nothing. */
QUILLMONT_ANVILCREST_API void quillmont_anvilcrest_fem_options_init(
    QuillmontAnvilcrestFemOptions* options);


/* ---- offsetting and face editing; NULL on failure with the message in
 * quillmont_anvilcrest_last_error(), the inputs unchanged. The result keeps the input's name
 * and solid colour; each face and edge takes the colour of the input face or edge it lies on,
 * and a pushed face keeps its own colour where it went. progress may be NULL; it is called on the calling thread during the call,
 * with the stages "offsetting", "snapping" and "facing". */

/* tolerance (shell, thicken, push_pull): the distance within which the offset faces' new
 * edges and vertices are snapped onto each other and onto their walls; 1e-3 for millimetres.
 * The walls are exact offsets of the faces, so passing less costs no more time (a push of a
 * face that is no plane, cylinder, cone, sphere or torus is a boolean, at the booleans' working
 * tolerance); a thickness of at most a hundredth of the tolerance is refused. */

/* The solid hollowed to walls thickness thick: inward for a positive thickness, outward for a
 * negative one. faces lists count face numbers (as quillmont_anvilcrest_face_count counts them)
 * to open; repeats count once, and faces may be NULL when count is 0. An opened face becomes a
 * rim between its outline and the line the neighbouring walls cut on its surface; beyond its
 * concave edges (a void's face, a face beside a reflex edge) that line runs outside the outline
 * and the rim there faces the other way, in pieces of their own. tolerance must be
 * positive and finite. Fails with "shell: no such face to open" for a number past the last
 * face, "shell: every face open leaves nothing", "shell: the thickness is too small for the
 * tolerance" for a thickness of at most a hundredth of the tolerance, and "shell: too thick:
 * ..." where the thickness leaves no wall. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_shell(
    const QuillmontAnvilcrestSolid* solid, double thickness, const uint32_t* faces, size_t count,
    double tolerance, QuillmontAnvilcrestProgress progress, void* user);
/* The sheet grown into a solid thickness thick along its faces' outward side (a negative
 * thickness grows it the other way); its open edges get side walls. tolerance must be positive
 * and finite, and the thickness more than a hundredth of it. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_thicken(
    const QuillmontAnvilcrestSolid* sheet, double thickness, double tolerance,
    QuillmontAnvilcrestProgress progress, void* user);
/* The solid with face pushed (distance > 0, out of the material) or pulled along its outward
 * normal. A face on a cylinder, cone, sphere or torus changes its radius, its neighbouring
 * planes following; any other face's sheet is raised by the distance into a prism that is
 * joined to the solid or cut from it. Faces left flush are merged. tolerance must be positive
 * and finite; progress reports the boolean's stages of a planar push. Fails with
 * "push_pull: no face <i> -- the solid has <n> (0 to <n - 1>)" for a face past the last. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_push_pull(
    const QuillmontAnvilcrestSolid* solid, uint32_t face, double distance, double tolerance,
    QuillmontAnvilcrestProgress progress, void* user);
/* quillmont_anvilcrest_push_pull for each of the count faces in turn, each found again by its
 * geometry in the solid the push before it made; a face on the same cylinder, cone, sphere or
 * torus as an earlier one moves with it. Its messages begin "push_pull: "; an empty list gives
 * "push_pull: no faces to push". */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_push_pull_faces(
    const QuillmontAnvilcrestSolid* solid, const uint32_t* faces, size_t count, double distance,
    double tolerance, QuillmontAnvilcrestProgress progress, void* user);
/* The solid with neighbouring faces that lie on one plane, cylinder, cone, sphere or torus
 * merged into one face, and vertices in the middle of straight edges dropped. Fails only for a
 * NULL solid: with nothing to merge, the copy keeps every face and colour. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_merge_flush(
    const QuillmontAnvilcrestSolid* solid);
/* The solid without the count faces listed (faces may be NULL when count is 0; repeats count
 * once): a sheet whose edges the dropped faces shared are open. The kept faces keep their
 * colours. Fails with "drop_faces: no face <i> -- the solid has <n> (0 to <n - 1>)" and
 * "drop_faces: dropping every face leaves nothing". */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_drop_faces(
    const QuillmontAnvilcrestSolid* solid, const uint32_t* faces, size_t count);
/* A sheet of the one face (numbered as quillmont_anvilcrest_face_count counts), in its colour. */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_face_sheet(
    const QuillmontAnvilcrestSolid* solid, uint32_t face);
/* A planar sheet of one face bounded by the profile placed by frame (12 doubles: origin, x, y
 * and z axes); its boundary runs counter-clockwise about the frame's z axis. Fails with
 * "face: not finite" for a frame number that is not finite, and with the profile's own
 * refusals ("face: the profile crosses itself", "face: hole <i> does not lie inside the
 * boundary", ...). */
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_face(
    const QuillmontAnvilcrestProfile* profile, const double* frame);

/* clang-format on */

#ifdef __cplusplus
}
#endif

#endif
