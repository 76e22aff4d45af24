/*
 * Draws the curved faces of a body as lines of constant u or v, clipped to each face's trimmed
 * region and returned as Bezier segments. For each face, iso_face_setup gathers the
 * parameter-space rings, a window and a size; iso_clip_runs then tests 49 stations along each line
 * and appends the inside stretches to a shared IsoScan. Each stretch is turned into segments
 * exactly where surface_isocurve_beziers can do so, and by refined sampling otherwise. The scan
 * points at the rings held by the setup, so the setup has to outlive it.
 */
#include "quillmont-brep/isocurves.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "quillmont-brep/edge_beziers.hpp"
#include "quillmont-brep/fill/normal_agreement.hpp"
#include "quillmont/sampling.hpp"
#include "quillmont/uv_wrap.hpp"
#include "quillmont/curve_beziers.hpp"
#include "quillmont/nurbs/bezier_conversion.hpp"

namespace quillmont {

namespace {

// A request running over more periods than this is cut to it: output stays bounded however
// wide the interval handed in.
constexpr std::int64_t kMaxPeriods = 64;

// Accepts the bounds in either order and leaves a value on either bound alone, so hi is not folded
// onto lo. For 0 to 10, -3 gives a remainder of -3, is lifted to 7 and returned as 7; 23 gives 3.
double wrap_into(double x, double a, double b) {
    const double lo = min_num(a, b);
    const double hi = max_num(a, b);
    if (!(lo < hi) || (x >= lo && x <= hi)) return x;
    double f = std::fmod(x - lo, hi - lo);
    if (f < 0.0) f += hi - lo;
    return lo + f;
}

// Joins two surface points by a straight segment, which lies on the surface only where the caller
// picks a straight parameter direction.
Curve line_between(const Surface& s, double u1, double v1, double u2, double v2) {
    return Curve{Curve::Line{surface_point(s, u1, v1), surface_point(s, u2, v2)}};
}

Curve circle(double radius, double t0, double t1, const Vec3& origin, const Vec3& x,
             const Vec3& y) {
    return Curve{Curve::Circle{radius, t0, t1, Frame{origin, x, y, cross(x, y)}}};
}

}  // namespace

// An explicit start, found where the line crosses a ring, wins over the station. Otherwise the
// range is cut into 48 steps: with lo 0, hi 8 and k0 12 the start is 2.
double isocurve_start(const IsoRun& spec) {
    return spec.start ? *spec.start
                      : spec.lo + (spec.hi - spec.lo) * static_cast<double>(spec.k0) / 48.0;
}

double isocurve_end(const IsoRun& spec) {
    return spec.end ? *spec.end
                    : spec.lo + (spec.hi - spec.lo) * static_cast<double>(spec.k1) / 48.0;
}

// The spec fixes one of u and v and lets the other run. A fixed value fills both ends of its
// coordinate through value_or, while the free one takes start and end. An empty result means that
// no line or circle is offered here, and the caller goes on to the NURBS route or to sampling.
std::optional<Curve> surface_isocurve_curve(const Surface& surface, const IsoRun& spec) {
    const double start = isocurve_start(spec);
    const double end = isocurve_end(spec);
    const double u1 = spec.u.value_or(start), u2 = spec.u.value_or(end);
    const double v1 = spec.v.value_or(start), v2 = spec.v.value_or(end);

    if (std::holds_alternative<Surface::Plane>(surface.kind)) {
        return line_between(surface, u1, v1, u2, v2);
    }
    // Reads spec.v without a check, so it may be called only once v is known to be set.
    auto round_axis = [&](const Frame& f, double radius) {
        const double v = *spec.v;
        return circle(radius, start, end, f.origin + f.z_axis * v, f.x_axis, f.y_axis);
    };
    if (const auto* c = std::get_if<Surface::Cylinder>(&surface.kind)) {
        if (spec.v) return round_axis(c->frame, c->radius);
        return line_between(surface, u1, start, u2, end);
    }
    if (const auto* c = std::get_if<Surface::Cone>(&surface.kind)) {
        // The radius changes linearly with v: a base radius of 2 and a half angle of 45 degrees
        // give a radius of 5 at v = 3.
        if (spec.v) return round_axis(c->frame, c->radius + std::tan(c->half_angle) * *spec.v);
        return line_between(surface, u1, start, u2, end);
    }
    auto meridian_axis = [](const Frame& f, double u) {
        return f.x_axis * std::cos(u) + f.y_axis * std::sin(u);
    };
    if (const auto* s = std::get_if<Surface::Sphere>(&surface.kind)) {
        const Frame& f = s->frame;
        if (spec.v) {
            const double v = *spec.v;
            // A circle of latitude shrinks with cos(v) and rises with sin(v): for radius 2 and v =
            // 30 degrees it has radius 1.732 and lies 1 above the centre.
            return circle(s->radius * std::cos(v), start, end,
                          f.origin + f.z_axis * (s->radius * std::sin(v)), f.x_axis, f.y_axis);
        }
        // The circle's own angle is the surface's v, because its plane is spanned by the direction
        // at u and the z axis. The run's start and end therefore serve directly as its range.
        if (spec.u) return circle(s->radius, start, end, f.origin, meridian_axis(f, *spec.u), f.z_axis);
        return std::nullopt;
    }
    if (const auto* t = std::get_if<Surface::Torus>(&surface.kind)) {
        const Frame& f = t->frame;
        if (spec.v) {
            const double v = *spec.v;
            return circle(t->major_radius + t->minor_radius * std::cos(v), start, end,
                          f.origin + f.z_axis * (t->minor_radius * std::sin(v)), f.x_axis,
                          f.y_axis);
        }
        if (spec.u) {
            const Vec3 x = meridian_axis(f, *spec.u);
            return circle(t->minor_radius, start, end, f.origin + x * t->major_radius, x,
                          f.z_axis);
        }
        return std::nullopt;
    }
    // Only the lines along the extrusion direction are straight; with v fixed the isocurve follows
    // the profile, so that case falls through to the empty result.
    if (std::holds_alternative<Surface::Extrusion>(surface.kind) && spec.u) {
        return line_between(surface, *spec.u, v1, *spec.u, v2);
    }
    return std::nullopt;
}

std::optional<std::vector<BezierSegment>> surface_isocurve_beziers(const Surface& surface,
                                                                   const IsoRun& spec,
                                                                   double tol) {
    if (auto curve = surface_isocurve_curve(surface, spec)) return curve_to_beziers_tol(*curve, tol);
    const auto* nurbs = std::get_if<Surface::Nurbs>(&surface.kind);
    if (!nurbs) return std::nullopt;

    const SurfaceDomain d = surface_domain(surface);
    const ClosedDirections closed = surface_closed_directions(surface);
    std::optional<double> u = spec.u;
    std::optional<double> v = spec.v;
    // Only the fixed parameter is wrapped here, to bring it into the domain before the isocurve is
    // taken. The running one may cross the seam and is dealt with period by period further down.
    if (u && closed.u) u = wrap_into(*u, d.u0, d.u1);
    if (v && closed.v) v = wrap_into(*v, d.v0, d.v1);
    const auto iso = nurbs_surface_isocurve(nurbs->surface, u, v);
    if (!iso) return std::nullopt;

    const bool along_v = spec.u.has_value();
    const double h = along_v ? d.v0 : d.u0;
    const double g = along_v ? d.v1 : d.u1;
    const bool running_closed = along_v ? closed.v : closed.u;

    const std::vector<BezierSpan> spans = nurbs_curve_to_beziers(*iso);
    const auto [e0, f0] = nurbs_curve_domain(*iso);
    for (const BezierSpan& span : spans) {
        for (const double m : {0.0, 0.25, 0.5, 0.75, 1.0}) {
            // The cubic segments are compared with the isocurve at five places per span. A gap
            // above 1e-6, or one that is not a number, gives up the exact route, and the caller
            // samples the run instead.
            const Vec3 a = eval_rational_cubic_bezier(span.segment, m);
            const Vec3 b = nurbs_curve_point(*iso, clamp_num(span.t0 + m * (span.t1 - span.t0), e0, f0));
            if (!(distance(a, b) <= 1e-6)) return std::nullopt;
        }
    }

    const double start = isocurve_start(spec);
    const double end = isocurve_end(spec);
    const double j = min_num(start, end);
    const double i = max_num(start, end);
    std::int64_t k_lo = 0;
    std::int64_t k_hi = 0;
    double period = 0.0;
    if (running_closed && g - h != 0.0) {
        period = std::fabs(g - h);
        // Finds the shifts k for which the run, moved by k periods, meets the domain. For a domain
        // of 0 to 1 and a run of 0.75 to 1.25, k goes from -1 to 0: the run is seen as -0.25 to
        // 0.25, then as 0.75 to 1.25. A direction that is not closed keeps the single pass k = 0
        // without a shift.
        k_lo = saturate_cast<std::int64_t>(std::ceil((min_num(h, g) - i) / period));
        k_hi = saturate_cast<std::int64_t>(std::floor((max_num(h, g) - j) / period));
        if (k_hi >= k_lo && k_hi - k_lo >= kMaxPeriods) k_hi = k_lo + (kMaxPeriods - 1);
    }
    std::vector<BezierSegment> out;
    for (std::int64_t k = k_lo; k <= k_hi && k >= k_lo; ++k) {
        const double shift = static_cast<double>(k) * period;
        for (const BezierSpan& span : spans) {
            const double c = span.t0;
            const double dd = span.t1;
            if (dd - c <= 0.0 || shift + j >= dd || c >= shift + i) continue;
            // A span wholly covered by the run is copied unchanged, which avoids rounding from a
            // needless split.
            if (c >= shift + j && shift + i >= dd) {
                out.push_back(span.segment);
                continue;
            }
            // The cut is given as fractions of the span. For a span from 0 to 0.5 and a shifted
            // run from -0.25 to 0.25, the fractions are -0.5, clamped to 0, and 0.5, so the first
            // half is kept. Segments follow increasing parameter even when the run's start is
            // above its end.
            const double s0 = clamp_num((shift + j - c) / (dd - c), 0.0, 1.0);
            const double s1 = clamp_num((shift + i - c) / (dd - c), 0.0, 1.0);
            if (s1 > s0) out.push_back(bezier_subsegment(span.segment, s0, s1));
        }
        // Leaves before the increment, which would overflow a signed integer at its largest value.
        if (k == std::numeric_limits<std::int64_t>::max()) break;
    }
    return out;
}

namespace {

constexpr std::uint64_t kIsoLastStation = 48;

Point2 iso_station(const IsoRun& line, std::uint64_t k) {
    const double x = line.lo + (line.hi - line.lo) * static_cast<double>(k) / 48.0;
    return {line.u.value_or(x), line.v.value_or(x)};
}

// The projection is clamped to the segment, so points beyond an end are measured to that end. A
// segment of zero length takes t = 0 and gives the distance to its point.
double iso_segment_distance(Point2 p, Point2 a, Point2 b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
    t = clamp_num(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

bool iso_near_ring(Point2 p, const std::vector<Point2>& ring, double tol) {
    for (std::size_t i = 0; i < ring.size(); ++i) {
        if (iso_segment_distance(p, ring[i], ring[(i + 1) % ring.size()]) <= tol) return true;
    }
    return false;
}

bool iso_inside_ring(Point2 p, const std::vector<Point2>& ring) {
    bool inside = false;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const Point2 a = ring[i];
        const Point2 b = ring[(i + 1) % ring.size()];
        // Counting an end as above only when it is strictly above makes a vertex at the height of
        // p count once where the ring passes through it: with p.y = 1, an edge from 0 to 1 is
        // skipped and the next from 1 to 2 counts. Horizontal edges are skipped too, so the
        // division below has a nonzero divisor.
        if ((a.y > p.y) == (b.y > p.y)) continue;
        const double x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
        if (x > p.x) inside = !inside;
    }
    return inside;
}

// Boundaries count as inside. The outer ring's tolerance band is tested first and wins even over a
// hole, and a point in the band of a hole's edge is not taken out by that hole. Holes with fewer
// than three points enclose nothing and are passed over.
bool iso_station_inside(const IsoScan& scan, Point2 p) {
    if (iso_near_ring(p, *scan.outer, scan.uv_tolerance)) return true;
    if (!iso_inside_ring(p, *scan.outer)) return false;
    for (const auto& hole : *scan.holes) {
        if (hole.size() < 3) continue;
        if (iso_inside_ring(p, hole) && !iso_near_ring(p, hole, scan.uv_tolerance)) return false;
    }
    return true;
}

// x wrapped by whole periods of (lo, hi) when it lies outside and the range has width.
double iso_wrap_into_range(double x, double lo, double hi) {
    const double w = hi - lo;
    if (!(w > 0.0) || (x >= lo && x <= hi)) return x;
    double r = std::fmod(x - lo, w);
    if (r < 0.0) r += w;
    return lo + r;
}

// Chooses the range that the stations cover. A ring that fits the domain to within 1e-4 of its
// width keeps the domain; otherwise the range starts at the ring's lowest value and is one width
// long. A closed domain of 0 to 6 with a ring from 4 to 8 gives 4 to 10, so the region is not
// split at the seam.
std::pair<double, double> iso_range(bool closed, double d, double lo, double hi,
                                    const std::vector<Point2>& outer, bool along_u) {
    if (!(d > 0.0) || !closed || outer.empty()) return {lo, hi};
    double pmin = along_u ? outer[0].x : outer[0].y, pmax = pmin;
    for (const Point2& p : outer) {
        pmin = min_num(pmin, along_u ? p.x : p.y);
        pmax = max_num(pmax, along_u ? p.x : p.y);
    }
    if (pmin >= lo - 1e-4 * d && pmax <= hi + 1e-4 * d) return {lo, hi};
    return {pmin, pmin + d};
}

bool iso_analytic(const Surface& s) {
    return std::holds_alternative<Surface::Plane>(s.kind) ||
           std::holds_alternative<Surface::Cylinder>(s.kind) ||
           std::holds_alternative<Surface::Cone>(s.kind) ||
           std::holds_alternative<Surface::Sphere>(s.kind) ||
           std::holds_alternative<Surface::Torus>(s.kind);
}

// The run sampled on the surface and joined by straight pieces, for kinds without an exact
// isocurve.
void iso_sampled_run(const Surface& surface, const IsoRun& run, double chord, double size,
                     std::vector<BezierSegment>& out) {
    std::vector<Point2> uv = iso_run_uv_points(run);
    if (uv.size() < 2) return;
    // For these analytic kinds the closed flags keep their defaults and the surface is not asked
    // for them.
    const ClosedDirections closed =
        iso_analytic(surface) ? ClosedDirections{} : surface_closed_directions(surface);
    auto eval = [&](Point2 p) {
        const Point2 w = wrap_uv_into_domain(surface, closed.u, closed.v, p.x, p.y);
        return surface_point(surface, w.x, w.y);
    };
    std::vector<Vec3> xyz;
    xyz.reserve(uv.size());
    for (const Point2& p : uv) xyz.push_back(eval(p));
    // Each round halves the intervals that are longer than chord and whose surface midpoint lies
    // more than chord off the straight line. Six rounds cut one interval into at most 64, which
    // bounds the work on a surface that never settles.
    for (int round = 0; round < 6; ++round) {
        std::vector<Point2> next_uv{uv.front()};
        std::vector<Vec3> next_xyz{xyz.front()};
        bool inserted = false;
        for (std::size_t i = 1; i < uv.size(); ++i) {
            if (distance(xyz[i - 1], xyz[i]) > chord) {
                const Point2 m{(uv[i - 1].x + uv[i].x) * 0.5, (uv[i - 1].y + uv[i].y) * 0.5};
                const Vec3 q = eval(m);
                if (distance(q, (xyz[i - 1] + xyz[i]) * 0.5) > chord) {
                    next_uv.push_back(m);
                    next_xyz.push_back(q);
                    inserted = true;
                }
            }
            next_uv.push_back(uv[i]);
            next_xyz.push_back(xyz[i]);
        }
        uv = std::move(next_uv);
        xyz = std::move(next_xyz);
        if (!inserted) break;
    }
    const std::vector<Vec3> kept = simplify_polyline(xyz, chord);
    std::vector<Vec3> piece;
    auto flush = [&] {
        if (piece.size() >= 2) {
            const auto segs = polyline_to_beziers(piece);
            out.insert(out.end(), segs.begin(), segs.end());
        }
        piece.clear();
    };
    for (const Vec3& p : kept) {
        // A step longer than the face's size is taken for a jump, not a stretch of the line, so
        // the polyline is broken there. A piece left with a single point is dropped by flush.
        if (!piece.empty() && distance(piece.back(), p) > size) flush();
        piece.push_back(p);
    }
    flush();
}

void iso_add_points(const std::vector<Vec3>& ring, Vec3& lo, Vec3& hi, bool& any) {
    for (const Vec3& p : ring) {
        lo = {min_num(lo.x, p.x), min_num(lo.y, p.y), min_num(lo.z, p.z)};
        hi = {max_num(hi.x, p.x), max_num(hi.y, p.y), max_num(hi.z, p.z)};
        any = true;
    }
}

}  // namespace

// The first point is repeated at the end, so three parameter points give four space points; an
// empty ring stays empty.
std::vector<Vec3> uv_ring_points(const Surface& surface, const std::vector<Point2>& points) {
    std::vector<Vec3> out;
    if (points.empty()) return out;
    out.reserve(points.size() + 1);
    for (const Point2& p : points) out.push_back(surface_point(surface, p.x, p.y));
    out.push_back(out.front());
    return out;
}

std::vector<Point2> iso_run_uv_points(const IsoRun& run) {
    std::vector<double> values;
    if (run.start) values.push_back(*run.start);
    for (std::uint64_t k = run.k0; k <= run.k1 && run.k1 >= run.k0; ++k) {
        values.push_back((static_cast<double>(k) / 48.0) * (run.hi - run.lo) + run.lo);
        // Stops at the last station even if k1 is larger, provided k0 does not start beyond it.
        if (k == kIsoLastStation) break;
    }
    if (run.end) values.push_back(*run.end);
    std::vector<Point2> out;
    out.reserve(values.size());
    for (const double x : values) out.push_back({run.u.value_or(x), run.v.value_or(x)});
    return out;
}

// Solves a + s·r = p + t·e for each ring edge, where s runs from the outside station to the inside
// one. The largest s is kept, because that crossing lies nearest the inside station: with hits at
// 0.2 and 0.6, the run begins at 0.6. Nearly parallel edges are skipped, and with no hit the
// result is empty and the run ends on its station.
std::optional<double> iso_run_crossing(const IsoScan& scan, const IsoRun& line,
                                       std::uint64_t outside, std::uint64_t inside) {
    const Point2 a = iso_station(line, outside);
    const Point2 b = iso_station(line, inside);
    const double rx = b.x - a.x, ry = b.y - a.y;
    std::optional<double> best;
    auto test_ring = [&](const std::vector<Point2>& ring) {
        if (ring.size() < 2) return;
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const Point2 p = ring[i];
            const Point2 q = ring[(i + 1) % ring.size()];
            const double ex = q.x - p.x, ey = q.y - p.y;
            const double den = rx * ey - ry * ex;
            if (std::fabs(den) < 1e-15) continue;
            const double wx = p.x - a.x, wy = p.y - a.y;
            const double s = (wx * ey - wy * ex) / den;
            const double t = (wx * ry - wy * rx) / den;
            // The small slack keeps a crossing at a shared corner from being missed by both edges;
            // s is clamped to 0 to 1 afterwards, so the result stays between the stations.
            const double lo = -1e-9, hi = 1.000000001;
            if (s >= lo && s <= hi && t >= lo && t <= hi) best = best ? max_num(*best, s) : s;
        }
    };
    test_ring(*scan.outer);
    for (const auto& hole : *scan.holes) test_ring(hole);
    if (!best) return std::nullopt;
    const double s = clamp_num(*best, 0.0, 1.0);
    const Point2 c{a.x + s * rx, a.y + s * ry};
    return line.u ? c.y : c.x;
}

void iso_clip_runs(IsoScan& scan, std::optional<double> fixed_u, std::optional<double> fixed_v) {
    IsoRun line;
    line.u = fixed_u;
    line.v = fixed_v;
    line.lo = fixed_u ? scan.v_low : scan.u_low;
    line.hi = fixed_u ? scan.v_high : scan.u_high;
    // The first inside station of the run under way, while `in_run` (a plain flag: GCC's
    // flow analysis reads an optional here as maybe unset at -O3).
    bool in_run = false;
    std::uint64_t first = 0;
    auto close = [&](std::uint64_t last) {
        // A stretch of a single station is dropped. For stations 10 to 20, the ends are sought
        // between 9 and 10 and between 21 and 20; a stretch reaching station 0 or 48 has no
        // neighbour there and keeps that end unset.
        if (first < last) {
            IsoRun run = line;
            run.k0 = first;
            run.k1 = last;
            if (first > 0) run.start = iso_run_crossing(scan, line, first - 1, first);
            if (last < kIsoLastStation) run.end = iso_run_crossing(scan, line, last + 1, last);
            scan.runs.push_back(run);
        }
        in_run = false;
    };
    for (std::uint64_t k = 0; k <= kIsoLastStation; ++k) {
        if (iso_station_inside(scan, iso_station(line, k))) {
            if (!in_run) {
                in_run = true;
                first = k;
            }
        } else if (in_run) {
            // k is at least 1 here, since an earlier station must have opened the run, so the
            // unsigned subtraction cannot wrap.
            close(k - 1);
        }
    }
    if (in_run) close(kIsoLastStation);
}

// Decides closure by distance in space at one pair of parameter points. The strict comparison
// makes a distance that is not a number count as open.
bool iso_closes_across(const FaceSurface& view, const Surface& surface, double tolerance,
                       Point2 a, Point2 b) {
    const ClosedDirections closed = view.closed_directions();
    const Point2 wa = wrap_uv_into_domain(surface, closed.u, closed.v, a.x, a.y);
    const Point2 wb = wrap_uv_into_domain(surface, closed.u, closed.v, b.x, b.y);
    return tolerance > distance(surface_point(surface, wa.x, wa.y),
                                surface_point(surface, wb.x, wb.y));
}

bool face_is_flat(const Surface& surface, const FaceSurface& view, const std::vector<Point2>& outer,
                  const std::vector<std::vector<Point2>>& holes) {
    if (std::holds_alternative<Surface::Plane>(surface.kind)) return true;
    if (const auto* n = std::get_if<Surface::Nurbs>(&surface.kind)) {
        const std::vector<Vec3>& p = n->surface.poles;
        if (p.empty()) return true;
        double a = 0.0;
        for (const Vec3& q : p) a = max_num(a, distance(q, p[0]));
        if (!(a > 0.0)) return true;
        // The tolerance scales with the largest distance from the first pole: with poles up to 50
        // away, 5e-5 off the line or plane still counts as on it.
        const double h = 1e-6 * a;
        std::optional<Vec3> d1, d2;
        for (std::size_t i = 1; i < p.size(); ++i) {
            const Vec3 d = p[i] - p[0];
            if (!d1) {
                if (length(d) > h) d1 = d;
            } else if (length(d) > h && length(cross(*d1, d)) > length(*d1) * h) {
                d2 = d;
                break;
            }
        }
        if (!d1 || !d2) return true;
        const Vec3 normal = normalize_or(cross(*d1, *d2));
        bool coplanar = true;
        for (const Vec3& q : p) {
            if (!(std::fabs(dot(q - p[0], normal)) <= h)) {
                coplanar = false;
                break;
            }
        }
        if (coplanar) return true;
    }
    // Poles out of plane do not settle the matter, because the trimmed part may still be flat; the
    // normals over the rings decide.
    std::vector<std::vector<Point2>> rings{outer};
    rings.insert(rings.end(), holes.begin(), holes.end());
    return face_normals_agree(view, rings, 0.999999985);
}

namespace {

// Whether some trim of the face has only space points, no parameter-space curve.
bool trims_lack_pcurves(const TrimmedBrep& body, const BrepFace& face) {
    for (const std::uint64_t l : face.loops) {
        const BrepLoop* loop = brep_loop(body, l);
        if (!loop) continue;
        for (const std::uint64_t t : loop->trims) {
            const BrepTrim* trim = brep_trim(body, t);
            if (trim && brep_point_list(body, trim->point_list) &&
                !brep_pcurve(body, trim->pcurve)) {
                return true;
            }
        }
    }
    return false;
}

// The loop's trims' pcurve polylines joined in turn, a point shared by two trims (or the ends)
// kept once.
std::vector<Point2> loop_pcurve_polygon(const TrimmedBrep& body, const BrepLoop& loop) {
    std::vector<Point2> polygon;
    auto near = [](Point2 a, Point2 b) {
        // The tolerance is relative for coordinates above 1 and absolute below, so joints are
        // still recognised at large parameter values.
        const double m = max_num(max_num(std::fabs(a.x), std::fabs(a.y)),
                                 max_num(std::fabs(b.x), std::fabs(b.y)));
        return std::hypot(a.x - b.x, a.y - b.y) <= max_num(1.0, m) * 1e-9;
    };
    for (const std::uint64_t t : loop.trims) {
        const BrepTrim* trim = brep_trim(body, t);
        if (!trim) continue;
        const Curve* pc = brep_pcurve(body, trim->pcurve);
        if (!pc) continue;
        std::vector<Point2> pts;
        for (const Vec3& q : curve_polyline(*pc, trim->t0, trim->t1)) pts.push_back({q.x, q.y});
        // The polyline is made from t0 to t1, so a reversed trim has to be turned round before its
        // front can meet the end of the previous one.
        if (trim->reversed && pts.size() > 1) std::reverse(pts.begin(), pts.end());
        std::size_t from = 0;
        if (!polygon.empty() && !pts.empty() && near(pts.front(), polygon.back())) from = 1;
        polygon.insert(polygon.end(), pts.begin() + static_cast<std::ptrdiff_t>(from), pts.end());
    }
    // Drops the closing duplicate, since the ring functions join the last point to the first
    // themselves. Four straight trims of two points each give 5 points after joining and 4 here.
    if (polygon.size() > 2 && near(polygon.back(), polygon.front())) polygon.pop_back();
    return polygon;
}

// A closed direction's domain window shifted by whole periods to where the outer ring lies.
void shift_window_to_outer(const std::vector<Point2>& outer, bool along_u, double& e0, double& e1) {
    const double low = min_num(e0, e1), high = max_num(e0, e1);
    const double p = high - low;
    if (!(p > 0.0)) return;
    double pmin = along_u ? outer[0].x : outer[0].y, pmax = pmin;
    for (const Point2& q : outer) {
        pmin = min_num(pmin, along_u ? q.x : q.y);
        pmax = max_num(pmax, along_u ? q.x : q.y);
    }
    // Moves the window by the whole number of periods that brings its centre nearest the ring's
    // centre. A window of 0 to 6 and a ring of 7 to 11 have centres 3 and 9, so k is 1 and the
    // window becomes 6 to 12. The ring must not be empty, which iso_window checks before calling.
    const double k = std::round(((pmin + pmax) / 2 - (low + high) / 2) / p);
    e0 += k * p;
    e1 += k * p;
}

// The surface's domain as the window, moved onto the region's outer ring over closed
// directions; a cylinder's or cone's v window is the outer ring's v range.
void iso_window(const Surface& surface, bool from_region, IsoFaceSetup& out) {
    const SurfaceDomain d = surface_domain(surface);
    out.u0 = d.u0;
    out.u1 = d.u1;
    out.v0 = d.v0;
    out.v1 = d.v1;
    if (from_region && !out.outer.empty()) {
        const ClosedDirections closed = surface_closed_directions(surface);
        if (closed.u) shift_window_to_outer(out.outer, true, out.u0, out.u1);
        if (closed.v) shift_window_to_outer(out.outer, false, out.v0, out.v1);
    }
    if (!out.outer.empty() && (std::holds_alternative<Surface::Cylinder>(surface.kind) ||
                               std::holds_alternative<Surface::Cone>(surface.kind))) {
        double vmin = out.outer[0].y, vmax = vmin;
        for (const Point2& q : out.outer) {
            vmin = min_num(vmin, q.y);
            vmax = max_num(vmax, q.y);
        }
        // This comes after the shift and replaces its v result. A ring without extent in v leaves
        // the window as it was, so the window does not collapse to zero height.
        if (vmin < vmax) {
            out.v0 = vmin;
            out.v1 = vmax;
        }
    }
}

}  // namespace

// Takes the rings from the region when there is one, and otherwise rebuilds them from the trims'
// parameter curves. The result is empty when the face has no surface, or when a trim needed for
// that rebuild has points but no parameter curve. The setup keeps a pointer to the surface and not
// a copy.
std::optional<IsoFaceSetup> iso_face_setup(const TrimmedBrep& body, const BrepFace& face,
                                           const FaceRegion* region) {
    const Surface* surface = brep_face_surface(body, face);
    if (!surface) return std::nullopt;
    IsoFaceSetup out;
    out.surface = surface;
    constexpr double big = std::numeric_limits<double>::max();
    Vec3 lo{big, big, big};
    // The box starts inverted, so the first point added sets both corners.
    Vec3 hi = -lo;
    bool any = false;
    if (region) {
        out.outer = region->outer;
        out.holes = region->holes;
        iso_add_points(uv_ring_points(*surface, out.outer), lo, hi, any);
        for (const auto& h : out.holes) iso_add_points(uv_ring_points(*surface, h), lo, hi, any);
    } else {
        if (trims_lack_pcurves(body, face)) return std::nullopt;
        // The first loop kept that is no slit is the outer ring, the others holes; every loop
        // kept counts towards the size.
        bool first_kept = true;
        for (const std::uint64_t l : face.loops) {
            const BrepLoop* loop = brep_loop(body, l);
            if (!loop) continue;
            std::vector<Point2> polygon = loop_pcurve_polygon(body, *loop);
            if (polygon.size() < 2) continue;
            iso_add_points(uv_ring_points(*surface, polygon), lo, hi, any);
            if (loop->kind == LoopKind::Slit) continue;
            if (first_kept) {
                out.outer = std::move(polygon);
                first_kept = false;
            } else {
                out.holes.push_back(std::move(polygon));
            }
        }
    }
    if (any) {
        const double s = max_num(max_num(hi.x - lo.x, hi.y - lo.y), hi.z - lo.z);
        out.size = s > 0.0 ? s : 0.0;
    }
    iso_window(*surface, region != nullptr, out);
    return out;
}

std::vector<BezierSegment> brep_isocurve_beziers(const TrimmedBrep& body, std::uint32_t count,
                                                 double tolerance) {
    std::vector<BezierSegment> out;
    if (count == 0) return out;
    const std::vector<std::optional<FaceRegion>> regions = brep_face_regions(body);
    for (std::size_t f = 0; f < body.faces.size(); ++f) {
        // Regions are matched to faces by index; a face without one gets a null pointer and is set
        // up from its trims.
        const FaceRegion* region = f < regions.size() && regions[f] ? &*regions[f] : nullptr;
        const auto setup = iso_face_setup(body, body.faces[f], region);
        if (!setup) continue;
        const Surface& surface = *setup->surface;
        const FaceSurfaceView view(surface, std::nullopt, body.curves_complete != 0);
        if (setup->outer.size() < 3 || face_is_flat(surface, view, setup->outer, setup->holes)) {
            continue;
        }
        const double du = setup->u1 - setup->u0;
        const double dv = setup->v1 - setup->v0;
        const double size = setup->size;
        // Both tolerances follow the face's size: a size of 100 gives 0.01 for closure and 0.06
        // for chord. The floor of 1e-9 keeps them positive on a face of no size.
        const double closure = max_num(size * 1e-4, 1e-9);
        const double chord = max_num(size * 6e-4, 1e-9);
        const double vm = (setup->v0 + setup->v1) * 0.5;
        const double um = (setup->u0 + setup->u1) * 0.5;
        const bool closed_u =
            iso_closes_across(view, surface, closure, {setup->u0, vm}, {setup->u1, vm});
        const bool closed_v =
            iso_closes_across(view, surface, closure, {um, setup->v0}, {um, setup->v1});

        IsoScan scan;
        std::tie(scan.u_low, scan.u_high) =
            iso_range(closed_u, du, setup->u0, setup->u1, setup->outer, true);
        std::tie(scan.v_low, scan.v_high) =
            iso_range(closed_v, dv, setup->v0, setup->v1, setup->outer, false);
        scan.outer = &setup->outer;
        scan.holes = &setup->holes;
        scan.uv_tolerance = max_num(1e-9 * max_num(std::fabs(du), std::fabs(dv)), 1e-15);

        // The count covers interior lines only, and the window's edges are drawn as well: a count
        // of 3 over 0 to 8 gives 2, 4 and 6 besides 0 and 8.
        const double n = static_cast<double>(count) + 1.0;
        iso_clip_runs(scan, iso_wrap_into_range(setup->u0, scan.u_low, scan.u_high), std::nullopt);
        for (std::uint32_t k = 1; k <= count; ++k) {
            const double u = setup->u0 + static_cast<double>(k) * du / n;
            iso_clip_runs(scan, iso_wrap_into_range(u, scan.u_low, scan.u_high), std::nullopt);
        }
        // In a closed direction the upper edge is the same curve as the lower one, so it is drawn
        // only when the direction is open.
        if (!closed_u) iso_clip_runs(scan, setup->u1, std::nullopt);
        iso_clip_runs(scan, std::nullopt, iso_wrap_into_range(setup->v0, scan.v_low, scan.v_high));
        for (std::uint32_t k = 1; k <= count; ++k) {
            const double v = setup->v0 + static_cast<double>(k) * dv / n;
            iso_clip_runs(scan, std::nullopt, iso_wrap_into_range(v, scan.v_low, scan.v_high));
        }
        if (!closed_v) iso_clip_runs(scan, std::nullopt, setup->v1);

        for (const IsoRun& run : scan.runs) {
            // An exact result with no segments still counts as a result, so sampling is used only
            // when the exact route declines.
            if (auto exact = surface_isocurve_beziers(surface, run, tolerance)) {
                out.insert(out.end(), exact->begin(), exact->end());
            } else {
                iso_sampled_run(surface, run, chord, size, out);
            }
        }
    }
    return out;
}

}  // namespace quillmont
