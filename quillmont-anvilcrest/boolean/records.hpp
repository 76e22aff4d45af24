#pragma once
// The records the boolean hands from its clipping half to face rebuilding. The clipping half
// works on convex planar polygons cut from the operands' meshes; each polygon remembers its
// operand, face and source triangle, and each corner whether it is a mesh vertex or a cut point
// and which face's plane made it. After clipping the kept polygons are grouped by face, their
// corners welded into one vertex pool, and every vertex learns the faces it lies on. All of it
// is owned by the boolean's driver for one call; the stages after it read it and add to the
// pool, the builder and the containers named below.

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "quillmont-anvilcrest/boolean/keys.hpp"
#include "quillmont-anvilcrest/foundation/carry_face.hpp"
#include "quillmont-anvilcrest/foundation/topology.hpp"
#include "quillmont/surface.hpp"
#include "quillmont/vec.hpp"

namespace quillmont::anvilcrest::boolean {

using Triangle = std::array<Vec3, 3>;

// Per operand, face index to the face's mesh triangles in polygon order (after the corners were
// snapped onto the faces' planes); a face without triangles has no entry.
using FaceTriangleMap = std::unordered_map<std::uint32_t, std::vector<Triangle>, BooleanKeyHash>;
using FaceTriangles = std::array<FaceTriangleMap, 2>;

// Per face, the other faces of the same solid that share an edge with it (ascending, distinct).
using FaceAdjacency = std::vector<std::vector<std::uint64_t>>;

// Faces on a surface shared with the other operand, and the one surface they take instead of
// their own for the rest of the boolean.
using SurfaceOverrides = std::unordered_map<FaceRef, Surface, BooleanKeyHash>;

// The surface of any operand face during the boolean: the override when there is one, else the
// face's own. The three referents outlive the view.
struct OperandSurfaces {
    const SurfaceOverrides& overrides;
    const TrimmedBrep& first;
    const TrimmedBrep& second;

    const TrimmedBrep& solid(std::uint8_t operand) const;
    // Null when the face has no surface; a face beyond its solid is an internal fault.
    const Surface* face_surface(std::uint8_t operand, std::uint32_t face) const;
};

// An owned copy of OperandSurfaces::face_surface.
std::optional<Surface> operand_face_surface(const OperandSurfaces& surfaces, std::uint8_t operand,
                                            std::uint32_t face);

// Where a polygon corner comes from: a vertex of its operand's mesh, or a point made by a split.
struct VertexOrigin {
    static constexpr std::uint32_t kCut = 0;
    static constexpr std::uint32_t kMesh = 1;
    std::uint32_t tag = kCut;
    std::uint32_t mesh_index = 0;  // meaningful for kMesh only

    bool is_mesh() const { return tag == kMesh; }
    friend constexpr bool operator==(const VertexOrigin&, const VertexOrigin&) = default;
};

struct BspVertex {
    VertexOrigin origin;
    Vec3 position;
    std::optional<FaceRef> cut_plane;  // the face whose splitting plane made (or re-made) it

    friend bool operator==(const BspVertex&, const BspVertex&) = default;
};

// A convex polygon in the plane normal · p = offset, corners counter-clockwise about the normal.
// Pieces keep their source polygon's plane; source_triangle keeps the mesh triangle's corner
// order even after the polygon is turned over.
struct BspPolygon {
    std::vector<BspVertex> vertices;
    Vec3 normal;
    double offset = 0.0;
    Triangle source_triangle{};
    std::uint32_t face = 0;
    std::uint8_t flipped = 0;
    std::uint8_t operand = 0;

    FaceRef face_ref() const { return {operand, face}; }
    friend bool operator==(const BspPolygon&, const BspPolygon&) = default;
};

// An oriented plane ("front" is where the normal points) and the face it was taken from.
struct SplitPlane {
    Vec3 normal;
    double offset = 0.0;
    std::uint8_t operand = 0;
    std::uint32_t face = 0;

    friend bool operator==(const SplitPlane&, const SplitPlane&) = default;
};

// The plane of a planar face next to a shared-surface face, and the side of the shared surface
// (along the surface's own normal, +1 or -1) it lies on where the two meet.
struct NeighbourPlane {
    FaceRef face;
    Vec3 normal;
    double offset = 0.0;
    double side = 0.0;
};

// A locator over the mesh triangles of one face, or of one operand's faces on one round
// surface: the exact surface, a uniform cell grid, and the mesh outline (the edges used by one
// triangle, with the direction into that triangle).
struct FaceGrid {
    std::vector<FaceRef> ids;  // the operand of the first is the grid's operand
    std::vector<Triangle> triangles;
    std::vector<NeighbourPlane> neighbour_planes;
    Surface surface;
    std::unordered_map<EdgeKey, Vec3, BooleanKeyHash> boundary_edges;
    std::unordered_set<PositionBits, BooleanKeyHash> boundary_vertices;
    std::unordered_map<CellKey, std::vector<std::uint64_t>, BooleanKeyHash> cells;
    Vec3 box_min;
    Vec3 box_max;
    double tolerance = 0.0;      // near distance 2a + b
    double orientation = 1.0;    // +1 when the triangles turn with the surface normal
    double outline_slack = 0.0;  // how far beyond a boundary edge still counts as inside
    double deviation = 0.0;
    double cell = 0.0;
};

// The u at which a mesh vertex was used on a face whose surface is closed in u.
struct SeamUse {
    std::uint8_t operand = 0;
    std::uint32_t face = 0;
    double u = 0.0;
};

// The vertex pool of the kept pieces; a vertex id is an index into points.
struct WeldedPoints {
    std::vector<Vec3> points;
    std::vector<std::vector<SeamUse>> seam_uses;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> merge_pairs;  // (kept id, other id)
    // Cells of size 2 × radius: every distinct position seen for an id.
    std::unordered_map<CellKey, std::vector<std::pair<Vec3, std::uint64_t>>, BooleanKeyHash> cells;
    // (operand << 32 | mesh vertex index) to id.
    std::unordered_map<std::uint64_t, std::uint64_t, BooleanKeyHash> mesh_ids;
    double radius = 0.0;
};

inline std::uint64_t mesh_vertex_key(std::uint8_t operand, std::uint32_t mesh_index) {
    return (std::uint64_t{operand} << 32) | mesh_index;
}

// Appends the point as a new id (never looks for an equal one) and files it in the cells.
std::uint64_t welded_points_push(WeldedPoints& pool, const Vec3& point);
// Files (point, id) in the point's cell unless that cell already holds the same id at exactly
// the same coordinates.
void point_grid_insert(WeldedPoints& pool, const Vec3& point, std::uint64_t id);

using FaceRefSet = std::unordered_set<FaceRef, BooleanKeyHash>;
using IdSet = std::unordered_set<std::uint64_t, BooleanKeyHash>;
using IdLoop = std::vector<std::uint64_t>;

// Per face group, the kept polygons in clipping order; every entry holds at least one.
using KeptPieces = std::unordered_map<PieceKey, std::vector<BspPolygon>, BooleanKeyHash>;
// Per face group, one loop of vertex ids per kept polygon that kept three or more: no two
// consecutive ids equal, the last differing from the first, every id a union representative.
using PieceLoops = std::unordered_map<PieceKey, std::vector<IdLoop>, BooleanKeyHash>;
// Vertex id to the distinct faces it lies on.
using VertexFaces = std::unordered_map<std::uint64_t, std::vector<FaceRef>, BooleanKeyHash>;
using VertexGroupCounts = std::unordered_map<std::uint64_t, std::uint64_t, BooleanKeyHash>;

// What face rebuilding receives from the clipping half. The builder welds within the pool's
// radius; face_flipped gets one entry per face added to it.
struct KeptHandOver {
    explicit KeptHandOver(double weld_radius) : builder(weld_radius) {
        points.radius = weld_radius;
    }

    KeptPieces kept_pieces;
    std::vector<PieceKey> piece_keys;  // ascending
    FaceRefSet whole_faces;
    WeldedPoints points;
    PieceLoops piece_loops;
    std::array<IdSet, 2> mesh_corner_sets;  // per operand, ids of its input mesh vertices
    VertexFaces vertex_faces;
    VertexFaces crossing_faces;  // vertices on faces of both operands, with touching neighbours
    IdSet pinned_vertices;       // ids at vertices of the input solids
    VertexGroupCounts vertex_group_counts;
    SolidBuilder builder;
    std::array<CurveMap, 2> curve_maps;  // per operand, input curve index to builder curve
    std::vector<std::uint8_t> face_flipped;
};

}  // namespace quillmont::anvilcrest::boolean
