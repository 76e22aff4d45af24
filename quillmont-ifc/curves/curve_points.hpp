#pragma once
// Curves of an IFC file as polylines in the coordinates the curve is defined in (a conic's own
// Position applied, nothing else): point lists, indexed poly curves with their three-point arcs,
// polylines, circles, ellipses, trimmed and composite curves and B-splines. A curve that cannot
// be read gives one fixed message instead of points.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont-ifc/curves/curve_settings.hpp"
#include "quillmont-ifc/structure/attr_readers.hpp"

namespace quillmont::ifc {

using CurvePoints = tl::expected<std::vector<Vec3>, std::string_view>;

// Curves nested deeper than this (trimmed bases, composite parents) are refused.
inline constexpr std::uint64_t kCurveDepthLimit = 8;

// The cartesian points of the names, those that read, in order.
std::vector<Vec3> points_of_refs(const EntityArena& arena, const std::vector<std::uint64_t>& names);
// The points of an IfcCartesianPointList2D/3D: one per CoordList entry that is a non-empty
// list (missing coordinates 0); none when the name does not resolve or CoordList is no list.
std::optional<std::vector<Vec3>> ifc_point_list(const EntityArena& arena, std::uint64_t name);
// The points a list of 1-based indices selects; indices outside 1..count select nothing.
std::vector<Vec3> indexed_points(const std::vector<Vec3>& points, const StepValue& indices,
                                 const EntityArena& arena);
// The arc from p0 through p1 to p2 in the xy plane (z of p0) as segments + 1 points; the three
// points themselves when they are collinear.
std::vector<Vec3> arc_through_points(const Vec3& p0, const Vec3& p1, const Vec3& p2,
                                     std::uint32_t segments);
CurvePoints indexed_poly_curve_points(const EntityArena& arena, EntityRef curve,
                                      std::uint32_t arc_segments);

// Any supported curve; callers converting a curve an item names pass depth 0.
CurvePoints ifc_curve_points(const EntityArena& arena, std::uint64_t curve,
                             const IfcCurveSettings& settings, std::uint64_t depth);

// Appends p unless it lies within 1e-10 of the last point.
void push_distinct(std::vector<Vec3>& points, const Vec3& p);

}  // namespace quillmont::ifc
