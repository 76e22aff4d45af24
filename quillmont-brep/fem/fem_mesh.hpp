#pragma once
// The surface mesh made for finite-element solvers: nodes, triangles tagged with their B-rep
// face, where each node sits on the body (a point, an edge or inside a face), and the B-rep
// edges and points as node chains and node indices. Indices are not guaranteed in range by
// every producer; readers check them.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "quillmont/vec.hpp"

namespace quillmont {

// kind 0: at B-rep point `index`; 1: on B-rep edge `index`; any other value: inside face `index`.
struct NodeSite {
    std::uint32_t kind = 2;
    std::uint32_t index = 0;
};

struct FemEdge {
    std::vector<std::uint32_t> chain;       // node indices along the edge
    std::vector<std::uint32_t> run_starts;  // ascending offsets into chain where a piece starts
    std::uint32_t face = 0;                 // the first face that uses the edge
    std::optional<std::uint32_t> other_face;
    std::uint32_t start_point = 0;
    std::optional<std::uint32_t> end_point;
    std::uint8_t closed = 0;            // each piece closes on itself
    std::uint8_t merged_into_face = 0;  // no curve of its own: its nodes belong to `face`
};

struct FemMesh {
    std::vector<Vec3> nodes;
    std::vector<std::array<std::uint32_t, 3>> triangles;
    std::vector<std::uint32_t> triangle_faces;  // in step with triangles
    std::vector<NodeSite> node_sites;
    std::vector<FemEdge> edges;
    std::vector<std::uint32_t> point_nodes;    // in step with points
    std::vector<std::optional<Vec3>> points;
    std::uint32_t face_count = 0;
    std::uint8_t is_solid = 0;  // the mesh bounds one closed volume
};

}  // namespace quillmont
