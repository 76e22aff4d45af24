#pragma once
// Profile definitions of swept solids as outlines in the profile plane: an outer ring, hole
// rings, and for circular profiles their exact boundaries as rational cubic segments. Every
// outline is already placed by the profile's own Position; the outer ring runs counter-clockwise
// and the holes clockwise.

#include <cstdint>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont-ifc/curves/curve_settings.hpp"
#include "quillmont-ifc/structure/attr_readers.hpp"
#include "quillmont/bezier.hpp"

namespace quillmont::ifc {

struct IfcProfileOutline {
    std::vector<Vec3> outer;               // no closing repeat of the first point
    std::vector<std::vector<Vec3>> holes;  // same form
    std::vector<BezierSegment> outer_beziers;
    std::vector<std::vector<BezierSegment>> inner_beziers;
};

using ProfileResult = tl::expected<IfcProfileOutline, std::string_view>;

// At most this many derived profiles wrap one another; a ninth is refused, which also ends a
// parent chain that names itself.
inline constexpr std::uint32_t kProfileDepthLimit = 8;
inline constexpr std::string_view kProfileTooDeep =
    "IfcDerivedProfileDef parents nested too deeply";

ProfileResult build_ifc_profile(const EntityArena& arena, std::uint64_t profile,
                                const IfcCurveSettings& settings);

// A profile operator in the plane: origin + (scale·x)·axis1 + (scale·y)·axis2.
struct IfcOperator2D {
    Vec3 origin;
    Vec3 axis1{1.0, 0.0, 0.0};
    double scale = 1.0;
    Vec3 axis2{0.0, 1.0, 0.0};
};
IfcOperator2D ifc_transformation_operator_2d(const EntityArena& arena, std::uint64_t name);

// count' = max(count, 3) points of the circle of the radius, from (r, 0) counter-clockwise.
std::vector<Vec3> circle_ring(double radius, std::uint32_t count);
// The offset of a centre line's vertex k to its left by d: the segment's left normal at the
// ends, the mitre of the two neighbouring normals inside.
Vec3 centreline_offset(const std::vector<Vec3>& points, std::size_t k, double d);
// Outer ring counter-clockwise, holes clockwise, by the signed area in the xy plane; loops of
// zero area stay as they are.
void orient_profile_rings(IfcProfileOutline& outline);

}  // namespace quillmont::ifc
