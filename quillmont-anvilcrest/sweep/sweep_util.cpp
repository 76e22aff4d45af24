/*
 * Places profile points in space, samples a segment as a polyline, tests a loop's orientation and
 * picks two directions perpendicular to a given one.
 */
#include "quillmont-anvilcrest/sweep/sweep_util.hpp"

#include <cmath>

namespace quillmont::anvilcrest {

Vec3 lift_point(const Frame& frame, const Point2& p, const HeightPlane& plane) {
    return frame.origin + p.x * frame.x_axis + p.y * frame.y_axis + plane.at(p) * frame.z_axis;
}

std::vector<Point2> segment_points(const Point2& start, const Segment& segment) {
    const Profile one{{segment}, {}, start};
    std::vector<Point2> points = sample_loop(one, kSweepSteps);
    const Point2 end = segment_end(segment, start);
    if (points.empty() || !(points.back() == end)) points.push_back(end);
    return points;
}

bool polygon_is_ccw(const std::vector<Point2>& points) {
    if (points.empty()) return false;
    // Zero area counts as not counter-clockwise.
    return shoelace_area(points) > 0.0;
}

PerpendicularPair perpendicular_pair(const Vec3& d) {
    const Vec3 n = normalize_or(d);
    const double ax = std::abs(n.x);
    const double ay = std::abs(n.y);
    const double az = std::abs(n.z);
    Vec3 e{0.0, 0.0, 1.0};
    // Crosses n with a coordinate axis other than its largest component's, so the product cannot
    // vanish for a unit n. For d = (0, 0, 5), e is (1, 0, 0), giving u = (0, 1, 0) and v = (-1, 0,
    // 0).
    if (ax >= ay && ax >= az) {
        e = {0.0, 1.0, 0.0};
    } else if (ay < az) {
        e = {1.0, 0.0, 0.0};
    }
    const Vec3 c = cross(n, e);
    const bool found = length(c) > 1e-30;
    const Vec3 u = found ? c / length(c) : Vec3{0.0, 0.0, 1.0};
    return {u, cross(n, u), found};
}

}  // namespace quillmont::anvilcrest
