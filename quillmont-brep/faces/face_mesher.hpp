#pragma once
// The face mesher: all trimmed faces of one body in one call. Each face's loops are read into
// rings while neighbour faces lock the points of the edges they share; the rings of all faces
// are snapped and welded together; each face is cut at its pinches into pieces, every piece is
// meshed on a station grid or by the filler hand-off, finished (flip, weld, winding check) and
// joined into one body mesh.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "quillmont-brep/faces/edge_lock.hpp"
#include "quillmont-brep/faces/face_pieces.hpp"
#include "quillmont-brep/faces/loop_reading.hpp"
#include "quillmont-brep/params/mesh_caps.hpp"
#include "quillmont/mesh.hpp"

namespace quillmont {

// What a body's mesh is asked for. Written with designated initialisers at the call, so that
// each field reads by its name: {.tolerance = t, .filler_only = true}.
struct FaceMeshRequest {
    // The chord tolerance: how far a triangle may lie from its surface.
    double tolerance = 0.0;
    // The longest triangle side; 0, or a length that is not finite, limits nothing.
    double max_edge = 0.0;
    // Every piece goes to the filler without refinement (the coarse display meshes); otherwise
    // curved pieces are meshed on a station grid refined to the tolerance.
    bool filler_only = false;
    // Filled pieces carry texture coordinates in surface length.
    bool textured = false;
};

struct FaceMeshOptions {
    // The element size of a mesh for solvers: no triangle side longer than size / sqrt(2);
    // 0 for none.
    double size = 0.0;
    // When set, receives which edge each ring point of the mesh lies on.
    PointEdgeKeys* export_map = nullptr;
    // The largest side of the box the file gives the body, 0 for none: a curved face whose
    // boundary spans more than kFaceSpanOverStoredSize times it is not meshed.
    double stored_size = 0.0;
    // Called once every face's loops are read: the trims of the faces (their jobs and what the
    // jobs sampled) are not asked again, and the caller may free them before the rings of all
    // faces are welded, the working set that is largest in the call.
    std::function<void()> release_trims;
    // Called once every face's loops are read, with the edge locks, which nothing reads after:
    // the caller may keep what it needs of them; the result's edge_locks are then empty.
    std::function<void(EdgeLocks)> take_edge_locks;
    // Called once the faces are read for the last time, before the body's mesh is joined from
    // the faces' meshes: the caller may free the faces and what they point to then, so that
    // their working sets and the joined mesh do not peak together.
    std::function<void()> release_faces;
    // Called once face f is meshed (or passed over), whose surface is not asked again: the
    // caller may free what the face points to then, before the faces after it are meshed.
    std::function<void(std::size_t)> release_face;
    // Called once the rings of all faces are welded, before the first face is meshed, when the
    // trims' and the welds' working sets have gone: what the caller keeps of the edge locks,
    // made among the trims' blocks, may move then to where it lies together.
    std::function<void()> rings_welded;
};

// A face that gave no triangles although its rings enclose area, or a cap that cut the work
// short: the face's number in the call and the cause.
struct FaceMeshDiagnostic {
    std::uint64_t face = 0;
    std::string cause;
};

struct FaceMeshResult {
    Mesh mesh;
    bool textured = false;
    std::vector<std::uint32_t> face_triangles;
    std::uint64_t degenerate_pieces = 0;
    EdgeLocks edge_locks;
    std::vector<FaceMeshDiagnostic> diagnostics;
};

// Bodies with many faces stop taking faces once the mesh holds this many triangles per face
// on average (and at least kFaceMeshBudgetFloor).
inline constexpr std::uint64_t kFaceMeshBudgetPerFace = 2000 / kMeshCapDivisor;
inline constexpr std::uint64_t kFaceMeshBudgetFloor = 1000000 / kMeshCapDivisor;

// The finest tolerance a body is meshed at, as a share of its size: a body with a curved face
// down to size / kCurvedSizeOverTolerance, a flat one down to size / kFlatSizeOverTolerance.
// A curved face that spans more than kCurvedSizeOverTolerance times the tolerance is not meshed
// either: its boundary runs far off the body that the tolerance was chosen for.
inline constexpr double kCurvedSizeOverTolerance = 1e9;
inline constexpr double kFlatSizeOverTolerance = 1e12;

// The station grids of a curved face hold nodes for kFaceTrianglesPerSpan triangles per
// tolerance its boundary spans, four per boundary point, sixteen per square of the longest edge
// in the square of its span and kFaceTriangleFloor, two triangles a node (kGridNodeCap where
// that is less): a face meshed at a chord tolerance needs triangles about in proportion to its
// size over the tolerance (a sphere's whole face under one per tolerance, a tensor grid refined
// for a bend a thousandth of the face's size some hundred), and one whose surface runs far past
// its boundary (a pole moved far out) would spend the body's budget on its own.
inline constexpr double kFaceTrianglesPerSpan = 1000.0;
inline constexpr std::uint64_t kFaceTriangleFloor = 20000 / kMeshCapDivisor;

// A face lies inside its body's box: one whose boundary spans this many times the box that the
// file stores for the body runs far off where the file puts the body, and meshed at the
// tolerance the box asks for it would spend the body's budget.
inline constexpr double kFaceSpanOverStoredSize = 100.0;

// The most weld-cell visits the ring welds of one body may take (a few seconds), or
// kRingWeldSteps per ring point where that is more: a body of many rings welds in many visits
// however coarse its tolerance; one whose ring steps each cross thousands of cells is meshed at
// a tolerance far finer than its curves.
inline constexpr std::uint64_t kRingWeldWork = 40000000 / kMeshCapDivisor;
inline constexpr std::uint64_t kRingWeldSteps = 64;

FaceMeshResult face_mesher(const std::vector<MeshFace>& faces, const FaceMeshRequest& request,
                           const FaceMeshOptions& options);

// The triangle budget of a body of `faces` faces.
std::uint64_t face_mesh_budget(std::uint64_t faces);

// The parts as one mesh, as mesh_append of each in turn onto an empty mesh gives it, with
// every list built once at its size; the parts are left empty.
Mesh join_meshes(std::vector<Mesh>& parts);

// Whether a body's lists are of the size for which the meshing hands free heap pages back
// between its passes: pages that a pass freed stay resident under the next one otherwise.
bool hands_heap_back(std::size_t bytes);
std::size_t mesh_bytes(const Mesh& m);

// Finishing of one piece mesh before it joins the body: flipped for a reversed face, welded at
// 1e-6 of its size, repaired at poles, and every sheet of triangles that faces against its
// vertex normals turned. When the weld would merge away one of the given ring points (those
// that neighbour faces hold too), the piece is welded again with them kept as they are.
void finish_piece(Mesh& piece, bool reversed, const WeldedPoints* ring_points = nullptr);

// The winding check of finish_piece: sheets are the triangles joined through edges that
// exactly two triangles use; a sheet that faces against its vertex normals on the whole is
// turned.
void orient_piece_sheets(Mesh& piece);

// The area ratio (parameter area over the domain's) and thickness ratio (minor over major
// extent along the principal axes) of a piece's outer ring.
std::pair<double, double> piece_ratios(const FaceSurface& surface, std::span<const Point2> outer);

}  // namespace quillmont
