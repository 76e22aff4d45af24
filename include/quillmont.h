/*
 * quillmont.h: the exchange library of Quillmont (libquillmont_capi.so).
 *
 * A host opens a CAD file (or bytes in memory) as a document, walks its tree of nodes, and
 * asks for each node's triangle mesh, in 32-bit or 64-bit floats, or for one of its levels of
 * detail. Meshes are made on first request and kept; quillmont_realize_all makes all of them
 * at once on worker threads, while other threads watch its progress or cancel it. Meshes and
 * whole scenes are saved as STL, OBJ, glTF/GLB or Gmsh files, drawn as SVG, and a host's own
 * mesh is cut into meshlets. B-rep bodies cross to the modelling library through the host
 * (quillmont_node_brep). The formats that open are listed by quillmont_format_count and
 * quillmont_format_name.
 *
 * Errors: every function but quillmont_last_error empties the calling thread's last error
 * when it starts, so after any call quillmont_last_error() returns NULL or the text of that
 * call's failure. A bad argument gets a neutral result: NULL, 0, false, an empty record, or
 * 4294967295 (QUILLMONT_NONE) for an index. A NULL handle also leaves a text naming the
 * function ("node_name: null document", "meshlets_count: null meshlets"), except in the
 * functions that release a handle, where NULL does nothing; an index out of range gives only
 * the neutral result. The opens, the saves, the SVG drawings, the meshlet build, the B-rep
 * handoff, the FEM meshes, the query and the dialogs write a text saying what was wrong. The
 * text belongs to the calling thread and lives until its next call into this library. No
 * internal fault and no exhausted memory ends the host: the function returns its neutral
 * result.
 *
 * Records: every record a host hands in starts with its size in bytes, and is accepted when
 * that size is at least the record's size in this header (bytes past it, from a host built
 * against a later, longer form, are not read). A record of an older, shorter form is read as
 * far as its size covers each field wholly, the others keeping their defaults, down to the
 * size the record was first published with (stated at each record); a smaller size is refused
 * with a text. Records only ever grow by appending fields.
 *
 * Threads: any number of threads may call into one document at once, also while a realisation
 * runs. quillmont_forget_meshes waits for the calls in flight that read the document's
 * geometry and holds new ones back until it is done; afterwards no thread may read the arrays
 * of a MeshView64 it obtained before. Whatever else a call hands out (texts, views, lists) is
 * never freed by another thread's call, except by the functions that release the object it
 * belongs to. quillmont_close must not run while another call uses the document.
 *
 * Texts are NUL-terminated UTF-8 and belong to the library: document texts live until
 * quillmont_close, quillmont_version, format names and the layout identity for the whole
 * process. Indices and counts are uint32_t. Matrices are 16 doubles in column order: the x,
 * y and z axes, each followed by 0, then the origin followed by 1.
 *
 * Valid C99 and C++.
 */
#ifndef QUILLMONT_H
#define QUILLMONT_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(__GNUC__) || defined(__clang__)
#define QUILLMONT_API __attribute__((visibility("default")))
#else
#define QUILLMONT_API
#endif

/* The index meaning "none". */
#define QUILLMONT_NONE 4294967295u

/* Convention presets of QuillmontOpenOptions.convention. */
#define QUILLMONT_NATIVE 0u
#define QUILLMONT_BLENDER 4u

#ifdef __cplusplus
extern "C" {
#endif

/* An open document: made by quillmont_open or quillmont_open_memory, released by
 * quillmont_close. */
typedef struct QuillmontDocument QuillmontDocument;

/* A shared B-rep body handed out by quillmont_node_brep; one reference per pointer handed
 * out, given back with quillmont_brep_release. */
typedef struct QuillmontBrep QuillmontBrep;

/* One member of a ZIP archive offered to the member pick (24 bytes). The strings belong to
 * the library and are valid only during the pick; a text holding a NUL byte is "". */
typedef struct QuillmontArchiveMember {
    const char *name;      /* the member's path inside the archive, "/"-separated, no "." or ".." */
    const char *extension; /* lower-case extension without the dot: the format it is read as */
    size_t depth;          /* the number of "/" in name; 0 at the archive's root */
} QuillmontArchiveMember;

/* Chooses one of count archive members, offered in directory order, once per open and on
 * the opening thread: an index below count, or count or more (SIZE_MAX) to decline. */
typedef size_t (*QuillmontMemberPick)(const QuillmontArchiveMember *members, size_t count, void *user_data);

/* A coordinate convention of its own, named by QuillmontOpenOptions.custom_convention. */
typedef struct QuillmontConvention {
    uint32_t x; /* target axis of the file's +X: 0 X, 1 Y, 2 Z, 3 -X, 4 -Y, 5 -Z (low byte read) */
    uint32_t y; /* the same for the file's +Y */
    uint32_t z; /* the same for the file's +Z */
    double units_per_metre; /* target units per metre */
    uint8_t file_units;     /* non-zero: keep the file's own units */
    uint8_t reserved[3];    /* not read */
    uint8_t invert_winding; /* non-zero: reverse the triangle order of every mesh */
} QuillmontConvention;

/*
 * Options of quillmont_open and quillmont_open_memory, 96 bytes in this form.
 *
 * quillmont_open_options_init fills it with the defaults (all zero, size 96). Sizes as for
 * every record (see Records above), down to 8 bytes. The record and what it points to are
 * only read during the call.
 */
typedef struct QuillmontOpenOptions {
    uint64_t size;        /* bytes of this record the caller holds; at least 8 */
    uint32_t convention;  /* preset 0 (QUILLMONT_NATIVE: the file's own axes and units) to 4
                             (QUILLMONT_BLENDER: metres) */
    const QuillmontConvention *custom_convention; /* not NULL: used in place of the preset */
    uint8_t file_units;   /* non-zero: a preset keeps the file's own units */
    uint32_t colors;      /* 0 or 1: read colours where the format has them */
    uint32_t uvs;         /* 0 or 1: texture coordinates in world units */
    double source_meters_per_unit; /* unit of a file that names none; 0: unsaid */
    const char *const *schemas;    /* schema_count paths of EXPRESS files or folders */
    uint64_t schema_count;
    const uint8_t *schema_text;    /* one EXPRESS schema as text, or NULL */
    uint64_t schema_text_len;
    QuillmontMemberPick member_pick; /* chooses the member of an archive, or NULL */
    void *member_pick_data;          /* handed back to member_pick */
} QuillmontOpenOptions;

/* A triangle mesh in 32-bit floats (48 bytes). The arrays belong to the document and stay
 * valid and unchanged until quillmont_close. An absent array is NULL; when index_count is 0,
 * indices must not be read. */
typedef struct MeshView {
    const float *positions; /* 3 per vertex */
    const float *normals;   /* 3 per vertex, or NULL */
    const float *uvs;       /* 2 per vertex, or NULL */
    const float *colors;    /* RGBA, 4 per vertex, or NULL */
    const uint32_t *indices; /* 3 per triangle */
    uint32_t vertex_count;
    uint32_t index_count;
} MeshView;

/* The same mesh in 64-bit floats, as the document derived it (colours stay 32-bit). The
 * arrays stay valid until quillmont_forget_meshes or quillmont_close. */
typedef struct MeshView64 {
    const double *positions;
    const double *normals;
    const double *uvs;
    const float *colors;
    const uint32_t *indices;
    uint32_t vertex_count;
    uint32_t index_count;
} MeshView64;

/* One attribute of a node (48 bytes). kind: 0 none, 1 text, 2 integer, 3 real, 4 boolean,
 * 5 list, 6 reference. text is set for kinds 1, 5 (the list as "[a, b]") and 6. */
typedef struct NodeAttribute {
    const char *name;
    uint32_t kind;
    const char *text;
    int64_t integer;
    double real;
    uint8_t boolean;
} NodeAttribute;

/* The topology census of a B-rep body (32 bytes), each count clamped to 4294967295. */
typedef struct QuillmontBrepManifold {
    uint32_t faces;
    uint32_t edges;
    uint32_t vertices;         /* after merging coincident vertex slots */
    uint32_t open_edges;       /* bordering one face */
    uint32_t overshared_edges; /* bordering three faces or more */
    uint32_t pinch_vertices;   /* where parts of the body only touch */
    uint32_t manifold;         /* 1: no overshared edge and no pinch vertex */
    uint32_t closed;           /* 1: manifold, no open edge and at least one face */
} QuillmontBrepManifold;

/* Polylines in 32-bit floats (24 bytes): all points one after another, 3 floats (x, y, z) per
 * point, and the number of points of each polyline (each at least 2). An empty view has NULL
 * pointers and counts 0. */
typedef struct PolylineView {
    const float *points;   /* 3 * point_count floats */
    const uint32_t *counts; /* polyline_count entries, summing to point_count */
    uint32_t polyline_count;
    uint32_t point_count;
} PolylineView;

/* One RGBA colour (4 floats) per polyline of the matching PolylineView, in its order (16
 * bytes). A polyline without a known colour has (-1, -1, -1, -1): draw it in your default. */
typedef struct ColorView {
    const float *colors; /* 4 * count floats */
    uint32_t count;
} ColorView;

/* Rational cubic Bezier segments (24 bytes): per segment 12 numbers (the four control points,
 * x y z each) and 4 weights. The curve is sum(B_i(t) w_i P_i) / sum(B_i(t) w_i), t in [0, 1]. */
typedef struct BezierView {
    const float *points;  /* 12 * segment_count */
    const float *weights; /* 4 * segment_count */
    uint32_t segment_count;
} BezierView;

/* The same segments in 64-bit floats. */
typedef struct BezierView64 {
    const double *points;
    const double *weights;
    uint32_t segment_count;
} BezierView64;

/*
 * One GPU surface patch (144 bytes, little-endian, no gaps): a trimmed face in a form a
 * shader evaluates. kind: 0 plane, 1 cylinder, 2 cone, 3 sphere, 4 torus, 5 revolution, 6
 * extrusion, 7 NURBS, 8 sum. Positions are in the source body's coordinates (see
 * quillmont_surface_matrix). The loops, curve samples and NURBS words it names by first index
 * and count lie in the other arrays of its SurfacesView.
 */
typedef struct PackedPatch {
    uint32_t kind;
    uint32_t reversed; /* 1: the face's normal is the surface's reversed */
    uint32_t swapped;  /* revolution: 1 when u is the profile parameter */
    uint32_t reserved;
    float base_point[4];
    float axis_x[4];
    float axis_y[4];
    float axis_z[4];
    float uv_rect[4]; /* u_min, v_min, u_max, v_max */
    float params[4];  /* radii, angles, per kind */
    uint32_t first_loop;
    uint32_t loop_count;
    uint32_t first_sample_a;
    uint32_t sample_count_a;
    uint32_t first_sample_b;
    uint32_t sample_count_b;
    uint32_t nurbs_first;
    uint32_t nurbs_count;
} PackedPatch;

/* A node's GPU surface patches as six flat buffers (96 bytes). All pointers NULL and counts 0
 * when the node has no patch. The arrays belong to the document until quillmont_close. */
typedef struct SurfacesView {
    const PackedPatch *patches;
    uint32_t patch_count;
    const uint32_t *loops; /* pairs (first loop point, point count) */
    uint32_t loop_count;   /* pairs */
    const float *loop_points; /* pairs (u, v) */
    uint32_t loop_point_count; /* pairs */
    const float *curve_samples; /* quads (x, y, z, t) */
    uint32_t curve_sample_count; /* quads */
    const float *nurbs_data;
    uint32_t nurbs_word_count;
    const uint32_t *shared_edge_bits; /* bit k: loop segment k lies on a shared edge; NULL when 0 words */
    uint32_t shared_edge_word_count;  /* missing words read as 0 */
} SurfacesView;

/* An axis-aligned box: min x, y, z then max x, y, z (24 bytes); all zero for no box. */
typedef struct Bounds {
    float min[3];
    float max[3];
} Bounds;

/* The same in 64-bit floats (48 bytes). */
typedef struct Bounds64 {
    double min[3];
    double max[3];
} Bounds64;

/*
 * The collision shape of a node (200 bytes, little-endian). Set size to the size of your
 * record (at least 200) before the call; it is set to 200 on success. kind: 0 none (only the
 * oriented box is meaningful), 1 box, 2 sphere, 3 capsule, 4 cylinder, 5 convex hull. The
 * frame and half extents are always those of the oriented bounding box.
 */
typedef struct QuillmontCollision {
    uint32_t size;
    uint32_t kind;
    uint32_t reserved; /* 0 */
    uint32_t axis;     /* capsule and cylinder: the frame axis they run along (0 X, 1 Y, 2 Z) */
    double transform[16]; /* frame: x, y, z axes each followed by 0, then the centre and 1 */
    double half_extents[3];
    double radius; /* sphere, capsule, cylinder */
    double height; /* capsule: between the hemisphere centres; cylinder: full length */
    double error;  /* fit error relative to the box's edge sum; the hull's outside distance */
    uint32_t hull_vertex_count;
    uint32_t hull_index_count;
} QuillmontCollision;

/* A node's convex hull (24 bytes): x, y, z per vertex and three indices per triangle,
 * counter-clockwise seen from outside. NULL pointers and counts 0 when there is none. */
typedef struct QuillmontCollisionHull {
    const float *points;
    const uint32_t *indices;
    uint32_t vertex_count;
    uint32_t index_count;
} QuillmontCollisionHull;

/* ---- Errors and version ---- */

/* The calling thread's last error: the text of the failure of its last call into this
 * library, or NULL when that call succeeded. Neither copied nor cleared: the next call on this
 * thread frees it, so copy it first. */
QUILLMONT_API const char *quillmont_last_error(void);

/* The library's release, "major.minor.patch"; the same pointer on every call. */
QUILLMONT_API const char *quillmont_version(void);

/* ---- Formats ---- */

/* The number of formats that open. */
QUILLMONT_API uint32_t quillmont_format_count(void);

/* Format index's display name ("OpenCASCADE BREP"), or NULL when index is not below the
 * count. */
QUILLMONT_API const char *quillmont_format_name(uint32_t index);

/* Format index's file extensions joined by ";" ("brep;brp"), or NULL when index is not below
 * the count. */
QUILLMONT_API const char *quillmont_format_extensions(uint32_t index);

/* ---- Opening and closing ---- */

/* Writes size 96 and every default into options; NULL does nothing. */
QUILLMONT_API void quillmont_open_options_init(QuillmontOpenOptions *options);

/*
 * Opens the file at path (NUL-terminated UTF-8) as a document, the format chosen by the
 * extension in any letter case. options may be NULL for the defaults. Returns NULL on
 * failure with the reason in the last error: "no path given", a bad options record, "no
 * reader for 'x'", the system's text for a file that cannot be read ("a.brep: No such file
 * or directory"), or the reader's error.
 *
 * A ".zip" archive opens one member whose extension names a reader: the one member_pick
 * chooses (it is called also for a single candidate), or without a pick the one nearest the
 * archive's root, the first in directory order among equals. Files that member's reader asks
 * for are read from the same archive, never from this machine. Archive failures: "not a zip
 * archive: ..." (with "i/o error", "invalid Zip archive: ..." or "unsupported Zip archive:
 * ..."), "the archive holds no files", "the archive held only .png, .txt; no reader for any
 * of them", "the caller declined every member of the archive", "{member} is encrypted",
 * "{member}: {zip error}" (a member whose declared size its compressed bytes cannot hold
 * fails this way, before anything is allocated), or the member reader's error in its display
 * form ("parsing error: ...").
 */
QUILLMONT_API QuillmontDocument *quillmont_open(const char *path, const QuillmontOpenOptions *options);

/*
 * Opens length bytes as a document in the format named by format ("brep", ".BREP" and " brep "
 * alike). The bytes need stay valid only during the call. Fails as quillmont_open does, and
 * with "no bytes given" for NULL bytes or "no format given: ..." (with the known extensions)
 * for a missing format. The format "zip" opens an archive as quillmont_open does.
 */
QUILLMONT_API QuillmontDocument *quillmont_open_memory(const uint8_t *bytes, size_t length, const char *format,
                                                       const QuillmontOpenOptions *options);

/* Releases the document and everything handed out for it (bodies the host still holds stay
 * valid). NULL does nothing. */
QUILLMONT_API void quillmont_close(QuillmontDocument *document);

/* The name inside an archive the document was read from; NULL for a plain file or buffer. */
QUILLMONT_API const char *quillmont_source_name(const QuillmontDocument *document);

/* The file's schema text ("CASCADE Topology V3" for a .brep file), "" when it names none;
 * NULL for a NULL document. The same pointer on every call. */
QUILLMONT_API const char *quillmont_schema(QuillmontDocument *document);

/* The schema as the reader read it, "" when the file says nothing of it; NULL for a NULL
 * document. */
QUILLMONT_API const char *quillmont_schema_read(QuillmontDocument *document);

/* ---- Node tree ---- */

/* The number of roots, and the node index of root i (QUILLMONT_NONE past the end). */
QUILLMONT_API uint32_t quillmont_root_count(const QuillmontDocument *document);
QUILLMONT_API uint32_t quillmont_root(const QuillmontDocument *document, uint32_t i);

/* The number of nodes; nodes are indices 0 to count - 1. */
QUILLMONT_API uint32_t quillmont_node_count(const QuillmontDocument *document);

/* The direct children of a node, in order: their count, and child i (QUILLMONT_NONE past the
 * end). */
QUILLMONT_API uint32_t quillmont_node_child_count(const QuillmontDocument *document, uint32_t node);
QUILLMONT_API uint32_t quillmont_node_child(const QuillmontDocument *document, uint32_t node, uint32_t i);

/* The parent, or QUILLMONT_NONE for a root. */
QUILLMONT_API uint32_t quillmont_node_parent(const QuillmontDocument *document, uint32_t node);

/* The number of parent steps up to a root (0 for a root); node count + 1 for a parent cycle. */
QUILLMONT_API uint32_t quillmont_node_depth(const QuillmontDocument *document, uint32_t node);

/* The node whose content this node shows, or QUILLMONT_NONE. */
QUILLMONT_API uint32_t quillmont_node_instance_of(const QuillmontDocument *document, uint32_t node);

/* The node to report when this one is picked (itself unless the file says otherwise). */
QUILLMONT_API uint32_t quillmont_node_select_as(const QuillmontDocument *document, uint32_t node);

/* 1 when the node is to be drawn, else 0; 1 also for a NULL document or an index out of range. */
QUILLMONT_API uint8_t quillmont_node_visible(const QuillmontDocument *document, uint32_t node);

/* The node's colour (its own, else that of the node it instances when it has no geometry of
 * its own): true with RGBA written to rgba (when not NULL), or false. */
QUILLMONT_API bool quillmont_node_color(const QuillmontDocument *document, uint32_t node, float *rgba);

/* Writes the node's transform as 16 doubles to matrix (the identity for a NULL document or an
 * index out of range; a NULL matrix writes nothing). */
QUILLMONT_API void quillmont_node_transform(const QuillmontDocument *document, uint32_t node, double *matrix);

/* The node's identifier, name and kind ("solid"), cut at a NUL byte; NULL out of range. */
QUILLMONT_API const char *quillmont_node_id(QuillmontDocument *document, uint32_t node);
QUILLMONT_API const char *quillmont_node_name(QuillmontDocument *document, uint32_t node);
QUILLMONT_API const char *quillmont_node_kind(QuillmontDocument *document, uint32_t node);

/* The node's attributes: their count, and attribute i (kind 0 past the end). */
QUILLMONT_API uint32_t quillmont_node_attribute_count(const QuillmontDocument *document, uint32_t node);
QUILLMONT_API NodeAttribute quillmont_node_attribute(QuillmontDocument *document, uint32_t node, uint32_t i);

/* How the geometry of the node (or of the node it instances) is produced ("brep"); NULL when
 * it has none. */
QUILLMONT_API const char *quillmont_node_generator(QuillmontDocument *document, uint32_t node);

/* Metres per document unit; 1.0 for a NULL document. */
QUILLMONT_API double quillmont_metres_per_unit(const QuillmontDocument *document);

/* Every drawn occurrence of geometry, instances expanded: the count, the node whose geometry
 * placement i draws, the node a pick on it selects, and its transform (identity out of
 * range; a NULL matrix writes nothing). */
QUILLMONT_API uint32_t quillmont_placement_count(const QuillmontDocument *document);
QUILLMONT_API uint32_t quillmont_placement_geometry(const QuillmontDocument *document, uint32_t i);
QUILLMONT_API uint32_t quillmont_placement_select(const QuillmontDocument *document, uint32_t i);
QUILLMONT_API void quillmont_placement_transform(const QuillmontDocument *document, uint32_t i, double *matrix);

/* Kinematic links (named node sets) and joints (pairs of links). */
QUILLMONT_API uint32_t quillmont_link_count(const QuillmontDocument *document);
QUILLMONT_API const char *quillmont_link_name(QuillmontDocument *document, uint32_t i);
QUILLMONT_API uint32_t quillmont_link_node_count(const QuillmontDocument *document, uint32_t i);
QUILLMONT_API uint32_t quillmont_link_node(const QuillmontDocument *document, uint32_t i, uint32_t j);
QUILLMONT_API uint32_t quillmont_joint_count(const QuillmontDocument *document);
QUILLMONT_API const char *quillmont_joint_name(QuillmontDocument *document, uint32_t i);
QUILLMONT_API uint32_t quillmont_joint_start(const QuillmontDocument *document, uint32_t i);
QUILLMONT_API uint32_t quillmont_joint_end(const QuillmontDocument *document, uint32_t i);

/* The reader's warnings: their count, and warning i (NULL past the end). */
QUILLMONT_API uint32_t quillmont_diagnostic_count(const QuillmontDocument *document);
QUILLMONT_API const char *quillmont_diagnostic(QuillmontDocument *document, uint32_t i);

/* What the geometry derivation could not make. The count derives the list afresh;
 * quillmont_geometry_diagnostic hands out entry i of the list the last count made, on any
 * thread (NULL before the first count or past the end). Every text handed out stays valid
 * until quillmont_close, also when a later count drops it from the list. */
QUILLMONT_API uint32_t quillmont_geometry_diagnostic_count(QuillmontDocument* document);
QUILLMONT_API const char* quillmont_geometry_diagnostic(QuillmontDocument* document, uint32_t i);

/* ---- Meshes ---- */

/* The mesh of the node (or of the node it instances), made on first request; an empty view
 * (NULL pointers, counts 0) when it has none. Instances share the definition's arrays. */
QUILLMONT_API MeshView quillmont_node_mesh(QuillmontDocument *document, uint32_t node);

/* The same mesh in 64-bit floats; an empty view when it has none. */
QUILLMONT_API MeshView64 quillmont_node_mesh64(QuillmontDocument *document, uint32_t node);

/* Level of detail level of the node's mesh: 0 is quillmont_node_mesh; 1 to
 * quillmont_lod_levels() share its vertex arrays with fewer triangles; an empty view for a
 * level that does not exist. */
QUILLMONT_API MeshView quillmont_node_mesh_lod(QuillmontDocument *document, uint32_t node, uint32_t level);

/* The number of levels of detail above level 0 (3). */
QUILLMONT_API int32_t quillmont_lod_levels(void);

/* The geometric error of a level of detail; 0 for level 0 and for a level that does not exist. */
QUILLMONT_API float quillmont_node_lod_error(QuillmontDocument *document, uint32_t node, uint32_t level);

/* Whether the node is drawn as a mesh of its own: false for a node that other nodes instance
 * (a definition) and for a node without geometry. */
QUILLMONT_API bool quillmont_node_can_mesh(const QuillmontDocument *document, uint32_t node);

/* Whether the node's mesh has been made already. */
QUILLMONT_API bool quillmont_node_is_meshed(QuillmontDocument *document, uint32_t node);

/* The number of triangles the node's mesh will have (exact once it is made); -1 when unknown. */
QUILLMONT_API int64_t quillmont_node_triangle_estimate(QuillmontDocument *document, uint32_t node);

/* ---- Realisation ---- */

/* Makes the mesh of every node on worker threads and returns how many nodes have one; the
 * calling thread waits. Other threads may meanwhile read quillmont_realized and
 * quillmont_realize_total, call quillmont_cancel, and read meshes. 0 for a NULL document. */
QUILLMONT_API uint64_t quillmont_realize_all(QuillmontDocument *document);

/* As quillmont_realize_all; with a non-zero flag a node that has GPU surface patches gets
 * those and no mesh. */
QUILLMONT_API uint64_t quillmont_realize_meshes(QuillmontDocument *document, int32_t flag);

/* The node count of the running or last realisation (0 before the first); during and after a
 * "brep" scene save, the faces that save writes. */
QUILLMONT_API uint64_t quillmont_realize_total(const QuillmontDocument *document);

/* The nodes the running or last realisation has visited so far; during and after a "brep"
 * scene save, the faces it has written, which only rise while it runs. */
QUILLMONT_API uint64_t quillmont_realized(const QuillmontDocument *document);

/* Stops the running realisation before its next node, and a running "brep" scene save before
 * its next face (it fails with "the save was cancelled"), and every later one of either at once.
 * It cannot be undone. NULL is ignored. */
QUILLMONT_API void quillmont_cancel(QuillmontDocument *document);

/* Gives the 64-bit meshes back to reclaim memory and resets quillmont_realized; the 32-bit
 * meshes handed out stay valid. May run while other threads use the document: it waits for
 * the calls that read its geometry (a running realisation too) and holds new ones back until
 * done. The arrays of every MeshView64 handed out before are freed: no thread may read them
 * across this call. */
QUILLMONT_API void quillmont_forget_meshes(QuillmontDocument* document);

/* ---- B-rep bodies ---- */

/* The layout identity of the shared body, which the modelling library compares byte for byte
 * with its own before it takes a body; the same pointer on every call. */
QUILLMONT_API const char *quillmont_brep_layout_id(void);

/*
 * The B-rep body of the node (or of the node it instances) with one new reference for the
 * caller, or NULL: "no scene given", "no node 9: the scene has 4", "node 3 has no brep: ...".
 * Empties the last error on success. Every pointer handed out is released once with
 * quillmont_brep_release; it stays valid after quillmont_close until then.
 */
QUILLMONT_API const QuillmontBrep *quillmont_node_brep(QuillmontDocument *document, uint32_t node);

/* Drops one reference on a body from quillmont_node_brep. NULL does nothing. */
QUILLMONT_API void quillmont_brep_release(const QuillmontBrep *brep);

/* Fills out with the body's topology counts and empties the last error; false with "no brep
 * given" or "manifold: null output". */
QUILLMONT_API bool quillmont_brep_manifold(const QuillmontBrep *brep, QuillmontBrepManifold *out);

/* ---- File dialogs ---- */

/* Window systems a dialog's owner may belong to. This build serves QUILLMONT_WINDOW_X11 (the
 * handle holds the window id); the others are refused. */
#define QUILLMONT_WINDOW_NONE 0u
#define QUILLMONT_WINDOW_WAYLAND 1u
#define QUILLMONT_WINDOW_X11 2u
#define QUILLMONT_WINDOW_WIN32 3u

/* The owner of a file dialog, which is modal to it (16 bytes). */
typedef struct QuillmontWindow {
    uint32_t kind; /* QUILLMONT_WINDOW_NONE, or the window system of handle */
    void *handle;  /* the window: an X11 window id cast to a pointer */
} QuillmontWindow;

/*
 * Shows the desktop's open dialog (its file portal, else zenity, else kdialog) on the calling
 * thread and waits for the user. It offers "All supported" (every extension the readers know
 * and zip), one entry per reader format by name, "Zip archive" and "All files". window may be
 * NULL for no owner. Returns the chosen path as UTF-8, owned by the library and valid until
 * the next pick on this thread returns a path; NULL on a cancel (last error empty) or a
 * failure: "the window kind is unknown or unsupported on this build, its handle is null, or
 * (for Wayland) its display is missing", "the chosen path is not representable as a C
 * string", or "no file dialog could be shown: ..." naming what was tried.
 */
QUILLMONT_API const char *quillmont_pick_file(const QuillmontWindow *window);

/*
 * Shows the save dialog for the mesh formats that can be written ("STL (binary)", "STL
 * (ASCII)", "Gmsh", "glTF (binary)", "glTF (text)", "Wavefront OBJ"; a name typed without an
 * extension gets the chosen entry's), with file_name (UTF-8, invalid bytes shown as U+FFFD;
 * NULL for none) as the initial name. Returns and fails as quillmont_pick_file does. Only the
 * path comes back, not the entry chosen.
 */
QUILLMONT_API const char *quillmont_pick_save(const QuillmontWindow *window, const char *file_name);

/* ---- Saving meshes and scenes ---- */

/* The mesh file formats quillmont_node_save_mesh writes: their number (6), and for index i
 * the key to pass as its format ("stl", "stl-ascii", "msh", "glb", "gltf", "obj"), the file
 * extension without a dot ("stl") and a label for a format picker ("STL (binary)"); NULL for
 * an index of 6 or more. The texts live as long as the process. None of these touch the last
 * error. */
QUILLMONT_API uint32_t quillmont_mesh_format_count(void);
QUILLMONT_API const char *quillmont_mesh_format(uint32_t index);
QUILLMONT_API const char *quillmont_mesh_format_extension(uint32_t index);
QUILLMONT_API const char *quillmont_mesh_format_label(uint32_t index);

/*
 * Writes the mesh of the node (or of the node it instances) to the file at path
 * (NUL-terminated UTF-8) in the format whose key is format (byte for byte: "STL" is not a key).
 * The mesh is written in the node's own coordinates, without its placement; a document opened
 * with invert_winding set writes every triangle reversed, so files keep the usual
 * counter-clockwise order. The file is written beside the target under a temporary name and
 * renamed over it only once complete: a failed save leaves an existing file as it was.
 * Returns 1, or 0 with the reason in the last error: "no path given", "no format given", "no
 * scene given", "node 7 has no mesh to write", "no mesh writer is registered as \"STL\"", or
 * the system's text for a file that cannot be written.
 */
QUILLMONT_API int32_t quillmont_node_save_mesh(QuillmontDocument *document, uint32_t node, const char *path,
                                               const char *format);

/*
 * Writes the whole scene, every drawn occurrence at its placement, to the file at path:
 * format "glb" (binary glTF), "gltf" (text glTF, the buffer embedded), "obj" (Wavefront OBJ;
 * when the scene has colours, its material file goes beside it, named after the file with the
 * extension "mtl", and the OBJ's mtllib line names exactly that file) or "brep" (BRep text of
 * the bodies whose surfaces the scene keeps, shells and solids with shared edges; another thread
 * watches it through quillmont_realized and quillmont_realize_total and stops it with
 * quillmont_cancel). Files are replaced only once complete, as with quillmont_node_save_mesh. Returns 1, or 0 with the
 * reason in the last error: "no path given", "no format given", "no scene given", "no scene
 * writer is registered as \"x\" (glb, gltf, obj, brep)", the BRep writer's refusal, or the
 * system's text.
 */
QUILLMONT_API int32_t quillmont_scene_save(QuillmontDocument *document, const char *path, const char *format);

/* ---- SVG line drawings ---- */

/* Bits of QuillmontSvgOptions.flags: which lines are drawn, and straight pieces only. */
#define QUILLMONT_SVG_EDGES 1u
#define QUILLMONT_SVG_CURVES 2u
#define QUILLMONT_SVG_ISOCURVES 4u
#define QUILLMONT_SVG_FLATTEN 8u

/*
 * How a drawing is made, 88 bytes: quillmont_svg_options_init fills it (size 88 and the
 * defaults below), so call it first and then change fields. A size below 88 is refused; a
 * larger one is read as 88 (see Records above). Lengths are in drawing units; 0 for width,
 * height, tolerance or stroke_width means its default.
 */
typedef struct QuillmontSvgOptions {
    uint32_t size;             /* 88 */
    uint32_t up;               /* 0: Z axis up (default); 1: Y axis up */
    double azimuth;            /* camera azimuth in degrees (-50) */
    double elevation;          /* camera elevation in degrees (28) */
    double fov;                /* 0: orthographic (default); else the field of view, 1 to 179 degrees */
    double width;              /* drawing width (1000) */
    double height;             /* drawing height (1000) */
    double margin;             /* free margin around the lines, a fraction of their extent (0.05) */
    double tolerance;          /* how far a written curve may stray from the true one (0.1) */
    double stroke_width;       /* line width (1) */
    uint32_t stroke_color;     /* 0xRRGGBB (black); the top byte is ignored */
    uint32_t background_color; /* 0xRRGGBB, or 0xFFFFFFFF for none (default) */
    uint32_t flags;            /* QUILLMONT_SVG_* bits (QUILLMONT_SVG_EDGES); at least one line set */
    uint32_t reserved;         /* neither written nor read */
} QuillmontSvgOptions;

/* Writes size 88 and the defaults into options (not reserved); NULL does nothing. */
QUILLMONT_API void quillmont_svg_options_init(QuillmontSvgOptions *options);

/*
 * Draws the node's lines (its edges, free curves and isocurves, as the flags ask) in the node's
 * own coordinates, or every visible occurrence of the scene at its placement, and writes the
 * SVG file at path (NUL-terminated UTF-8), replacing a file there only once complete. Returns
 * true, or false with the reason in the last error: "svg: no path given", "svg: no scene
 * given", "svg: no options given", "svg: size is 80, less than the 88 of QuillmontSvgOptions --
 * call quillmont_svg_options_init first", a field that is out of range ("svg: fov must be
 * ..."), "svg: no node 7", or "svg: out.svg: Permission denied".
 */
QUILLMONT_API bool quillmont_node_svg(QuillmontDocument *document, uint32_t node, const char *path,
                                      const QuillmontSvgOptions *options);
QUILLMONT_API bool quillmont_scene_svg(QuillmontDocument *document, const char *path,
                                       const QuillmontSvgOptions *options);

/* The same drawings as NUL-terminated SVG text, or NULL with the reason in the last error.
 * The document keeps the last text of these two per calling thread: it stays valid until the
 * next call of either on the same document from the same thread, or quillmont_close. */
QUILLMONT_API const char* quillmont_node_svg_text(QuillmontDocument* document, uint32_t node,
                                                  const QuillmontSvgOptions* options);
QUILLMONT_API const char* quillmont_scene_svg_text(QuillmontDocument* document,
                                                   const QuillmontSvgOptions* options);

/* ---- Meshlets ---- */

/* A list of meshlets made by quillmont_meshlets_build, released by quillmont_meshlets_free. It
 * belongs to the caller and depends on no document. */
typedef struct QuillmontMeshlets QuillmontMeshlets;

/*
 * Cuts a triangle mesh of the caller's into meshlets of at most max_triangles triangles and
 * max_vertices vertices, each with its own vertices and local indices. positions holds
 * 3 * vertex_count floats; normals as many, or NULL; indices index_count values, three per
 * triangle (triangles with a corner past vertex_count or a repeated corner are left out).
 * With hierarchy non-zero, coarser levels are added by simplification: each coarser meshlet
 * names the meshlets it replaces as children and has an error that never decreases towards
 * the top. The arrays are only read during the call. Returns the list, or NULL with the reason
 * in the last error: "meshlets need positions and indices", "a meshlet holds at least one
 * triangle and three vertices", "that mesh has no triangles to split".
 */
QUILLMONT_API QuillmontMeshlets *quillmont_meshlets_build(const float *positions, const float *normals,
                                                          uint64_t vertex_count, const uint32_t *indices,
                                                          uint64_t index_count, uint32_t max_triangles,
                                                          uint32_t max_vertices, uint32_t hierarchy);

/* The number of meshlets; 0 for NULL. Meshlets are indices 0 to count - 1: level 0 first. */
QUILLMONT_API uint32_t quillmont_meshlets_count(const QuillmontMeshlets *meshlets);

/* Meshlet i's vertex and triangle counts: size the arrays of the calls below from them. 0 for
 * NULL or an index out of range. */
QUILLMONT_API uint32_t quillmont_meshlet_vertex_count(const QuillmontMeshlets *meshlets, uint32_t i);
QUILLMONT_API uint32_t quillmont_meshlet_triangle_count(const QuillmontMeshlets *meshlets, uint32_t i);

/* Copy meshlet i's positions (3 * vertex count floats), normals (as many; written only when
 * the meshlet has normals, else out is left as it was) and indices (3 * triangle count, local
 * to the meshlet) into out. Nothing is written for NULL, a NULL out or an index out of range. */
QUILLMONT_API void quillmont_meshlet_positions(const QuillmontMeshlets *meshlets, uint32_t i, float *out);
QUILLMONT_API void quillmont_meshlet_normals(const QuillmontMeshlets *meshlets, uint32_t i, float *out);
QUILLMONT_API void quillmont_meshlet_indices(const QuillmontMeshlets *meshlets, uint32_t i, uint32_t *out);

/* The meshlets of the level below that meshlet i replaces: their count, and the indices copied
 * into out (child count values). None for level 0. */
QUILLMONT_API uint32_t quillmont_meshlet_child_count(const QuillmontMeshlets *meshlets, uint32_t i);
QUILLMONT_API void quillmont_meshlet_children(const QuillmontMeshlets *meshlets, uint32_t i, uint32_t *out);

/* Meshlet i's simplification error (0 on level 0), its group and its level; 0 out of range. */
QUILLMONT_API float quillmont_meshlet_error(const QuillmontMeshlets *meshlets, uint32_t i);
QUILLMONT_API uint32_t quillmont_meshlet_group(const QuillmontMeshlets *meshlets, uint32_t i);
QUILLMONT_API uint32_t quillmont_meshlet_level(const QuillmontMeshlets *meshlets, uint32_t i);

/* Releases the list; NULL does nothing. Must not run while another thread reads the list. */
QUILLMONT_API void quillmont_meshlets_free(QuillmontMeshlets *meshlets);

/* ---- Curves, edges and isocurves ----
 *
 * Each node's lines as polylines (PolylineView, points in the document's convention) or as
 * rational cubic Bezier segments. All resolve an instance to the node it instances, are made
 * on first request and keep their arrays, unchanged, until quillmont_close
 * (quillmont_forget_meshes leaves them). A NULL document, an index out of range or a node
 * without such lines gives an empty view (a NULL document with its text).
 */

/* The node's free curves (never coloured). */
QUILLMONT_API PolylineView quillmont_node_curves(QuillmontDocument *document, uint32_t node);

/* The edges of the node's faces, and their colours: either an empty view or exactly one colour
 * per polyline of quillmont_node_edges. */
QUILLMONT_API PolylineView quillmont_node_edges(QuillmontDocument *document, uint32_t node);
QUILLMONT_API ColorView quillmont_node_edge_colors(QuillmontDocument *document, uint32_t node);

/* The isocurves across the node's faces. */
QUILLMONT_API PolylineView quillmont_node_isocurves(QuillmontDocument *document, uint32_t node);

/* The trimmed boundaries of the node's GPU surface patches, their colours (as for edges), and
 * the isocurves across the patches. */
QUILLMONT_API PolylineView quillmont_node_surface_edges(QuillmontDocument *document, uint32_t node);
QUILLMONT_API ColorView quillmont_node_surface_edge_colors(QuillmontDocument *document, uint32_t node);
QUILLMONT_API PolylineView quillmont_node_surface_isocurves(QuillmontDocument *document, uint32_t node);

/* Curves, edges and isocurves as Bezier segments in 32-bit floats. */
QUILLMONT_API BezierView quillmont_node_curve_beziers(QuillmontDocument *document, uint32_t node);
QUILLMONT_API BezierView quillmont_node_edge_beziers(QuillmontDocument *document, uint32_t node);
QUILLMONT_API BezierView quillmont_node_isocurve_beziers(QuillmontDocument *document, uint32_t node);

/* The edge segments of a surface body (a node drawn through its surfaces); an empty view for
 * any other node. The same arrays as quillmont_node_edge_beziers for that node. */
QUILLMONT_API BezierView quillmont_node_surface_edge_beziers(QuillmontDocument *document, uint32_t node);

/* The same segments in 64-bit floats; as many as the 32-bit views, each 32-bit number the
 * nearest float to the 64-bit one. */
QUILLMONT_API BezierView64 quillmont_node_curve_beziers64(QuillmontDocument *document, uint32_t node);
QUILLMONT_API BezierView64 quillmont_node_edge_beziers64(QuillmontDocument *document, uint32_t node);
QUILLMONT_API BezierView64 quillmont_node_isocurve_beziers64(QuillmontDocument *document, uint32_t node);

/* ---- Surfaces, bounds and collision shapes ----
 *
 * A bad argument gives the neutral result named (a NULL handle with its text).
 * Surface data (patches, picks, placed bounds) is in the source body's coordinates;
 * quillmont_surface_matrix takes it into the document's convention, where meshes, lines and
 * the other bounds already are.
 */

/* The node's GPU surface patches, packed once; arrays valid until quillmont_close. */
QUILLMONT_API SurfacesView quillmont_node_surfaces(QuillmontDocument *document, uint32_t node);

/* Intersects the segment from start to end (3 doubles each) with the node's trimmed surfaces:
 * true with the nearest hit written to hit (3 doubles), else false and nothing written. Any
 * NULL pointer gives false. */
QUILLMONT_API bool quillmont_node_surface_pick(QuillmontDocument *document, uint32_t node, const double *start,
                                               const double *end, double *hit);

/* A coarse mesh of the node's surfaces, resolution x resolution cells per patch, made on the
 * first request: later requests return that mesh whatever resolution they pass. Arrays valid
 * until quillmont_close; an empty view when the node has no patch or resolution is below 1. */
QUILLMONT_API MeshView quillmont_node_surface_proxy_mesh(QuillmontDocument *document, uint32_t node,
                                                         int32_t resolution);

/* Writes the 16 floats (column order) that map surface data into the document's convention.
 * A NULL document or matrix writes nothing. */
QUILLMONT_API void quillmont_surface_matrix(const QuillmontDocument *document, float *matrix);

/* The box of the node's geometry in the document's convention; zeros when it has none. */
QUILLMONT_API Bounds quillmont_node_bounds(QuillmontDocument *document, uint32_t node);
QUILLMONT_API Bounds64 quillmont_node_bounds64(QuillmontDocument *document, uint32_t node);

/* The box of the node's trimmed surfaces taken into the document's convention and then placed
 * by matrix (16 doubles, column order; NULL for the identity). Zeros for a node without
 * surface patches (a mesh-only node), even when quillmont_node_bounds has a box. */
QUILLMONT_API Bounds quillmont_node_bounds_placed(QuillmontDocument *document, uint32_t node,
                                                  const double *matrix);
QUILLMONT_API Bounds64 quillmont_node_bounds_placed64(QuillmontDocument *document, uint32_t node,
                                                      const double *matrix);

/* The box of every placement of the scene; makes every mesh first (on worker threads, not
 * counted in quillmont_realized). Zeros when nothing is placed. */
QUILLMONT_API Bounds quillmont_bounds(QuillmontDocument *document);
QUILLMONT_API Bounds64 quillmont_bounds64(QuillmontDocument *document);

/* Fits a collision shape to the node's mesh and writes it to record, whose size must be at
 * least 200 (only 200 bytes are written). budget bounds a hull's triangles; 0 means 255.
 * False, with record untouched, for a NULL document or record, a small size (each with a
 * text), or a node without a mesh. The shape is made once per node and budget, and kept. */
QUILLMONT_API bool quillmont_node_collision(QuillmontDocument* document, uint32_t node,
                                            uint32_t budget, QuillmontCollision* record);

/* The hull of the node's collision shape (budget as above); empty when the shape is not a
 * hull. The arrays stay valid until quillmont_close, whatever budgets are asked for later. */
QUILLMONT_API QuillmontCollisionHull quillmont_node_collision_hull(QuillmontDocument* document,
                                                                   uint32_t node, uint32_t budget);

/* ---- Node queries ---- */

/*
 * Runs filter, a text of the node query language (NUL-terminated UTF-8), over every node and
 * returns how many match; the first min(count, capacity) matching indices, ascending, are
 * written to out (which may be NULL). For example
 *     class == solid and visible
 *     props.Material ~= "steel"          (a case-insensitive search)
 *     has(name ~= bolt) and not within(visible == false)
 * Fields: class, name, id, visible, geometry, index, depth, children, instanced, props (any
 * property) and props.Name; tests ==, !=, <, <=, >, >=, in (a, b), ~=; and, or, not,
 * parentheses; relations within(), child_of(), has(), has_child(), instance_of(),
 * instanced_by(). Texts compare without regard to case. On an invalid filter returns 0 with
 * the reason in the last error, ending in " (at byte N)". A NULL document gives 0 ("query:
 * null document"); only the node table is read, no geometry is made.
 */
QUILLMONT_API uint32_t quillmont_query(const QuillmontDocument *document, const char *filter, uint32_t *out,
                                       uint32_t capacity);

/* ---- Surface meshes for finite-element solvers ---- */

/*
 * Limits of quillmont_node_fem_mesh. Versioned by size: fill it with quillmont_fem_options_init
 * (or pass NULL for the defaults). Sizes as for every record (see Records above), down to 8
 * bytes: a record from an older caller (size 8 or 16) keeps the defaults of the fields beyond
 * its size.
 */
typedef struct QuillmontFemOptions {
    uint64_t size;    /* sizeof(QuillmontFemOptions) */
    double tolerance; /* meshing tolerance, finite and > 0; default 0.01 */
    double max_size;  /* longest triangle side wanted, finite and >= 0; 0 (default): no limit */
} QuillmontFemOptions;

/* A FEM mesh made by quillmont_node_fem_mesh; the caller frees it with quillmont_fem_mesh_free.
 * It does not depend on the document, which may be closed first. */
typedef struct QuillmontFemMesh QuillmontFemMesh;

/* What quillmont_fem_mesh_view fills. Pointers point into the mesh and stay valid until
 * quillmont_fem_mesh_free. Counts are clamped to 4294967295. */
typedef struct QuillmontFemView {
    const double *nodes;            /* three doubles per node, placed */
    uint32_t node_count;
    const uint32_t *triangles;      /* three node indices per triangle */
    uint32_t triangle_count;
    const uint32_t *triangle_faces; /* per triangle: the index of the body face it came from */
    const uint32_t *node_dimensions; /* per node: 0 at a body vertex, 1 on a body edge, 2 in a face */
    const uint32_t *node_entities;  /* per node: the index of that vertex, edge or face */
    uint32_t face_count;            /* the body's faces; 1 for a mesh made from a triangle mesh */
    uint32_t edge_count;            /* records for quillmont_fem_mesh_edge */
    uint32_t vertex_count;          /* records for quillmont_fem_mesh_vertex */
    uint32_t open_edge_count;       /* triangle sides whose reverse no triangle uses */
    uint32_t folded_edge_count;     /* triangle sides that two or more triangles use */
    uint16_t flags;  /* low byte 1: no open or folded side on a closed body; high byte 1: made
                        from a triangle mesh, not a body */
    double min_angle;               /* smallest interior angle, radians; +infinity: no triangle */
    uint32_t min_angle_triangle;    /* the first triangle holding it */
    double max_edge;                /* longest triangle side */
} QuillmontFemView;

/* A body vertex: its node (QUILLMONT_NONE when no node stands on it) and its exact point. */
typedef struct QuillmontFemVertex {
    uint32_t node;
    double x, y, z; /* placed; zeros without a point */
    uint8_t has_point;
} QuillmontFemVertex;

/* A body edge as chains of nodes. Pointers point into the mesh. */
typedef struct QuillmontFemEdge {
    uint32_t body_edge;          /* the edge key its trims share, clamped */
    const uint32_t *nodes;       /* every chain, one after the other */
    uint32_t node_count;
    const uint32_t *piece_starts; /* where each chain starts in nodes */
    uint32_t piece_count;
    uint32_t face;               /* the first face along the edge */
    uint32_t other_face;         /* the second, or QUILLMONT_NONE */
    uint32_t start_vertex;
    uint32_t end_vertex;         /* QUILLMONT_NONE when both ends are one vertex */
    uint16_t flags;  /* low byte 1: one chain closing on itself; high byte 1: a seam (one face on
                        both sides; not written as a curve entity of the MSH output) */
} QuillmontFemEdge;

/* Writes the size and the defaults into options; NULL does nothing. */
QUILLMONT_API void quillmont_fem_options_init(QuillmontFemOptions *options);

/*
 * The surface mesh of a node (or of the node it instances) for a finite-element solver, or
 * NULL. A node with a B-rep body is meshed with the options' limits; any other node with a
 * mesh has its triangle mesh welded (the options play no part). placement is 16 doubles in
 * column order (the fourth row is not read), NULL for the identity. Failures: "no scene
 * given", "no node 9: the scene has 4", "QuillmontFemOptions.size is 4, ...", "node 3 has
 * neither a brep nor a mesh to mesh for a solver: ...", "bad FEM mesh input: ..." (a
 * tolerance, size or placement refused) and "the body meshes to no triangles". Empties the
 * last error on success.
 */
QUILLMONT_API QuillmontFemMesh *quillmont_node_fem_mesh(QuillmontDocument *document, uint32_t node,
                                                        const double *placement,
                                                        const QuillmontFemOptions *options);

/* Fills out; false with "no FEM mesh given" or "fem mesh view: null output". */
QUILLMONT_API bool quillmont_fem_mesh_view(const QuillmontFemMesh *mesh, QuillmontFemView *out);

/* Fills out with body vertex index; false with "no FEM mesh given", "fem mesh vertex: null
 * output" or "no FEM vertex 8: this mesh has 8". */
QUILLMONT_API bool quillmont_fem_mesh_vertex(const QuillmontFemMesh *mesh, uint32_t index,
                                             QuillmontFemVertex *out);

/* Fills out with body edge record index; false with "no FEM mesh given", "fem mesh edge: null
 * output" or "no FEM edge 12: this mesh has 12". */
QUILLMONT_API bool quillmont_fem_mesh_edge(const QuillmontFemMesh *mesh, uint32_t index,
                                           QuillmontFemEdge *out);

/* The index-th open (or folded) side: its two nodes and the body edge both lie on, or
 * QUILLMONT_NONE. False with "no FEM mesh given", "fem mesh open edge: null output" or "no
 * open edge 3: this mesh has 3" (folded alike); nothing is written on failure. */
QUILLMONT_API bool quillmont_fem_mesh_open_edge(const QuillmontFemMesh *mesh, uint32_t index,
                                                uint32_t *a, uint32_t *b, uint32_t *c);
QUILLMONT_API bool quillmont_fem_mesh_folded_edge(const QuillmontFemMesh *mesh, uint32_t index,
                                                  uint32_t *a, uint32_t *b, uint32_t *c);

/* The mesh as Gmsh MSH 4.1 text, or NULL with "no FEM mesh given" or "msh: ...". The text
 * belongs to the mesh and stays valid until the next call of this function on the same mesh
 * from the same thread, or quillmont_fem_mesh_free. */
QUILLMONT_API const char *quillmont_fem_mesh_msh_text(QuillmontFemMesh *mesh);

/* Writes the MSH 4.1 text to path (UTF-8), replacing the file only once the text is whole;
 * false with "no FEM mesh given", "no path given" or "msh: PATH: ...". */
QUILLMONT_API bool quillmont_fem_mesh_save_msh(const QuillmontFemMesh *mesh, const char *path);

/* Frees the mesh and every pointer into it. NULL does nothing. */
QUILLMONT_API void quillmont_fem_mesh_free(QuillmontFemMesh *mesh);

#ifdef __cplusplus
}
#endif

#endif /* QUILLMONT_H */
