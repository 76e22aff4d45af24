#pragma once
// The display tessellation of a solid at a chord tolerance, made once per tolerance and kept
// in the solid, so that the C interface hands out its arrays without copying; and the box of
// its vertices.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "quillmont-anvilcrest-abi/solid.hpp"

namespace quillmont::anvilcrest {

struct DisplayMesh {
    std::vector<float> positions32;
    std::vector<float> normals32;
    std::vector<Vec3> positions64;
    std::vector<Vec3> normals64;
    std::vector<std::uint32_t> triangles;
    std::vector<float> edge_points;
    std::vector<std::uint32_t> edge_starts;
    std::vector<std::uint32_t> face_triangle_counts;
    std::vector<double> polyline_colours;  // empty, or r, g, b per polyline (-1 for none)
    double tolerance = 0.0;
};

// The mesh at exactly this tolerance, made on first request; op names the caller's messages.
AbiResult<const DisplayMesh*> display_mesh(AbiSolid& solid, double tolerance, std::string_view op);

struct Box {
    std::array<double, 3> min;
    std::array<double, 3> max;
};
AbiResult<Box> abi_bounds(AbiSolid& solid, double tolerance);
AbiResult<Box> abi_bounds64(AbiSolid& solid, double tolerance);

// The edge of the solid edge list nearest to a point within slack, by its straight pieces.
std::optional<std::uint64_t> nearest_edge(const std::vector<EdgeEntry>& edges, const Vec3& point,
                                          double slack);

}  // namespace quillmont::anvilcrest
