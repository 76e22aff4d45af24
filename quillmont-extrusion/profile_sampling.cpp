/*
 * Prepares a profile for meshing: fixes the winding of its rings, measures it and samples it into
 * polylines. The flattening tolerance drives both the winding test and the much finer merge of
 * straight segments in orient_profile. sample_profile_loops starts from that oriented profile,
 * cuts each ring into smooth runs and takes each run's stations from its side surface. The overall
 * size sets the distance below which neighbouring samples count as one point.
 */
#include "quillmont-extrusion/profile_sampling.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quillmont-extrusion/detail_tolerance.hpp"
#include "quillmont-extrusion/side_surface.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont::extrusion {

namespace sampling_detail {

// Half the shoelace sum over the points, the closing pair included.
double signed_area(const std::vector<Point2>& points) {
    double sum = 0.0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        sum += cross(points[i], points[(i + 1) % points.size()]);
    }
    return sum / 2.0;
}

// Positive for a counter-clockwise ring. The area is taken over the flattened points and not over
// the poles, so arcs count with their real bulge, up to the tolerance.
double ring_area(std::span<const ProfileSegment> ring, double tolerance) {
    return signed_area(flatten_profile_ring(ring, tolerance).points);
}

}  // namespace sampling_detail

ProfileRing reversed_ring(std::span<const ProfileSegment> ring) {
    ProfileRing out;
    out.reserve(ring.size());
    // Segment order and pole order must both turn, or the joins break: A to B, B to C becomes C to
    // B, B to A. Weights move with their poles, which keeps the curve's shape.
    for (auto it = ring.rbegin(); it != ring.rend(); ++it) {
        const ProfileSegment& s = *it;
        out.push_back({{s.poles[3], s.poles[2], s.poles[1], s.poles[0]},
                       {s.weights[3], s.weights[2], s.weights[1], s.weights[0]}});
    }
    return out;
}

double profile_flattening_tolerance(const ExtrusionSpec& spec) {
    if (spec.outer.empty()) return 1e-9;
    double lo = spec.outer[0].poles[0].x;
    double hi = lo;
    for (const ProfileSegment& s : spec.outer) {
        for (const Vec3& p : s.poles) {
            lo = min_num(lo, min_num(p.x, p.y));
            hi = max_num(hi, max_num(p.x, p.y));
        }
    }
    return max_num(1e-9, 0.001 * max_num(0.0, hi - lo));
}

OrientedProfile orient_profile(const ExtrusionSpec& spec) {
    const double r = profile_flattening_tolerance(spec);
    // A pooled range of 10 flattens at 0.01 but merges at 0.00001, so merging removes far smaller
    // deviations than flattening does.
    const double merge = r * 0.001;
    OrientedProfile prof;
    ProfileRing outer = spec.outer;
    if (sampling_detail::ring_area(outer, r) < 0.0) outer = reversed_ring(outer);
    prof.outer = merge_collinear_segments(outer, merge);
    prof.holes.reserve(spec.holes.size());
    for (const ProfileRing& hole : spec.holes) {
        if (sampling_detail::ring_area(hole, r) > 0.0) {
            prof.holes.push_back(merge_collinear_segments(reversed_ring(hole), merge));
        } else {
            prof.holes.push_back(merge_collinear_segments(hole, merge));
        }
    }
    return prof;
}

double extrusion_size(const ExtrusionSpec& spec) {
    if (spec.outer.empty()) return std::numeric_limits<double>::infinity();
    // The box starts from a real placed point, so it needs no infinite start values and always
    // encloses at least that point.
    Vec3 lo = profile_point_at(spec, spec.outer[0].poles[0].x, spec.outer[0].poles[0].y, 0.0);
    Vec3 hi = lo;
    for (const ProfileSegment& s : spec.outer) {
        for (const Vec3& c : s.poles) {
            for (double t : {0.0, 1.0}) {
                const Vec3 p = profile_point_at(spec, c.x, c.y, t);
                lo = {min_num(lo.x, p.x), min_num(lo.y, p.y), min_num(lo.z, p.z)};
                hi = {max_num(hi.x, p.x), max_num(hi.y, p.y), max_num(hi.z, p.z)};
            }
        }
    }
    return max_num(distance(hi, lo), 1e-9);
}

double side_row_step(const ExtrusionSpec& spec, std::span<const ProfileSegment> outer,
                     std::span<const ProfileRing> holes, float detail) {
    constexpr double kNoLimit = std::numeric_limits<double>::max();
    // Stays empty until a run has at least three flattened points, which tells "no limit found"
    // apart from a small limit.
    std::optional<double> kept;
    std::vector<Vec3> points;
    std::vector<double> edges;
    auto visit = [&](std::span<const ProfileSegment> ring) {
        for (const ProfileRun& run : split_profile_at_corners(ring)) {
            const double e = max_num(1e-9, ring_extent(run.segments));
            const double tol = tolerance_for_detail(detail, e);
            points.clear();
            for (const ProfileSegment& s : run.segments) {
                const std::vector<Vec3> flat = flatten_segment(s, tol);
                points.insert(points.end(), flat.begin(), flat.end());
            }
            // Fewer than three points means at most one chord, so the run does not bend and sets
            // no limit.
            if (points.size() < 3) continue;
            edges.clear();
            for (std::size_t i = 1; i < points.size(); ++i) {
                edges.push_back(distance(points[i], points[i - 1]));
            }
            // With an even count this is the upper of the two middle chords: 1, 2, 3, 10 gives
            // index 2 and so 3. nth_element settles just that position, which is all the median
            // needs.
            const std::size_t mid = edges.size() / 2;
            std::nth_element(edges.begin(), edges.begin() + static_cast<std::ptrdiff_t>(mid),
                             edges.end());
            const double median = max_num(edges[mid], 1e-9);
            kept = kept ? min_num(*kept, median) : median;
        }
    };
    visit(outer);
    for (const ProfileRing& hole : holes) visit(hole);
    if (!kept || !std::isfinite(*kept)) return kNoLimit;
    // The floor keeps fine profile detail from demanding very short rows: a median chord of 0.2 on
    // a vector of length 8 gives 1.
    return max_num(*kept, length(spec.vector) * 0.125);
}

std::vector<SampledLoop> sample_profile_loops(const ExtrusionSpec& spec, float detail) {
    const OrientedProfile prof = orient_profile(spec);
    const double duplicate = extrusion_size(spec) * 1e-7;
    std::vector<SampledLoop> loops;
    loops.reserve(1 + prof.holes.size());
    auto sample = [&](std::span<const ProfileSegment> ring) {
        SampledLoop loop;
        const bool open = ring_is_open(ring);
        loop.closed = open ? 0 : 1;
        const std::vector<ProfileRun> runs = split_profile_at_corners(ring);
        for (std::size_t k = 0; k < runs.size(); ++k) {
            const ExtrusionSideSurface surface(runs[k], spec);
            const double e = max_num(1e-9, ring_extent(runs[k].segments));
            const std::vector<double> stations = profile_run_stations(surface, e, detail);
            for (std::size_t j = 0; j < stations.size(); ++j) {
                const Point2 p = run_profile_point(runs[k], stations[j]);
                // Marks the first station of every run after the first, which is where the profile
                // has a corner.
                const std::uint8_t flag = (j == 0 && k > 0) ? 1 : 0;
                if (loop.points.empty() || distance(loop.points.back(), p) > duplicate) {
                    loop.points.push_back(p);
                    loop.sharp.push_back(flag);
                } else if (flag == 1) {
                    loop.sharp.back() = 1;
                }
            }
        }
        // The last station of a closed ring falls on the first point again. Its flag can go with
        // it, since the front is marked sharp below in any case.
        if (!open && loop.points.size() >= 2 &&
            distance(loop.points.front(), loop.points.back()) <= duplicate) {
            loop.points.pop_back();
            loop.sharp.pop_back();
        }
        if (!loop.points.empty()) {
            loop.sharp.front() = 1;
            if (open) loop.sharp.back() = 1;
        }
        // Pushed even without points, so entry 0 stays the outer ring and entry i + 1 stays hole
        // i.
        loops.push_back(std::move(loop));
    };
    sample(prof.outer);
    for (const ProfileRing& hole : prof.holes) sample(hole);
    return loops;
}

}  // namespace quillmont::extrusion
