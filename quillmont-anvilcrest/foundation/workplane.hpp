#pragma once
// Face queries of a solid: a face's centroid, normal and frame; the eight-number face reference
// and the search that finds the face a reference describes in another solid; the choice of an
// extreme face; the mid-plane frame between two frames. All read the body and change nothing;
// a face that cannot be read gives nothing rather than an error.

#include <cstdint>
#include <optional>
#include <vector>

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-brep/trimmed_brep.hpp"
#include "quillmont/transform.hpp"

namespace quillmont::anvilcrest {

struct FaceRef {
    Vec3 point;              // the centroid projected onto the surface
    Vec3 normal;             // unit, out of the solid
    double size = 0.0;       // twice the largest centroid-to-boundary distance, at least 1e-9
    std::uint32_t kind = 0;  // 0 plane ... 8 sum
};

struct FaceSelector {
    enum class Kind : std::uint8_t { Max = 0, Min = 1, Normal = 2, Index = 3 };
    Kind kind = Kind::Max;
    std::uint8_t axis = 0;  // 0 x, 1 y, 2 z; anything else is x
    Vec3 direction;
    std::uint64_t index = 0;
};

std::optional<Vec3> face_centroid(const TrimmedBrep& body, std::uint64_t face);
std::optional<Vec3> face_normal_at_centroid(const TrimmedBrep& body, std::uint64_t face);
std::vector<Vec3> face_boundary_points(const TrimmedBrep& body, std::uint64_t face);
// Nothing for an unreadable face; DegenerateDirection for a zero normal.
tl::expected<std::optional<Frame>, KernelError> face_frame_at_centroid(const TrimmedBrep& body,
                                                                       std::uint64_t face);
std::optional<FaceRef> face_reference(const TrimmedBrep& body, std::uint64_t face);
std::optional<std::uint64_t> find_face_by_reference(const TrimmedBrep& body,
                                                    const FaceRef& reference,
                                                    std::optional<std::uint64_t> preferred,
                                                    double tolerance);
std::optional<std::uint64_t> select_extreme_face(const TrimmedBrep& body,
                                                 const FaceSelector& selector);
KernelResult<Frame> midplane_of_frames(const Frame& a, const Frame& b);

// 0 plane, 1 cylinder, 2 cone, 3 sphere, 4 torus, 5 nurbs, 6 revolution, 7 extrusion, 8 sum.
std::uint32_t surface_kind_index(const Surface& surface);

}  // namespace quillmont::anvilcrest
