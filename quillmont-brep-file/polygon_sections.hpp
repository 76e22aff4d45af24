#pragma once
// The Polygon3D, PolygonOnTriangulations and Triangulations sections: discrete geometry.

#include <array>
#include <cstdint>
#include <vector>

#include "quillmont-brep-file/scanner.hpp"
#include "quillmont/vec.hpp"

namespace quillmont::brep_file {

struct Polygon3d {
    std::vector<Vec3> nodes;
    std::vector<double> parameters;  // one per node, or empty
    double deflection = 0.0;
};

struct PolygonOnTriangulation {
    std::vector<std::uint32_t> nodes;  // 0-based indices into a triangulation
    std::vector<double> parameters;
    double deflection = 0.0;
};

struct Triangulation {
    std::vector<Vec3> nodes;
    std::vector<std::array<double, 2>> uv_nodes;          // one per node, or empty
    std::vector<std::array<std::uint32_t, 3>> triangles;  // indices below nodes.size()
    std::vector<Vec3> normals;                            // one per node, or empty
    double deflection = 0.0;
};

ReadResult<std::vector<Polygon3d>> read_polygons3d(TokenCursor& cursor, std::uint64_t count);
ReadResult<std::vector<PolygonOnTriangulation>> read_polygons_on_triangulations(
    TokenCursor& cursor, std::uint64_t count);
ReadResult<std::vector<Triangulation>> read_triangulations(TokenCursor& cursor, std::uint64_t count,
                                                           std::uint32_t version);

}  // namespace quillmont::brep_file
