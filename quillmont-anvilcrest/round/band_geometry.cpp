/*
 * Finds where the rails of a rounding band, the curves along which it meets its two faces, run and
 * stop. A rail point is first set off from the band's end point, then moved according to the tag
 * of that end, which says what the band runs into there. The straight rails, the search along an
 * edge and the filtering of inner points build on that result, and so does part of the test for
 * which faces the rounding touches. The shared geometry record is only read, and an index outside
 * its lists throws an InternalFault.
 */
#include "quillmont-anvilcrest/round/band_geometry.hpp"

#include <algorithm>
#include <cmath>

#include "quillmont-anvilcrest/foundation/carry_face.hpp"
#include "quillmont-anvilcrest/foundation/surface_inversion.hpp"
#include "quillmont-anvilcrest/round/round_common.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::anvilcrest {
namespace band_geometry_detail {
using namespace round_detail;

const RoundBand& band_at(const BandGeometry& g, std::uint64_t i) {
    if (i >= g.bands.size()) throw InternalFault("rounding: band index outside the band list");
    return g.bands[i];
}

const Surface* cap_surface(const BandGeometry& g, std::uint64_t face) {
    if (face >= g.solid.faces.size()) throw InternalFault("rounding: face index outside the solid");
    return brep_face_surface(g.solid, g.solid.faces[face]);
}

// Moves q along d until it lies in the plane: from height 2, with d straight up and the plane at
// height 5, it moves by 3. The length of d cancels out, but d must not run parallel to the plane,
// because its dot product with the normal is the divisor.
Vec3 slide_onto_plane(const Vec3& q, const Vec3& d, const Surface::Plane& plane) {
    const Vec3& n = plane.frame.z_axis;
    return q + (dot(plane.frame.origin - q, n) / dot(d, n)) * d;
}

}  // namespace band_geometry_detail

// On a straight band, any face other than face_a is taken as face_b. On a circular band the plane
// face's rail is shifted radially, outwards or inwards by the sign of side, and the other face's
// rail is shifted along into_b.
Vec3 rail_point(const RoundBand& band, std::uint64_t face, const Vec3& p) {
    using namespace band_geometry_detail;
    if (band.kind == 0) return p + band.setback * (face == band.face_a ? band.into_a : band.into_b);
    if (face == band.plane_face)
        return p + (band.side * band.setback) * band_radial_at(band, p).first;
    return p + band.setback * band.into_b;
}

Vec3 band_centre_near(const RoundBand& band, const Vec3& p, double r) {
    using namespace band_geometry_detail;
    // This projects p onto the band's centre line, which holds only if direction has length 1.
    if (band.kind == 0) return band.centre + dot(p - band.centre, band.direction) * band.direction;
    // The centres of a circular band form a circle themselves: radius 10, side -1 and r 2 give a
    // circle of radius 8, moved by 2 along into_b.
    return band.frame.origin + r * band.into_b +
           (band.radius + r * band.side) * band_radial_at(band, p).first;
}

// Starts from the plain offset point q and, by the end's tag, moves it to where this band's rail
// on face f really stops. Where a cap or mitre has no usable surface or crossing, q itself is
// returned.
Vec3 band_point(const BandGeometry& g, std::uint64_t i, std::uint64_t f, int k) {
    using namespace band_geometry_detail;
    const RoundBand& e = band_at(g, i);
    if (k != 0 && k != 1) throw InternalFault("rounding: band end other than 0 or 1");
    const Vec3& v = band_end_point(e, k);
    const Vec3 q = rail_point(e, f, v);
    const BandEnd& end = g.ends.at(i)[static_cast<std::size_t>(k)];
    switch (end.tag) {
        case EndTag::TangentJoin:
            return q;
        case EndTag::PlaneCap: {
            const Surface* s = cap_surface(g, end.target);
            if (s == nullptr) return q;
            const auto* plane = std::get_if<Surface::Plane>(&s->kind);
            if (plane == nullptr) return q;
            return slide_onto_plane(q, band_tangent_at(e, v), *plane);
        }
        case EndTag::CurvedCap: {
            const Surface* s = cap_surface(g, end.target);
            if (s == nullptr) return q;
            // A curved surface has no direct formula here, so the crossing is searched for, and q
            // stands if none is found.
            return line_meets_surface(*s, q, band_tangent_at(e, v)).value_or(q);
        }
        case EndTag::Mitre: {
            const RoundBand& j = band_at(g, end.target);
            const Vec3& d = e.direction;
            // Both bands border f, so their rails on it cross, and the corner is that crossing.
            // With d = (1,0,0), w = (0,1,0) and p = (3,-1,0), the factor is 3 and the point is q +
            // 3d. Parallel rails give a zero divisor and leave q alone.
            if (f == j.face_a || f == j.face_b) {
                const Vec3 r0 = rail_point(j, f, j.start);
                const Vec3 w = rail_point(j, f, j.end) - r0;
                const Vec3 p = r0 - q;
                const Vec3 dw = cross(d, w);
                const double den = dot(dw, dw);
                if (!(den > 0.0)) return q;
                return q + (dot(cross(p, w), dw) / den) * d;
            }
            // This band's other rail ends on the neighbour's face that the two do not share, so
            // that face is picked out and the rail is slid onto its plane.
            const bool a_shared = j.face_a == e.face_a || j.face_a == e.face_b;
            const std::uint64_t other = a_shared ? j.face_b : j.face_a;
            const Surface* s = cap_surface(g, other);
            if (s == nullptr) return q;
            const auto* plane = std::get_if<Surface::Plane>(&s->kind);
            if (plane == nullptr || !(std::abs(dot(d, plane->frame.z_axis)) > 1e-9)) return q;
            return slide_onto_plane(q, d, *plane);
        }
        case EndTag::Ball: {
            if (end.target >= g.balls.size() || !g.balls[end.target])
                throw InternalFault("rounding: a ball end without its ball");
            const BallCorner& ball = *g.balls[end.target];
            Vec3 m{0.0, 0.0, 0.0};
            for (const auto& [face, normal] : ball.faces) {
                if (face == f) {
                    m = normal;
                    break;
                }
            }
            // A ball touches a face at its centre moved along that face's normal; the sign decides
            // to which side.
            return ball.centre + (g.value * g.ball_signs.at(end.target)) * m;
        }
        case EndTag::Turn: {
            if (end.target >= g.turns.size() || !g.turns[end.target])
                throw InternalFault("rounding: a turn end without its turn");
            const TurnCorner& turn = *g.turns[end.target];
            const Vec3 c = i == turn.concave ? band_at(g, turn.convex_p).centre : turn.axis_point;
            // Slides q along its own rail until it is level with c, leaving its sideways offset as
            // it was.
            return q + dot(c - q, e.direction) * e.direction;
        }
    }
    return q;
}

// Straight rails run between the adjusted end points and return false; circular ones return true
// and keep the band's t0 and t1, so the end tags have no effect on them. The offsets match those
// of rail_point: radius 10, side 1 and setback 2 give a plane rail of radius 12.
std::pair<Curve, bool> band_rails(const BandGeometry& g, std::uint64_t i, std::uint64_t f) {
    using namespace band_geometry_detail;
    const RoundBand& b = band_at(g, i);
    if (b.kind == 0)
        return {Curve{Curve::Line{band_point(g, i, f, 0), band_point(g, i, f, 1)}}, false};
    if (f == b.plane_face)
        return {Curve{Curve::Circle{b.radius + b.side * b.setback, b.t0, b.t1, b.frame}}, true};
    Frame moved = b.frame;
    moved.origin = moved.origin + b.setback * b.into_b;
    return {Curve{Curve::Circle{b.radius, b.t0, b.t1, moved}}, true};
}

std::optional<Vec3> band_point_towards(const BandGeometry& g, std::uint64_t i, int k, const Vec3& a,
                                       const Vec3& b) {
    using namespace band_geometry_detail;
    const Vec3 d = b - a;
    const double l = length(d);
    const RoundBand& band = band_at(g, i);
    for (const std::uint64_t f : {band.face_a, band.face_b}) {
        const Vec3 p = band_point(g, i, f, k);
        const double pa = distance(p, a);
        // The point must lie ahead of a, stop short of b, and be off the line by a sine of at most
        // 1e-6. A point equal to a fails the first test.
        if (dot(p - a, d) > 0.0 && pa < l - 1e-9 && length(cross(p - a, d)) <= (1e-6 * l) * pa)
            return p;
    }
    return std::nullopt;
}

// Each round finds the surface point for the current x and steps along the line to the tangent
// plane there. For a plane at height 5 and a line rising from height 2, the first step is 3 and
// the second round confirms it.
std::optional<Vec3> line_meets_surface(const Surface& surface, const Vec3& p0, const Vec3& d) {
    using namespace band_geometry_detail;
    double t = 0.0;
    std::optional<Point2> hint;
    for (int it = 0; it < 24; ++it) {
        const Vec3 x = p0 + t * d;
        const auto uv = surface_params(surface, x, hint);
        if (!uv) return std::nullopt;
        hint = uv;
        const Vec3 n = surface_normal(surface, uv->x, uv->y);
        const Vec3 y = surface_point(surface, uv->x, uv->y);
        const double e = dot(y - x, n);
        if (std::abs(e) < 1e-10) return x;
        const double gn = dot(n, d);
        // A line running almost along the surface would need a huge step, so the search gives up;
        // the negated test also catches NaN.
        if (!(std::abs(gn) >= 1e-9)) return std::nullopt;
        t += e / gn;
    }
    const Vec3 x = p0 + t * d;
    const auto uv = surface_params(surface, x, hint);
    if (!uv) return std::nullopt;
    // After 24 rounds without meeting the strict limit, a point within 1e-6 of the surface is
    // still accepted.
    if (distance(surface_point(surface, uv->x, uv->y), x) < 1e-6) return x;
    return std::nullopt;
}

std::vector<Vec3> rail_inner_points(const ArcPoints& arcs, std::uint64_t i, const BandGeometry& g,
                                    std::uint64_t f, bool forward) {
    using namespace band_geometry_detail;
    const auto it = arcs.find({i, f});
    if (it == arcs.end()) return {};
    auto sorted = it->second;
    for (const auto& [t, p] : sorted) {
        // NaN would break the ordering that the sort below requires.
        if (std::isnan(t)) throw InternalFault("rounding: an arc parameter that is not a number");
    }
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const Vec3 e0 = band_point(g, i, f, 0);
    const Vec3 e1 = band_point(g, i, f, 1);
    std::vector<Vec3> kept;
    std::optional<Vec3> last;
    for (const auto& [t, p] : sorted) {
        // Sorted neighbours closer than 1e-9 count as one point. Points at either end of the rail
        // are dropped too, so only inner ones are returned.
        if (last && distance(p, *last) <= 1e-9) continue;
        last = p;
        if (distance(p, e0) > 1e-9 && distance(p, e1) > 1e-9) kept.push_back(p);
    }
    if (!forward) std::reverse(kept.begin(), kept.end());
    return kept;
}

// A face counts if it borders a band, caps one, or has a corner at a plane-capped band end with a
// rail point on one of the edges leaving that corner. Each face is visited once, so the indices
// come out rising and without repeats.
std::vector<std::uint64_t> touched_faces(const BandGeometry& g) {
    using namespace band_geometry_detail;
    std::vector<std::uint64_t> out;
    const std::size_t n_faces = g.solid.faces.size();
    for (std::uint64_t u = 0; u < n_faces; ++u) {
        bool touched = false;
        for (const RoundBand& b : g.bands) {
            if (b.face_a == u || b.face_b == u) touched = true;
        }
        for (std::size_t i = 0; !touched && i < g.ends.size(); ++i) {
            for (const BandEnd& e : g.ends[i]) {
                if ((e.tag == EndTag::PlaneCap || e.tag == EndTag::CurvedCap) && e.target == u)
                    touched = true;
            }
        }
        for (std::size_t l = 0; !touched && l < g.solid.faces[u].loops.size(); ++l) {
            const auto polygon = loop_polygon(g.solid, g.solid.faces[u].loops[l]);
            if (!polygon) continue;
            const auto& p = polygon->points;
            const std::size_t n = p.size();
            for (std::size_t m = 0; !touched && m < n; ++m) {
                for (std::uint64_t bi = 0; !touched && bi < g.bands.size(); ++bi) {
                    const RoundBand& b = g.bands[bi];
                    if (b.face_a == u || b.face_b == u) continue;
                    for (int k = 0; k < 2 && !touched; ++k) {
                        const BandEnd& e = g.ends[bi][static_cast<std::size_t>(k)];
                        if (!(distance(p[m], band_end_point(b, k)) < 1e-6)) continue;
                        if (e.tag != EndTag::PlaneCap || e.target == u) continue;
                        // Both neighbours of the corner are tried. Adding n before taking 1 away
                        // keeps the unsigned index from wrapping: with n 4 and m 0 the previous
                        // corner is 3.
                        touched = band_point_towards(g, bi, k, p[m], p[(m + n - 1) % n]) ||
                                  band_point_towards(g, bi, k, p[m], p[(m + 1) % n]);
                    }
                }
            }
        }
        if (touched) out.push_back(u);
    }
    return out;
}

}  // namespace quillmont::anvilcrest
