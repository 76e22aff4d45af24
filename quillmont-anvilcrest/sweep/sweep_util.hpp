#pragma once
// What the sweeps share: the plane a profile is extruded from or to (a height over the profile
// plane that may tilt), the sampled polyline of one segment (the same points the caps use, so
// walls and caps weld), the orientation of a sampled loop, the area check of a profile and the
// fixed pair of directions perpendicular to an axis.

#include <string_view>
#include <utility>
#include <vector>

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-anvilcrest/profile/profile.hpp"
#include "quillmont/transform.hpp"
#include "quillmont/vec.hpp"

namespace quillmont::anvilcrest {

// Steps per curved segment of every sweep's sampling.
inline constexpr std::uint64_t kSweepSteps = 24;
inline constexpr double kSweepWeld = 1e-6;

// h(x, y) = slope_x·x + slope_y·y + height, along the frame's z axis.
struct HeightPlane {
    double slope_x = 0.0;
    double slope_y = 0.0;
    double height = 0.0;

    double at(const Point2& p) const { return slope_x * p.x + slope_y * p.y + height; }
    bool flat() const { return slope_x == 0.0 && slope_y == 0.0; }
};

// A slant as the C interface passes it, (height, slope_x, slope_y).
inline HeightPlane height_plane_from_slant(const double (&slant)[3]) {
    return {slant[1], slant[2], slant[0]};
}

// The profile point p on the plane, in space.
Vec3 lift_point(const Frame& frame, const Point2& p, const HeightPlane& plane);

// From start to end; the end is appended when sampling did not end on it exactly (a full circle
// comes back with equal first and last points).
std::vector<Point2> segment_points(const Point2& start, const Segment& segment);
bool polygon_is_ccw(const std::vector<Point2>& points);

// Two unit vectors perpendicular to d by a fixed coordinate-axis rule, and whether the first
// was found without the (0, 0, 1) fallback.
struct PerpendicularPair {
    Vec3 u;
    Vec3 v;
    bool found = false;
};
PerpendicularPair perpendicular_pair(const Vec3& d);

}  // namespace quillmont::anvilcrest
