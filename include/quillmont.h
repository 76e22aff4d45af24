/*
 * quillmont.h: the exchange library of Quillmont (libquillmont_capi.so).
 *
 * A host opens a CAD file (or bytes in memory) as a document, walks its tree of nodes, and
 * asks for each node's triangle mesh, in 32-bit or 64-bit floats, or for one of its levels of
 * detail. Meshes are made on first request and kept; quillmont_realize_all makes all of them
 * at once on worker threads, while other threads watch its progress or cancel it. B-rep bodies
 * cross to the modelling library through the host (quillmont_node_brep). The formats that
 * open are listed by quillmont_format_count and quillmont_format_name.
 *
 * Errors: most functions answer a bad argument (a NULL document, an index out of range) with
 * a neutral result: NULL, 0, false, an empty record, or 4294967295 (QUILLMONT_NONE) for an
 * index, and leave the last error alone. The opens write a text saying what was wrong into
 * quillmont_last_error(), which belongs to the calling thread, and leave it untouched when
 * they succeed, so a host tests the handle, not the text. quillmont_node_brep and
 * quillmont_brep_manifold write it on failure and empty it on success. No internal fault and
 * no exhausted memory ends the host: the function returns its neutral result.
 *
 * Threads: any number of threads may read one document at once, also while a realisation
 * runs; quillmont_close must not run while another call uses the document.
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

/* One member of a ZIP archive offered to the member pick (archives do not open yet). */
typedef struct QuillmontArchiveMember QuillmontArchiveMember;

/* Chooses one of count archive members: an index below count, or count or more to decline. */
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
 * quillmont_open_options_init fills it with the defaults (all zero, size 96). A field is
 * read only when size covers it wholly; the others keep their defaults, so a record of an
 * older, shorter form (down to 8 bytes) is accepted. Bytes past 96 are ignored. New fields
 * are only ever appended. The record and what it points to are only read during the call.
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

/* ---- Errors and version ---- */

/* The calling thread's last error, or NULL when there is none. Neither copied nor cleared:
 * the next call on this thread that writes or clears it frees it, so copy it first. */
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
 * or directory"), or the reader's error. ".zip" fails with "cannot open archives yet".
 */
QUILLMONT_API QuillmontDocument *quillmont_open(const char *path, const QuillmontOpenOptions *options);

/*
 * Opens length bytes as a document in the format named by format ("brep", ".BREP" and " brep "
 * alike). The bytes need stay valid only during the call. Fails as quillmont_open does, and
 * with "no bytes given" for NULL bytes or "no format given: ..." (with the known extensions)
 * for a missing format.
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

/* What the geometry derivation could not make. The count derives the list afresh (the texts
 * of the previous list are freed); quillmont_geometry_diagnostic hands out entry i of the
 * list the last count made (NULL before the first count or past the end). */
QUILLMONT_API uint32_t quillmont_geometry_diagnostic_count(QuillmontDocument *document);
QUILLMONT_API const char *quillmont_geometry_diagnostic(QuillmontDocument *document, uint32_t i);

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

/* The node count of the running or last realisation (0 before the first). */
QUILLMONT_API uint64_t quillmont_realize_total(const QuillmontDocument *document);

/* The nodes the running or last realisation has visited so far. */
QUILLMONT_API uint64_t quillmont_realized(const QuillmontDocument *document);

/* Stops the running realisation before its next node, and every later one at once. It cannot
 * be undone. NULL is ignored. */
QUILLMONT_API void quillmont_cancel(QuillmontDocument *document);

/* Gives the 64-bit meshes back to reclaim memory and resets quillmont_realized; the 32-bit
 * meshes handed out stay valid. Must not run while another thread reads a MeshView64. */
QUILLMONT_API void quillmont_forget_meshes(QuillmontDocument *document);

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

/* ---- Surface meshes for finite-element solvers ---- */

/*
 * Limits of quillmont_node_fem_mesh. Versioned by size: fill it with quillmont_fem_options_init
 * (or pass NULL for the defaults). A record from an older caller (size 8 or 16) keeps the
 * defaults of the fields beyond its size; a size below 8 is refused. The record only grows by
 * appending fields.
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
 * belongs to the mesh and stays valid until the next call on the same mesh or
 * quillmont_fem_mesh_free. */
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
