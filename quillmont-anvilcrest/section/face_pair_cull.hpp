#pragma once
// The verdict on one face pair whose triangles come near each other: the faces cross (their
// triangles go on to be crossed), lie on each other (an overlap region with the rings where
// each face's boundary lies on the other), or share a surface without a common region.

#include <cstdint>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "quillmont-anvilcrest/section/boundary_edges.hpp"
#include "quillmont-anvilcrest/section/meshed_solid.hpp"
#include "quillmont/surface.hpp"

namespace quillmont::anvilcrest {

struct FacePairVerdict {
    struct Cross {};
    struct Overlap {
        std::vector<std::vector<Vec3>> rings;
    };
    struct Discard {};
    std::variant<Cross, Overlap, Discard> kind;
};

// The first index at which the two pole lists differ by more than distance (read together
// from start up to the shorter length); whether one was found.
bool poles_differ(std::span<const Vec3> a, std::span<const Vec3> b, std::size_t start,
                  double distance);

FacePairVerdict cull_face_pair(const MeshedSolid& mesh_a, const MeshedSolid& mesh_b,
                               const TrimmedBrep& body_a, const TrimmedBrep& body_b,
                               std::uint32_t face_a, std::uint32_t face_b,
                               std::span<const std::pair<std::uint32_t, std::uint32_t>> pairs,
                               double tolerance, double model_epsilon, BoundaryEdgeCache& cache);

}  // namespace quillmont::anvilcrest
