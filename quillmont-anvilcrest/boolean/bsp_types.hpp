#pragma once
// The records of one operand's binary space partition: the node arena, the runs of one-child
// nodes with their bounds, and the triangle grids the side classification reads. The tree's
// operations (bsp_tree.hpp) and the classification its clip asks (side_classification.hpp) both
// stand on these.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quillmont-anvilcrest/boolean/records.hpp"

namespace quillmont::anvilcrest::boolean {

// Triangle indices filed by cell over the block of cells the triangles reach: one flat list,
// cell after cell (x slowest), each cell's run in ascending triangle order. A cell outside the
// block, or one no triangle reaches, gives an empty run.
template <std::size_t D>
struct CellLists {
    std::array<std::int64_t, D> first{};   // the block's lowest cell per axis
    std::array<std::uint64_t, D> count{};  // cells per axis; all 0 for an empty block
    std::vector<std::uint32_t> starts;     // per cell where its run begins, then the end
    std::vector<std::uint32_t> items;

    std::span<const std::uint32_t> at(const std::array<std::int64_t, D>& key) const {
        std::uint64_t index = 0;
        for (std::size_t d = 0; d < D; ++d) {
            if (key[d] < first[d]) return {};
            const std::uint64_t i =
                static_cast<std::uint64_t>(key[d]) - static_cast<std::uint64_t>(first[d]);
            if (i >= count[d]) return {};
            index = index * count[d] + i;
        }
        return std::span<const std::uint32_t>(items).subspan(starts[index],
                                                             starts[index + 1] - starts[index]);
    }
    // Cells holding at least one triangle.
    std::size_t filled() const {
        std::size_t n = 0;
        for (std::size_t i = 0; i + 1 < starts.size(); ++i) n += starts[i + 1] != starts[i];
        return n;
    }
};

struct RayGrid {
    Vec3 direction;
    Vec3 u;
    Vec3 v;
    CellLists<2> cells;
};

// The mesh triangles of one operand, filed in cubic cells (for the on-mesh test) and in square
// cells across three fixed ray directions (for ray parity).
struct TriangleGrid {
    std::vector<Triangle> triangles;
    std::vector<std::uint32_t> faces;  // parallel to triangles
    std::vector<RayGrid> rays;
    CellLists<3> cells;
    double cell = 0.0;
    double near = 0.0;
    double cell_2d = 0.0;
};

struct BspNode {
    std::optional<SplitPlane> plane;  // absent only in a root that never received polygons
    std::optional<std::uint64_t> front;
    std::optional<std::uint64_t> back;
    std::vector<BspPolygon> polygons;  // in the node's plane, either facing
};

// A run of nodes that each have a plane and one child, the next node of the run: what a convex
// part of an operand builds, every plane leaving the rest of it on one side. A polygon walks the
// run as long as it lies clear on the child's side of each plane; the bounds let a clip step
// over a block of such planes at once. Each bound is over the planes of an aligned block of 2^k
// nodes (k >= 1), in the block's margin, how far a point lies beyond the plane on the child's
// side: margin(x) >= low - lean · (x - at) - spread × |x - at| for every plane of the block.
// Turning the tree over negates the planes and exchanges the children, which leaves every
// margin as it was.
struct BspRunBound {
    Vec3 at;
    Vec3 lean;
    double spread = 0.0;
    double low = 0.0;
    double scale = 0.0;        // |at| + the largest |offset|, for the rounding allowance
    double lean_length = 0.0;  // |lean|
};

struct BspRun {
    std::vector<std::uint64_t> nodes;
    std::vector<double> normal_lengths;  // per node, |plane normal| (turning the tree keeps it)
    std::vector<std::vector<BspRunBound>> levels;  // levels[k - 1]: the blocks of 2^k nodes
};

struct BspRuns {
    std::size_t arena = 0;  // the node count they were taken at; any other count disowns them
    std::vector<BspRun> runs;
    // Per node, its run and place in it; kNone for a node outside every run.
    static constexpr std::uint32_t kNone = 0xffffffffu;
    std::vector<std::uint32_t> run_of;
    std::vector<std::uint32_t> place;
};

struct BspTree {
    std::vector<BspNode> nodes;  // 0 is the root; a child's index exceeds its parent's
    std::vector<FaceGrid> face_grids;
    std::vector<SplitPlane> planes;  // what polygons on shared faces are diced along
    std::optional<TriangleGrid> triangle_grid;
    FaceRefSet shared_faces;  // faces of the other operand on a surface shared with this one
    double epsilon = 0.0;
    double tolerance = 0.0;
    bool inverted = false;
    // The exact faces of both operands, so a piece at a tangent contact is judged by them; none
    // leaves such pieces to the tree.
    const OperandSurfaces* surfaces = nullptr;
    BspRuns runs;  // taken by bsp_build; a clip walks without them when they are absent
};

}  // namespace quillmont::anvilcrest::boolean
