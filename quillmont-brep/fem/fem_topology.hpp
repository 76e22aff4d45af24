#pragma once
// A body's edges and vertices found on the nodes of its welded FEM mesh, in unplaced body
// coordinates. Edges come from the manifold census (one per key the body's trims carry, in
// ascending key order); which edges a node lies on comes from the edge keys that the meshing
// recorded per point; vertices snap to nodes through a grid of cells. Every list is built in a
// fixed order, never in hash order.

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "quillmont-brep/faces/edge_lock.hpp"
#include "quillmont-brep/fem/fem_mesh.hpp"
#include "quillmont-brep/fem/fem_passes.hpp"
#include "quillmont-brep/trimmed_brep.hpp"

namespace quillmont {

struct FemTopology {
    bool closed_manifold = false;
    std::vector<FemEdge> edges;
    std::vector<std::vector<std::uint32_t>> node_edges;  // per node, ascending, no repeats
    std::vector<NodeTag> node_tags;
    std::vector<std::uint32_t> vertex_nodes;  // per census vertex; kFemNoNode: none
    std::vector<std::optional<Vec3>> vertex_points;
};

// raw_positions are the positions of the mesh that was welded into `weld`, and point_keys the
// map that the same meshing call filled. tolerance (finite, > 0) is how far a node on two or
// more edges may lie from a vertex and still stand on it.
FemTopology fem_body_topology(const TrimmedBrep& body, std::span<const Vec3> raw_positions,
                              const PointEdgeKeys& point_keys, const FemWeld& weld,
                              double tolerance);

// The vertex with a position nearest to p (squared distances in total order, NaN last; a tie
// keeps the lower index), when its squared distance is at most tolerance squared. Answers
// through a grid of cells a few tolerances wide, so a node looks only at its neighbourhood.
class FemVertexLookup {
public:
    FemVertexLookup(std::span<const std::optional<Vec3>> vertices, double tolerance);
    std::optional<std::uint32_t> nearest_within(const Vec3& p) const;

private:
    struct Cell {
        std::int64_t x, y, z;
    };
    Cell cell_of(const Vec3& p) const;

    std::span<const std::optional<Vec3>> vertices_;
    double tolerance_;
    double cell_;
    std::unordered_map<PointBits, std::vector<std::uint32_t>, FaceKeyHash> cells_;
};

}  // namespace quillmont
