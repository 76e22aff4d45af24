#pragma once
// One simple collision shape fitted to a triangle mesh: the principal axes of the mesh surface
// give an oriented bounding box; a closed mesh is then tried as a sphere, capsule, cylinder and
// box in that order against its volume ratio and the distance of every vertex from the
// candidate surface, and falls back to a convex hull within a triangle budget. Open, flat and
// empty meshes get the oriented box alone.

#include <array>
#include <cstdint>
#include <vector>

#include "quillmont/mesh.hpp"
#include "quillmont/vec.hpp"

namespace quillmont {

enum class CollisionKind : std::uint8_t {
    None = 0,  // only the oriented box (frame and half extents) is meaningful
    Box = 1,
    Sphere = 2,
    Capsule = 3,   // hemisphere centres on the frame axis `axis`, `height` apart
    Cylinder = 4,  // full length `height` along the frame axis `axis`
    ConvexHull = 5,
};

struct CollisionProxy {
    std::vector<Vec3> hull_vertices;
    std::vector<std::uint32_t> hull_indices;  // counter-clockwise seen from outside
    // Column by column: X axis and 0, Y axis and 0, Z axis and 0, centre and 1. The frame and
    // centre are those of the oriented box whatever the kind.
    std::array<double, 16> transform{};
    std::array<double, 3> half_extents{};
    double radius = 0.0;
    double height = 0.0;
    double error = 0.0;  // deviation over the box's edge sum, or the hull's outside distance
    std::uint32_t axis = 0;
    std::uint8_t reserved = 0;
    CollisionKind kind = CollisionKind::None;
};

// max_triangles is the hull's budget, 0 meaning 255. A mesh with a coordinate that is not a
// finite number gets kind None with the identity frame: no fit is defined for it.
CollisionProxy collision_proxy(const Mesh& mesh, std::uint32_t max_triangles);

}  // namespace quillmont
