/*
 * Builds polygons, offsets them corner by corner and turns them into flat-shaded solids; refused
 * input comes back as a SweepError value. offset_polygon_2d reads the outer ring's signed area to
 * pick the sign of the distance, then passes the outer ring and the holes through offset_ring,
 * which yields no ring when the result collapses. The linear extrusion fills a spec for the slice
 * mesher, while the revolution writes its own walls and takes its caps from triangulate_polygon_2d
 * and rotated_cap_points. Counts are compared with their limits before memory is reserved for
 * them. No state is kept between calls.
 */
#include "quillmont-2d/sweep.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "quillmont-extrusion/extrusion_caps.hpp"
#include "quillmont-extrusion/extrusion_slices.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont::sweep {

namespace sweep_detail {

// Returns the bare unexpected value, which converts to whichever tl::expected the caller returns.
// 1025 fragments read "fragment count 1025 is above the limit of 1024".
tl::unexpected<SweepError> too_many(const char* what, std::uint64_t count,
                                    std::uint64_t limit = kMaxFragments) {
    return tl::unexpected(
        SweepError{fmt::format("{} count {} is above the limit of {}", what, count, limit)});
}

// Signed: positive for a counter-clockwise ring, negative for a clockwise one. The modulo closes
// the ring, and an empty ring gives 0 because the loop never reaches it.
double shoelace_area(const std::vector<Point2>& ring) {
    double sum = 0.0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        sum += cross(ring[i], ring[(i + 1) % ring.size()]);
    }
    return 0.5 * sum;
}

// A zero vector stays zero, where a plain division would give NaN.
Point2 unit(const Point2& v) {
    const double len = length(v);
    return len > 0.0 ? Point2{v.x / len, v.y / len} : Point2{0.0, 0.0};
}

double distance_to_segment(const Point2& p, const Point2& a, const Point2& b) {
    const Point2 d = b - a;
    const double dd = dot(d, d);
    // A segment too short to have a direction counts as the point a. The negated comparison also
    // sends a NaN length here. offset_ring passes its unmerged input ring, so repeated points do
    // arrive as such segments.
    if (!(std::sqrt(dd) > 1e-12)) return distance(p, a);
    // Clamping t to 0..1 keeps the nearest point on the segment; without it the distance would be
    // to the infinite line.
    const double t = clamp_num(dot(p - a, d) / dd, 0.0, 1.0);
    return distance(p, a + t * d);
}

}  // namespace sweep_detail

tl::expected<Polygon2D, SweepError> circle_polygon(double radius, std::uint64_t fragments) {
    if (fragments > kMaxFragments) return sweep_detail::too_many("fragment", fragments);
    const std::uint64_t c = std::max<std::uint64_t>(fragments, 3);
    Polygon2D polygon;
    polygon.outer.reserve(c);
    for (std::uint64_t i = 0; i < c; ++i) {
        // The angle is computed afresh from i, so rounding does not build up round the circle, and
        // the first point is exactly (radius, 0).
        const double a = 2.0 * kPi * static_cast<double>(i) / static_cast<double>(c);
        polygon.outer.push_back({radius * std::cos(a), radius * std::sin(a)});
    }
    return polygon;
}

Polygon2D rectangle_polygon(double width, double height) {
    return {{{0, 0}, {width, 0}, {width, height}, {0, height}}, {}};
}

double polygon_max_radius(const Polygon2D& polygon) {
    double r = 0.0;
    const auto visit = [&](const std::vector<Point2>& ring) {
        for (const Point2& p : ring) {
            const double d = std::sqrt(p.x * p.x + p.y * p.y);
            if (d > r) r = d;  // a NaN never wins
        }
    };
    visit(polygon.outer);
    for (const auto& hole : polygon.holes) visit(hole);
    return r;
}

tl::expected<std::optional<std::vector<Point2>>, SweepError> offset_ring(
    const std::vector<Point2>& ring, double d, const OffsetStyle& style) {
    using Ring = std::optional<std::vector<Point2>>;
    // Only a round join's param is a count. A mitre's holds the bits of a double, which as an
    // integer would be far above the limit.
    if (style.join == 0 && style.param > kMaxFragments) {
        return sweep_detail::too_many("round join fragment", style.param);
    }
    if (ring.empty()) return Ring{};
    // Neighbours within 1e-12 are merged, across the closing point too, so that both edges at a
    // corner have a direction. A NaN distance fails the comparison and keeps the point.
    std::vector<Point2> kept;
    kept.reserve(ring.size());
    for (const Point2& p : ring) {
        if (kept.empty() || !(distance(p, kept.back()) <= 1e-12)) kept.push_back(p);
    }
    while (kept.size() > 1 && distance(kept.back(), kept.front()) <= 1e-12) kept.pop_back();
    if (kept.size() < 3) return Ring{};

    const std::size_t n = kept.size();
    std::vector<Point2> out;
    out.reserve(n * 2);
    for (std::size_t k = 0; k < n; ++k) {
        const Point2& c = kept[k];
        const Point2& prev = kept[(k + n - 1) % n];
        const Point2& next = kept[(k + 1) % n];
        const Point2 dir_in = sweep_detail::unit(c - prev);
        const Point2 dir_out = sweep_detail::unit(next - c);
        const double t = cross(dir_in, dir_out);
        // f starts the outgoing offset edge and g ends the incoming one, both |d| from the corner.
        // (y, -x) is the normal to the right of travel: at corner (1, 0) of the counter-clockwise
        // unit square with d = 0.5, g is (1, -0.5) and f is (1.5, 0).
        const Point2 f = c + d * Point2{dir_out.y, -dir_out.x};
        const Point2 g = c + d * Point2{dir_in.y, -dir_in.x};
        // The edges are parallel, so the division by t below has no usable result. On a straight
        // run f and g coincide and one point is enough.
        if (std::fabs(t) < 1e-12) {
            out.push_back(f);
            continue;
        }
        const Point2 fg = f - g;
        // The point where the two offset edges' lines cross. In the example above fg is (0.5,
        // 0.5), the cross product is 0.5 and t is 1, so h is (1.5, -0.5).
        const Point2 h = g + (cross(fg, dir_out) / t) * dir_in;
        // The offset goes to the inner side of the turn, where the edges shorten to their crossing
        // and no gap opens, so the join style plays no part.
        if (d * t <= 0.0) {
            out.push_back(h);
            continue;
        }
        if (style.join == 0) {
            out.push_back(g);
            const double a0 = std::atan2(g.y - c.y, g.x - c.x);
            double delta = std::atan2(f.y - c.y, f.x - c.x) - a0;
            // atan2 jumps at the negative x axis, so the difference can point the long way round.
            // Whole turns are added or taken off until the arc runs the same way as the corner.
            if (t < 0.0) {
                while (delta > 0.0) delta -= 2.0 * kPi;
            } else {
                while (delta < 0.0) delta += 2.0 * kPi;
            }
            const auto per_turn = static_cast<double>(std::max<std::uint64_t>(style.param, 3));
            // The arc gets its share of a full turn's fragments, rounded up: with param 18 a
            // quarter turn is 4.5, so 5 steps.
            const std::uint64_t steps = std::max<std::uint64_t>(
                1,
                saturate_cast<std::uint64_t>(std::ceil(std::fabs(delta) * per_turn / (2.0 * kPi))));
            // Only the points strictly inside the arc are computed here; g and f are pushed as
            // they are, so the arc ends exactly on the offset edges.
            for (std::uint64_t j = 1; j < steps; ++j) {
                const double a = a0 + static_cast<double>(j) * delta / static_cast<double>(steps);
                out.push_back({c.x + std::fabs(d) * std::cos(a), c.y + std::fabs(d) * std::sin(a)});
            }
            out.push_back(f);
        } else if (style.join == 1 || style.join == 3) {
            // The limit is 0 for a square join, which no nonzero distance can meet, so a square
            // join takes the cut below.
            const double limit = style.join == 1 ? std::bit_cast<double>(style.param) : 0.0;
            if (distance(h, c) <= std::fabs(d) * limit) {
                out.push_back(h);
            } else {
                // Both edges run on past their offset ends by |d| tan(a / 4), a the turn, to
                // meet the line across the bisector at |d| from the corner.
                const double turn = std::atan2(std::fabs(t), dot(dir_in, dir_out));
                // For a right angle and d = 0.5 the run is 0.5 tan(22.5°), about 0.207. The
                // example corner becomes (1.207, -0.5) and (1.5, -0.207), whose midpoint is 0.5
                // from the corner.
                const double run = std::fabs(d) * std::tan(turn / 4.0);
                out.push_back(g + run * dir_in);
                out.push_back(f - run * dir_out);
            }
        } else {
            out.push_back(g);
            out.push_back(f);
        }
    }
    if (out.size() < 3) return Ring{};
    // An offset point nearer the input than the distance means the offset crossed itself or
    // collapsed.
    const double floor = std::fabs(d) * 0.999999 - 1e-12;
    // Each point is measured against the whole input ring, not just its own corner. Shrinking the
    // unit square by 0.6 puts a corner at (0.6, 0.6), only 0.4 from the nearest edge, so there is
    // no ring. The slack in the floor absorbs rounding.
    for (const Point2& p : out) {
        for (std::size_t i = 0; i < ring.size(); ++i) {
            if (sweep_detail::distance_to_segment(p, ring[i], ring[(i + 1) % ring.size()]) <
                floor) {
                return Ring{};
            }
        }
    }
    return Ring{std::move(out)};
}

tl::expected<Polygon2D, SweepError> offset_polygon_2d(const Polygon2D& polygon, double distance,
                                                      const OffsetStyle& style) {
    // Returned untouched, even if its rings are ones offset_ring would merge or drop.
    if (distance == 0.0) return polygon;
    if (polygon.outer.empty()) return Polygon2D{};
    const double area = sweep_detail::shoelace_area(polygon.outer);
    if (area == 0.0) return Polygon2D{};
    // offset_ring moves a ring to the right of its travel, which is outward only when
    // counter-clockwise, so a clockwise outer ring needs the opposite sign.
    const double d = area > 0.0 ? distance : -distance;
    auto outer = offset_ring(polygon.outer, d, style);
    if (!outer) return tl::unexpected(outer.error());
    if (!*outer) return Polygon2D{};
    Polygon2D result;
    result.outer = std::move(**outer);
    for (const auto& hole : polygon.holes) {
        // Holes take the same d as the outer ring. They run the other way round, so the move that
        // grows the shape narrows them.
        auto ring = offset_ring(hole, d, style);
        if (!ring) return tl::unexpected(ring.error());
        if (*ring) result.holes.push_back(std::move(**ring));
    }
    return result;
}

PolygonTriangles triangulate_polygon_2d(const Polygon2D& polygon) {
    PolygonTriangles result;
    result.points = polygon.outer;
    // Even a hole too short to enclose anything is appended, because the triangle indices count
    // its points.
    for (const auto& hole : polygon.holes) {
        result.points.insert(result.points.end(), hole.begin(), hole.end());
    }
    result.triangles = extrusion::triangulate_cap_loops(polygon.outer, polygon.holes);
    return result;
}

tl::expected<Mesh, SweepError> linear_extrude_polygon(const Polygon2D& polygon, double height,
                                                      const ExtrudeEnd& end, std::uint64_t slices,
                                                      bool centre) {
    if (slices > extrusion::kMaxExtrusionSlices) {
        return sweep_detail::too_many("slice", slices, extrusion::kMaxExtrusionSlices);
    }
    if (polygon.outer.size() < 3 || height == 0.0) return Mesh{};
    extrusion::ExtrusionSpec spec;
    spec.outer = extrusion::polygon_to_cubic_segments(polygon.outer);
    spec.holes.reserve(polygon.holes.size());
    for (const auto& hole : polygon.holes) {
        spec.holes.push_back(extrusion::polygon_to_cubic_segments(hole));
    }
    // Centring lowers the start by half the height: height 3 runs from -1.5 to 1.5.
    spec.frame = Transform::translation({0.0, 0.0, centre ? -height / 2.0 : 0.0});
    spec.vector = {0.0, 0.0, height};
    spec.end_scale = {end.scale_x, end.scale_y};
    spec.twist_degrees = end.twist_degrees;
    spec.slices = static_cast<std::size_t>(std::max<std::uint64_t>(slices, 1));
    spec.cap_start = 1;
    spec.cap_end = 1;
    auto mesh = extrusion::mesh_extrusion_slices(spec);
    if (!mesh) return tl::unexpected(SweepError{std::move(mesh.error().message)});
    return std::move(*mesh);
}

std::vector<Vec3> rotated_cap_points(const std::vector<Point2>& points, std::uint64_t step,
                                     std::uint64_t segments, double angle_degrees) {
    // Evaluated in the same order as the wall angles in rotate_extrude_2d, so that cap and wall
    // points agree. The max guards against division by zero.
    const double a = static_cast<double>(step) /
                     static_cast<double>(std::max<std::uint64_t>(segments, 1)) * angle_degrees *
                     kPi / 180.0;
    std::vector<Vec3> out;
    out.reserve(points.size());
    for (const Point2& p : points) {
        const double r = std::max(p.x, 0.0);
        out.push_back({r * std::cos(a), r * std::sin(a), p.y});
    }
    return out;
}

tl::expected<Mesh, SweepError> rotate_extrude_2d(const Polygon2D& polygon, double angle_degrees,
                                                 std::uint64_t segments) {
    if (segments > kMaxFragments) return sweep_detail::too_many("segment", segments);
    Mesh mesh;
    if (polygon.outer.size() < 3) return mesh;
    const double angle = clamp_num(angle_degrees, -360.0, 360.0);
    const std::uint64_t n = std::max<std::uint64_t>(segments, 3);
    const double area = sweep_detail::shoelace_area(polygon.outer);
    // Adds two triangles per ring edge and step. P and Q are the edge's ends at the step's start
    // angle, R and S the same ends at its end angle.
    const auto side = [&](const std::vector<Point2>& ring) {
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const Point2& p = ring[i];
            const Point2& q = ring[(i + 1) % ring.size()];
            const double ri = std::max(p.x, 0.0);
            const double rj = std::max(q.x, 0.0);
            for (std::uint64_t j = 0; j < n; ++j) {
                const double a0 =
                    static_cast<double>(j) / static_cast<double>(n) * angle * kPi / 180.0;
                const double a1 =
                    static_cast<double>(j + 1) / static_cast<double>(n) * angle * kPi / 180.0;
                const Vec3 P{ri * std::cos(a0), ri * std::sin(a0), p.y};
                const Vec3 Q{rj * std::cos(a0), rj * std::sin(a0), q.y};
                const Vec3 R{ri * std::cos(a1), ri * std::sin(a1), p.y};
                const Vec3 S{rj * std::cos(a1), rj * std::sin(a1), q.y};
                // The outer ring's area decides the winding for the holes as well; their opposite
                // direction already turns their walls toward the hole.
                if (area > 0.0) {
                    mesh_push_facet(mesh, P, R, Q);
                    mesh_push_facet(mesh, Q, R, S);
                } else {
                    mesh_push_facet(mesh, P, Q, R);
                    mesh_push_facet(mesh, Q, S, R);
                }
            }
        }
    };
    side(polygon.outer);
    for (const auto& hole : polygon.holes) side(hole);
    // A sweep this close to a full turn counts as closed and gets no caps.
    if (std::fabs(angle) < 359.999) {
        const PolygonTriangles cap = triangulate_polygon_2d(polygon);
        const std::vector<Vec3> start = rotated_cap_points(cap.points, 0, n, angle);
        const std::vector<Vec3> end = rotated_cap_points(cap.points, n, n, angle);
        for (const auto& [i, j, k] : cap.triangles) {
            if (i >= start.size() || j >= start.size() || k >= start.size()) continue;
            mesh_push_facet(mesh, start[i], start[j], start[k]);
            // The end cap lists its corners in reverse, since it faces the opposite way along the
            // sweep from the start cap.
            mesh_push_facet(mesh, end[i], end[k], end[j]);
        }
    }
    mesh.uvs.clear();
    return mesh;
}

}  // namespace quillmont::sweep
