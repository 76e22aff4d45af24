#pragma once
// The steps every extrusion product takes before it works on a profile: the rings brought into
// one orientation with collinear straight segments merged, two measures of the extrusion, and
// each ring sampled into a 2D polyline with the points marked where side lines run.

#include <cstdint>
#include <vector>

#include "quillmont-extrusion/extrusion_input.hpp"

namespace quillmont::extrusion {

// The outer ring counter-clockwise and the holes clockwise (by the signed area of their
// flattened polygons; a zero area keeps the order), in the extrusion's order.
struct OrientedProfile {
    ProfileRing outer;
    std::vector<ProfileRing> holes;
};

// One ring sampled in profile coordinates. sharp is 1 at the first point, at the first point of
// every further smooth run and at the last point of an open ring. A closed ring does not repeat
// its first point.
struct SampledLoop {
    std::vector<Point2> points;
    std::vector<std::uint8_t> sharp;
    std::uint8_t closed = 1;
};

// The segments in reverse order, each reversed (control points and weights).
ProfileRing reversed_ring(std::span<const ProfileSegment> ring);

// The flattening tolerance of a profile: a thousandth of the pooled x and y range of the outer
// ring's control points, at least 1e-9.
double profile_flattening_tolerance(const ExtrusionSpec& spec);

OrientedProfile orient_profile(const ExtrusionSpec& spec);

// The box diagonal of the outer ring's control points placed at both ends (scale and twist
// count at the far end), at least 1e-9; +infinity without an outer ring.
double extrusion_size(const ExtrusionSpec& spec);

// The longest step between two v stations of a side wall: the smallest median chord of the
// smooth runs' flattenings, but at least an eighth of the extrusion length; the largest finite
// double when no run bends (straight segments only).
double side_row_step(const ExtrusionSpec& spec, std::span<const ProfileSegment> outer,
                     std::span<const ProfileRing> holes, float detail);

// The oriented rings, outer first, sampled at the stations of their runs.
std::vector<SampledLoop> sample_profile_loops(const ExtrusionSpec& spec, float detail);

}  // namespace quillmont::extrusion
