/*
 * Produces curves for display in two ways that differ in how they place the profile.
 * extrusion_polylines and extrusion_edge_beziers go through profile_point_at, so scale and twist
 * show, and both take their lines along the depth from the same sampled loops and
 * extrusion_side_lines. extrusion_edges flattens the spec's own rings and only shifts them by the
 * vector, then adds straight rulings at smooth points. Each call builds its result afresh, and
 * only extrusion_edges can return an error.
 */
#include "quillmont-extrusion/extrusion_lines.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "quillmont-extrusion/profile_sampling.hpp"
#include "quillmont-extrusion/side_surface.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont::extrusion {

namespace lines_detail {

// i·S/L without overflow for any ring that fits in memory.
__extension__ typedef unsigned __int128 WideIndex;

Polyline placed_ring(const ExtrusionSpec& spec, std::span<const Point2> points, double t,
                     bool closed) {
    Polyline ring;
    ring.reserve(points.size() + 1);
    for (const Point2& p : points) ring.push_back(profile_point_at(spec, p.x, p.y, t));
    if (closed && !ring.empty()) ring.push_back(ring.front());
    return ring;
}

// The angle between the edges into and out of base point s, 0 where either has no length.
double turn_at(std::span<const Vec3> base, std::size_t s) {
    const std::size_t n = base.size();
    // Neighbours wrap around, so the first point's incoming edge starts at the last point.
    const Vec3 in = base[s] - base[(s + n - 1) % n];
    const Vec3 out = base[(s + 1) % n] - base[s];
    const double li = length(in);
    const double lo = length(out);
    if (!(li > 1e-30) || !(lo > 1e-30)) return 0.0;
    return std::acos(clamp_num(dot(in / li, out / lo), -1.0, 1.0));
}

}  // namespace lines_detail

std::vector<Polyline> extrusion_side_lines(const ExtrusionSpec& spec,
                                           std::span<const Point2> points,
                                           std::span<const std::uint8_t> sharp, double step,
                                           float detail) {
    std::vector<Polyline> lines;
    const double size = extrusion_size(spec);
    const std::size_t count = std::min(points.size(), sharp.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (sharp[i] != 1) continue;
        const Vec3 p{points[i].x, points[i].y, 0.0};
        const ExtrusionSideSurface surface({{{p, p, p, p}, {1.0, 1.0, 1.0, 1.0}}}, spec, 0);
        const std::vector<double> vs = side_v_stations(surface, size, step, detail);
        Polyline line;
        line.reserve(vs.size());
        for (double v : vs) {
            // Stations are held to the range 0 to 1 so that the line cannot run past either end
            // ring.
            line.push_back(profile_point_at(spec, p.x, p.y, clamp_num(v, 0.0, 1.0)));
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<Polyline> extrusion_polylines(const ExtrusionSpec& spec, float detail) {
    const OrientedProfile prof = orient_profile(spec);
    const double step = side_row_step(spec, prof.outer, prof.holes, detail);
    std::vector<Polyline> result;
    for (const SampledLoop& loop : sample_profile_loops(spec, detail)) {
        if (loop.points.size() < 2) continue;
        result.push_back(lines_detail::placed_ring(spec, loop.points, 0.0, loop.closed == 1));
        result.push_back(lines_detail::placed_ring(spec, loop.points, 1.0, loop.closed == 1));
        for (Polyline& line : extrusion_side_lines(spec, loop.points, loop.sharp, step, detail)) {
            result.push_back(std::move(line));
        }
    }
    return result;
}

tl::expected<std::vector<Polyline>, ExtrusionError> extrusion_edges(const ExtrusionSpec& spec,
                                                                    std::size_t count) {
    if (count > kMaxExtrusionSections) {
        return tl::unexpected(ExtrusionError{fmt::format(
            "extrusion section count {} exceeds the limit of {}", count, kMaxExtrusionSections)});
    }
    const double tolerance = profile_flattening_tolerance(spec);
    std::vector<Polyline> result;
    auto visit = [&](const ProfileRing& ring) {
        const FlatRing flat = flatten_profile_ring(ring, tolerance);
        Polyline base;
        base.reserve(flat.points.size());
        for (const Point2& p : flat.points) {
            base.push_back(spec.frame.origin + spec.frame.x * p.x + spec.frame.y * p.y);
        }
        const bool closed = !ring_is_open(ring);
        // With a count of 0 even the end rings are left out.
        if (base.size() <= 2 || count == 0) return;
        std::vector<std::size_t> smooth;
        for (std::size_t i = 0; i < flat.sharp.size(); ++i) {
            if (flat.sharp[i] == 0) smooth.push_back(i);
        }
        // A ring whose points are all sharp gets no rings and no rulings.
        if (smooth.empty()) return;

        result.push_back(translated_ring(base, 0.0, spec.vector, closed));
        for (std::size_t k = 1; k <= count; ++k) {
            // Dividing by count + 1 keeps the sections off both ends: a count of 3 gives 0.25, 0.5
            // and 0.75.
            const double t = static_cast<double>(k) / static_cast<double>(count + 1);
            result.push_back(translated_ring(base, t, spec.vector, closed));
        }
        result.push_back(translated_ring(base, 1.0, spec.vector, closed));

        double turning = 0.0;
        // Turns are added without sign, so a quarter turn left followed by one right counts as two
        // quarters; a smooth full circle counts as four.
        for (std::size_t s : smooth) turning += lines_detail::turn_at(base, s);
        // A ring turns at most half a turn per point, so the quarter turns stay within twice
        // the point count and the rulings within what the ring itself holds.
        const std::size_t quarters = std::max<std::size_t>(
            1, saturate_cast<std::size_t>(std::round(turning / 1.5707963267948966)));
        std::size_t rulings = count * quarters;
        // A single ruling becomes two, which then fall on the first smooth point and the one
        // halfway through the list.
        if (rulings < 3) rulings = 2;
        const std::size_t s_count = smooth.size();
        for (std::size_t i = 0; i < rulings; ++i) {
            // Spreads the rulings evenly by index, not by arc length: 10 smooth points and 4
            // rulings pick positions 0, 2, 5 and 7. The quotient stays below s_count because i
            // stays below rulings. With more rulings than smooth points, some points are picked
            // repeatedly.
            const std::size_t s = smooth[static_cast<std::size_t>(
                (static_cast<lines_detail::WideIndex>(i) * s_count) / rulings)];
            result.push_back({base[s], base[s] + spec.vector});
        }
    };
    visit(spec.outer);
    for (const ProfileRing& hole : spec.holes) visit(hole);
    return result;
}

std::vector<BezierSegment> extrusion_edge_beziers(const ExtrusionSpec& spec, float detail) {
    const OrientedProfile prof = orient_profile(spec);
    const double step = side_row_step(spec, prof.outer, prof.holes, detail);
    std::vector<BezierSegment> result;
    auto place = [&](const ProfileRing& ring, double t) {
        for (const ProfileSegment& s : ring) {
            BezierSegment b;
            for (std::size_t i = 0; i < 4; ++i) {
                // At a fixed t the placement is an affine map, so moving the control points and
                // keeping the weights carries the curve over without flattening it.
                b.poles[i] = profile_point_at(spec, s.poles[i].x, s.poles[i].y, t);
            }
            b.weights = s.weights;
            result.push_back(b);
        }
    };
    place(prof.outer, 0.0);
    place(prof.outer, 1.0);
    for (const ProfileRing& hole : prof.holes) {
        place(hole, 0.0);
        place(hole, 1.0);
    }
    // Side lines follow after all the rings here, whereas extrusion_polylines puts them after each
    // loop's own two rings.
    for (const SampledLoop& loop : sample_profile_loops(spec, detail)) {
        if (loop.points.size() <= 1) continue;
        for (const Polyline& line :
             extrusion_side_lines(spec, loop.points, loop.sharp, step, detail)) {
            // Starting at 1 makes a line of m points give m - 1 cubics, and none for an empty or
            // one-point line.
            for (std::size_t i = 1; i < line.size(); ++i) {
                result.push_back(straight_cubic(line[i - 1], line[i]));
            }
        }
    }
    return result;
}

}  // namespace quillmont::extrusion
