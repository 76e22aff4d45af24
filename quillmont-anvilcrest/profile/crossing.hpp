#pragma once
// Whether the loops of a profile cross themselves or each other. Every loop is sampled densely
// into a closed polygon, cleaned of repeated points and swept in x: only edges whose x ranges
// overlap (within a tolerance proportional to the profile's size) are compared, so the test
// grows with n log n on ordinary shapes instead of with the square of the edge count.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-anvilcrest/profile/profile.hpp"

namespace quillmont::anvilcrest {

// One edge of a polygon under test: from point `edge` to the next (the last wraps to 0).
struct CrossingEdge {
    std::uint32_t polygon = 0;
    std::uint64_t edge = 0;
    double min_x = 0.0;
    double max_x = 0.0;
};

// The first crossing in the order: boundary, each hole alone, each hole against the boundary,
// each pair of holes. A loop merely inside another is no crossing; infinite coordinates give
// none.
std::optional<ProfileCrossing> find_profile_crossing(const Profile& profile);
// The Crossing error "<op>: <crossing>" when the profile crosses.
KernelResult<std::monostate> check_profile_crossing(const Profile& profile, std::string_view op);

std::vector<Point2> clean_polygon(std::vector<Point2> points, double tolerance);
// The tolerance of these two is at least 2^-47 of the polygons' largest coordinate, as
// find_profile_crossing chooses it.
bool polygon_self_crosses(const std::vector<Point2>& points, double tolerance);
bool polygons_cross(const std::vector<Point2>& a, const std::vector<Point2>& b, double tolerance);
// Whether two straight segments share a point, within the tolerance as a distance.
bool segments_touch(const Point2& p1, const Point2& p2, const Point2& q1, const Point2& q2,
                    double tolerance);
// The edges of one or two polygons, sorted by min_x (total order, stable).
std::vector<CrossingEdge> crossing_edge_list(
    const std::vector<const std::vector<Point2>*>& polygons);

}  // namespace quillmont::anvilcrest
