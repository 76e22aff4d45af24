#pragma once
// Subtraction of convex cutters from a convex target, both closed triangle meshes, by plane
// clipping alone: each cutter is the intersection of the half-spaces behind its face planes.

#include <optional>
#include <span>
#include <vector>

#include "quillmont/mesh.hpp"

namespace quillmont {

struct ConvexPlane {
    Vec3 point;
    Vec3 normal;  // unit, outward
};

// The distinct face planes of a mesh, in the order found; none when the mesh has fewer than 3
// indices or some position lies in front of a plane by more than 1e-6 of its size (not convex,
// or its triangles face inwards).
std::optional<std::vector<ConvexPlane>> convex_mesh_planes(const Mesh& mesh);

// The cutter's planes moved outward by 1e-6 of its size, so that faces flush with the target
// cut cleanly.
std::optional<std::vector<ConvexPlane>> cutter_planes(const Mesh& cutter);

// The target minus every cutter, the cutters' surfaces inside the target added turned inside
// out as the walls of the holes. None when the target or a cutter is not convex; a copy of the
// target when there are no cutters. Otherwise the result has no colours and no vertex shared
// between pieces of different input triangles.
std::optional<Mesh> clip_mesh(const Mesh& target, std::span<const Mesh> cutters);

}  // namespace quillmont
