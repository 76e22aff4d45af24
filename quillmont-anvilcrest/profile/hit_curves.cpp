/*
 * Turns the segments of a profile into curves with a parameter from 0 to 1, and finds where two
 * such curves meet. Preparation walks the boundary and then the holes, carrying the current point
 * along, since a segment stores no start. Evaluation, sampling and closest-point search then work
 * on any shape, while the three pair functions solve line and arc cases in closed form and expect
 * curves of exactly those shapes. They return candidates, either a point or an overlap, with
 * parameters on both curves. Tolerances are distances, so they are divided by a curve's length
 * before being compared with parameters.
 */
#include "quillmont-anvilcrest/profile/hit_curves.hpp"

#include <algorithm>
#include <cmath>

#include "quillmont-brep/params/total_order.hpp"

namespace quillmont::anvilcrest {

namespace {

constexpr double kFullTurn = 2.0 * kPi;

double clamp01(double t) {
    return clamp_num(t, 0.0, 1.0);
}

// Maps t onto the knot range t0..t1 and adds back the origin that was subtracted from the poles
// during preparation.
Point2 spline_point(const HitSpline& s, double t) {
    const Vec3 p = nurbs_curve_point(s.curve, s.t0 + t * (s.t1 - s.t0));
    return s.origin + Point2{p.x, p.y};
}

// Clamping matters because the callers accept hits up to a tolerance beyond an end; such a hit is
// reported at the end itself.
HitCandidate point_candidate(std::uint8_t touch, double ta, double tb) {
    return {HitCandidate::Point{touch, clamp01(ta), clamp01(tb)}};
}

}  // namespace

KernelResult<std::vector<HitCurve>> prepare_hit_curves(const Profile& profile) {
    std::vector<HitCurve> out;
    std::size_t total = profile.segments.size();
    for (const Profile& h : profile.holes) total += h.segments.size();
    out.reserve(total);
    const auto walk = [&](const Profile& loop,
                          std::uint64_t number) -> KernelResult<std::monostate> {
        Point2 current = loop.start;
        for (std::uint64_t i = 0; i < loop.segments.size(); ++i) {
            const Segment& segment = loop.segments[i];
            // Built in place: a long profile's curves are mostly lines, cheap but many.
            HitCurve& c = out.emplace_back();
            c.loop = number;
            c.segment = i;
            if (const auto* line = std::get_if<LineSegment>(&segment)) {
                c.shape = HitLine{current, line->end};
                c.min = {std::fmin(current.x, line->end.x), std::fmin(current.y, line->end.y)};
                c.max = {std::fmax(current.x, line->end.x), std::fmax(current.y, line->end.y)};
            } else if (const auto* arc = std::get_if<ArcSegment>(&segment)) {
                const ArcSweep sweep = arc_sweep(*arc, current);
                // The sweep keeps its sign, which carries the direction of travel. The box below
                // is that of the whole circle, so it can be larger than the arc but never cuts it.
                c.shape = HitArc{arc->centre, sweep.radius, sweep.a0, sweep.a1 - sweep.a0};
                c.min = arc->centre - Point2{sweep.radius, sweep.radius};
                c.max = arc->centre + Point2{sweep.radius, sweep.radius};
            } else {
                const auto nurbs = segment_to_nurbs(segment, current);
                if (!nurbs || !nurbs2_is_evaluable(*nurbs))
                    return kernel_error(KernelError::InvalidSegment{
                        "profile_hits: a spline segment does not evaluate"});
                // Poles are stored relative to the segment's start, which removes the large shared
                // part of the coordinates far from the origin. The box stays in profile
                // coordinates and starts inverted, so the first pole sets it.
                std::vector<Vec3> poles;
                c.min = {INFINITY, INFINITY};
                c.max = {-INFINITY, -INFINITY};
                for (const Point2& p : nurbs->points) {
                    poles.push_back({p.x - current.x, p.y - current.y, 0.0});
                    c.min = {std::fmin(c.min.x, p.x), std::fmin(c.min.y, p.y)};
                    c.max = {std::fmax(c.max.x, p.x), std::fmax(c.max.y, p.y)};
                }
                HitSpline s;
                s.curve = nurbs_curve_new(static_cast<std::size_t>(nurbs->degree), std::move(poles),
                                          nurbs->weights, nurbs->knots);
                s.origin = current;
                // A spline is defined from knot `degree` to knot `number of poles`. A cubic with 4
                // poles and knots 0,0,0,0,1,1,1,1 runs from knots[3] = 0 to knots[4] = 1. The
                // count comes from nurbs->points because `poles` has been moved from.
                s.t0 = nurbs->knots[nurbs->degree];
                s.t1 = nurbs->knots[nurbs->points.size()];
                c.shape = std::make_shared<const HitSpline>(std::move(s));
            }
            current = segment_end(segment, current);
        }
        return std::monostate{};
    };
    if (auto r = walk(profile, 0); !r) return tl::unexpected(r.error());
    // Loop number 0 is the boundary, so hole h gets h + 1.
    for (std::uint64_t h = 0; h < profile.holes.size(); ++h)
        if (auto r = walk(profile.holes[h], h + 1); !r) return tl::unexpected(r.error());
    return out;
}

Point2 hit_curve_point(const HitCurve& c, double t) {
    if (const auto* l = std::get_if<HitLine>(&c.shape)) return l->start + (l->end - l->start) * t;
    if (const auto* a = std::get_if<HitArc>(&c.shape)) {
        const double angle = a->start_angle + t * a->sweep;
        return a->centre + Point2{std::cos(angle), std::sin(angle)} * a->radius;
    }
    return spline_point(*std::get<HitSplineRef>(c.shape), t);
}

// The derivative by t, not a unit vector: its length is the speed along the curve, which
// refine_closest_param needs for its step.
Point2 hit_curve_tangent(const HitCurve& c, double t) {
    if (const auto* l = std::get_if<HitLine>(&c.shape)) return l->end - l->start;
    if (const auto* a = std::get_if<HitArc>(&c.shape)) {
        const double angle = a->start_angle + t * a->sweep;
        return Point2{-std::sin(angle), std::cos(angle)} * (a->sweep * a->radius);
    }
    const HitSpline& s = *std::get<HitSplineRef>(c.shape);
    // Central difference, one-sided at the ends where the window is cut off; dividing by the real
    // width hi - lo keeps the scale right in both cases.
    const double hi = std::fmin(t + 1e-6, 1.0), lo = std::fmax(t - 1e-6, 0.0);
    return (spline_point(s, hi) - spline_point(s, lo)) * (1.0 / (hi - lo));
}

// Uses only the direction of p from the centre. A direction the arc covers gives 0 to 1; one in
// the gap gives a value below 0 or above 1, measured from the nearer end, so that callers can
// apply a tolerance at both ends.
double arc_point_param(const HitArc& arc, const Point2& p) {
    const Point2 d = p - arc.centre;
    const double phi = std::atan2(d.y, d.x);
    // Measures the angle in the direction of travel, so clockwise and counterclockwise arcs share
    // the code below.
    const double sign = arc.sweep > 0 ? 1.0 : (arc.sweep < 0 ? -1.0 : 0.0);
    double r = std::fmod((phi - arc.start_angle) * sign, kFullTurn);
    if (r < 0) r += kFullTurn;
    const double span = std::fabs(arc.sweep);
    double h = r / span;
    if (!(h <= 1.0)) {
        // The same direction counted backwards from the start. For a quarter arc from angle 0 and
        // a point at -45 degrees, h is 3.5 and g is -0.5; the start is nearer, so -0.5 is
        // returned.
        const double g = (r - kFullTurn) / span;
        if (!(-g > h - 1.0)) h = g;
    }
    return h;
}

// Gives n + 1 samples, both ends included. A line needs just its ends, an arc gets a step of at
// most pi/32 (64 steps for a full circle) and at least two steps, and a spline gets 24 steps for
// each pole beyond its degree: 7 poles of degree 3 give 96.
std::vector<HitSample> hit_curve_samples(const HitCurve& c) {
    std::uint64_t n = 1;
    if (const auto* a = std::get_if<HitArc>(&c.shape)) {
        n = saturate_cast<std::uint64_t>(std::ceil(std::fabs(a->sweep) / (kPi / 32.0)));
        if (n < 3) n = 2;
    } else if (const auto* ref = std::get_if<HitSplineRef>(&c.shape)) {
        const HitSpline& s = **ref;
        const std::size_t poles = s.curve.poles.size();
        n = std::max<std::uint64_t>(poles > s.curve.degree ? poles - s.curve.degree : 1, 1) * 24;
    }
    n = std::min<std::uint64_t>(n, 1u << 20);
    std::vector<HitSample> out;
    out.reserve(n + 1);
    for (std::uint64_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(n);
        out.push_back({t, hit_curve_point(c, t)});
    }
    out.push_back({1.0, hit_curve_point(c, 1.0)});
    return out;
}

// Gauss-Newton steps: the offset to p is projected on the tangent and divided by the squared
// speed. It finds the closest point near the starting t, not over the whole curve, so the start
// must already be close. A vanishing or non-finite tangent ends the search at the current t.
double refine_closest_param(const Point2& p, const HitCurve& c, double t) {
    for (int i = 0; i < 8; ++i) {
        const Point2 tangent = hit_curve_tangent(c, t);
        const double q = dot(tangent, tangent);
        if (!(q > 0.0) || !std::isfinite(q)) return t;
        const double next = clamp01(t + dot(tangent, p - hit_curve_point(c, t)) / q);
        if (std::fabs(next - t) < 1e-15 || i == 7) return next;
        t = next;
    }
    return t;
}

double hit_curve_closest_param(const HitCurve& c, const Point2& p) {
    if (const auto* l = std::get_if<HitLine>(&c.shape)) {
        const Point2 d = l->end - l->start;
        return clamp01(dot(p - l->start, d) / dot(d, d));
    }
    if (const auto* a = std::get_if<HitArc>(&c.shape)) return clamp01(arc_point_param(*a, p));
    // A spline can have several local minima, so the nearest sample picks the region before the
    // refinement.
    const auto samples = hit_curve_samples(c);
    std::size_t best = 0;
    double best_d = INFINITY;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double d = distance(samples[i].point, p);
        if (d < best_d) best_d = d, best = i;
    }
    return refine_closest_param(p, c, samples[best].t);
}

// Compares points rather than parameters, so the tolerance is a distance whatever the curve's
// speed.
bool hit_curve_near_end(const HitCurve& c, double t, double tol) {
    const Point2 p = hit_curve_point(c, t);
    return distance(p, hit_curve_point(c, 0.0)) <= tol ||
           distance(p, hit_curve_point(c, 1.0)) <= tol;
}

bool span_lies_on(const HitCurve& x, double a, double b, const HitCurve& y, double tol) {
    // Tests the seven inner eighths of the span, 0.125 to 0.875 for a = 0 and b = 1; the two ends
    // are not tested. The negated comparison makes a NaN distance fail.
    for (int i = 1; i <= 7; ++i) {
        const double s = a + i * (b - a) / 8.0;
        const Point2 p = hit_curve_point(x, s);
        if (!(distance(p, hit_curve_point(y, hit_curve_closest_param(y, p))) <= tol)) return false;
    }
    return true;
}

std::vector<HitCandidate> line_line_hits(const HitCurve& ca, const HitCurve& cb, double tol) {
    const HitLine& a = std::get<HitLine>(ca.shape);
    const HitLine& b = std::get<HitLine>(cb.shape);
    const Point2 da = a.end - a.start, db = b.end - b.start;
    const double la = length(da), lb = length(db);
    if (la <= tol || lb <= tol) return {};
    const double cr = da.x * db.y - da.y * db.x;
    const Point2 w = b.start - a.start;
    // The sine of the angle between the lines, as the cross product is la * lb times that sine.
    const double s = std::fabs(cr) / (la * lb);
    const auto on_a = [&](double t) { return a.start + da * t; };
    const auto onto_b = [&](const Point2& p) { return dot(p - b.start, db) / (lb * lb); };
    if (s < 0.001) {
        // Projects the ends of b onto a and clips to 0..1, leaving lo..hi as the shared stretch. A
        // slightly negative width, up to the tolerance, is let through so that lines meeting end
        // to end are still seen.
        const double q0 = dot(w, da) / (la * la);
        const double q1 = dot(b.end - a.start, da) / (la * la);
        const double lo = std::fmax(std::fmin(q0, q1), 0.0), hi = std::fmin(std::fmax(q0, q1), 1.0);
        if (!(hi - lo < -tol / la)) {
            const double ul = clamp01(onto_b(on_a(lo))), uh = clamp01(onto_b(on_a(hi)));
            if (!(distance(on_a(lo), b.start + db * ul) > tol)) {
                const double v0 = onto_b(a.start), v1 = onto_b(a.end);
                const double vlo = clamp01(std::fmin(v0, v1)), vhi = clamp01(std::fmax(v0, v1));
                const double shared = std::fmin((hi - lo) * la, (vhi - vlo) * lb);
                const double dh = distance(on_a(hi), b.start + db * uh);
                // s * shared is how far the lines drift apart over the stretch. The parameters on
                // a ascend, those on b follow the same points: a = (0,0)-(10,0) with b =
                // (15,0)-(5,0) gives 0.5, 1 on a and 1, 0.5 on b.
                if (dh <= tol && shared > tol && s * shared <= 2 * tol)
                    return {HitCandidate{HitCandidate::Overlap{lo, hi, ul, uh}}};
                // Too short to be an overlap, so the contact becomes a single touch at its middle.
                if (dh <= tol && shared <= tol) {
                    const double ta = clamp01((lo + hi) / 2);
                    return {point_candidate(1, ta, onto_b(on_a(ta)))};
                }
            }
        }
    }
    // Exactly parallel lines have no single intersection, and the divisions below would be by
    // zero. Nearly parallel ones that did not overlap go on to the ordinary solution.
    if (cr == 0.0) return {};
    const double ta = (w.x * db.y - w.y * db.x) / cr;
    const double tb = (w.x * da.y - w.y * da.x) / cr;
    if (ta >= -tol / la && ta <= 1 + tol / la && tb >= -tol / lb && tb <= 1 + tol / lb)
        return {point_candidate(0, ta, tb)};
    return {};
}

std::vector<HitCandidate> line_arc_hits(const HitCurve& cl, const HitCurve& cc, double tol) {
    const HitLine& l = std::get<HitLine>(cl.shape);
    const HitArc& c = std::get<HitArc>(cc.shape);
    const double L = distance(l.end, l.start);
    const double lc = c.radius * std::fabs(c.sweep);
    if (L <= tol || lc <= tol) return {};
    const Point2 u = (l.end - l.start) * (1.0 / L);
    // `proj` is the position along the line of the foot of the perpendicular from the centre,
    // `dist` the length of that perpendicular, and `gap` how far the foot is from the circle.
    const double proj = dot(c.centre - l.start, u);
    const double dist = distance(c.centre, l.start + u * proj);
    const double gap = std::fabs(dist - c.radius);
    std::vector<HitCandidate> out;
    bool covered = false;
    if (gap <= tol && dist > tol) {
        // Near tangency the line stays within the tolerance of the circle for a while; h is half
        // of that stretch. With radius 100, distance 100 and tolerance 0.01 it is about 1.41, far
        // more than the tolerance itself.
        const double h =
            std::sqrt(std::fmax((c.radius + tol) * (c.radius + tol) - dist * dist, 0.0));
        const double lo = proj - h, hi = proj + h;
        if (!(lo >= L || hi <= 0)) {
            enum class Kind { LineEnd, BandEnd, ArcEnd };
            struct Event {
                double x;
                Kind kind;
                double arc_t;
            };
            std::vector<Event> events;
            events.push_back({std::fmax(lo, 0.0), lo <= 0 ? Kind::LineEnd : Kind::BandEnd, 0.0});
            events.push_back({std::fmin(hi, L), L <= hi ? Kind::LineEnd : Kind::BandEnd, 0.0});
            // Cuts the stretch where the ray from the centre through an arc end meets the line. A
            // ray parallel to the line is skipped, and the dot product rejects hits on the
            // opposite side of the centre.
            for (const double arc_t : {0.0, 1.0}) {
                const double q = c.start_angle + arc_t * c.sweep;
                const double den = std::sin(q) * u.x - std::cos(q) * u.y;
                if (std::fabs(den) < 1e-12) continue;
                const double x = ((c.centre.x - l.start.x) * std::sin(q) -
                                  (c.centre.y - l.start.y) * std::cos(q)) /
                                 den;
                const Point2 at = l.start + u * x - c.centre;
                if (x > std::fmax(lo, 0.0) && x < std::fmin(hi, L) &&
                    dot(at, Point2{std::cos(q), std::sin(q)}) > 0)
                    events.push_back({x, Kind::ArcEnd, arc_t});
            }
            std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
                return f64_total_less(a.x, b.x);
            });
            // A full turn in units of the arc parameter, 4 for a quarter arc.
            const double turn = kFullTurn / std::fabs(c.sweep);
            for (std::size_t i = 0; i + 1 < events.size(); ++i) {
                const Event& e = events[i];
                const Event& f = events[i + 1];
                if (!(f.x - e.x > tol)) continue;
                const double m = (e.x + f.x) / 2;
                const double tm = arc_point_param(c, l.start + u * m);
                // The middle tells whether the arc covers this piece. A piece that ends where the
                // line leaves the band is no overlap; its contact is left to the touch test at the
                // end.
                if (!(tm >= 0 && tm <= 1) || e.kind == Kind::BandEnd || f.kind == Kind::BandEnd)
                    continue;
                const auto arc_at = [&](const Event& ev) {
                    if (ev.kind == Kind::ArcEnd) return ev.arc_t;
                    // Near the seam of a full circle the parameter can jump to the other end. With
                    // tm = 0.02 and t = 0.99 the shift gives -0.01, clamped to 0, which is the end
                    // next to the middle.
                    double t = arc_point_param(c, l.start + u * ev.x);
                    if (t - tm > 0.5 * turn)
                        t -= turn;
                    else if (tm - t > 0.5 * turn)
                        t += turn;
                    return clamp01(t);
                };
                const HitCandidate::Overlap o{clamp01(e.x / L), clamp01(f.x / L), arc_at(e),
                                              arc_at(f)};
                // An overlap that contains the foot already reports the tangency, so no extra
                // touch point is added for it.
                if (o.ta0 * L <= proj && proj <= o.ta1 * L) covered = true;
                out.push_back({o});
            }
        }
    }
    const auto push = [&](double x, std::uint8_t touch) {
        const double tl = x / L;
        const double ta = arc_point_param(c, l.start + u * x);
        if (tl >= -tol / L && tl <= 1 + tol / L && ta >= -tol / lc && ta <= 1 + tol / lc)
            out.push_back(point_candidate(touch, tl, ta));
    };
    // The line cuts the circle at equal distances on both sides of the foot: radius 5 and distance
    // 3 give r = 4. A line further out than the tolerance adds nothing.
    if (gap > tol && dist < c.radius) {
        const double r = std::sqrt(c.radius * c.radius - dist * dist);
        push(proj - r, 0);
        push(proj + r, 0);
    } else if (gap <= tol && !covered) {
        push(proj, 1);
    }
    return out;
}

std::vector<HitCandidate> arc_arc_hits(const HitCurve& ca, const HitCurve& cb, double tol) {
    const HitArc& a = std::get<HitArc>(ca.shape);
    const HitArc& b = std::get<HitArc>(cb.shape);
    const double la = std::fabs(a.sweep) * a.radius, lb = std::fabs(b.sweep) * b.radius;
    if (la <= tol || lb <= tol) return {};
    const double ra = a.radius, rb = b.radius;
    const double d = distance(b.centre, a.centre);
    std::vector<HitCandidate> out;
    if (d > tol) {
        const Point2 u = (b.centre - a.centre) * (1.0 / d);
        // Distance from the centre of a, towards b, to the chord through both intersections. Radii
        // 5 and 5 at distance 6 give x = 3 and below it h = 4.
        const double x = (d * d + ra * ra - rb * rb) / (2 * d);
        const auto push = [&](const Point2& p, std::uint8_t touch) {
            const double pa = arc_point_param(a, p), pb = arc_point_param(b, p);
            if (pa >= -tol / la && pa <= 1 + tol / la && pb >= -tol / lb && pb <= 1 + tol / lb)
                out.push_back(point_candidate(touch, pa, pb));
        };
        // The circles touch from outside or one inside the other. The clamp keeps the single point
        // on circle a when x falls slightly beyond its radius.
        if (std::fabs(d - (ra + rb)) <= tol || std::fabs(d - std::fabs(ra - rb)) <= tol) {
            push(a.centre + u * clamp_num(x, -ra, ra), 1);
        } else if (ra * ra - x * x > 0) {
            const double h = std::sqrt(ra * ra - x * x);
            const Point2 n{-u.y, u.x};
            push(a.centre + u * x + n * h, 0);
            push(a.centre + u * x - n * h, 0);
        }
        return out;
    }
    // From here on the centres coincide, so only equal radii can meet, and the problem is one of
    // overlapping angle ranges.
    if (std::fabs(ra - rb) > tol) return {};
    const double lo_a = std::fmin(a.start_angle, a.start_angle + a.sweep);
    const double hi_a = std::fmax(a.start_angle, a.start_angle + a.sweep);
    const double lo_b = std::fmin(b.start_angle, b.start_angle + b.sweep);
    const double hi_b = std::fmax(b.start_angle, b.start_angle + b.sweep);
    // The same direction can be written on different turns, so b is tried shifted by whole turns.
    // The loop goes on after a find because two arcs can share two stretches: 0 to 300 degrees and
    // 200 to 420 share 200 to 300 and, shifted back, 0 to 60.
    for (int k = -2; k <= 2; ++k) {
        const double shift = kFullTurn * k;
        const double lo = std::fmax(lo_a, lo_b + shift), hi = std::fmin(hi_a, hi_b + shift);
        if (!(hi - lo >= -tol / ra)) continue;
        const auto pa = [&](double angle) { return (angle - a.start_angle) / a.sweep; };
        const auto pb = [&](double angle) { return (angle - shift - b.start_angle) / b.sweep; };
        if (hi - lo <= tol / ra) {
            const double m = (lo + hi) / 2;
            out.push_back(point_candidate(1, pa(m), pb(m)));
        } else {
            double a0 = pa(hi), a1 = pa(lo), b0 = pb(hi), b1 = pb(lo);
            // Both pairs are swapped together so that a0 still belongs to b0 and a1 to b1; on b
            // the values descend when the arcs run in opposite directions.
            if (a0 > a1) std::swap(a0, a1), std::swap(b0, b1);
            out.push_back(
                {HitCandidate::Overlap{clamp01(a0), clamp01(a1), clamp01(b0), clamp01(b1)}});
        }
    }
    return out;
}

}  // namespace quillmont::anvilcrest
