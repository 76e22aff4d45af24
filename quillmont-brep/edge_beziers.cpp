/*
 * Converts the edges of a trimmed body to rational cubic Bezier segments. brep_edge_beziers walks
 * the trims and sends a curve with a usable polyline to edge_curve_beziers, which resamples lines
 * and conics onto that polyline, or finds the parameter interval of a NURBS curve and cuts its
 * spans to it. The cutting runs through beziers_in_param_range, which passes partly covered spans
 * to bezier_subsegment. Where no exact cut comes out, polyline_to_beziers supplies straight pieces
 * instead.
 */
#include "quillmont-brep/edge_beziers.hpp"

#include <array>
#include <cmath>

#include "quillmont-brep/curve_on_face.hpp"
#include "quillmont-brep/trimmed_edge.hpp"
#include "quillmont/curve_beziers.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont {

namespace {

// A pole with its coordinates already multiplied by its weight. Linear interpolation in this form
// splits a rational curve exactly, which interpolating the plain poles would not.
struct H4 {
    double x, y, z, w;
};

H4 lerp4(const H4& a, const H4& b, double t) {
    return {(1 - t) * a.x + t * b.x, (1 - t) * a.y + t * b.y, (1 - t) * a.z + t * b.z,
            (1 - t) * a.w + t * b.w};
}

}  // namespace

std::vector<BezierSegment> polyline_to_beziers(std::span<const Vec3> polyline) {
    std::vector<BezierSegment> out;
    // Starting at 1 keeps an empty or one-point polyline out of the loop, with no unsigned size()
    // - 1 to wrap around.
    for (std::size_t i = 1; i < polyline.size(); ++i) {
        out.push_back(straight_cubic(polyline[i - 1], polyline[i]));
    }
    return out;
}

BezierSegment bezier_subsegment(const BezierSegment& segment, double s0, double s1) {
    const double g = clamp_num(s0, 0.0, 1.0);
    const double h = clamp_num(s1, 0.0, 1.0);
    std::array<H4, 4> p;
    for (int i = 0; i < 4; ++i) {
        const Vec3& q = segment.poles[i];
        const double w = segment.weights[i];
        p[i] = {q.x * w, q.y * w, q.z * w, w};
    }
    // The split at g keeps the right-hand half, so the poles now describe [g, 1] and p[3] is
    // untouched.
    if (g > 0.0) {
        const H4 a01 = lerp4(p[0], p[1], g), a12 = lerp4(p[1], p[2], g), a23 = lerp4(p[2], p[3], g);
        const H4 b01 = lerp4(a01, a12, g), b12 = lerp4(a12, a23, g);
        p = {lerp4(b01, b12, g), b12, a23, p[3]};
    }
    if (1.0 - g > 1e-12) {
        // h is measured again on what the first split left: s0 = 0.25 and s1 = 0.75 give 0.5 /
        // 0.75 = 2/3. An s1 below s0 gives 0, which collapses the piece to the point at s0. The
        // test above keeps the division away from a zero length.
        const double hh = std::max((h - g) / (1.0 - g), 0.0);
        if (hh < 1.0) {
            const H4 a01 = lerp4(p[0], p[1], hh), a12 = lerp4(p[1], p[2], hh),
                     a23 = lerp4(p[2], p[3], hh);
            const H4 b01 = lerp4(a01, a12, hh), b12 = lerp4(a12, a23, hh);
            p = {p[0], a01, b01, lerp4(b01, b12, hh)};
        }
    }
    BezierSegment out;
    for (int i = 0; i < 4; ++i) {
        const H4& q = p[i];
        // A weight of nearly zero cannot be divided out, so such a pole keeps its weighted
        // coordinates.
        out.poles[i] = std::fabs(q.w) > 1e-12 ? Vec3{q.x / q.w, q.y / q.w, q.z / q.w}
                                              : Vec3{q.x, q.y, q.z};
        out.weights[i] = q.w;
    }
    return out;
}

void beziers_in_param_range(std::span<const BezierSpan> spans, double a, double b,
                            std::vector<BezierSegment>& out) {
    for (const BezierSpan& span : spans) {
        const double c = span.t0;
        const double d = span.t1;
        if (c >= b || a >= d || d - c <= 0.0) continue;
        if (a <= c && b >= d) {
            out.push_back(span.segment);
            continue;
        }
        // For a span over [2, 4] and an interval [3, 10] this gives s0 = 0.5 and s1 = 4 clamped to
        // 1, the second half of the span.
        const double s0 = clamp_num((a - c) / (d - c), 0.0, 1.0);
        const double s1 = clamp_num((b - c) / (d - c), 0.0, 1.0);
        if (s1 > s0) out.push_back(bezier_subsegment(span.segment, s0, s1));
    }
}

std::vector<BezierSegment> edge_curve_beziers(const Curve& curve, std::span<const Vec3> polyline,
                                              double tol) {
    if (std::holds_alternative<Curve::Line>(curve.kind) ||
        std::holds_alternative<Curve::Circle>(curve.kind) ||
        std::holds_alternative<Curve::Ellipse>(curve.kind) ||
        std::holds_alternative<Curve::Parabola>(curve.kind) ||
        std::holds_alternative<Curve::Hyperbola>(curve.kind)) {
        if (polyline.empty()) return {};
        return curve_to_beziers_tol(trimmed_edge_resample(curve, polyline), tol);
    }
    if (const auto* n = std::get_if<Curve::Nurbs>(&curve.kind)) {
        const auto range = nurbs_polyline_param_range(n->curve, polyline);
        if (!range) return polyline_to_beziers(polyline);
        const auto [t0, t1] = *range;
        const std::vector<BezierSpan> spans = nurbs_curve_to_beziers(n->curve);
        const auto [s, e] = nurbs_curve_domain(n->curve);
        std::vector<BezierSegment> out;
        if (t1 > e) {
            // Across the seam of a closed curve: to the domain's end, then on from its start.
            beziers_in_param_range(spans, t0, e, out);
            // With the domain [0, 1] and a range of 0.8 to 1.2, the first call cuts [0.8, 1] and
            // this one [0, 0.2].
            beziers_in_param_range(spans, s, t1 - (e - s), out);
        } else {
            beziers_in_param_range(spans, t0, t1, out);
        }
        // A cut that yields nothing falls through to the polyline, so the edge is still drawn.
        if (!out.empty()) return out;
    }
    return polyline_to_beziers(polyline);
}

namespace {

// A full turn or less of a circle or ellipse, starting at the trim's lower end. Trims without a
// range (both ends equal) or with one that is not finite leave the curve as it is bounded.
Curve edge_arc_over_trim(const Curve& curve, double t0, double t1) {
    const double lo = min_num(t0, t1);
    const double hi = max_num(t0, t1);
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > lo)) return curve;
    // A range from 0 to 7 is cut to end at 2 pi, so the arc does not run over itself.
    const double end = hi - lo > 2.0 * kPi ? lo + 2.0 * kPi : hi;
    Curve out = curve;
    if (auto* c = std::get_if<Curve::Circle>(&out.kind)) {
        c->t0 = lo;
        c->t1 = end;
    } else if (auto* e = std::get_if<Curve::Ellipse>(&out.kind)) {
        e->t0 = lo;
        e->t1 = end;
    }
    return out;
}

}  // namespace

std::vector<BezierSegment> brep_edge_beziers(const TrimmedBrep& body, double tolerance) {
    std::vector<BezierSegment> out;
    BrepKeySet seen;
    for (const BrepTrim& trim : body.trims) {
        if (!trim.space_curve) continue;
        // Trims without an edge key are not compared with others, so two of them on one curve both
        // draw.
        if (trim.edge && !seen.insert(*trim.edge).second) continue;
        const Curve* curve = brep_space_curve(body, trim.space_curve);
        if (!curve) continue;
        const std::vector<Vec3>* points = brep_point_list(body, trim.point_list);
        std::vector<BezierSegment> pieces;
        if (points && points->size() > 1) {
            pieces = edge_curve_beziers(*curve, *points, tolerance);
        } else if (std::holds_alternative<Curve::Circle>(curve->kind) ||
                   std::holds_alternative<Curve::Ellipse>(curve->kind)) {
            pieces = curve_to_beziers_tol(edge_arc_over_trim(*curve, trim.t0, trim.t1), tolerance);
        } else {
            pieces = curve_to_beziers_tol(*curve, tolerance);
        }
        out.insert(out.end(), pieces.begin(), pieces.end());
    }
    return out;
}

}  // namespace quillmont
