/*
 * Picks a NURBS conversion by testing the curve's kind. One route looks through wrappers to the
 * basis and cares only for shape; the other takes the curve as given and must keep its parameter,
 * so it turns away circles, ellipses and hyperbolas, whose forms here are shape only.
 */
#include "quillmont/curve_to_nurbs.hpp"

#include <cmath>

#include "quillmont/conic.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont {

namespace {

NurbsCurve line_to_nurbs(const Curve::Line& line) {
    // Two poles on clamped degree 1 knots run evenly from start to end, so parameter 0.25 is a
    // quarter of the way along.
    return nurbs_curve_new(1, {line.start, line.end}, std::vector<double>{1.0, 1.0},
                           {0.0, 0.0, 1.0, 1.0});
}

bool weights_all_equal(const NurbsCurve& curve) {
    if (curve.weights.empty()) return true;
    const double w0 = curve.weights.front();
    const double tolerance = 1e-12 * max_num(std::fabs(w0), 1.0);
    for (const double w : curve.weights) {
        // Written as a negated test so that a NaN weight counts as unequal.
        if (!(std::fabs(w - w0) <= tolerance)) return false;
    }
    return true;
}

}  // namespace

std::optional<NurbsCurve> curve_to_nurbs(const Curve& curve) {
    const Curve& basis = curve_basis(curve);
    if (const auto* c = std::get_if<Curve::Line>(&basis.kind)) return line_to_nurbs(*c);
    if (const auto* c = std::get_if<Curve::Circle>(&basis.kind)) {
        return ellipse_arc_to_nurbs(c->frame, c->radius, c->radius, c->t0, c->t1);
    }
    if (const auto* c = std::get_if<Curve::Ellipse>(&basis.kind)) {
        return ellipse_arc_to_nurbs(c->frame, c->a, c->b, c->t0, c->t1);
    }
    if (const auto* c = std::get_if<Curve::Parabola>(&basis.kind)) {
        return conic_arc_to_nurbs(basis, c->t0, c->t1, 0.0, 1.0);
    }
    if (const auto* c = std::get_if<Curve::Hyperbola>(&basis.kind)) {
        return conic_arc_to_nurbs(basis, c->t0, c->t1, 0.0, 1.0);
    }
    if (const auto* c = std::get_if<Curve::Nurbs>(&basis.kind)) return c->curve;
    return std::nullopt;
}

std::optional<NurbsCurve> curve_to_polynomial_nurbs(const Curve& curve) {
    if (const auto* c = std::get_if<Curve::Line>(&curve.kind)) return line_to_nurbs(*c);
    if (const auto* c = std::get_if<Curve::Parabola>(&curve.kind)) {
        // Knots may not decrease, so a backward range is put in order first: t0 = 3, t1 = 1 gives
        // a curve over [1, 3].
        const double lo = min_num(c->t0, c->t1);
        const double hi = max_num(c->t0, c->t1);
        return conic_arc_to_nurbs(curve, lo, hi, lo, hi);
    }
    if (const auto* c = std::get_if<Curve::Nurbs>(&curve.kind)) {
        if (weights_all_equal(c->curve)) return c->curve;
    }
    return std::nullopt;
}

}  // namespace quillmont
