#pragma once
// One face of a solid copied into a solid builder: its surface, each loop as the polygon of its
// trims' point lists with the 3D curve of every side, and the (u, v) of every point where all
// trims are straight in parameter space. The caller keeps one curve map per source solid, so a
// curve shared by two carried faces is copied once and the edge stays shared.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "quillmont-anvilcrest/foundation/topology.hpp"

namespace quillmont::anvilcrest {

using CurveMap = std::unordered_map<std::uint64_t, std::uint64_t>;

// A loop's corners in order (not repeated at the end), the curve of the side from each corner.
struct LoopPolygon {
    std::vector<Vec3> points;
    CurveSlots curves;
    std::optional<std::vector<Point2>> uv;
};

std::optional<LoopPolygon> loop_polygon(const TrimmedBrep& solid, std::uint64_t loop);

// Adds a face on `surface` bounded by `polygons` (the outer loop first), each curve of `solid`
// copied once through `curves`; nothing when a curve is not in `solid`.
std::optional<std::uint64_t> add_polygon_face(SolidBuilder& builder, const TrimmedBrep& solid,
                                              const Surface& surface,
                                              std::vector<LoopPolygon>& polygons, bool reversed,
                                              CurveMap& curves);

// False (nothing added) when the face has no surface or loops, or a loop cannot be read.
bool carry_face(SolidBuilder& builder, const TrimmedBrep& solid, std::uint64_t face, bool reversed,
                CurveMap& curves);

}  // namespace quillmont::anvilcrest
