#pragma once
// The surface mesh made for finite-element solvers: welded nodes, triangles tagged with the body
// face they came from, where each node lies on the body (at a vertex, on an edge or inside a
// face), the body's edges as node chains and its vertices as nodes, the directed triangle sides
// that keep the surface from closing, and a few quality measures. Built from a B-rep body or from
// a plain triangle mesh; the record owns its lists and refers to neither. Indices are not
// guaranteed in range by every producer (a writer may be handed a record made by hand): readers
// check them.

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "quillmont/vec.hpp"

namespace quillmont {

// kind 0: at body vertex `id`; 1: on FEM edge `id`; 2 (or any other value): inside face `id`.
struct NodeTag {
    std::uint32_t kind = 2;
    std::uint32_t id = 0;

    friend bool operator==(const NodeTag&, const NodeTag&) = default;
};

// One body edge, as the chains of nodes that lie on it.
struct FemEdge {
    std::vector<std::uint32_t> chain_nodes;   // every chain, one after the other
    std::vector<std::uint32_t> chain_starts;  // ascending offsets into chain_nodes
    std::uint64_t key = 0;                    // the edge key its trims share
    std::uint32_t first_face = 0;
    std::optional<std::uint32_t> second_face;
    std::uint32_t start_vertex = 0;
    std::optional<std::uint32_t> end_vertex;  // absent when both ends are one vertex
    std::uint8_t closed = 0;  // one chain closing on itself; its first node is not repeated
    std::uint8_t seam = 0;    // one face meets itself along the edge

    friend bool operator==(const FemEdge&, const FemEdge&) = default;
};

// A directed triangle side, with the FEM edge that both nodes lie on when there is one.
struct FemDirectedEdge {
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    std::optional<std::uint32_t> edge;

    friend bool operator==(const FemDirectedEdge&, const FemDirectedEdge&) = default;
};

inline constexpr std::uint32_t kFemNoNode = 0xFFFFFFFFu;

struct FemMesh {
    std::vector<Vec3> nodes;                               // placed
    std::vector<std::array<std::uint32_t, 3>> triangles;
    std::vector<std::uint32_t> triangle_faces;             // in step with triangles
    std::vector<NodeTag> node_tags;                        // in step with nodes
    std::vector<FemEdge> edges;                            // ascending key
    std::vector<std::uint32_t> vertex_nodes;               // per body vertex; kFemNoNode: none
    std::vector<std::optional<Vec3>> vertex_points;        // in step with vertex_nodes, placed
    std::vector<FemDirectedEdge> open_edges;               // reverse side used by no triangle
    std::vector<FemDirectedEdge> folded_edges;             // side used by two or more triangles
    double min_angle = std::numeric_limits<double>::infinity();  // degrees
    double max_edge_length = 0.0;
    std::uint32_t face_count = 0;
    std::uint32_t min_angle_triangle = 0;
    std::uint8_t watertight = 0;  // the body is a closed manifold and no side is open or folded
    std::uint8_t from_mesh = 0;   // made from a plain triangle mesh, not a body

    friend bool operator==(const FemMesh&, const FemMesh&) = default;
};

}  // namespace quillmont
