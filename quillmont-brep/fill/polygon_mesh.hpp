#pragma once
// Meshes of planar polygons with holes given by space points: each polygon is cleaned of
// repeated points, laid into a plane frame of its own and triangulated; its input points become
// the vertices, with the polygon's normal and plane coordinates as texture coordinates.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "quillmont-brep/planar_polygon.hpp"
#include "quillmont/mesh.hpp"

namespace quillmont {

struct PolygonWeld {
    // 0 none; 1 weld vertices whose attributes agree too; 2 weld by position alone.
    std::uint8_t mode = 0;
    double tolerance = 0.0;
};

struct PolygonMeshOptions {
    PolygonWeld weld;
    // Carried for the callers' other meshing paths; polygon meshing does not read them.
    float passthrough_a = 0.5f;
    float passthrough_b = 0.3f;
    std::uint8_t flip = 0;               // reverse every triangle and normal at the end
    std::uint8_t recompute_normals = 0;  // replace the flat normals by smoothed ones at the end
    std::uint8_t passthrough_flag = 0;   // not read here
    // Texture coordinates: 0 and 2 plane coordinates, 1 plane coordinates over their box mapped
    // to the unit square, 3 (0, 0).
    std::uint8_t uv_mode = 0;
};

// Every polygon appended in order, then the finishing passes the options ask for (flip, weld,
// normals, in that order).
Mesh mesh_polygons(std::span<const PlanarPolygon> polygons, const PolygonMeshOptions& options);
Mesh mesh_polygon_set(const PlanarPolygon& polygon, const PolygonMeshOptions& options);

// Appends one polygon's vertices (cleaned outer ring, then each hole of at least 3 cleaned
// points) and triangles, which face the polygon's normal; nothing for a degenerate polygon.
void append_polygon(Mesh& mesh, const PlanarPolygon& polygon, std::uint8_t uv_mode);

// Drops each point within 1e-6 of the last one kept, then the trailing points within 1e-6 of
// the first.
std::vector<Vec3> dedupe_ring(std::span<const Vec3> points);

// The in-plane axes (U, V) of the unit normal n, with (U, V, n) right-handed.
std::pair<Vec3, Vec3> polygon_plane_axes(const Vec3& n);

}  // namespace quillmont
