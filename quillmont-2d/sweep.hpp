#pragma once
// The planar operations of 2D shapes: circles and rectangles, the largest radius, offsets with
// round, mitred or bevelled corners, triangulation, the linear extrusion with scale and twist,
// and the revolution about the z axis into a flat-shaded solid. Pure functions of their arguments.

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont/mesh.hpp"
#include "quillmont/vec.hpp"

namespace quillmont::sweep {

// Every ring is closed implicitly. The outer ring's orientation (counter-clockwise: positive
// shoelace area) is what offsetting and revolving take as the polygon's; holes run the other way.
struct Polygon2D {
    std::vector<Point2> outer;
    std::vector<std::vector<Point2>> holes;

    friend bool operator==(const Polygon2D&, const Polygon2D&) = default;
};

// Fragment and segment counts come from scripts; past this a shape would need gigabytes (a
// revolution makes two triangles per segment and profile edge), so larger counts are refused.
inline constexpr std::uint64_t kMaxFragments = 1024;

struct SweepError {
    std::string message;
};

// join: 0 round (param: the fragment count of a full turn, at least 3 used), 1 mitre (param:
// the bits of an f64 limit, a multiple of the distance; a longer mitre is cut square), 3 square
// (the corner cut across the bisector at the distance from it), anything else bevel (the
// corner cut between the two offset edges' ends).
struct OffsetStyle {
    std::uint64_t join = 2;
    std::uint64_t param = 0;

    static OffsetStyle round(std::uint64_t fragments) { return {0, fragments}; }
    static OffsetStyle mitre(double limit) { return {1, std::bit_cast<std::uint64_t>(limit)}; }
    static OffsetStyle bevel() { return {2, 0}; }
    static OffsetStyle square() { return {3, 0}; }
};

// max(n, 3) points counter-clockwise from angle 0; more than kMaxFragments is refused.
tl::expected<Polygon2D, SweepError> circle_polygon(double radius, std::uint64_t fragments);

// (0, 0), (w, 0), (w, h), (0, h).
Polygon2D rectangle_polygon(double width, double height);

// The largest distance of a point from the origin; 0 for an empty polygon.
double polygon_max_radius(const Polygon2D& polygon);

// A positive distance moves the ring to the right of its travel (outward for a
// counter-clockwise ring). None when the ring has fewer than 3 distinct points or its offset
// collapses or crosses itself.
tl::expected<std::optional<std::vector<Point2>>, SweepError> offset_ring(
    const std::vector<Point2>& ring, double distance, const OffsetStyle& style);

// A positive distance grows the shape whatever its orientation; collapsed holes are left out,
// a collapsed outer ring gives the empty polygon.
tl::expected<Polygon2D, SweepError> offset_polygon_2d(const Polygon2D& polygon, double distance,
                                                      const OffsetStyle& style);

struct PolygonTriangles {
    std::vector<Point2> points;  // the outer ring's points, then every hole's in order
    std::vector<std::array<std::uint64_t, 3>> triangles;
};

PolygonTriangles triangulate_polygon_2d(const Polygon2D& polygon);

// Scale and twist (in degrees) reached at the top of a linear extrusion.
struct ExtrudeEnd {
    double scale_x = 1.0;
    double scale_y = 1.0;
    double twist_degrees = 0.0;
};

// The polygon extruded along z by height in equal slices (0 counts as 1), scaled and turned
// slice by slice toward the top, both ends capped; from -height/2 to height/2 when centred.
// Flat-shaded, not welded. Empty for fewer than 3 outer points or a zero height; a slice count
// above the extrusion's limit is refused.
tl::expected<Mesh, SweepError> linear_extrude_polygon(const Polygon2D& polygon, double height,
                                                      const ExtrudeEnd& end, std::uint64_t slices,
                                                      bool centre);

// The polygon's x is the distance from the z axis and its y becomes z; the sweep turns from
// the xz half plane by `angle_degrees` (clamped to ±360) in max(segments, 3) steps, with caps
// unless it closes. Points left of the axis are pulled onto it.
tl::expected<Mesh, SweepError> rotate_extrude_2d(const Polygon2D& polygon, double angle_degrees,
                                                 std::uint64_t segments);

// The points turned to step s of n of the angle.
std::vector<Vec3> rotated_cap_points(const std::vector<Point2>& points, std::uint64_t step,
                                     std::uint64_t segments, double angle_degrees);

}  // namespace quillmont::sweep
