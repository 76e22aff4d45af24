#pragma once
// The steps every FEM mesh goes through, whether it comes from a body or from a plain triangle
// mesh: the exact weld and compaction, the placement check and its application, the open and
// folded triangle sides, and the quality measures; and the FEM mesh of a plain mesh.
//
// The weld has no tolerance: positions merge only when their bits agree (a zero of either sign
// keys alike), so a body's shared edge points, which the face mesher makes identical, become
// one node and nothing else does. Every list is built in input order, never in hash order.

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont-brep/fem/fem_mesh.hpp"
#include "quillmont-brep/fem_mesh_error.hpp"
#include "quillmont/mesh.hpp"
#include "quillmont/transform.hpp"

namespace quillmont {

struct FemWeld {
    std::vector<Vec3> nodes;  // in the order their positions first occur
    std::vector<std::array<std::uint32_t, 3>> triangles;
    std::vector<std::uint32_t> triangle_faces;
    std::vector<std::uint32_t> node_faces;  // face of the first triangle that uses the node
    // The node of every position of the welded mesh; kFemNoNode where the node fell away.
    std::vector<std::uint32_t> position_nodes;
};

// Reads only positions and indices. face_ids holds at least one id per complete triangle
// (fewer, or a corner beyond the positions, is an internal fault). A triangle whose corners
// weld into fewer than three nodes is dropped with its id.
FemWeld fem_weld_compact(const Mesh& mesh, std::span<const std::uint32_t> face_ids);

// The determinant of a placement whose twelve numbers are finite and whose determinant is
// finite and not zero; else "placement must be finite and invertible, got Transform { ... }".
tl::expected<double, FemMeshError> check_fem_placement(const Transform& placement);

// Places the nodes and the vertex points that are present, and swaps every triangle's second
// and third corners when the determinant is negative.
void fem_place(std::vector<Vec3>& nodes, std::vector<std::array<std::uint32_t, 3>>& triangles,
               std::vector<std::optional<Vec3>>& vertex_points, const Transform& placement,
               double determinant);

// The first entry of a's ascending edge list that b's list holds too; none when a's list is
// empty or nothing is shared. a, or b when a's list is not empty, beyond the lists is an
// internal fault.
std::optional<std::uint32_t> shared_node_edge(
    std::span<const std::vector<std::uint32_t>> node_edges, std::uint32_t a, std::uint32_t b);

struct FemOpenFolded {
    std::vector<FemDirectedEdge> open_edges;
    std::vector<FemDirectedEdge> folded_edges;
};

// Directed sides in the order they first appear: open when the reverse is never used, folded
// when used twice or more (a side can be both). With node_edges empty no edge is named.
FemOpenFolded fem_open_folded_edges(std::span<const std::array<std::uint32_t, 3>> triangles,
                                    std::span<const std::vector<std::uint32_t>> node_edges);

struct FemQuality {
    double min_angle = std::numeric_limits<double>::infinity();  // degrees
    std::uint32_t min_angle_triangle = 0;  // the first triangle that holds it
    double max_edge_length = 0.0;
};

// A corner beyond the nodes is an internal fault.
FemQuality fem_mesh_quality(std::span<const Vec3> nodes,
                            std::span<const std::array<std::uint32_t, 3>> triangles);

// The FEM mesh of a plain triangle mesh: one face, every node inside it, no body edges or
// vertices. Fails on the placement first, then with Empty when no triangle survives.
tl::expected<FemMesh, FemMeshError> fem_mesh_node(const Mesh& mesh, const Transform& placement);

}  // namespace quillmont
