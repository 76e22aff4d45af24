/*
 * Cuts a torus with a plane and returns the curves of the section. A plane square to the axis, or
 * one holding the axis, gives exact circles; any other plane is tested at 720 angles round the
 * axis, and the angles that meet the tube are fitted with cubic pieces. A sample pairs an angle
 * with a sign that picks one of the two crossings on the tube circle there, zero being the point
 * where both merge. Spans between samples are halved until their error fits, and the pieces must
 * stay in order along the branch to be joined.
 */
#include "quillmont-anvilcrest/intersect/torus_plane.hpp"

#include <cmath>
#include <numbers>

#include "quillmont-anvilcrest/intersect/curve_pieces.hpp"
#include "quillmont-anvilcrest/intersect/curve_transforms.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont::anvilcrest {

namespace {

constexpr int kSamples = 720;
constexpr int kEndHalvings = 60;
constexpr std::uint32_t kMaxDepth = 15;
// Pieces one branch may hold. Where the error test cannot be met at all (a spindle torus,
// whose inner part the error measure does not see as on the torus) every span would halve
// to the depth cap: 720 · 2^16 pieces, gigabytes. Past this count spans are accepted whole.
constexpr std::size_t kMaxPieces = std::size_t{1} << 17;

using Sample = std::pair<double, double>;  // (sign, angle)

Vec3 radial_dir(const TorusPlane& tp, double u) {
    return tp.torus.x_axis * std::cos(u) + tp.torus.y_axis * std::sin(u);
}

// ≥ 0 exactly where the plane meets the tube circle at u.
double crossing_measure(const TorusPlane& tp, double u) {
    // On the tube circle the plane's equation is a cos v + b sin v = q, solvable only while |q| is
    // at most hypot(a, b). With major 3, minor 1 and the plane x = 2.5 in the torus's frame, u = 0
    // gives 1 - 0.5 = 0.5, which meets; u = 90° gives 0 - 2.5, which misses.
    const double h = dot(tp.normal, radial_dir(tp, u));
    return std::hypot(tp.minor * h, tp.minor * tp.k) - std::fabs(tp.c0 - tp.major * h);
}

// The larger of the torus and plane errors at the piece's quarter points; NaN is passed over.
double piece_error(const TorusPlane& tp, const BezierSegment& piece) {
    double worst = 0.0;
    for (const double t : {0.25, 0.5, 0.75}) {
        const Vec3 s = eval_rational_cubic_bezier(piece, t);
        const Vec3 w = s - tp.torus.origin;
        const double a = dot(w, tp.torus.z_axis);
        const double rho = length(w - tp.torus.z_axis * a);
        // Distance from the tube's centre circle less the tube radius: for major 3 and minor 1,
        // rho 3.6 and height 0.8 give hypot(0.6, 0.8) - 1 = 0.
        const double torus_err = std::hypot(rho - tp.major, a) - tp.minor;
        const double plane_err = dot(tp.normal, s) - tp.offset;
        worst = std::fmax(worst, std::fmax(std::fabs(torus_err), std::fabs(plane_err)));
    }
    return worst;
}

// Neighbouring spans share a sample, so their pieces meet end to end. One failed span drops the
// whole branch rather than leaving a gap.
std::optional<Curve> fit_branch(const TorusPlane& tp, double tolerance,
                                const std::vector<Sample>& samples) {
    std::vector<BezierSegment> pieces;
    for (std::size_t i = 0; i + 1 < samples.size(); ++i) {
        if (!fit_torus_plane_branch(tp, tolerance, samples[i].first, samples[i].second,
                                    samples[i + 1].first, samples[i + 1].second, 0, pieces)) {
            return std::nullopt;
        }
    }
    return join_bezier_pieces(pieces);
}

}  // namespace

// The normal must be of unit length, since piece_error reads its dot products as distances. The
// last value is the plane's offset measured from the torus centre instead of the world origin.
TorusPlane torus_plane_context(const Frame& torus, double major, double minor, const Vec3& normal,
                               double offset) {
    return {torus,
            major,
            minor,
            normal,
            offset,
            dot(normal, torus.z_axis),
            offset - dot(normal, torus.origin)};
}

std::optional<BranchPoint> torus_plane_point(const TorusPlane& tp, double u, double s) {
    const Vec3 e = radial_dir(tp, u);
    const double h = dot(tp.normal, e);
    const double a = tp.minor * h;
    const double b = tp.minor * tp.k;
    const double l = std::hypot(a, b);
    if (!(l > 0.0)) return std::nullopt;
    const double q0 = tp.c0 - tp.major * h;
    // Rounding at a branch end can push the ratio just past 1; the slack admits it and the clamp
    // keeps acos from returning NaN.
    if (!(std::fabs(q0) <= 1.000000001 * l)) return std::nullopt;
    const double q = clamp_num(q0 / l, -1.0, 1.0);
    const double phi = std::atan2(b, a);
    // At a branch end the ratio is rounded to exactly 1 or -1, because acos there turns an error
    // of 1e-16 into an angle of about 1e-8. Both signs then close on the same point.
    const double alpha = s != 0.0 ? s * std::acos(q) : std::acos(std::round(q));
    const double v = phi + alpha;
    const Vec3 n = e * std::cos(v) + tp.torus.z_axis * std::sin(v);
    const std::optional<Vec3> t = try_normalize(cross(tp.normal, n));
    if (!t) return std::nullopt;
    const Vec3 p = tp.torus.origin + e * (tp.major + tp.minor * std::cos(v)) +
                   tp.torus.z_axis * (tp.minor * std::sin(v));
    return BranchPoint{p, *t};
}

double torus_plane_branch_end(const TorusPlane& tp, double ua, double ub) {
    // Exactly one of the two angles must meet the tube. The meeting side of the final bracket is
    // returned, so that torus_plane_point finds a point there.
    const bool a_meets = crossing_measure(tp, ua) >= 0.0;
    for (int i = 0; i < kEndHalvings; ++i) {
        const double m = 0.5 * (ua + ub);
        if ((crossing_measure(tp, m) >= 0.0) == a_meets) {
            ua = m;
        } else {
            ub = m;
        }
    }
    return a_meets ? ua : ub;
}

bool fit_torus_plane_branch(const TorusPlane& tp, double tolerance, double s0, double u0, double s1,
                            double u1, std::uint32_t depth, std::vector<BezierSegment>& pieces) {
    // The first half recurses; the second half goes round this loop, so the stack is at most
    // 16 frames deep.
    for (;;) {
        const std::optional<BranchPoint> a = torus_plane_point(tp, u0, s0);
        const std::optional<BranchPoint> b = torus_plane_point(tp, u1, s1);
        if (!a || !b) return false;
        const Vec3 chord = b->point - a->point;
        if (length_squared(chord) == 0.0) return true;
        const double third = length(chord) / 3.0;
        // The cross product's sign ignores the direction of travel, so each tangent is turned to
        // run with the chord; otherwise the piece would loop back at its ends.
        const Vec3 t0 = dot(a->tangent, chord) < 0.0 ? -a->tangent : a->tangent;
        const Vec3 t1 = dot(b->tangent, chord) < 0.0 ? -b->tangent : b->tangent;
        const BezierSegment piece{
            {a->point, a->point + t0 * third, b->point - t1 * third, b->point},
            {1.0, 1.0, 1.0, 1.0}};
        if (depth > kMaxDepth || pieces.size() >= kMaxPieces ||
            0.5 * tolerance >= piece_error(tp, piece)) {
            pieces.push_back(piece);
            return true;
        }
        // A zero sign marks a branch end and names no side, so the midpoint takes the sign of the
        // other end: from (0, start) to (-1, angle) it is -1.
        const double sm = s1 != 0.0 ? s1 : s0;
        const double um = 0.5 * (u0 + u1);
        ++depth;
        if (!fit_torus_plane_branch(tp, tolerance, s0, u0, sm, um, depth, pieces)) return false;
        s0 = sm;
        u0 = um;
    }
}

std::vector<Curve> intersect_plane_torus(const Frame& plane, const Frame& torus, double major,
                                         double minor, double tolerance) {
    const Vec3& n = plane.z_axis;
    const Vec3& z = torus.z_axis;
    const double c = dot(n, z);
    const double h = dot(n, plane.origin) - dot(n, torus.origin);
    std::vector<Curve> out;
    if (1.0 - std::fabs(c) < 1e-9) {
        // Dividing by c, near 1 or -1, gives the height along the torus axis whichever way the
        // normal points. For major 3, minor 1 and height 0.6, s is 0.8 and the radii are 3.8 and
        // 2.2.
        const double zz = h / c;
        if (!(std::fabs(zz) < minor)) return out;
        const double s = std::sqrt(minor * minor - zz * zz);
        const Vec3 centre = torus.origin + z * zz;
        for (const double radius : {major + s, major - s}) {
            if (radius > 0.0) {
                out.push_back(
                    circle_curve(centre, torus.x_axis, torus.y_axis, radius, 0.0, (2.0 * kPi)));
            }
        }
        return out;
    }
    if (std::fabs(c) < 1e-9 && std::fabs(h) < 1e-9) {
        const std::optional<Vec3> u = try_normalize(cross(z, n));
        if (!u) return out;
        out.push_back(circle_curve(torus.origin + *u * major, *u, z, minor, 0.0, (2.0 * kPi)));
        out.push_back(circle_curve(torus.origin - *u * major, -*u, z, minor, 0.0, (2.0 * kPi)));
        return out;
    }

    const TorusPlane tp = torus_plane_context(torus, major, minor, n, dot(n, plane.origin));
    // Rounding leaves errors of about 1e-16 of the torus's size: a tolerance far below that
    // would halve every span to the depth cap (millions of pieces) without getting closer.
    const double size = std::fmax(std::fmax(std::fabs(torus.origin.x), std::fabs(torus.origin.y)),
                                  std::fabs(torus.origin.z)) +
                        std::fabs(major) + std::fabs(minor);
    tolerance = std::fmax(tolerance, 1e-12 * size);
    std::vector<bool> meets(kSamples);
    int count = 0;
    const auto angle = [](int i) { return static_cast<double>(i) * (2.0 * kPi) / kSamples; };
    for (int i = 0; i < kSamples; ++i) {
        meets[i] = crossing_measure(tp, angle(i)) >= 0.0;
        count += meets[i] ? 1 : 0;
    }
    if (count == 0) return out;
    // The plane crosses the tube at every sampled angle, so the two signs never merge and each
    // makes its own closed curve; the extra sample at 2π brings it back to its start.
    if (count == kSamples) {
        for (const double sign : {1.0, -1.0}) {
            std::vector<Sample> samples;
            samples.reserve(kSamples + 1);
            for (int k = 0; k <= kSamples; ++k) samples.emplace_back(sign, angle(k));
            if (auto curve = fit_branch(tp, tolerance, samples)) out.push_back(std::move(*curve));
        }
        return out;
    }
    // A run starts where a miss is followed by a hit, so each is found once. m may pass 720 to
    // keep angles rising through zero: hits at 700 to 719 and 0 to 20 give k = 699 and m = 740. At
    // least one miss exists here, which ends the inner loop.
    for (int k = 0; k < kSamples; ++k) {
        if (meets[k] || !meets[(k + 1) % kSamples]) continue;
        int m = k + 1;
        while (meets[(m + 1) % kSamples]) ++m;
        const double start = torus_plane_branch_end(tp, angle(k), angle(k + 1));
        const double end = torus_plane_branch_end(tp, angle(m), angle(m + 1));
        std::vector<Sample> samples;
        // The loop goes out on one side of the tube and returns on the other, turning at the ends
        // where both crossings merge. Repeating the start sample closes it.
        samples.emplace_back(0.0, start);
        for (int i = k + 1; i <= m; ++i) samples.emplace_back(1.0, angle(i));
        samples.emplace_back(0.0, end);
        for (int i = m; i >= k + 1; --i) samples.emplace_back(-1.0, angle(i));
        samples.emplace_back(0.0, start);
        if (auto curve = fit_branch(tp, tolerance, samples)) out.push_back(std::move(*curve));
    }
    return out;
}

}  // namespace quillmont::anvilcrest
