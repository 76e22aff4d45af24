/*
 * Places the segments of a flat profile in space as curves over t in [0, 1] and decides where such
 * a curve lies on a meshed face. A locator pairs a grid over the face's triangles with the exact
 * surface: the grid rejects distant points cheaply, inversion on the surface gives (u, v) and
 * distance, and the mesh outline settles whether the point is within the face. The caller's hint
 * carries the last (u, v) from one test to the next, so neighbouring points along a curve should
 * be tested in sequence. Bisection repeats that same test to narrow down where a stretch ends.
 */
#include "quillmont-anvilcrest/section/face_locator.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "quillmont-anvilcrest/boolean/face_grid.hpp"
#include "quillmont-anvilcrest/foundation/overloaded.hpp"
#include "quillmont-anvilcrest/section/chain_builder.hpp"
#include "quillmont/point_inversion.hpp"

namespace quillmont::anvilcrest {

namespace face_locator_detail {

Vec3 place(const Frame& frame, const Point2& p) {
    return frame.origin + p.x * frame.x_axis + p.y * frame.y_axis;
}

// Placing the poles places the whole curve, because a rational curve follows its poles under a
// rigid or affine map; weights and knots carry over unchanged. A curve without weights gets ones.
std::optional<PlacedCurve::Nurbs> placed_nurbs(const NurbsCurve2& c, const Frame& frame) {
    std::vector<Vec3> poles;
    poles.reserve(c.points.size());
    for (const Point2& p : c.points) poles.push_back(place(frame, p));
    std::vector<double> weights = c.weights ? *c.weights : std::vector<double>(poles.size(), 1.0);
    const std::size_t n = poles.size();
    const std::size_t degree = c.degree;
    // These counts must hold before the knots are indexed below: a cubic with 4 poles needs 4
    // weights and 8 knots, and its range then runs from knots[3] to knots[4].
    if (degree == 0 || n < degree + 1 || weights.size() != n || c.knots.size() != n + degree + 1)
        return std::nullopt;
    NurbsCurve curve = nurbs_curve_new(degree, std::move(poles), std::move(weights), c.knots);
    PlacedCurve::Nurbs out;
    out.reference = curve.poles.front();
    out.t0 = curve.knots[degree];
    out.t1 = curve.knots[n];
    out.curve = std::move(curve);
    return out;
}

// Both ends are clamped so that first never exceeds last and callers can subtract them unsigned.
// With 8 triangles, a stored range of 10 to 20 becomes the empty range 8 to 8.
std::pair<std::uint64_t, std::uint64_t> face_range(const MeshedSolid& mesh, std::uint32_t face) {
    if (face >= mesh.face_ranges.size()) return {0, 0};
    auto [first, last] = mesh.face_ranges[face];
    last = std::min<std::uint64_t>(last, mesh.triangles.size());
    return {std::min(first, last), last};
}

}  // namespace face_locator_detail

using namespace face_locator_detail;

std::vector<PlacedCurve> place_profile_curves(const Profile& profile, const Frame& frame) {
    std::vector<PlacedCurve> out;
    auto place_loop = [&](const std::vector<Segment>& segments, const Point2& start,
                          std::uint64_t loop) {
        Point2 at = start;
        for (std::uint64_t i = 0; i < segments.size(); ++i) {
            const Segment& segment = segments[i];
            const Point2 end = segment_end(segment, at);
            PlacedCurve placed;
            placed.loop = loop;
            placed.segment = i;
            bool keep = true;
            if (std::holds_alternative<LineSegment>(segment)) {
                placed.kind = PlacedCurve::Line{place(frame, at), place(frame, end)};
            } else if (const auto* arc = std::get_if<ArcSegment>(&segment)) {
                const Point2 s = at - arc->centre;
                const Point2 e = end - arc->centre;
                const double a0 = std::atan2(s.y, s.x);
                double a1 = std::atan2(e.y, e.x);
                // atan2 ends at ±pi, so a turn is added or removed until the sweep has the arc's
                // direction. Counter-clockwise from 2.967 to -2.967 the end becomes 3.316 and the
                // sweep 0.349. Equal angles count as a full turn, which makes an arc that ends at
                // its start a whole circle.
                if (arc->ccw != 0) {
                    if (a0 >= a1) a1 += 2.0 * std::numbers::pi;
                } else if (a1 >= a0) {
                    a1 -= 2.0 * std::numbers::pi;
                }
                placed.kind =
                    PlacedCurve::Arc{place(frame, arc->centre), frame.x_axis, frame.y_axis,
                                     std::hypot(s.x, s.y),      a0,           a1 - a0};
            } else {
                const auto nurbs = segment_to_nurbs(segment, at);
                const auto curve = nurbs ? placed_nurbs(*nurbs, frame) : std::nullopt;
                if (curve)
                    placed.kind = std::move(*curve);
                else
                    keep = false;
            }
            if (keep) out.push_back(std::move(placed));
            // Advances even when the segment was left out, since each segment stores no start of
            // its own and the next one must begin where this one ends.
            at = end;
        }
    };
    place_loop(profile.segments, profile.start, 0);
    for (std::uint64_t h = 0; h < profile.holes.size(); ++h)
        place_loop(profile.holes[h].segments, profile.holes[h].start, h + 1);
    return out;
}

Vec3 placed_curve_point(const PlacedCurve& curve, double t) {
    return std::visit(
        Overloaded{[&](const PlacedCurve::Line& l) { return l.start + t * (l.end - l.start); },
                   [&](const PlacedCurve::Arc& a) {
                       const double angle = a.start_angle + t * a.sweep;
                       return a.centre +
                              a.radius * (std::cos(angle) * a.x_axis + std::sin(angle) * a.y_axis);
                   },
                   [&](const PlacedCurve::Nurbs& n) {
                       // The evaluator returns an offset from the reference pole, which is added
                       // back last; working with small offsets keeps digits that would be lost on
                       // a curve far from the origin.
                       return nurbs_curve_point_rel(n.curve, n.t0 + t * (n.t1 - n.t0),
                                                    n.reference) +
                              n.reference;
                   }},
        curve.kind);
}

Vec3 placed_curve_tangent(const PlacedCurve& curve, double t) {
    return std::visit(
        Overloaded{[&](const PlacedCurve::Line& l) { return l.end - l.start; },
                   [&](const PlacedCurve::Arc& a) {
                       const double angle = a.start_angle + t * a.sweep;
                       return a.sweep * a.radius *
                              (-std::sin(angle) * a.x_axis + std::cos(angle) * a.y_axis);
                   },
                   [&](const PlacedCurve::Nurbs&) {
                       // The window is cut at the ends of [0, 1], so the difference becomes
                       // one-sided there. Dividing by the real width keeps the scale right: 1e-6
                       // at t = 0 but 2e-6 at t = 0.5.
                       const double hi = std::min(t + 1e-6, 1.0);
                       const double lo = std::max(t - 1e-6, 0.0);
                       return (placed_curve_point(curve, hi) - placed_curve_point(curve, lo)) /
                              (hi - lo);
                   }},
        curve.kind);
}

CurveFractions placed_curve_fractions(const PlacedCurve& curve) {
    std::uint64_t n = 1;
    double deviation = 0.0;
    if (const auto* a = std::get_if<PlacedCurve::Arc>(&curve.kind)) {
        const double sweep = std::fabs(a->sweep);
        // A sweep that is not a number or huge cannot ask for unbounded pieces.
        const double pieces = std::ceil(sweep / (std::numbers::pi / 32.0));
        // Arcs get one piece per pi/32 of sweep, so a quarter turn gives 16 and a full circle 64.
        // A NaN fails both comparisons and lands on 2.
        n = pieces >= 3.0 && pieces <= 128.0 ? static_cast<std::uint64_t>(pieces)
            : pieces > 128.0                 ? 128
                                             : 2;
        // The sagitta of one piece, the largest gap between the arc and its chord. For a quarter
        // turn in 16 pieces it is radius · (1 - cos(pi/64)), about 0.0012 of the radius.
        deviation = a->radius * (1.0 - std::cos(sweep / (2.0 * static_cast<double>(n))));
    } else if (const auto* c = std::get_if<PlacedCurve::Nurbs>(&curve.kind)) {
        const std::uint64_t spans =
            c->curve.poles.size() > c->curve.degree ? c->curve.poles.size() - c->curve.degree : 1;
        // Counts 24 pieces for each possible knot span: a cubic with 7 poles has 4 spans and gets
        // 96 pieces. A straight line keeps the single piece set at the top.
        n = 24 * std::max<std::uint64_t>(spans, 1);
    }
    CurveFractions out;
    out.fractions.reserve(n + 1);
    for (std::uint64_t i = 0; i < n; ++i)
        out.fractions.push_back(static_cast<double>(i) / static_cast<double>(n));
    out.fractions.push_back(1.0);
    out.deviation = deviation;
    return out;
}

std::optional<FaceLocator> build_face_locator(const TrimmedBrep& body, const MeshedSolid& mesh,
                                              std::uint32_t face, double tolerance) {
    const Surface* surface = section_face_surface(body, face);
    if (surface == nullptr) return std::nullopt;
    const auto [first, last] = face_range(mesh, face);
    std::vector<boolean::Triangle> triangles;
    std::vector<double> extents;
    triangles.reserve(last - first);
    extents.reserve(last - first);
    for (std::uint64_t t = first; t < last; ++t) {
        // The face's range may hold triangles recorded for another face, and these are skipped. A
        // triangle beyond the end of triangle_faces has no record and is taken as the face's own.
        if (t < mesh.triangle_faces.size() && mesh.triangle_faces[t] != face) continue;
        const Triangle& tri = mesh.triangles[t];
        triangles.push_back({tri.a, tri.b, tri.c});
        auto span = [&](auto coord) {
            const double a = coord(tri.a), b = coord(tri.b), c = coord(tri.c);
            return std::max({a, b, c}) - std::min({a, b, c});
        };
        extents.push_back(std::max({span([](const Vec3& p) { return p.x; }),
                                    span([](const Vec3& p) { return p.y; }),
                                    span([](const Vec3& p) { return p.z; })}));
    }
    double median = 0.0;
    if (!extents.empty()) {
        // A total order is needed because an extent may be NaN, and plain less-than would then
        // break the ordering that std::sort relies on.
        std::sort(extents.begin(), extents.end(),
                  [](double a, double b) { return total_less(a, b); });
        // The median keeps a few very long or tiny triangles from setting the cell size. With
        // tolerance 0.01 the floor is 0.08, so a median of 0.05 gives cells of 0.08 and a median
        // of 0.5 gives cells of 0.5.
        median = extents[extents.size() / 2];
    }
    // A median that is not a number leaves the cell at its floor.
    const double cell = std::isfinite(median) ? std::max(8.0 * tolerance, median) : 8.0 * tolerance;
    // The locator holds its own copy of the surface, so its surface member does not depend on the
    // body staying alive.
    FaceLocator out{boolean::build_face_grid({boolean::FaceRef{0, face}}, *surface,
                                             std::move(triangles), tolerance, 0.0, cell),
                    *surface, std::holds_alternative<Surface::Nurbs>(surface->kind)};
    return out;
}

bool point_near_face_grid(const FaceLocator& locator, const Vec3& p) {
    return boolean::point_near_face_mesh(locator.grid, p);
}

bool point_on_face_mesh(const FaceLocator& locator, const Vec3& p, const Vec3& n) {
    return boolean::point_near_face_mesh(locator.grid, p) &&
           boolean::point_inside_face_outline(locator.grid, p, n);
}

std::optional<SurfacePoint> locate_on_face_surface(const FaceLocator& locator, const Vec3& p,
                                                   const std::optional<Point2>& hint,
                                                   double tolerance) {
    // A search started from the hint can stop at a domain edge or a wrong spot, so its result
    // counts only if the remaining offset e is perpendicular to both partials. The bound is
    // relative: with d = 0.01 and a partial of length 5, the dot product may reach 5e-8. At d = 0
    // both sides are 0 and the test passes, while NaN fails it.
    if (hint) {
        const SurfacePoint s = invert_point_on_surface(locator.surface, p, hint->x, hint->y);
        const Vec3 e = p - s.point;
        const double d = length(e);
        const auto [su, sv] = surface_partials(locator.surface, s.u, s.v);
        if (d <= tolerance && std::fabs(dot(e, su)) <= 1e-6 * d * length(su) &&
            std::fabs(dot(e, sv)) <= 1e-6 * d * length(sv))
            return s;
    }
    // Starts afresh without the hint, which could otherwise lead the search back to the place just
    // refused. The caller has to check the distance itself.
    const auto uv = surface_params(locator.surface, p, std::nullopt);
    if (!uv) return std::nullopt;
    return invert_point_on_surface(locator.surface, p, uv->x, uv->y);
}

// Derivatives of the surface point by u and v, not normalised. Their lengths matter to callers,
// and the u derivative vanishes where a parallel shrinks to a point, as at a sphere's poles where
// cos(v) is 0.
std::pair<Vec3, Vec3> surface_partials(const Surface& surface, double u, double v) {
    return std::visit(
        Overloaded{
            [&](const Surface::Plane& s) -> std::pair<Vec3, Vec3> {
                return {s.frame.x_axis, s.frame.y_axis};
            },
            [&](const Surface::Cylinder& s) -> std::pair<Vec3, Vec3> {
                const Frame& f = s.frame;
                return {s.radius * (std::cos(u) * f.y_axis - std::sin(u) * f.x_axis), f.z_axis};
            },
            [&](const Surface::Cone& s) -> std::pair<Vec3, Vec3> {
                const Frame& f = s.frame;
                const double tan_a = std::tan(s.half_angle);
                // The radius at height v, because v runs along the axis and not along the slanted
                // side; that is also why the v derivative has a full z_axis part.
                const double rho = s.radius + v * tan_a;
                return {rho * (std::cos(u) * f.y_axis - std::sin(u) * f.x_axis),
                        tan_a * (std::cos(u) * f.x_axis + std::sin(u) * f.y_axis) + f.z_axis};
            },
            [&](const Surface::Sphere& s) -> std::pair<Vec3, Vec3> {
                const Frame& f = s.frame;
                const Vec3 radial = std::cos(u) * f.x_axis + std::sin(u) * f.y_axis;
                return {s.radius * std::cos(v) * (std::cos(u) * f.y_axis - std::sin(u) * f.x_axis),
                        s.radius * (std::cos(v) * f.z_axis - std::sin(v) * radial)};
            },
            [&](const Surface::Torus& s) -> std::pair<Vec3, Vec3> {
                const Frame& f = s.frame;
                const Vec3 radial = std::cos(u) * f.x_axis + std::sin(u) * f.y_axis;
                return {(s.major_radius + s.minor_radius * std::cos(v)) *
                            (std::cos(u) * f.y_axis - std::sin(u) * f.x_axis),
                        s.minor_radius * (std::cos(v) * f.z_axis - std::sin(v) * radial)};
            },
            [&](const Surface::Nurbs& s) -> std::pair<Vec3, Vec3> {
                // Exact derivatives are preferred; differences step in where the evaluator gives
                // none.
                if (auto d = nurbs_surface_derivs(s.surface, u, v)) return *d;
                return surface_partials_numeric(surface, u, v);
            },
            [&](const auto&) -> std::pair<Vec3, Vec3> {
                return surface_partials_numeric(surface, u, v);
            }},
        surface.kind);
}

std::pair<Vec3, Vec3> surface_partials_numeric(const Surface& surface, double u, double v) {
    const SurfaceDomain d = surface_domain(surface);
    // The floor on the span keeps the step, and with it the divisor, above zero when a domain has
    // collapsed to a single value.
    const double hu = 1e-6 * std::max(std::fabs(d.u1 - d.u0), 1e-9);
    const double hv = 1e-6 * std::max(std::fabs(d.v1 - d.v0), 1e-9);
    return {(surface_point(surface, u + hu, v) - surface_point(surface, u - hu, v)) / (2.0 * hu),
            (surface_point(surface, u, v + hv) - surface_point(surface, u, v - hv)) / (2.0 * hv)};
}

std::optional<Point2> classify_on_face(const PlacedCurve& curve, const FaceLocator& locator,
                                       double tolerance, std::optional<Point2>& hint, double t) {
    const Vec3 p = placed_curve_point(curve, t);
    if (!point_near_face_grid(locator, p)) return std::nullopt;
    // Locating with three times the tolerance lets a point slightly off the surface keep using the
    // hint instead of forcing a fresh inversion; the strict tolerance is applied to the distance
    // afterwards.
    const auto s = locate_on_face_surface(locator, p, hint, 3.0 * tolerance);
    if (!s) return std::nullopt;
    // Updated before the point is accepted, so even a rejected point leaves a nearby start for the
    // next one.
    hint = Point2{s->u, s->v};
    if (!(distance(s->point, p) <= tolerance)) return std::nullopt;
    if (!point_on_face_mesh(locator, p, surface_normal(locator.surface, s->u, s->v)))
        return std::nullopt;
    return Point2{s->u, s->v};
}

// Keeps a on the face and b off it, with on_uv belonging to a, so the returned fraction was itself
// found on the face, provided the caller's on was. The order of the two does not matter, so either
// end of a stretch can be refined. On a 100 long line with tolerance 0.01, 24 halvings bring the
// gap under 1e-5; the cap of 80 ends the loop when it cannot shrink that far.
RunEnd refine_run_end(const PlacedCurve& curve, const FaceLocator& locator, double tolerance,
                      std::optional<Point2>& hint, double on, Point2 on_uv, double off) {
    double a = on;
    double b = off;
    for (int k = 0; k < 80; ++k) {
        if (distance(placed_curve_point(curve, a), placed_curve_point(curve, b)) <=
            0.001 * tolerance)
            break;
        const double m = 0.5 * (a + b);
        if (auto uv = classify_on_face(curve, locator, tolerance, hint, m)) {
            a = m;
            on_uv = *uv;
        } else {
            b = m;
        }
    }
    // Tells the two ways of leaving a face apart. If the off point still lies within tolerance of
    // the surface, the curve has only crossed the face's outline; if it lies further away or
    // cannot be located, it departs from the surface.
    bool departs = true;
    const Vec3 pb = placed_curve_point(curve, b);
    if (const auto s = locate_on_face_surface(locator, pb, hint, 3.0 * tolerance)) {
        hint = Point2{s->u, s->v};
        departs = !(distance(s->point, pb) <= tolerance);
    }
    return {a, on_uv, departs};
}

}  // namespace quillmont::anvilcrest
