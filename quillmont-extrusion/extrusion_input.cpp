/*
 * Works on planar rings of rational cubic segments and places their points along an extrusion.
 * Corner splitting and flattening both rest on two measurements: whether the end gap is large for
 * the ring's size, and the tangents on either side of a joint. They use different angle limits and
 * treat a zero tangent in opposite ways. Merging relies on the straightness test instead, and
 * rebuilds what it joins with the helper that also converts polygons. Nothing is kept between
 * calls, and ring_at_station alone writes to an argument.
 */
#include "quillmont-extrusion/extrusion_input.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "quillmont/numeric.hpp"

namespace quillmont::extrusion {

namespace spec_detail {

// Zero lengths of tangent differences.
constexpr double kTangentEpsilon = 1e-30;
// Joints that turn by more than about 2.56 degrees are corners.
constexpr double kCornerCosine = 0.999;
// Joints that turn by more than about 25.2 degrees are sharp.
constexpr double kSharpAngle = 0.44;

// Tries the differences in the order given, so a control point that coincides with the segment's
// end falls through to the next one and still yields a direction. When all three are too short the
// zero vector comes back, and callers must check for it or accept that its dot products are 0.
Vec3 first_long_difference(const Vec3& d0, const Vec3& d1, const Vec3& d2) {
    for (const Vec3& d : {d0, d1, d2}) {
        const double len = length(d);
        if (len > kTangentEpsilon) return d / len;
    }
    return {};
}

// The straight segment from a to b with inner points at thirds and unit weights; the inner
// points are a + d/3 and a + d/3 + d/3 so that a polygon's segments come out bit for bit alike.
ProfileSegment thirds_segment(const Vec3& a, const Vec3& b) {
    const Vec3 third = (b - a) / 3.0;
    const Vec3 p1 = a + third;
    return {{a, p1, p1 + third, b}, {1.0, 1.0, 1.0, 1.0}};
}

// The straightness test of one inner control point against the chord from p0 along unit d.
bool inner_point_on_chord(const Vec3& p, const Vec3& p0, const Vec3& d, double chord,
                          double tolerance) {
    const Vec3 rel = p - p0;
    const double along = dot(rel, d);
    if (!(along >= -tolerance && along <= chord + tolerance)) return false;
    return length(rel - d * along) <= tolerance;
}

}  // namespace spec_detail

bool segment_is_usable(const ProfileSegment& segment) {
    constexpr double kFar = 1e100;
    for (const Vec3& p : segment.poles) {
        // The negated comparison also refuses NaN, which a plain test for values above kFar would
        // let through.
        if (!(std::fabs(p.x) <= kFar && std::fabs(p.y) <= kFar && std::fabs(p.z) <= kFar)) {
            return false;
        }
    }
    for (double w : segment.weights) {
        if (!(w >= 1e-100 && w <= 1e100)) return false;
    }
    return true;
}

std::vector<Vec3> flatten_segment(const ProfileSegment& segment, double tolerance) {
    if (!segment_is_usable(segment)) return {};
    return bezier_flatten(segment, tolerance);
}

double ring_extent(std::span<const ProfileSegment> ring) {
    if (ring.empty()) return 0.0;
    double lo_x = ring[0].poles[0].x, hi_x = lo_x;
    double lo_y = ring[0].poles[0].y, hi_y = lo_y;
    for (const ProfileSegment& s : ring) {
        for (const Vec3& p : s.poles) {
            lo_x = min_num(lo_x, p.x);
            hi_x = max_num(hi_x, p.x);
            lo_y = min_num(lo_y, p.y);
            hi_y = max_num(hi_y, p.y);
        }
    }
    return max_num(hi_x - lo_x, hi_y - lo_y);
}

double ring_gap(std::span<const ProfileSegment> ring) {
    if (ring.empty()) return 0.0;
    return distance(ring.back().poles[3], ring.front().poles[0]);
}

bool ring_is_open(std::span<const ProfileSegment> ring) {
    if (ring.empty()) return false;
    // The floor on the extent keeps the limit at 1e-15 or more, so it does not shrink to zero with
    // the ring. For an extent of 10, the gap has to exceed 1e-5.
    return ring_gap(ring) > 1e-6 * max_num(ring_extent(ring), 1e-9);
}

ProfileRing polygon_to_cubic_segments(std::span<const Point2> points) {
    ProfileRing ring;
    ring.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Point2& p = points[i];
        const Point2& q = points[(i + 1) % points.size()];
        ring.push_back(spec_detail::thirds_segment({p.x, p.y, 0.0}, {q.x, q.y, 0.0}));
    }
    return ring;
}

Vec3 profile_point_at(const ExtrusionSpec& spec, double x, double y, double t) {
    // The factor runs linearly from 1 at t = 0 to the end scale at t = 1: an end scale of 0.5
    // gives 0.75 halfway. Scaling comes before the turn, so unequal factors act along the
    // profile's own axes and the stretched shape is then rotated.
    const double sx = x * ((spec.end_scale[0] - 1.0) * t + 1.0);
    const double sy = y * ((spec.end_scale[1] - 1.0) * t + 1.0);
    const double a = spec.twist_degrees * t * 0.017453292519943295;
    const double u = sx * std::cos(a) - sy * std::sin(a);
    const double v = sx * std::sin(a) + sy * std::cos(a);
    return spec.frame.origin + spec.frame.x * u + spec.frame.y * v + spec.vector * t;
}

std::size_t ring_at_station(std::span<const Point2> ring, std::size_t k, std::size_t n,
                            const ExtrusionSpec& spec, std::vector<std::vector<Vec3>>& rings) {
    const double t = static_cast<double>(k) / static_cast<double>(n);
    std::vector<Vec3> placed;
    placed.reserve(ring.size());
    for (const Point2& p : ring) placed.push_back(profile_point_at(spec, p.x, p.y, t));
    rings.push_back(std::move(placed));
    return rings.size();
}

std::vector<Vec3> translated_ring(std::span<const Vec3> points, double t, const Vec3& vector,
                                  bool closed) {
    std::vector<Vec3> out;
    out.reserve(points.size() + 1);
    const Vec3 shift = vector * t;
    for (const Vec3& p : points) out.push_back(p + shift);
    if (closed && !out.empty()) out.push_back(out.front());
    return out;
}

Vec3 segment_start_tangent(const ProfileSegment& s) {
    const auto& p = s.poles;
    // The differences point forward along the curve, here and in segment_end_tangent, so a smooth
    // joint gives two nearly equal unit vectors and a dot product near 1.
    return spec_detail::first_long_difference(p[1] - p[0], p[2] - p[0], p[3] - p[0]);
}

Vec3 segment_end_tangent(const ProfileSegment& s) {
    const auto& p = s.poles;
    return spec_detail::first_long_difference(p[3] - p[2], p[3] - p[1], p[3] - p[0]);
}

bool profile_joint_is_corner(std::span<const ProfileSegment> ring, bool open, std::size_t joint) {
    const std::size_t n = ring.size();
    if (n == 0) return false;
    if (open && joint + 1 == n) return true;
    const Vec3 e = segment_end_tangent(ring[joint % n]);
    const Vec3 s = segment_start_tangent(ring[(joint + 1) % n]);
    // A zero tangent gives 0, so a degenerate segment makes corners at both its joints.
    return dot(e, s) < spec_detail::kCornerCosine;
}

std::vector<ProfileRun> split_profile_at_corners(std::span<const ProfileSegment> ring) {
    std::vector<ProfileRun> runs;
    const std::size_t n = ring.size();
    if (n == 0) return runs;
    const bool open = ring_is_open(ring);
    std::vector<bool> corner(n);
    std::optional<std::size_t> first_corner;
    for (std::size_t j = 0; j < n; ++j) {
        corner[j] = profile_joint_is_corner(ring, open, j);
        if (corner[j] && !first_corner) first_corner = j;
    }
    // An open ring never gets here, because its last joint counts as a corner, so the single run
    // really is periodic.
    if (!first_corner) {
        runs.push_back({{ring.begin(), ring.end()}, 1});
        return runs;
    }
    // Starting after a corner keeps a smooth stretch across index 0 in one piece. With four
    // segments and corners at joints 1 and 2, the walk starts at segment 2 and gives the runs {2}
    // and {3, 0, 1}.
    const std::size_t start = open ? 0 : (*first_corner + 1) % n;
    ProfileRun current;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t s = (start + k) % n;
        current.segments.push_back(ring[s]);
        if (corner[s]) runs.push_back(std::exchange(current, ProfileRun{}));
    }
    if (!current.segments.empty()) runs.push_back(std::move(current));
    return runs;
}

FlatRing flatten_profile_ring(std::span<const ProfileSegment> ring, double tolerance) {
    FlatRing flat;
    const std::size_t n = ring.size();
    const bool open = ring_is_open(ring);
    for (std::size_t k = 0; k < n; ++k) {
        const std::vector<Vec3> pts = flatten_segment(ring[k], tolerance);
        if (pts.empty()) continue;
        std::uint8_t sharp = 0;
        if (open && k == 0) {
            sharp = 1;
        } else {
            const Vec3 e = segment_end_tangent(ring[(k + n - 1) % n]);
            const Vec3 s = segment_start_tangent(ring[k]);
            // A zero tangent would give a dot product of 0, which reads as a quarter turn and
            // would mark the point sharp; the check leaves it smooth.
            if (e != Vec3{} && s != Vec3{}) {
                sharp = std::acos(clamp_num(dot(e, s), -1.0, 1.0)) > spec_detail::kSharpAngle;
            }
        }
        flat.points.push_back({pts[0].x, pts[0].y});
        flat.sharp.push_back(sharp);
        const bool keep_last = open && k + 1 == n;
        for (std::size_t i = 1; i < pts.size(); ++i) {
            const bool last = i + 1 == pts.size();
            // The next segment emits this point as its own first one. Three segments flattened to
            // 5 points each give 12 points when the ring is closed and 13 when it is open.
            if (last && !keep_last) break;
            flat.points.push_back({pts[i].x, pts[i].y});
            flat.sharp.push_back(last ? 1 : 0);
        }
    }
    return flat;
}

bool segment_is_straight(const ProfileSegment& s, double tolerance) {
    const auto& p = s.poles;
    const double chord = distance(p[3], p[0]);
    if (!(chord > tolerance)) return false;
    const Vec3 d = (p[3] - p[0]) / chord;
    return spec_detail::inner_point_on_chord(p[1], p[0], d, chord, tolerance) &&
           spec_detail::inner_point_on_chord(p[2], p[0], d, chord, tolerance);
}

bool straight_continues(const ProfileSegment& a, const ProfileSegment& b, double tolerance) {
    if (!segment_is_straight(a, tolerance) || !segment_is_straight(b, tolerance)) return false;
    if (!(distance(b.poles[0], a.poles[3]) <= tolerance)) return false;
    const double chord = distance(a.poles[3], a.poles[0]);
    if (!(chord > tolerance)) return false;
    const Vec3 d = (a.poles[3] - a.poles[0]) / chord;
    const Vec3 rel = b.poles[3] - a.poles[0];
    const double along = dot(rel, d);
    if (!(length(rel - d * along) <= tolerance)) return false;
    // Rejects a segment that folds back: if a runs from 0 to 4, b ending at 7 continues it and b
    // ending at 2 does not.
    return along > chord;
}

ProfileRing merge_collinear_segments(std::span<const ProfileSegment> ring, double tolerance) {
    if (ring.size() <= 1) return {ring.begin(), ring.end()};
    ProfileRing kept;
    kept.reserve(ring.size());
    kept.push_back(ring[0]);
    for (std::size_t i = 1; i < ring.size(); ++i) {
        // Compares with the merged segment so far, not with ring[i - 1], so a chain of 0 to 1, 1
        // to 2 and 2 to 3 collapses into 0 to 3.
        if (straight_continues(kept.back(), ring[i], tolerance)) {
            kept.back() = spec_detail::thirds_segment(kept.back().poles[0], ring[i].poles[3]);
        } else {
            kept.push_back(ring[i]);
        }
    }
    // Joins the last segment into the first, which moves the ring's start back to where the last
    // segment began. A square that starts in the middle of an edge goes from five segments to
    // four.
    while (kept.size() > 3 && straight_continues(kept.back(), kept.front(), tolerance)) {
        kept.front() = spec_detail::thirds_segment(kept.back().poles[0], kept.front().poles[3]);
        kept.pop_back();
    }
    return kept;
}

}  // namespace quillmont::extrusion
