#pragma once
// Mesh simplification by edge collapses taken in the order of a quadric error metric, and the
// chains of ever coarser levels of detail built from one simplifier run.
//
// No vertex is created or moved: every collapse merges one vertex into a neighbour that keeps
// its position, so a result is a list of u32 triangle corners into the source mesh's own vertex
// array, and a level can be drawn with the full mesh's vertex buffers unchanged. The source mesh
// is untrusted: triangles with a corner out of range, a repeated corner, zero area or a corner
// that is not finite are left out when a simplifier is built, and every index the collapses
// follow afterwards comes from the simplifier's own arrays.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "quillmont/mesh.hpp"
#include "quillmont/vec.hpp"

namespace quillmont::lod {

// One level of detail: triangles (three corners each) into the source mesh's vertex array and
// the geometric error of the simplification that made them, a distance in the mesh's units.
struct LodLevel {
    std::vector<std::uint32_t> indices;
    double error = 0.0;

    friend bool operator==(const LodLevel&, const LodLevel&) = default;
};

// A weighted sum of squared distances to planes a·x + b·y + c·z + d = 0 with (a, b, c) of unit
// length: each plane adds its ten products times its weight, and its weight to `weight`.
struct VertexQuadric {
    double aa = 0.0;
    double ab = 0.0;
    double ac = 0.0;
    double ad = 0.0;
    double bb = 0.0;
    double bc = 0.0;
    double bd = 0.0;
    double cc = 0.0;
    double cd = 0.0;
    double dd = 0.0;
    double weight = 0.0;
};

// The collapse of `removed` onto `kept`, which keeps its position. The versions are those of
// the two vertices when the candidate was made: a later collapse of either makes it stale.
struct CollapseCandidate {
    double cost = 0.0;
    double normalized_cost = 0.0;
    std::uint32_t removed_version = 0;
    std::uint32_t kept_version = 0;
    std::uint32_t removed = 0;
    std::uint32_t kept = 0;
};

// The state of one simplification. Every alive triangle has three distinct corners, each its
// own parent, and its id is in the adjacency list of each corner; adjacency lists may still
// hold dead triangles, pruned when the list is next used.
struct MeshSimplifier {
    std::vector<Vec3> positions;
    std::vector<std::array<std::uint32_t, 3>> triangles;
    std::vector<std::uint8_t> alive;
    std::vector<VertexQuadric> quadrics;
    std::vector<std::uint32_t> parent;
    std::vector<std::uint32_t> version;
    std::vector<std::uint8_t> locked;
    std::vector<std::vector<std::uint32_t>> adjacency;
    std::vector<CollapseCandidate> heap;
    std::size_t live_triangles = 0;
    std::size_t stale_pops = 0;
    double max_error = 0.0;
    // Adjacency entries scanned and candidates pushed by the collapses so far, and the most they
    // may take: ordinary meshes stay far below it, while a crafted one (thousands of triangles
    // on one edge, whose every collapse would rescan and re-push them all) stops simplifying
    // there instead of running for hours and filling memory with candidates.
    std::size_t work = 0;
    std::size_t work_budget = 0;
};

// Work allowed per usable triangle, and in all, before a simplifier gives up collapsing.
inline constexpr std::size_t kWorkPerTriangle = 512;
inline constexpr std::size_t kWorkFloor = 1u << 16;
// The heap is also rid of its stale candidates whenever it grows past this many per usable
// triangle: a collapse re-pushes every edge of the kept vertex, and without this a vertex of
// huge degree would fill the heap with candidates that no pop ever reaches. At most one valid
// candidate exists per current edge, so the heap never holds more than a few per triangle.
inline constexpr std::size_t kHeapPerTriangle = 8;

// Reads the mesh's positions and indices and the locked flags (one per vertex, may be shorter
// or empty: missing flags are unlocked), sets up the quadrics and seeds one candidate per
// distinct edge. A mesh of 2^32 or more vertices is an internal fault (its ids do not fit).
MeshSimplifier new_mesh_simplifier(const Mesh& mesh, std::span<const std::uint8_t> locked);

// Collapses until at most `target` triangles are alive, no candidate is left or the work budget
// is spent. Can be called again with a smaller target and continues from where it stopped.
void simplify_to_target(MeshSimplifier& simplifier, std::size_t target);

// The alive triangles in source order, by the roots of their corners.
std::vector<std::uint32_t> extract_simplified_mesh(const MeshSimplifier& simplifier);

// Pushes at most one candidate for the edge between the roots of a and b.
void push_collapse_candidate(MeshSimplifier& simplifier, std::uint32_t a, std::uint32_t b);

// True when a collapse since the candidate was made touched either of its vertices.
bool candidate_is_stale(const MeshSimplifier& simplifier, const CollapseCandidate& candidate);

// (p1 − p0) × (p2 − p0); its length is twice the triangle's area. The corners must be in range.
Vec3 triangle_cross(std::span<const Vec3> positions, const std::array<std::uint32_t, 3>& triangle);

// One simplification down to `target` triangles with the flagged vertices held in place.
LodLevel simplify_with_error(const Mesh& mesh, std::size_t target,
                             std::span<const std::uint8_t> locked);

// `count` levels, finest first, from one simplifier: each quarters the previous target, so the
// triangle counts never grow and the errors never shrink from one level to the next.
std::vector<LodLevel> build_lod_levels(const Mesh& mesh, std::size_t count);

}  // namespace quillmont::lod
