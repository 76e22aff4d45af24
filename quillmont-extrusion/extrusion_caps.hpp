#pragma once
// Appending the planar end caps of an extrusion and single flat triangles to a mesh. Only
// positions, normals and indices grow; texture coordinates and colours are left as they are.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "quillmont-extrusion/extrusion_input.hpp"
#include "quillmont/mesh.hpp"

namespace quillmont::extrusion {

using CapTriangle = std::array<std::uint64_t, 3>;

// The triangles of the polygon with holes, as indices into the outer ring's points followed by
// every hole's points in order: each hole has its place in that numbering, also one too short
// to take part.
std::vector<CapTriangle> triangulate_cap_loops(std::span<const Point2> outer,
                                               std::span<const std::vector<Point2>> holes);

// Every point of every loop placed at origin + t·vector + x·u + y·v with the normal, then the
// loops' triangles in the order the triangulation gives them, whatever their winding.
void push_extrusion_cap(Mesh& mesh, const ExtrusionSpec& spec,
                        std::span<const std::vector<Point2>> loops, double t, const Vec3& u,
                        const Vec3& v, const Vec3& normal);

// The points placed by profile_point_at at t (scale and twist included), with the normal n on
// the top cap and -n on the other, then the triangles offset by the vertex count before the
// call; wound the other way round when top equals reference.
void push_sliced_cap(Mesh& mesh, std::span<const Point2> points,
                     std::span<const CapTriangle> triangles, const ExtrusionSpec& spec, double t,
                     bool top, bool reference, const Vec3& n);

// Three vertices of its own with the unit normal of (b - a) x (c - a), or (0, 0, 1) where that
// has no length, and the triangle over them.
void push_flat_triangle(Mesh& mesh, const Vec3& a, const Vec3& b, const Vec3& c);

}  // namespace quillmont::extrusion
