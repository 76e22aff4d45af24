/*
 * Turns a face's trims into polygons in the surface's parameter plane. build_loops walks the loops
 * trim by trim: a trim with a parameter curve is sampled on that curve, one with space points is
 * inverted onto the surface, and both results go through the recursive refine functions before
 * append_trim chains them. A uv hint runs from trim to trim inside one loop, so trims must be
 * handled in their stored order. The closed loops then go to finish_face_loops together with the
 * face's period values. The refine functions emit the start point of each piece, which leaves the
 * final end point to their callers.
 */
#include "quillmont-brep-gpu/face_loops.hpp"

#include <algorithm>
#include <cmath>

#include "quillmont-brep-gpu/periodic_loops.hpp"
#include "quillmont-brep/collapsed_sides.hpp"
#include "quillmont-brep/curve_on_face.hpp"
#include "quillmont/flatten.hpp"
#include "quillmont/numeric.hpp"
#include "quillmont/point_inversion.hpp"
#include "quillmont/uv_wrap.hpp"

namespace quillmont {

namespace face_loops_detail {

// Quarter-period steps of one parameter step: 256 periods.
constexpr double kMaxDensifySplits = 1024.0;

// The knot count must be poles + degree + 1, so a cubic with 4 poles needs 8 knots. Callers index
// knots[degree] and knots[poles.size()] right after this test and rely on it for both to exist.
bool nurbs_layout_ok(const NurbsCurve& c) {
    return c.degree > 0 && c.poles.size() >= c.degree + 1 && c.weights.size() == c.poles.size() &&
           c.knots.size() == c.poles.size() + c.degree + 1;
}

// The basis behind Trimmed wrappers, for kind tests.
const Curve& unwrapped(const Curve& curve) { return curve_basis(curve); }

Point2 midpoint2(Point2 a, Point2 b) { return {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0}; }

// Moves p by whole periods to the copy closest to near. With a period of 6.283, p.x = 0.1 and
// near.x = 6.2, the quotient -0.97 rounds to -1 and p.x becomes 6.383. A period of zero leaves the
// coordinate alone, which also avoids dividing by it.
Point2 nearest_copy(Point2 p, Point2 near, const EdgeRefineContext& c) {
    if (c.wrap_u && c.period_u > 0.0) p.x -= c.period_u * std::round((p.x - near.x) / c.period_u);
    if (c.wrap_v && c.period_v > 0.0) p.y -= c.period_v * std::round((p.y - near.y) / c.period_v);
    return p;
}

// Unwrapped loops may run past the domain on a closed side, so uv is folded back before the
// surface is evaluated; the caller keeps its continuous uv.
Vec3 wrapped_point(const EdgeRefineContext& c, Point2 uv) {
    const Point2 w = wrap_uv_into_domain(*c.surface, c.wrap_u, c.wrap_v, uv.x, uv.y);
    return surface_point(*c.surface, w.x, w.y);
}

}  // namespace face_loops_detail

// Emits uv0 and leaves uv1 to the next piece or to the caller, so that joined pieces hold no point
// twice. The left half is refined before the right one, which keeps out in order along the step. A
// depth of 8 bounds one step to 256 pieces.
void refine_on_surface(const Surface& surface, Point2 uv0, const Vec3& p0, Point2 uv1,
                       const Vec3& p1, double tolerance, int depth,
                       std::vector<std::pair<Point2, Vec3>>& out) {
    if (depth > 0) {
        const Point2 m = face_loops_detail::midpoint2(uv0, uv1);
        const Vec3 s = surface_point(surface, m.x, m.y);
        if (distance(s, midpoint(p0, p1)) > tolerance) {
            refine_on_surface(surface, uv0, p0, m, s, tolerance, depth - 1, out);
            refine_on_surface(surface, m, s, uv1, p1, tolerance, depth - 1, out);
            return;
        }
    }
    out.emplace_back(uv0, p0);
}

// Takes the split point from the curve at the mean of ta and tb, so a reversed trim with ta > tb
// works as well. As in refine_on_surface, the end point is left to the caller.
void refine_on_pcurve(const Surface& surface, const Curve& pcurve, double ta, Point2 uv0, const Vec3& p0,
                      double tb, Point2 uv1, const Vec3& p1, double tolerance, int depth,
                      std::vector<std::pair<Point2, Vec3>>& out) {
    if (depth > 0) {
        const double tm = (ta + tb) / 2.0;
        const Vec3 q = curve_point(pcurve, tm);
        const Point2 m{q.x, q.y};
        const Vec3 s = surface_point(surface, m.x, m.y);
        const Point2 straight = face_loops_detail::midpoint2(uv0, uv1);
        const Vec3 chord = midpoint(p0, p1);
        // Two midpoints are held against the chord: the curve's own and that of the straight uv
        // step. On a plane measured in lengths, a half circle from (1, 0) to (-1, 0) has its
        // straight midpoint on the chord, but the curve's midpoint lies 1 away and forces the
        // split. A curve point that is not finite ends the halving here.
        if (is_finite(m) && (distance(s, chord) > tolerance ||
                             distance(surface_point(surface, straight.x, straight.y), chord) > tolerance)) {
            refine_on_pcurve(surface, pcurve, ta, uv0, p0, tm, m, s, tolerance, depth - 1, out);
            refine_on_pcurve(surface, pcurve, tm, m, s, tb, uv1, p1, tolerance, depth - 1, out);
            return;
        }
    }
    out.emplace_back(uv0, p0);
}

// Tries to split at the edge curve's midpoint first and falls back to the plain uv midpoint when
// that point is missing or does not fit. Both p0 and p1 are expected to be the surface points of
// uv0 and uv1, as the chord is measured between them.
void refine_on_edge(const EdgeRefineContext& context, Point2 uv0, const Vec3& p0, Point2 uv1,
                    const Vec3& p1, double tolerance, int depth,
                    std::vector<std::pair<Point2, Vec3>>& out) {
    using namespace face_loops_detail;
    if (depth <= 0) {
        out.emplace_back(uv0, p0);
        return;
    }
    const Point2 m = midpoint2(uv0, uv1);
    const Vec3 s = wrapped_point(context, m);
    const Vec3 c = midpoint(p0, p1);
    const double half = distance(p1, p0) / 2.0;
    std::optional<Vec3> target;
    if (context.curve != nullptr) {
        target = curve_piece_midpoint(*context.curve, p0, p1, context.edge_tolerance);
        // A midpoint as far from the chord's middle as half the chord is dropped, so a half circle
        // already fails: both distances equal the radius. The negated comparison drops a NaN
        // distance too.
        if (target && !(distance(*target, c) < half)) target.reset();
    }
    if (target) {
        std::optional<std::pair<Point2, Vec3>> best;
        double best_d = INFINITY;
        // The inversion result depends on its start, so the ends of the step serve as further
        // hints when the middle one lands off the curve. The first hint within the edge tolerance
        // wins; otherwise the closest result is kept. The first pass always fills best, which the
        // dereference below relies on.
        for (const Point2 hint : {m, uv0, uv1}) {
            const Point2 uv = nearest_copy(surface_uv_of_point(*context.surface, *target, hint), m,
                                           context);
            const Vec3 p = wrapped_point(context, uv);
            const double d = distance(p, *target);
            if (d <= context.edge_tolerance) {
                best = {uv, p};
                break;
            }
            if (!best || d < best_d) {
                best = {uv, p};
                best_d = d;
            }
        }
        const auto& [uvc, pc] = *best;
        // The curve's point is accepted when it lies on the surface within the edge tolerance, is
        // closer to the surface midpoint than half the chord, and sits nearer to m in uv than the
        // step is long. The last test rejects a point that inverted to a distant part of the
        // parameter plane.
        if (distance(pc, *target) <= context.edge_tolerance && distance(pc, s) < half &&
            length(Vec3{uvc.x - m.x, uvc.y - m.y, 0.0}) <
                length(Vec3{uv1.x - uv0.x, uv1.y - uv0.y, 0.0})) {
            // Measures the surface midpoint against the bent line p0, pc, p1. If it already lies
            // near either half, the straight uv step follows the edge closely enough and no point
            // is added.
            const double dev = min_num(distance_to_segment(s, p0, pc), distance_to_segment(s, pc, p1));
            if (dev > tolerance) {
                refine_on_edge(context, uv0, p0, uvc, pc, tolerance, depth - 1, out);
                refine_on_edge(context, uvc, pc, uv1, p1, tolerance, depth - 1, out);
            } else {
                out.emplace_back(uv0, p0);
            }
            return;
        }
    }
    if (distance(s, c) > tolerance) {
        refine_on_edge(context, uv0, p0, m, s, tolerance, depth - 1, out);
        refine_on_edge(context, m, s, uv1, p1, tolerance, depth - 1, out);
    } else {
        out.emplace_back(uv0, p0);
    }
}

// Tells whether the basis curve closes, and its period. Trims are ignored, so an arc cut from a
// circle still reports true with a period of 2 pi. Curves other than circles, ellipses and NURBS
// count as open.
std::pair<bool, double> curve_is_closed(const Curve& curve) {
    const Curve& basis = face_loops_detail::unwrapped(curve);
    if (std::holds_alternative<Curve::Circle>(basis.kind) ||
        std::holds_alternative<Curve::Ellipse>(basis.kind)) {
        return {true, 6.283185307179586};
    }
    if (const auto* n = std::get_if<Curve::Nurbs>(&basis.kind)) {
        if (!face_loops_detail::nurbs_layout_ok(n->curve)) return {false, 0.0};
        const double t0 = n->curve.knots[n->curve.degree];
        const double t1 = n->curve.knots[n->curve.poles.size()];
        Vec3 lo{INFINITY, INFINITY, INFINITY};
        Vec3 hi{-INFINITY, -INFINITY, -INFINITY};
        // Nine samples give a rough size of the curve, so that the end gap is judged relative to
        // it: a diagonal of 100 allows a gap of 1e-7. The floor of 1e-9 on the diagonal keeps the
        // limit above zero for a curve shrunk to a point.
        for (int i = 0; i <= 8; ++i) {
            const Vec3 p = curve_point(basis, t0 + i * (t1 - t0) / 8.0);
            lo = {min_num(lo.x, p.x), min_num(lo.y, p.y), min_num(lo.z, p.z)};
            hi = {max_num(hi.x, p.x), max_num(hi.y, p.y), max_num(hi.z, p.z)};
        }
        const double diagonal = distance(lo, hi);
        if (distance(curve_point(basis, t1), curve_point(basis, t0)) <=
            max_num(diagonal, 1e-9) * 1e-9) {
            return {true, t1 - t0};
        }
    }
    return {false, 0.0};
}

// Returns a parameter of the basis curve, not limited to the trimmed range. None means a line
// without length, a malformed NURBS or a kind not handled here.
std::optional<double> curve_closest_param(const Curve& curve, const Vec3& point) {
    const Curve& basis = face_loops_detail::unwrapped(curve);
    if (const auto* l = std::get_if<Curve::Line>(&basis.kind)) {
        const Vec3 d = l->end - l->start;
        const double len2 = length_squared(d);
        if (!(len2 > 0.0)) return std::nullopt;
        // Not clamped: 0 is the start, 1 the end, and a point beyond the end gives more than 1.
        return dot(point - l->start, d) / len2;
    }
    const auto angle = [&](const Frame& f, double rx, double ry) {
        const Vec3 d = point - f.origin;
        // Dividing by the radii turns the ellipse into a unit circle. With a = 2 and b = 1, the
        // point (1.414, 0.707) gives atan2(0.707, 0.707), a quarter of pi, which is its ellipse
        // parameter. The result lies between -pi and pi, so callers must fold it before comparing
        // angles.
        return std::atan2(dot(d, f.y_axis) / max_num(ry, 1e-12), dot(d, f.x_axis) / max_num(rx, 1e-12));
    };
    if (const auto* c = std::get_if<Curve::Circle>(&basis.kind)) return angle(c->frame, c->radius, c->radius);
    if (const auto* e = std::get_if<Curve::Ellipse>(&basis.kind)) return angle(e->frame, e->a, e->b);
    if (std::holds_alternative<Curve::Parabola>(basis.kind) ||
        std::holds_alternative<Curve::Hyperbola>(basis.kind)) {
        return conic_param_of_point(basis, point);
    }
    if (const auto* n = std::get_if<Curve::Nurbs>(&basis.kind)) {
        if (!face_loops_detail::nurbs_layout_ok(n->curve)) return std::nullopt;
        return nurbs_curve_closest_param(n->curve, point);
    }
    return std::nullopt;
}

// Decides which way to run from t0 to t1 by where the midpoint falls. On a circle with t0 = 0 and
// t1 = 3 pi / 2, the chord's midpoint projects to 7 pi / 4, beyond t1, so the answer is 0 and the
// short arc is taken.
int arc_direction(const Curve& curve, double t0, double t1, const Vec3& midpoint) {
    const auto [closed, period] = curve_is_closed(curve);
    if (closed) {
        const auto tm = curve_closest_param(curve, midpoint);
        if (!tm) return 2;
        const double p = std::fabs(period);
        // fmod keeps the sign of its first argument, so negative offsets are lifted by one period;
        // -pi / 2 becomes 3 pi / 2.
        const auto into = [&, period = period](double x) {
            double r = std::fmod(x, period);
            if (r < 0.0) r += p;
            return r;
        };
        const double e = into(t1 - t0);
        const double f = into(*tm - t0);
        // A midpoint that projects onto either end favours neither arc. When both ends share a
        // parameter, the half of the period holding the midpoint decides instead.
        if (f == 0.0 || f == e) return 2;
        if (e == 0.0) return f < period / 2.0 ? 1 : 0;
        return f < e ? 1 : 0;
    }
    if (t1 != t0) return t1 > t0 ? 1 : 0;
    const auto tm = curve_closest_param(curve, midpoint);
    if (!tm || *tm == t0) return 2;
    return *tm > t0 ? 1 : 0;
}

namespace face_loops_detail {

// Lines are left out because two points already describe them exactly. The layout test on NURBS
// must pass before the curve is evaluated.
bool curve_qualifies(const Curve& curve) {
    const Curve& basis = unwrapped(curve);
    if (std::holds_alternative<Curve::Circle>(basis.kind) ||
        std::holds_alternative<Curve::Ellipse>(basis.kind) ||
        std::holds_alternative<Curve::Parabola>(basis.kind) ||
        std::holds_alternative<Curve::Hyperbola>(basis.kind)) {
        return true;
    }
    if (const auto* n = std::get_if<Curve::Nurbs>(&basis.kind)) return nurbs_layout_ok(n->curve);
    return false;
}

// Replaces one pair of points by the flattened piece of the trim's edge curve between them. None
// tells the caller to keep the pair.
std::optional<std::vector<Vec3>> refine_pair(const TrimmedBrep& body, const BrepTrim& trim,
                                             const Vec3& p0, const Vec3& p1, double tolerance) {
    if (!trim.space_curve || *trim.space_curve >= body.space_curves.size()) return std::nullopt;
    const Curve& curve = body.space_curves[*trim.space_curve];
    if (!curve_qualifies(curve) || p0 == p1) return std::nullopt;
    const auto t0 = curve_closest_param(curve, p0);
    const auto t1 = curve_closest_param(curve, p1);
    if (!t0 || !t1) return std::nullopt;
    // Both points must lie on the curve, else the flattened piece would not belong to them. The
    // limit grows with the chord: at a tolerance of 1e-4, a pair 1000 apart may be off by 1e-3.
    // Written as negated comparisons, the tests also reject NaN.
    const double a = max_num(tolerance, distance(p1, p0) * 1e-6);
    if (!(distance(curve_point(curve, *t0), p0) <= a) || !(distance(curve_point(curve, *t1), p1) <= a)) {
        return std::nullopt;
    }
    int d = arc_direction(curve, *t0, *t1, midpoint(p0, p1));
    if (d == 2) return std::nullopt;
    // The direction was found on the basis curve, while flatten_curve gets the trimmed one. A
    // wrapper with the opposite sense therefore swaps forward and backward.
    if (const auto* t = std::get_if<Curve::Trimmed>(&curve.kind)) {
        d = (d == static_cast<int>(t->same_sense)) ? 1 : 0;
    }
    std::vector<Vec3> line = flatten_curve(curve, p0, p1, d == 1);
    if (line.size() < 2) return std::nullopt;
    return line;
}

}  // namespace face_loops_detail

std::optional<std::vector<Vec3>> refine_trim_points(const TrimmedBrep& body, const BrepTrim& trim,
                                                    const std::vector<Vec3>& points,
                                                    double tolerance) {
    // On a marked edge, longer point lists are refined pair by pair. Each piece begins with the
    // point already stored, hence the skipped first element, and a pair that cannot be refined
    // contributes its end point unchanged. The given points thus stay in sequence.
    if (points.size() > 2 && trim.edge && body.marked_edges.contains(*trim.edge)) {
        std::vector<Vec3> out{points.front()};
        for (std::size_t i = 0; i + 1 < points.size(); ++i) {
            if (auto piece = face_loops_detail::refine_pair(body, trim, points[i], points[i + 1], tolerance)) {
                out.insert(out.end(), piece->begin() + 1, piece->end());
            } else {
                out.push_back(points[i + 1]);
            }
        }
        return out;
    }
    if (points.size() != 2) return std::nullopt;
    return face_loops_detail::refine_pair(body, trim, points[0], points[1], tolerance);
}

namespace face_loops_detail {

// Appends one trim's refined points to the loop and records its span.
void append_trim(SampledLoop& loop, const std::vector<Point2>& points,
                 std::optional<std::uint64_t> edge_key) {
    if (points.empty()) return;
    // A run begins on the last point of the previous trim, since neighbours share it. With 5
    // points in the loop and a trim of 4 whose first repeats the last, start is 4, three points
    // are added and count is 8 - 4 = 4. If the trims do not quite meet, the run includes the step
    // between them.
    const std::uint64_t start = loop.points.empty() ? 0 : loop.points.size() - 1;
    bool first = true;
    for (const Point2& p : points) {
        const bool near_last = !loop.points.empty() && distance(p, loop.points.back()) < 1e-9;
        if (!near_last) {
            loop.points.push_back(p);
            loop.vertex_flags.push_back(first ? 0 : 1);
        }
        first = false;
    }
    loop.spans.push_back({start, loop.points.size() - start, edge_key});
}

}  // namespace face_loops_detail

namespace face_loops_detail {

// Steps longer than a quarter period on a closed side are split at points on the curve, so
// that no step of the refinement wraps.
void densify_across_periods(const FaceLoopValues& values, const Curve& pcurve,
                            std::vector<Point2>& uv, std::vector<double>& ts) {
    // An open side, or one with an empty range, gets an infinite step length, so dividing by it
    // gives 0 and that side asks for no splits.
    const double qu = values.closed.u && values.ua < values.ub ? values.period_u / 4.0 : INFINITY;
    const double qv = values.closed.v && values.va < values.vb ? values.period_v / 4.0 : INFINITY;
    std::vector<Point2> dense{uv.front()};
    std::vector<double> dense_ts{ts.front()};
    for (std::size_t i = 0; i + 1 < uv.size(); ++i) {
        const Point2 p = uv[i], q = uv[i + 1];
        // The number of quarter periods in the step along its longer direction. A step over one
        // full period gives k = 4 and three inserted points. A zero period gives infinity or NaN,
        // which the finite test passes over.
        const double k = max_num(std::fabs(q.x - p.x) / qu, std::fabs(q.y - p.y) / qv);
        if (std::isfinite(k) && k > 1.0) {
            // A step across hundreds of periods only comes from a corrupt curve; its points
            // are bounded so that it cannot exhaust memory.
            const double n = std::fmin(std::ceil(k), kMaxDensifySplits);
            for (double j = 1; j < n; ++j) {
                // On the curve, so that refining from here does not zigzag between the
                // chord and the curve.
                const double t = ts[i] + (ts[i + 1] - ts[i]) * (j / n);
                const Vec3 c = curve_point(pcurve, t);
                const Point2 on{c.x, c.y};
                dense.push_back(is_finite(on) ? on : p + (q - p) * (j / n));
                dense_ts.push_back(t);
            }
        }
        dense.push_back(q);
        dense_ts.push_back(ts[i + 1]);
    }
    uv = std::move(dense);
    ts = std::move(dense_ts);
}

// A trim on a parameter curve: its polyline in uv (reversed with the trim), refined against the
// surface; hint is left at its last point.
std::vector<Point2> pcurve_trim_uv(const TrimmedBrep& body, const BrepTrim& trim,
                                   const Surface& surface, const FaceLoopValues& values,
                                   double refine_tolerance, std::optional<Point2>& hint) {
    std::vector<Point2> refined;
    const Curve& pcurve = *body.pcurves[*trim.pcurve];
    std::vector<double> ts = curve_polyline_params(pcurve, trim.t0, trim.t1);
    std::vector<Point2> uv;
    for (const Vec3& p : curve_polyline(pcurve, trim.t0, trim.t1)) uv.push_back({p.x, p.y});
    // Points and parameters are reversed together, because ts[i] must remain the parameter of
    // uv[i] for splitting and refining.
    if (trim.reversed) {
        std::reverse(uv.begin(), uv.end());
        std::reverse(ts.begin(), ts.end());
    }
    if (uv.size() >= 2 && (values.closed.u || values.closed.v))
        densify_across_periods(values, pcurve, uv, ts);
    // The next trim may be known by its space points alone; its inversion then starts from where
    // this one ended.
    if (!uv.empty()) hint = uv.back();
    std::vector<std::pair<Point2, Vec3>> out;
    for (std::size_t i = 0; i + 1 < uv.size(); ++i) {
        refine_on_pcurve(surface, pcurve, ts[i], uv[i], surface_point(surface, uv[i].x, uv[i].y),
                         ts[i + 1], uv[i + 1], surface_point(surface, uv[i + 1].x, uv[i + 1].y),
                         refine_tolerance, 8, out);
    }
    for (const auto& [p, unused] : out) refined.push_back(p);
    // The refinement emitted the start of each piece, so the end of the trim is added here.
    if (!uv.empty()) refined.push_back(uv.back());
    return refined;
}

// A trim known by its points: mapped into uv from the hint on, unwrapped across the seams and
// refined along its edge; none when fewer than two of its points map.
std::optional<std::vector<Point2>> point_trim_uv(const TrimmedBrep& body, const BrepTrim& trim,
                                                 const Surface& surface,
                                                 const FaceLoopValues& values,
                                                 double loop_tolerance, double refine_tolerance,
                                                 std::optional<Point2>& hint) {
    const double edge_base = 2.0 * loop_tolerance;
    std::vector<Point2> refined;
    std::vector<Vec3> points = body.point_lists[*trim.point_list];
    if (trim.reversed) std::reverse(points.begin(), points.end());
    // Refinement against the exact edge comes before the inversion into uv, so the added points
    // are mapped along with the given ones, each starting from its predecessor's uv.
    if (auto better = refine_trim_points(body, trim, points, loop_tolerance)) {
        points = std::move(*better);
    }
    const std::optional<Point2> before = hint;
    std::vector<Point2> uv;
    std::vector<Vec3> mapped;
    for (const Vec3& p : points) {
        const Point2 q = surface_uv_of_point(surface, p, hint);
        // A point without a finite image is dropped and does not become the hint for the next one.
        if (!is_finite(q)) continue;
        uv.push_back(q);
        mapped.push_back(p);
        hint = q;
    }
    if (uv.size() < 2) return std::nullopt;
    repair_points_on_collapsed_sides(surface, uv);
    std::optional<Point2> end;
    // The hint from before this trim anchors the unwrapping, so the polyline continues from the
    // previous trim instead of starting a period away.
    unwrap_uv_polyline(uv, before, values.wrap_u, values.wrap_v, values.period_u, values.period_v,
                       end);
    EdgeRefineContext ctx;
    if (trim.space_curve && *trim.space_curve < body.space_curves.size()) {
        ctx.curve = &body.space_curves[*trim.space_curve];
    }
    double edge_tol = 0.0;
    if (trim.edge) {
        if (auto it = body.edge_tolerances.find(*trim.edge); it != body.edge_tolerances.end()) {
            edge_tol = it->second;
        }
    }
    // Allows for the loop tolerance and for the edge's own, both doubled: 0.001 and 0.0005 give
    // 0.002 + 0.001 = 0.003. An edge without a recorded tolerance adds nothing.
    ctx.edge_tolerance = edge_base + 2.0 * edge_tol;
    ctx.period_u = values.period_u;
    ctx.period_v = values.period_v;
    ctx.surface = &surface;
    ctx.wrap_u = values.wrap_u;
    ctx.wrap_v = values.wrap_v;
    std::vector<std::pair<Point2, Vec3>> out;
    for (std::size_t i = 0; i + 1 < uv.size(); ++i) {
        refine_on_edge(ctx, uv[i], wrapped_point(ctx, uv[i]), uv[i + 1],
                       wrapped_point(ctx, uv[i + 1]), refine_tolerance, 8, out);
    }
    for (const auto& [p, unused] : out) refined.push_back(p);
    refined.push_back(uv.back());
    return refined;
}

// A last point on the first one goes; else the last run takes the step back to the first.
void close_sampled_loop(SampledLoop& loop) {
    // With points 0 to 4 and point 4 on point 0, a last run of start 3 and count 2 keeps its count
    // after the removal: index 4 in a loop of 4 points wraps to 0. Without a repeated point the
    // run stops at the last index, so its count grows by one to reach point 0.
    if (distance(loop.points.front(), loop.points.back()) < 1e-9) {
        loop.points.pop_back();
        loop.vertex_flags.pop_back();
        // The run that ended on the removed point now ends on point 0 again.
    } else {
        loop.spans.back().count += 1;
    }
}

}  // namespace face_loops_detail

std::optional<FaceLoops> build_loops(const TrimmedBrep& body, const BrepFace& face,
                                     const Surface& surface, double loop_tolerance) {
    using namespace face_loops_detail;
    FaceLoopValues values = face_loop_values(surface, face, body, loop_tolerance);
    // The floor keeps a zero tolerance from splitting each bent step down to the full depth.
    const double refine_tolerance = max_num(loop_tolerance, 1e-9);

    std::vector<SampledLoop> kept;
    bool degenerate = false;
    for (const std::uint64_t loop_index : face.loops) {
        // A bad loop index fails the whole face, whereas a bad trim index below merely skips that
        // trim.
        if (loop_index >= body.loops.size()) return std::nullopt;
        const BrepLoop& brep_loop = body.loops[loop_index];
        SampledLoop loop;
        loop.kind = static_cast<std::uint8_t>(brep_loop.kind);
        std::optional<Point2> hint;
        for (const std::uint64_t trim_index : brep_loop.trims) {
            if (trim_index >= body.trims.size()) continue;
            const BrepTrim& trim = body.trims[trim_index];
            std::vector<Point2> refined;
            // The parameter curve is preferred because it needs no inversion; space points are
            // used when it is absent.
            if (trim.pcurve && *trim.pcurve < body.pcurves.size() && body.pcurves[*trim.pcurve]) {
                refined = pcurve_trim_uv(body, trim, surface, values, refine_tolerance, hint);
            } else if (trim.point_list && *trim.point_list < body.point_lists.size() &&
                       body.point_lists[*trim.point_list].size() >= 2) {
                auto mapped = point_trim_uv(body, trim, surface, values, loop_tolerance,
                                            refine_tolerance, hint);
                if (!mapped) continue;
                refined = std::move(*mapped);
            } else {
                continue;
            }
            append_trim(loop, refined, trim.edge);
        }
        if (loop.points.size() >= 2) close_sampled_loop(loop);
        // Slits are dropped before the size test, so a short one does not mark the face as
        // degenerate. Other loops with one or two points enclose nothing and set the flag passed
        // to finish_face_loops.
        if (brep_loop.kind == LoopKind::Slit) continue;
        if (loop.points.size() >= 3) {
            kept.push_back(std::move(loop));
        } else if (!loop.points.empty()) {
            degenerate = true;
        }
    }
    return finish_face_loops(values, surface, std::move(kept), degenerate);
}

}  // namespace quillmont
