#pragma once
// The input of every extrusion product: a planar profile of rational cubic segments (an outer
// ring and hole rings), the frame that places the profile plane, the extrusion vector, the scale
// and twist reached at the far end, a slice count and two cap switches. The products only read
// it. Also here: the placement of a profile point along the extrusion and the ring operations
// the products share (closedness, corners, smooth runs, flattening with sharp flags, merging of
// collinear straight segments).
//
// A ring is a list of segments, segment i + 1 starting where segment i ends; joint i joins
// segment i to segment (i + 1) mod n. Control point x and y are profile coordinates; z is 0 in
// what the readers build but is measured wherever tangents, chords and gaps are.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "quillmont/bezier.hpp"
#include "quillmont/transform.hpp"
#include "quillmont/vec.hpp"

namespace quillmont::extrusion {

using ProfileSegment = BezierSegment;
using ProfileRing = std::vector<ProfileSegment>;

struct ExtrusionSpec {
    ProfileRing outer;
    std::vector<ProfileRing> holes;
    // Profile point (x, y) starts at origin + x·frame.x + y·frame.y; frame.z is the profile
    // plane's normal, which orients caps and faces but never places a point.
    Transform frame;
    // Direction times depth, in world units: the far end of the profile origin sits at
    // frame.origin + vector.
    Vec3 vector{0.0, 0.0, 1.0};
    // Scale of the profile's x and y reached at the far end; (1, 1) is none.
    std::array<double, 2> end_scale{1.0, 1.0};
    // Turn reached at the far end, from the profile's x axis toward its y axis; 0 is none.
    double twist_degrees = 0.0;
    std::size_t slices = 1;
    std::uint8_t cap_start = 1;
    std::uint8_t cap_end = 1;
};

// A run of consecutive segments of a ring between two corners; closed is 1 only for a ring
// without any corner, which is one periodic run.
struct ProfileRun {
    std::vector<ProfileSegment> segments;
    std::uint8_t closed = 0;
};

// The flattened ring: 2D points and one byte per point, 1 where the point is sharp.
struct FlatRing {
    std::vector<Point2> points;
    std::vector<std::uint8_t> sharp;
};

// The larger of the x and y extents of the box of all control points (z ignored); 0 when empty.
double ring_extent(std::span<const ProfileSegment> ring);
// Distance from the last segment's end to the first segment's start; 0 when empty.
double ring_gap(std::span<const ProfileSegment> ring);
// The gap exceeds 1e-6 of the extent (the extent taken as at least 1e-9); an empty ring is
// closed.
bool ring_is_open(std::span<const ProfileSegment> ring);

// Control points finite and within 1e100 of the origin, weights in [1e-100, 1e100]: the
// segment's points and their squared distances stay finite. Flattening an unusable segment
// halves every piece down to the depth bound (a million points), so it is flattened to nothing.
bool segment_is_usable(const ProfileSegment& segment);

// bezier_flatten of a usable segment; empty for any other.
std::vector<Vec3> flatten_segment(const ProfileSegment& segment, double tolerance);

// One straight segment per edge of the polygon, the closing edge included; repeated points give
// zero-length segments. Control points at thirds, z = 0, unit weights.
ProfileRing polygon_to_cubic_segments(std::span<const Point2> points);

// The world point of profile point (x, y) at fraction t of the extrusion: scaled, then turned,
// then placed in the frame and moved by t·vector.
Vec3 profile_point_at(const ExtrusionSpec& spec, double x, double y, double t);

// Appends the ring placed at t = k / n; returns the new number of rings.
std::size_t ring_at_station(std::span<const Point2> ring, std::size_t k, std::size_t n,
                            const ExtrusionSpec& spec, std::vector<std::vector<Vec3>>& rings);

// Each point plus t·vector; closed repeats the first moved point at the end.
std::vector<Vec3> translated_ring(std::span<const Vec3> points, double t, const Vec3& vector,
                                  bool closed);

// Unit tangents at a segment's start and end from the first control point difference longer
// than 1e-30; the zero vector when the segment has no length at that end.
Vec3 segment_start_tangent(const ProfileSegment& segment);
Vec3 segment_end_tangent(const ProfileSegment& segment);

// The last joint of an open ring is a corner; any other joint is one when the tangents there
// turn by more than about 2.56 degrees (cosine below 0.999), or either tangent is zero.
bool profile_joint_is_corner(std::span<const ProfileSegment> ring, bool open, std::size_t joint);

// The ring cut at its corners. A closed ring's first run starts just after its first corner;
// an open ring's runs keep the order from segment 0.
std::vector<ProfileRun> split_profile_at_corners(std::span<const ProfileSegment> ring);

// The ring flattened at the chord tolerance, each joint once. A joint is sharp when the
// tangents turn there by more than 0.44 radians (a zero tangent is not sharp); an open ring's
// two ends are sharp and its last point is kept.
FlatRing flatten_profile_ring(std::span<const ProfileSegment> ring, double tolerance);

// Both inner control points lie within the tolerance of the chord and project inside it
// (widened by the tolerance); the chord must be longer than the tolerance. Weights are ignored.
bool segment_is_straight(const ProfileSegment& segment, double tolerance);

// b is straight, starts at a's end and goes on beyond it along a's line.
bool straight_continues(const ProfileSegment& a, const ProfileSegment& b, double tolerance);

// Runs of collinear straight segments become one segment each, across the closing joint too
// while more than three segments remain.
ProfileRing merge_collinear_segments(std::span<const ProfileSegment> ring, double tolerance);

}  // namespace quillmont::extrusion
