#pragma once
// Polygon sets and their booleans on BSP trees. A solid is a flat list of planar polygons, each
// with its own plane; two sets combine by union, intersection or difference, and the result is
// cleaned of T-junctions so that it closes after an exact weld.
//
// Trees are built, walked and clipped with explicit work lists, never by recursion: a large or
// adversarial mesh makes the tree as deep as it has polygons, which would overflow a worker
// thread's stack.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

#include "quillmont/mesh.hpp"
#include "quillmont/vec.hpp"

namespace quillmont::csg {

// A polygon whose points all lie within this distance of a plane lies in it.
inline constexpr double kPlaneBand = 1e-5;

// The booleans cut a polygon that does not lie in a plane where its edges cross the plane,
// taking only points within this distance as on it: a corner taken as on a plane within the
// wider band, while the other operand's faces are cut exactly by the planes through that
// corner, left the two surfaces a band apart (more where they meet at a shallow angle).
inline constexpr double kCutBand = 1e-9;

// A positive signed distance normal · p − offset lies in front.
struct CsgPlane {
    Vec3 normal;
    double offset = 0.0;
};

// Made by polygon_from_points only: the plane is the unit Newell normal of the points and
// passes through the first point.
struct CsgPolygon {
    std::vector<Vec3> points;
    CsgPlane plane;
};

using PolygonSet = std::vector<CsgPolygon>;

// Difference keeps the first operand.
enum class CsgOp : std::uint8_t { Union = 0, Intersection = 1, Difference = 2 };

struct PolygonSplit {
    struct CoplanarFront {
        CsgPolygon polygon;
    };
    struct CoplanarBack {
        CsgPolygon polygon;
    };
    struct Front {
        CsgPolygon polygon;
    };
    struct Back {
        CsgPolygon polygon;
    };
    struct Spanning {
        std::optional<CsgPolygon> front;
        std::optional<CsgPolygon> back;
    };
    std::variant<CoplanarFront, CoplanarBack, Front, Back, Spanning> value;
};

// None for fewer than three points and for slivers whose doubled area is below `thinnest`
// times their longest edge (or not above 1e-30).
std::optional<CsgPolygon> polygon_from_points(std::vector<Vec3> points,
                                              double thinnest = kPlaneBand);

PolygonSplit split_polygon(const CsgPlane& plane, const CsgPolygon& polygon);

// Consumes both operands. Disjoint or empty operands take a short cut without BSP work.
PolygonSet csg_boolean(PolygonSet a, PolygonSet b, CsgOp op);

// A bound on the work of a tree of booleans, counted in polygons tested against a plane: sets
// that grow at every level of a deep tree cost far more than their size suggests, and a file
// can nest dozens of such levels. A set cancel flag spends what is left.
struct CsgWork {
    std::uint64_t remaining = 0;
    bool spent = false;  // once set, every further boolean gives up at once
    const std::atomic<std::uint8_t>* cancel = nullptr;

    bool take(std::uint64_t tests) {
        if (spent || tests > remaining ||
            (cancel != nullptr && cancel->load(std::memory_order_relaxed) != 0)) {
            spent = true;
            remaining = 0;
            return false;
        }
        remaining -= tests;
        return true;
    }
};

// As csg_boolean, paid from work; none once work is spent (also when it runs out midway).
std::optional<PolygonSet> csg_boolean_within(PolygonSet a, PolygonSet b, CsgOp op, CsgWork& work);

// Whether the points turn the same way round the normal at every corner and go round it
// once: a ring that any corner's fan covers exactly.
bool convex_ring(const std::vector<Vec3>& points, const Vec3& normal);

// One polygon per complete index triple that polygon_from_points accepts down to kCutBand
// thin; a triple with an index outside the positions is skipped. A triangle thinner than the
// plane band is kept: it is a face of its surface as much as any other, and a solid whose short
// edge (a chamfer's few microns) made it so was left open without it.
PolygonSet mesh_to_polygons(const Mesh& mesh);

// Triangles of every polygon in set order, each polygon over points of its own (nothing is
// shared or welded) carrying the polygon's normal.
Mesh csg_rings(const PolygonSet& set);

namespace detail {

// The tree of a boolean, in one pool so that neither building nor dropping it recurses.
struct BspNode {
    std::optional<CsgPlane> plane;
    std::vector<CsgPolygon> polygons;
    std::int64_t front = -1;
    std::int64_t back = -1;
};

struct BspTree {
    std::vector<BspNode> nodes;  // nodes[0] is the root
    BspTree() : nodes(1) {}
};

// What the cuts of one boolean share so that they agree where they meet: the points each
// edge was cut at, so that a neighbour that no plane cut there (it went down another side of
// a tree) takes them as well. The polygons of a boolean given one are cut within kCutBand.
class CutRecord {
public:
    // Where the edge a → b, its ends on the two sides of the plane, is cut: the same point
    // whichever polygon holds the edge and whichever way round it runs.
    Vec3 crossing(const CsgPlane& plane, const Vec3& a, const Vec3& b);
    // Inserts into every edge the points its line was cut at elsewhere, in order along it.
    void split_shared_edges(PolygonSet& set) const;

    using Key = std::array<std::uint64_t, 3>;
    using EdgeKey = std::array<std::uint64_t, 6>;
    struct KeyHash {
        std::size_t operator()(const Key& k) const;
        std::size_t operator()(const EdgeKey& k) const;
    };

private:
    struct Line {
        Vec3 from;
        Vec3 to;
        std::vector<Vec3> cuts;
    };
    std::int64_t line_of(const Vec3& a, const Vec3& b) const;

    std::vector<Line> lines_;
    std::unordered_map<EdgeKey, std::uint32_t, KeyHash> edge_lines_;
};

// With work given, each stops early (leaving a partial result) once work is spent; with cuts
// given, every cut goes through it and polygons are cut within kCutBand.
void bsp_build(BspTree& tree, std::vector<CsgPolygon> polygons, CsgWork* work = nullptr,
               CutRecord* cuts = nullptr);
std::vector<CsgPolygon> bsp_clip_polygons(const BspTree& tree, std::vector<CsgPolygon> polygons,
                                          CsgWork* work = nullptr, CutRecord* cuts = nullptr);
void bsp_clip_to(BspTree& tree, const BspTree& other, CsgWork* work = nullptr,
                 CutRecord* cuts = nullptr);
void bsp_invert(BspTree& tree);
// Takes the polygons out node by node (a node, then its back side, then its front side),
// releasing each node's list as it goes.
std::vector<CsgPolygon> bsp_all_polygons(BspTree tree);

// Where a leaf of a tree built from `solid` disagrees with the solid's winding number just off
// the polygon that bounds it, the leaf takes the winding number's side; the count of leaves so
// turned. A tree's leaves take the side of their last plane, which holds only for a surface
// that does not cross itself: a solid of two shells that overlap in a thin wedge (or touch
// along a face held twice) leaves cells inside one shell beyond the other's face, and those
// were taken as outside. Each leaf costs the solid's polygon count; with work given, a check
// that would cost more than half of what is left is not made (none turned).
std::size_t bsp_mend_leaves(BspTree& tree, const PolygonSet& solid, CsgWork* work = nullptr);

// The polygon facing the other way: its points reversed and its plane negated.
void flip_polygon(CsgPolygon& polygon);

// Inserts the points that lie on an edge used by one polygon only.
void repair_t_junctions(PolygonSet& set);

}  // namespace detail

}  // namespace quillmont::csg
