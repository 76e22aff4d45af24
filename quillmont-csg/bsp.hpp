#pragma once
// Polygon sets and their booleans on BSP trees. A solid is a flat list of planar polygons, each
// with its own plane; two sets combine by union, intersection or difference, and the result is
// cleaned of T-junctions so that it closes after an exact weld.
//
// Trees are built, walked and clipped with explicit work lists, never by recursion: a large or
// adversarial mesh makes the tree as deep as it has polygons, which would overflow a worker
// thread's stack.

#include <atomic>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "quillmont/mesh.hpp"
#include "quillmont/vec.hpp"

namespace quillmont::csg {

// Points within this distance of a plane lie on it.
inline constexpr double kPlaneBand = 1e-5;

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

// None for fewer than three points and for slivers whose doubled area is below 1e-5 times
// their longest edge (or not above 1e-30).
std::optional<CsgPolygon> polygon_from_points(std::vector<Vec3> points);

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

// One polygon per complete index triple that polygon_from_points accepts; a triple with an
// index outside the positions is skipped.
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

// With work given, each stops early (leaving a partial result) once work is spent.
void bsp_build(BspTree& tree, std::vector<CsgPolygon> polygons, CsgWork* work = nullptr);
std::vector<CsgPolygon> bsp_clip_polygons(const BspTree& tree, std::vector<CsgPolygon> polygons,
                                          CsgWork* work = nullptr);
void bsp_clip_to(BspTree& tree, const BspTree& other, CsgWork* work = nullptr);
void bsp_invert(BspTree& tree);
// Takes the polygons out node by node (a node, then its back side, then its front side),
// releasing each node's list as it goes.
std::vector<CsgPolygon> bsp_all_polygons(BspTree tree);

// The polygon facing the other way: its points reversed and its plane negated.
void flip_polygon(CsgPolygon& polygon);

// Inserts the points that lie on an edge used by one polygon only.
void repair_t_junctions(PolygonSet& set);

}  // namespace detail

}  // namespace quillmont::csg
