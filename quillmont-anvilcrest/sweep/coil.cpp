/*
 * Sweeps a closed section along a helix and returns the welded solid. The request is checked
 * first, then the section is placed in a plane holding the axis and cut into rational cubic Bézier
 * pieces. Each piece gets a quintic side face for every span of one or two station steps, and two
 * planar caps close the ends. Faces, edge curves and cap outlines share one helix and its station
 * angles, which is what lets neighbours meet within the builder's weld tolerance.
 */
#include "quillmont-anvilcrest/sweep/coil.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "quillmont-anvilcrest/foundation/topology.hpp"
#include "quillmont-anvilcrest/profile/crossing.hpp"
#include "quillmont-anvilcrest/sweep/loft_sections.hpp"
#include "quillmont-anvilcrest/sweep/revolved_segment.hpp"
#include "quillmont-anvilcrest/sweep/sweep_util.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"

namespace quillmont::anvilcrest {
namespace {

// The climb is rise per radian, and total is the whole angle in radians. direction must be a unit
// vector, since screw projects onto it without dividing by its length.
struct CoilHelix {
    Vec3 origin;
    Vec3 direction;
    double rise = 0.0;
    double total = 0.0;
    std::uint64_t stations = 1;

    // Returns total itself at the last station instead of a rounded product, so the angle there is
    // exact. With one turn and 8 stations, phi(2) is 2 · 2π / 8 = π/2.
    double phi(std::uint64_t i) const {
        return i == stations ? total
                             : static_cast<double>(i) * total / static_cast<double>(stations);
    }
    // The screw motion of p by phi, and its first two derivatives in phi.
    std::array<Vec3, 3> screw(const Vec3& p, double angle) const {
        // v splits into h along the axis, which turning leaves alone, and w square to it, which
        // turns in the plane of w and uw. The climb is linear in the angle, so it adds a constant
        // to the first derivative and nothing to the second.
        const Vec3 v = p - origin;
        const double h = dot(v, direction);
        const Vec3 w = v - h * direction;
        const Vec3 uw = cross(direction, w);
        const double c = std::cos(angle);
        const double s = std::sin(angle);
        return {origin + h * direction + c * w + s * uw + rise * angle * direction,
                -s * w + c * uw + rise * direction, -(c * w + s * uw)};
    }
};

BezierSegment screw_bezier(const CoilHelix& helix, BezierSegment piece, std::uint64_t s) {
    if (s == 0) return piece;
    for (Vec3& p : piece.poles) p = helix.screw(p, helix.phi(s))[0];
    return piece;
}

// Poles of the quintic Bézier chain that p follows from station s0 to s1. A pole at a shared
// station is stored once, so the count is 5 · (s1 - s0) + 1, or 11 for two steps; the knots in
// add_span_face depend on it.
std::vector<Vec3> helix_path_poles(const CoilHelix& helix, const Vec3& p, std::uint64_t s0,
                                   std::uint64_t s1) {
    std::vector<Vec3> poles;
    for (std::uint64_t i = s0; i < s1; ++i) {
        const double a = helix.phi(i);
        const double b = helix.phi(i + 1);
        const double d = b - a;
        const auto qa = helix.screw(p, a);
        const auto qb = helix.screw(p, b);
        if (i == s0) poles.push_back(qa[0]);
        // For degree 5 over a width d, the first derivative places the second pole, and the second
        // derivative adds d²/20 to the third. At the far end the first-derivative terms change
        // sign because those poles are reached backwards from qb.
        poles.push_back(qa[0] + (d / 5.0) * qa[1]);
        poles.push_back(qa[0] + (2.0 * d / 5.0) * qa[1] + (d * d / 20.0) * qa[2]);
        poles.push_back(qb[0] - (2.0 * d / 5.0) * qb[1] + (d * d / 20.0) * qb[2]);
        poles.push_back(qb[0] - (d / 5.0) * qb[1]);
        poles.push_back(qb[0]);
    }
    return poles;
}

std::vector<Vec3> helix_path_points(const CoilHelix& helix, const Vec3& p, std::uint64_t s0,
                                    std::uint64_t s1) {
    const std::vector<Vec3> b = helix_path_poles(helix, p, s0, s1);
    std::vector<Vec3> points{b.front()};
    for (std::size_t i = 0; i + 5 < b.size(); i += 5) {
        points.push_back((b[i] + 5.0 * b[i + 1] + 10.0 * b[i + 2] + 10.0 * b[i + 3] +
                          5.0 * b[i + 4] + b[i + 5]) /
                         32.0);
        points.push_back(b[i + 5]);
    }
    return points;
}

// Stops at 11/12, because the piece's end is the next piece's start and would appear twice. The
// same twelfths are used in the side faces' loops, so cap and side vertices coincide for welding.
void extend_with_bezier_samples(std::vector<Vec3>& points, const BezierSegment& piece) {
    for (int i = 0; i < 12; ++i) points.push_back(eval_rational_cubic_bezier(piece, i / 12.0));
}

tl::unexpected<KernelError> coil_error(std::string_view text) {
    return kernel_error(KernelError::DegenerateSweep{text});
}

// What can be told of the request before the section is placed: the counts, the section's
// pieces, and that its samples lie off the axis and fit under the pitch.
KernelResult<void> check_coil_request(const Profile& section, double pitch, double turns,
                                      const std::vector<Point2>& samples) {
    double min_x = INFINITY;
    double min_y = INFINITY;
    double max_y = -INFINITY;
    double reach = 0.0;
    for (const Point2& p : samples) {
        min_x = std::min(min_x, p.x);
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
        reach = std::max(reach, std::hypot(p.x, p.y));
    }
    if (!(min_x > std::max(reach, 1.0) * 1e-9)) {
        return coil_error("coil: the section must lie off the axis, on the side its x runs out to");
    }
    // Short of a full turn the section never comes round over its own start, so even a pitch of
    // zero passes. From there on, a section 3 tall needs a pitch above 3 or below -3.
    if (turns >= 0.999999999 && !(std::abs(pitch) > max_y - min_y)) {
        return coil_error(
            "coil: the pitch must be taller than the section, or the turns run into each other");
    }
    if (const auto crossing = find_profile_crossing(section)) {
        return tl::unexpected(crossing_error("coil", *crossing));
    }
    return {};
}

// The face one section piece sweeps between stations v0 and f (one or two station steps): a
// quintic surface along the helix, bounded by the piece at both stations and the helix paths
// of its two ends.
void add_span_face(SolidBuilder& builder, const CoilHelix& helix, const BezierSegment& piece,
                   std::uint64_t v0, std::uint64_t f, bool ccw) {
    const std::uint64_t q = f - v0;
    // Six equal knots clamp each end, and five at the middle station join the two Bézier spans.
    // For q = 2 that makes 6 + 5 + 6 = 17 knots, as 11 poles of degree 5 require.
    std::vector<double> knots_v(6, helix.phi(v0));
    if (q == 2) knots_v.insert(knots_v.end(), 5, helix.phi(v0 + 1));
    knots_v.insert(knots_v.end(), 6, helix.phi(f));
    std::vector<double> angles{helix.phi(v0), (helix.phi(v0) + helix.phi(v0 + 1)) / 2.0,
                               helix.phi(v0 + 1)};
    if (q == 2) {
        angles.push_back((helix.phi(v0 + 1) + helix.phi(f)) / 2.0);
        angles.push_back(helix.phi(f));
    }
    const BezierSegment ps = screw_bezier(helix, piece, v0);
    const BezierSegment pe = screw_bezier(helix, piece, f);
    std::vector<Vec3> poles;
    std::vector<double> weights;
    // A pole's weight stays constant along its row, so at a station angle the surface reduces to
    // the screwed piece itself and its borders agree with the edge curves added below.
    for (int k = 0; k < 4; ++k) {
        const std::vector<Vec3> row = helix_path_poles(helix, piece.poles[k], v0, f);
        poles.insert(poles.end(), row.begin(), row.end());
        weights.insert(weights.end(), row.size(), piece.weights[k]);
    }
    const Surface surface{
        Surface::Nurbs{nurbs_surface_new(3, 5, 4, 5 * q + 1, std::move(poles), std::move(weights),
                                         {0, 0, 0, 0, 1, 1, 1, 1}, knots_v)}};
    const std::vector<Vec3> right = helix_path_points(helix, piece.poles[3], v0, f);
    const std::vector<Vec3> left = helix_path_points(helix, piece.poles[0], v0, f);
    const std::uint64_t cs = builder.add_curve(Curve{Curve::Nurbs{bezier_to_nurbs_curve(ps)}});
    const std::uint64_t ce = builder.add_curve(Curve{Curve::Nurbs{bezier_to_nurbs_curve(pe)}});
    const std::uint64_t cr = builder.add_curve(Curve{Curve::Nurbs{nurbs_curve_new(
        5, helix_path_poles(helix, piece.poles[3], v0, f), std::nullopt, knots_v)}});
    const std::uint64_t cl = builder.add_curve(Curve{Curve::Nurbs{nurbs_curve_new(
        5, helix_path_poles(helix, piece.poles[0], v0, f), std::nullopt, knots_v)}});
    // The loop follows the start piece, the path of its last pole, the end piece backwards, then
    // the path of its first pole backwards. Each slot names the curve leaving its point, so a
    // corner already carries the next curve: at k = 12 on the start piece it is cr, not cs.
    ParamLoop loop;
    CurveSlots slots;
    for (int k = 0; k <= 12; ++k) {
        loop.points.push_back(eval_rational_cubic_bezier(ps, k / 12.0));
        loop.params.push_back({k / 12.0, helix.phi(v0)});
        slots.emplace_back(k < 12 ? cs : cr);
    }
    for (std::size_t j = 1; j + 1 < right.size(); ++j) {
        loop.points.push_back(right[j]);
        loop.params.push_back({1.0, angles[j]});
        slots.emplace_back(cr);
    }
    for (int k = 12; k >= 0; --k) {
        loop.points.push_back(eval_rational_cubic_bezier(pe, k / 12.0));
        loop.params.push_back({k / 12.0, helix.phi(f)});
        slots.emplace_back(k > 0 ? ce : cl);
    }
    for (std::size_t j = left.size() - 1; j-- > 1;) {
        loop.points.push_back(left[j]);
        loop.params.push_back({0.0, angles[j]});
        slots.emplace_back(cl);
    }
    loop.curves = std::move(slots);
    builder.face_with_curves_and_params(surface, loop, {}, ccw);
}

}  // namespace

KernelResult<TrimmedBrep> coil(const Profile& section, const Axis& axis, double pitch,
                               double turns) {
    if (!(turns > 0.0) || !std::isfinite(turns))
        return coil_error("coil: the turns must be positive and finite");
    // Checked before anything is sized by the turns: the station count must stay countable.
    if (turns > kCoilMaxTurns) return coil_error("coil: the turns must not exceed 10000");
    if (!std::isfinite(pitch)) return coil_error("coil: the pitch must be finite");
    if (!section.holes.empty()) return coil_error("coil: a section with holes is not coiled yet");
    if (section.segments.empty()) return coil_error("coil: the section has no sides");
    if (find_unevaluable_segment(section.segments, section.start)) {
        return kernel_error(KernelError::InvalidSegment{
            "coil: a free-form segment is not an evaluable NURBS curve"});
    }
    const auto u_axis = try_normalize(axis.direction);
    if (!u_axis) return kernel_error(KernelError::DegenerateDirection{});
    const std::vector<Point2> samples = sample_loop(section, kSweepSteps);
    if (auto checked = check_coil_request(section, pitch, turns, samples); !checked)
        return tl::unexpected(std::move(checked.error()));

    const Vec3 U = *u_axis;
    const Vec3 r = perpendicular_pair(U).u;
    // x runs out from the axis and y along it. The motion sets off along U × r, so the normal r ×
    // U faces away from the body, as the start cap needs.
    const Frame section_frame{axis.point, r, U, cross(r, U)};
    std::vector<BezierSegment> pieces;
    for (const ProfileSide& side : profile_sides(section, section_frame, true).sides) {
        pieces.insert(pieces.end(), side.begin(), side.end());
    }
    const double total = 2.0 * std::numbers::pi * turns;
    // 2.5 turns at a pitch of 10 give 20 stations and a climb of 25. Rounding up keeps every step
    // at an eighth of a turn or less.
    const CoilHelix helix{
        axis.point, U, pitch / (2.0 * std::numbers::pi), total,
        std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::ceil(8.0 * turns)))};
    const bool ccw = polygon_is_ccw(samples);
    SolidBuilder builder(kSweepWeld);
    const std::uint64_t n = helix.stations;
    std::vector<Vec3> start_outline;
    std::vector<Vec3> end_outline;
    for (const BezierSegment& piece : pieces) {
        extend_with_bezier_samples(start_outline, piece);
        extend_with_bezier_samples(end_outline, screw_bezier(helix, piece, n));
    }
    // An odd station count leaves a single step for the last face: 0.3 turns give 3 stations,
    // hence spans 0 to 2 and 2 to 3.
    for (std::uint64_t v0 = 0; v0 < n; v0 += 2) {
        for (const BezierSegment& piece : pieces)
            add_span_face(builder, helix, piece, v0, std::min(v0 + 2, n), ccw);
    }
    builder.add_face(Surface{Surface::Plane{section_frame}}, start_outline, std::nullopt, {},
                     std::nullopt, false);
    const Vec3 u_end = turn_direction(U, r, total);
    // With U as the first axis, the normal U × u_end points onward along the turn, out of the
    // body.
    builder.add_face(Surface{Surface::Plane{
                         Frame{axis.point + (helix.rise * total) * U, U, u_end, cross(U, u_end)}}},
                     end_outline, std::nullopt, {}, std::nullopt, false);
    return std::move(builder).finish();
}

}  // namespace quillmont::anvilcrest
