/*
 * Tests and reshapes curves and surfaces for writers that need explicit NURBS data. The direction
 * test strips trims from a curve and then picks a method by kind: end points for lines and open
 * conics, summed turning for circles and ellipses, summed tangent agreement for splines. The
 * revolution builder turns the profile into a NURBS curve, reverses it when its parameters run
 * backwards, sweeps each profile pole into a ring of arc poles and lays the rings out as one pole
 * net. The well-formedness checks come before knots or poles are indexed in both paths, and no
 * state is kept between calls.
 */
#include "quillmont/nurbs/exchange_forms.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "quillmont/curve_to_nurbs.hpp"
#include "quillmont/nurbs/nurbs_curve.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"

namespace quillmont {

namespace {

// Follows nested trims down to the curve they cut. A trim without a basis is returned as it is; it
// matches none of the kinds tested by curve_agrees_with_points, which then answers true. The
// reference points into the argument, so it lives no longer than that.
const Curve& unwrap_trimmed(const Curve& curve) {
    const Curve* c = &curve;
    while (const auto* t = std::get_if<Curve::Trimmed>(&c->kind)) {
        if (t->basis.get() == nullptr) break;
        c = t->basis.get();
    }
    return *c;
}

// The net turn of the samples about the frame: a trim's points may step back a little past a
// vertex before running on, so no single step decides.
bool angle_steps_forward(const Frame& f, double a, double b, std::span<const Vec3> samples) {
    // Dividing by the semi-axes turns an ellipse into a unit circle, so the angle is the ellipse's
    // own parameter rather than the polar angle. With a = 2 and b = 1, the offset (1.414, 0.707)
    // gives 45 degrees.
    auto angle = [&](const Vec3& p) {
        const Vec3 d = p - f.origin;
        return std::atan2(dot(d, f.y_axis) / b, dot(d, f.x_axis) / a);
    };
    double turn = 0.0;
    double previous = angle(samples[0]);
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const double next = angle(samples[i]);
        const double d = next - previous;
        // Sine and cosine bring the difference into one half turn either way: going from 170 to
        // -170 degrees is a raw -340 but counts as +20. A real step of more than half a turn would
        // therefore be read as a shorter one backwards.
        turn += std::atan2(std::sin(d), std::cos(d));
        previous = next;
    }
    // Written as a negation so that a zero or NaN turn counts as forward.
    return !(turn < 0.0);
}

}  // namespace

KnotRuns knots_with_multiplicities(std::span<const double> knots) {
    KnotRuns runs;
    for (double k : knots) {
        // The exact comparison looks at the last run alone: 0 0 0 1 2 2 2 gives values 0 1 2 with
        // multiplicities 3 1 3, and an equal value that returns after a different one opens a new
        // run.
        if (!runs.values.empty() && runs.values.back() == k) {
            ++runs.multiplicities.back();
        } else {
            runs.values.push_back(k);
            runs.multiplicities.push_back(1);
        }
    }
    return runs;
}

bool nurbs_curve_well_formed(const NurbsCurve& c) {
    const std::size_t n = c.poles.size();
    // The sums are compared only after the degree is known to be positive. Passing this makes
    // knots[degree] and knots[poles.size()], the ends of the domain, valid indices.
    return c.degree > 0 && n >= c.degree + 1 && c.weights.size() == n &&
           c.knots.size() == n + c.degree + 1;
}

bool nurbs_surface_well_formed(const NurbsSurface& s) {
    if (s.degree_u == 0 || s.degree_v == 0) return false;
    if (s.count_u < s.degree_u + 1 || s.count_v < s.degree_v + 1) return false;
    // Counts from files may be huge: the product must not wrap.
    if (s.count_v != 0 && s.count_u > UINT64_MAX / s.count_v) return false;
    const std::uint64_t n = s.count_u * s.count_v;
    return s.poles.size() == n && s.weights.size() == n &&
           s.knots_u.size() == s.count_u + s.degree_u + 1 &&
           s.knots_v.size() == s.count_v + s.degree_v + 1;
}

bool curve_agrees_with_points(const Curve& curve, std::span<const Vec3> samples) {
    if (samples.size() < 2) return true;
    const Vec3& p0 = samples[0];
    const Curve& c = unwrap_trimmed(curve);
    if (const auto* l = std::get_if<Curve::Line>(&c.kind))
        return dot(samples.back() - p0, l->end - l->start) >= 0.0;
    if (const auto* k = std::get_if<Curve::Circle>(&c.kind))
        return angle_steps_forward(k->frame, k->radius, k->radius, samples);
    if (const auto* e = std::get_if<Curve::Ellipse>(&c.kind))
        return angle_steps_forward(e->frame, e->a, e->b, samples);
    if (std::holds_alternative<Curve::Parabola>(c.kind) ||
        std::holds_alternative<Curve::Hyperbola>(c.kind)) {
        // An end for which no parameter is found counts as 0, so two such ends agree.
        const double t0 = conic_param_of_point(c, p0).value_or(0.0);
        const double t1 = conic_param_of_point(c, samples.back()).value_or(0.0);
        return t1 >= t0;
    }
    if (const auto* n = std::get_if<Curve::Nurbs>(&c.kind)) {
        const NurbsCurve& nc = n->curve;
        if (!nurbs_curve_well_formed(nc)) return true;
        const double a = nc.knots[nc.degree];
        const double b = nc.knots[nc.poles.size()];
        // Half the width of the parameter window for the tangent difference below, scaled to the
        // domain so that it suits knots of any range.
        const double h = 1e-6 * (b - a);
        // Steps spread along the samples, each weighed by its length, so that a short step back
        // at an end is outweighed; a closed curve rules out comparing the ends' parameters.
        const std::size_t steps = samples.size() - 1;
        const std::size_t taken = std::min<std::size_t>(steps, 16);
        double along = 0.0;
        for (std::size_t k = 0; k < taken; ++k) {
            // With 31 steps and 16 taken, k = 0, 1 and 15 pick steps 0, 2 and 30, so the first and
            // last steps are both included. A single step is handled apart because taken - 1 would
            // be a zero divisor.
            const std::size_t i = taken == 1 ? 0 : k * (steps - 1) / (taken - 1);
            const Vec3& q0 = samples[i];
            const Vec3& q1 = samples[i + 1];
            const double t = nurbs_curve_closest_param(nc, (q0 + q1) * 0.5);
            // fmin/fmax would drop a NaN bound; the unclamped value is wanted then.
            const double hi = (t + h < b || std::isnan(b)) ? t + h : b;
            const double lo = (t - h > a || std::isnan(a)) ? t - h : a;
            const Vec3 tangent = nurbs_curve_point(nc, hi) - nurbs_curve_point(nc, lo);
            const double l = length(tangent);
            // Dividing by the tangent's length leaves the signed length of the step along the
            // curve: a step of 1 backwards and one of 10 forwards sum to about 9. A zero tangent
            // has no direction and is left out.
            if (l > 0.0) along += dot(tangent, q1 - q0) / l;
        }
        return !(along < 0.0);
    }
    return true;
}

NurbsCurve nurbs_curve_reversed(const NurbsCurve& c) {
    NurbsCurve r;
    r.degree = c.degree;
    r.poles.assign(c.poles.rbegin(), c.poles.rend());
    r.weights.assign(c.weights.rbegin(), c.weights.rend());
    const std::size_t n = c.poles.size();
    const double a = c.degree < c.knots.size() ? c.knots[c.degree] : 0.0;
    const double b = n < c.knots.size() ? c.knots[n] : 0.0;
    r.knots.reserve(c.knots.size());
    // Mirroring while walking backwards keeps the knots in ascending order and the domain in
    // place: on the domain [2, 5] a knot at 3 lands at 4.
    for (auto it = c.knots.rbegin(); it != c.knots.rend(); ++it) r.knots.push_back(a + b - *it);
    return r;
}

NurbsCurve nurbs_curve_clamped_or_clone(const NurbsCurve& curve) {
    // The move is explicit because the dereferenced optional is not a local variable that a plain
    // return would move from.
    if (auto clamped = nurbs_curve_clamped(curve)) return std::move(*clamped);
    return curve;
}

std::optional<Surface> revolution_to_nurbs(const Surface& surface) {
    const auto* rev = std::get_if<Surface::Revolution>(&surface.kind);
    if (rev == nullptr) return std::nullopt;
    const double axis_len = length(rev->axis_direction);
    if (!(axis_len > 1e-30)) return std::nullopt;
    const Vec3 e = rev->axis_direction / axis_len;
    const Vec3 o = rev->axis_origin;
    auto profile = curve_to_nurbs(rev->profile);
    if (!profile || !nurbs_curve_well_formed(*profile)) return std::nullopt;
    if (rev->profile_params.first > rev->profile_params.second)
        profile = nurbs_curve_reversed(*profile);

    double start = rev->angles.first;
    double sweep = rev->angles.second - rev->angles.first;
    // Reversed angle parameters sweep the same arc from its other end: angles 0 to 90 degrees
    // become a start of 90 and a sweep of -90.
    if (rev->angle_params.first > rev->angle_params.second) {
        start = rev->angles.second;
        sweep = rev->angles.first - rev->angles.second;
    }
    if (!std::isfinite(sweep) || sweep == 0.0) return std::nullopt;
    const double arcs_real = std::ceil(std::fabs(sweep) / (std::numbers::pi / 2.0));
    // A sweep of many turns would ask for a huge net: a real revolution needs at most four arcs
    // per turn, so anything past a few hundred turns is refused rather than allocated.
    if (!(arcs_real <= 4096.0)) return std::nullopt;
    // Rounding up keeps each arc within a quarter turn: a sweep of 5 radians needs 4 arcs of 1.25.
    // The half angle then stays within 45 degrees, so its cosine c is at least about 0.707 and can
    // be divided by below.
    const std::size_t n = std::max<std::size_t>(1, static_cast<std::size_t>(arcs_real));
    const double step = sweep / static_cast<double>(n);
    const double half = step / 2.0;
    const double c = std::cos(half);

    const std::size_t rows = std::min(profile->poles.size(), profile->weights.size());
    const std::size_t ring = 2 * n + 1;
    std::vector<std::vector<Vec3>> ring_poles(rows);
    std::vector<std::vector<double>> ring_weights(rows);
    for (std::size_t i = 0; i < rows; ++i) {
        const Vec3 p = profile->poles[i];
        const double w = profile->weights[i];
        const double h = dot(p - o, e);
        // q is the pole's foot on the axis, r its radius vector and s that vector turned a quarter
        // about the axis, equally long because e is a unit vector. A pole on the axis has a zero
        // r, and its whole ring falls on q.
        const Vec3 q = o + e * h;
        const Vec3 r = (p - o) - e * h;
        const Vec3 s = cross(e, r);
        auto at = [&](double angle) { return q + r * std::cos(angle) + s * std::sin(angle); };
        ring_poles[i].reserve(ring);
        ring_poles[i].push_back(at(start));
        ring_weights[i].push_back(w);
        for (std::size_t k = 0; k < n; ++k) {
            const double m = start + static_cast<double>(k) * step + half;
            const double g = start + static_cast<double>(k + 1) * step;
            // The middle pole lies where the tangents at the arc's ends meet, at radius |r|/c, and
            // carries weight c times the profile's. For a quarter turn of radius 1 that is a
            // distance of 1.414 and a factor of 0.707.
            ring_poles[i].push_back(q + (r * std::cos(m) + s * std::sin(m)) / c);
            ring_weights[i].push_back(c * w);
            ring_poles[i].push_back(at(g));
            ring_weights[i].push_back(w);
        }
    }
    // Each inner knot is doubled, since neighbouring arcs share one pole. Three arcs give 0 0 0 1
    // 1 2 2 3 3 3, ten knots for 7 poles of degree 2. The knots ascend for a negative sweep too,
    // as the poles carry the direction.
    std::vector<double> angle_knots = {0.0, 0.0, 0.0};
    for (std::size_t k = 1; k < n; ++k) {
        angle_knots.push_back(static_cast<double>(k));
        angle_knots.push_back(static_cast<double>(k));
    }
    for (int k = 0; k < 3; ++k) angle_knots.push_back(static_cast<double>(n));

    std::vector<Vec3> poles;
    std::vector<double> weights;
    poles.reserve(rows * ring);
    weights.reserve(rows * ring);
    NurbsSurface out;
    // The v index runs fastest in both layouts, so the choice decides which of ring and profile is
    // the outer loop. Degrees, counts and knot lists must be swapped along with the loops.
    if (rev->swapped == 0) {
        // u is the angle: pole (i, j) with i along the ring and j along the profile.
        for (std::size_t i = 0; i < ring; ++i)
            for (std::size_t j = 0; j < rows; ++j) {
                poles.push_back(ring_poles[j][i]);
                weights.push_back(ring_weights[j][i]);
            }
        out = nurbs_surface_new(2, profile->degree, ring, rows, std::move(poles),
                                std::move(weights), std::move(angle_knots), profile->knots);
    } else {
        for (std::size_t i = 0; i < rows; ++i)
            for (std::size_t j = 0; j < ring; ++j) {
                poles.push_back(ring_poles[i][j]);
                weights.push_back(ring_weights[i][j]);
            }
        out = nurbs_surface_new(profile->degree, 2, rows, ring, std::move(poles),
                                std::move(weights), profile->knots, std::move(angle_knots));
    }
    return Surface{Surface::Nurbs{std::move(out)}};
}

}  // namespace quillmont
