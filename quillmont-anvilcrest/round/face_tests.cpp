/*
 * Questions about a solid's edges and faces are answered here by placing space points in a
 * surface's parameters and reading normals or inside-outside results there. The longest path is
 * direction_into_face: it lays the face's loops out in a FaceProbe, steps off the edge to both
 * sides and lets point_in_face say which step landed inside. Failed lookups come back as an empty
 * optional or false, except in outward_normal_at, which falls back to parameters (0, 0). No state
 * is kept between calls.
 */
#include "quillmont-anvilcrest/round/face_tests.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "quillmont-anvilcrest/foundation/surface_inversion.hpp"
#include "quillmont-anvilcrest/round/round_common.hpp"

namespace quillmont::anvilcrest {
namespace face_tests_detail {
using namespace round_detail;

Point2 params_or_origin(const Surface& surface, const Vec3& p) {
    return surface_params(surface, p, std::nullopt).value_or(Point2{0.0, 0.0});
}

// u brought next to a loop: into the loop's range when it winds, else within half a period
// of its mean.
double move_next_to(double u, double period, std::int32_t turns, double lo, double mean) {
    // A winding loop covers a whole period, so u is wrapped into [lo, lo + period). With lo 5,
    // period 6 and u 1, the remainder of -4 becomes 2 and the result is 7.
    if (turns != 0) {
        double r = std::fmod(u - lo, period);
        // fmod keeps the sign of u - lo, so a u below lo needs one period added.
        if (r < 0.0) r += period;
        return lo + r;
    }
    // With mean 6, period 6.28 and u 0.2, the quotient -0.92 rounds to -1 and u moves up to 6.48,
    // beside the loop.
    return u - std::round((u - mean) / period) * period;
}

}  // namespace face_tests_detail

// Both directions point away from the edge, so where two edges run on smoothly into each other
// their directions at the shared end are opposite. The growth of a selection in fillet_edges
// relies on this.
std::optional<EdgeEnds> edge_ends(const SolidEdge& edge) {
    using namespace face_tests_detail;
    if (const auto* line = std::get_if<Curve::Line>(&edge.carrier.kind)) {
        const Vec3 d = line->end - line->start;
        const double l = length(d);
        // The negated comparison also turns away a NaN length before the division.
        if (!(l > 1e-30)) return std::nullopt;
        const Vec3 u = d / l;
        return EdgeEnds{line->start, -u, line->end, u};
    }
    if (const auto* c = std::get_if<Curve::Circle>(&edge.carrier.kind)) {
        if (std::abs(std::abs(c->t1 - c->t0) - kTwoPi) <= 1e-9) return std::nullopt;
        const Frame& f = c->frame;
        auto tangent = [&](double t) { return -std::sin(t) * f.x_axis + std::cos(t) * f.y_axis; };
        auto point = [&](double t) {
            return f.origin + c->radius * (std::cos(t) * f.x_axis + std::sin(t) * f.y_axis);
        };
        // An arc with t0 above t1 is run with falling angle, so its tangents flip. From t0 = pi/2
        // to t1 = 0 it arrives at angle 0 heading along -y_axis, which is the end direction
        // returned.
        const double s = c->t0 <= c->t1 ? 1.0 : -1.0;
        return EdgeEnds{point(c->t0), -s * tangent(c->t0), point(c->t1), s * tangent(c->t1)};
    }
    return std::nullopt;
}

std::optional<Surface> face_surface(const TrimmedBrep& solid, std::uint64_t face) {
    using namespace face_tests_detail;
    const BrepFace* f = brep_face(solid, face);
    if (f == nullptr) return std::nullopt;
    const Surface* s = brep_face_surface(solid, *f);
    if (s == nullptr) return std::nullopt;
    return *s;
}

std::optional<Vec3> face_normal_at(const TrimmedBrep& solid, std::uint64_t face, const Vec3& p) {
    using namespace face_tests_detail;
    const BrepFace* f = brep_face(solid, face);
    const Surface* s = f != nullptr ? brep_face_surface(solid, *f) : nullptr;
    if (s == nullptr) return std::nullopt;
    const auto uv = surface_params(*s, p, std::nullopt);
    if (!uv) return std::nullopt;
    return surface_normal(*s, uv->x, uv->y);
}

Vec3 outward_normal_at(const Surface& surface, bool reversed, const Vec3& p) {
    using namespace face_tests_detail;
    const Point2 uv = params_or_origin(surface, p);
    const Vec3 n = surface_normal(surface, uv.x, uv.y);
    return reversed ? -n : n;
}

// False also covers a point with no parameters and a direction square to the normal, so it does
// not prove that the two agree.
bool normal_opposes(const Surface& surface, const Vec3& p, const Vec3& direction, bool reversed) {
    using namespace face_tests_detail;
    const auto uv = surface_params(surface, p, std::nullopt);
    if (!uv) return false;
    const double s = reversed ? -1.0 : 1.0;
    return s * dot(surface_normal(surface, uv->x, uv->y), direction) < 0.0;
}

// Even-odd test over the loops: a point inside the outer boundary and inside one hole is counted
// twice and so lies outside. A face with no loops contains no point.
bool point_in_face(const FaceProbe& face, const Vec3& p) {
    using namespace face_tests_detail;
    const auto uv = surface_params(face.surface, p, std::nullopt);
    if (!uv) return false;
    int inside = 0;
    for (const LoopParams& loop : face.loops) {
        if (loop.uv.empty()) continue;
        // Each loop may be laid out in a different period, so every loop starts again from the
        // unshifted parameters.
        double u = uv->x;
        double v = uv->y;
        if (face.closed.u && face.period_u > 0.0) {
            double lo = loop.uv[0].x, mean = 0.0;
            for (const Point2& q : loop.uv) {
                lo = std::min(lo, q.x);
                mean += q.x;
            }
            u = move_next_to(u, face.period_u, loop.u_turns, lo,
                             mean / static_cast<double>(loop.uv.size()));
        }
        if (face.closed.v && face.period_v > 0.0) {
            double lo = loop.uv[0].y, mean = 0.0;
            for (const Point2& q : loop.uv) {
                lo = std::min(lo, q.y);
                mean += q.y;
            }
            v = move_next_to(v, face.period_v, loop.v_turns, lo,
                             mean / static_cast<double>(loop.uv.size()));
        }
        bool in = false;
        const std::size_t n = loop.uv.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Point2& a = loop.uv[i];
            const Point2& b = loop.uv[(i + 1) % n];
            // A ray runs from the point towards larger u. Counting a side only when exactly one
            // end lies above v makes a corner at that height count consistently for its two sides,
            // and skips level sides, whose b.y - a.y would be zero in the division below.
            if ((a.y > v) != (b.y > v)) {
                // For a = (4, 0), b = (2, 2) and v = 1 the crossing is at x = 3, so a point at u =
                // 1 flips the state and one at u = 3.5 does not.
                const double x = a.x + (v - a.y) / (b.y - a.y) * (b.x - a.x);
                if (u < x) in = !in;
            }
        }
        if (in) ++inside;
    }
    return inside % 2 == 1;
}

// Both signs of the side direction are probed, so the result depends neither on which way t runs
// along the edge nor on which way n points.
KernelResult<Vec3> direction_into_face(const TrimmedBrep& solid, std::uint64_t face, const Vec3& p,
                                       const Vec3& t, const Vec3& n) {
    using namespace face_tests_detail;
    Vec3 side = cross(n, t);
    const double sl = length(side);
    if (!(sl > 1e-30))
        return kernel_error(KernelError::Fillet{"the edge runs along its face's normal"});
    side = side / sl;
    const auto surface = face_surface(solid, face);
    if (!surface) return kernel_error(KernelError::Fillet{"a face with no surface"});
    const BrepFace& f = solid.faces[face];
    // The probe steps scale with the distance from p to the farthest point of the first loop; 1.0
    // stands in when that loop gives no polygon.
    double reach = 1.0;
    if (!f.loops.empty()) {
        if (auto first = loop_polygon(solid, f.loops[0])) {
            reach = 0.0;
            for (const Vec3& q : first->points) reach = std::fmax(reach, distance(p, q));
        }
    }
    FaceProbe probe{*surface, surface_closed_directions(*surface), 0.0, 0.0, {}};
    const SurfaceDomain dom = surface_domain(*surface);
    probe.period_u = std::abs(dom.u1 - dom.u0);
    probe.period_v = std::abs(dom.v1 - dom.v0);
    for (const std::uint64_t l : f.loops) {
        const auto polygon = loop_polygon(solid, l);
        if (!polygon) continue;
        if (auto laid = lay_out_loop(*surface, polygon->points))
            probe.loops.push_back(std::move(*laid));
    }
    // The shortest step goes first because a long one can jump across a narrow face; the longer
    // ones serve when neither side is found inside. A reach of 10 gives steps of 0.2, 0.5 and 1.0,
    // and no step falls below 1e-6.
    for (const double share : {0.02, 0.05, 0.1}) {
        const double s = std::fmax(share * reach, 1e-6);
        if (point_in_face(probe, p + s * side)) return side;
        if (point_in_face(probe, p - s * side)) return -side;
    }
    return kernel_error(
        KernelError::Fillet{"could not tell which way the face lies from the edge"});
}

// Shoelace sum with the last point joined back to the first. The unit square taken
// counter-clockwise gives 2, and an empty list gives 0. Offsets along the frame's normal drop out
// in the dot products.
double signed_area_in_frame(const Frame& frame, std::span<const Vec3> points) {
    using namespace face_tests_detail;
    double sum = 0.0;
    const std::size_t n = points.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3 a = points[i] - frame.origin;
        const Vec3 b = points[(i + 1) % n] - frame.origin;
        sum += dot(a, frame.x_axis) * dot(b, frame.y_axis) -
               dot(b, frame.x_axis) * dot(a, frame.y_axis);
    }
    return sum;
}

void add_face_with_loops(SolidBuilder& builder, Surface surface, std::vector<RoundLoop> loops,
                         bool reversed) {
    using namespace face_tests_detail;
    std::vector<std::vector<Vec3>> holes;
    std::vector<CurveSlots> hole_keys;
    // Holes and their keys are filled in step, so the same index names one hole in both lists.
    // Loop 0 is not moved from, as it is handed over below as the outer boundary.
    for (std::size_t i = 1; i < loops.size(); ++i) {
        holes.push_back(std::move(loops[i].points));
        hole_keys.push_back(std::move(loops[i].keys));
    }
    builder.add_face(std::move(surface), loops[0].points, loops[0].keys, holes, hole_keys,
                     reversed);
}

}  // namespace quillmont::anvilcrest
