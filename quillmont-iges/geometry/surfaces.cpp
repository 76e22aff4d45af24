/*
 * Turns plane, revolution and B-spline surface records into core surfaces, and maps model-space
 * points back to their parameters. read_iges_base_surface picks the reader by entity type; a
 * revolution comes back as an IgesRevolutionBase, which keeps its sampled generatrix, while the
 * others are a bare Surface. base_surface_point_uv later branches on that difference: it projects
 * onto a plane's axes, or searches the generatrix polyline of a revolution. Readers give none, not
 * a partial surface, when a needed value is absent or degenerate.
 */
#include "quillmont-iges/geometry/surfaces.hpp"

#include <cmath>
#include <numbers>

#include "quillmont-iges/entity/entity_types.hpp"
#include "quillmont-iges/geometry/parameters.hpp"
#include "quillmont/curve.hpp"

namespace quillmont::iges {

namespace {

using namespace entity_type;

// The four numbers are the plane a x + b y + c z = d. Dividing by the normal's length h puts the
// origin at the plane's point nearest to 0: (0, 0, 2, 10) has h = 2, normal (0, 0, 1) and origin
// (0, 0, 5).
std::optional<IgesBaseSurface> read_plane(const IgesEntity& e) {
    const auto p = e.params();
    const auto a = number_or_none(p, 0), b = number_or_none(p, 1), c = number_or_none(p, 2),
               d = number_or_none(p, 3);
    if (!a || !b || !c || !d) return std::nullopt;
    const double h = length(Vec3{*a, *b, *c});
    // Written as a negated comparison so that a NaN length is refused along with a zero normal.
    if (!(h > 1e-30)) return std::nullopt;
    const Vec3 n = Vec3{*a, *b, *c} * (1.0 / h);
    // The axis least along the normal makes the best-conditioned first direction.
    Vec3 r{0.0, 0.0, 1.0};
    if (std::abs(n.x) <= std::abs(n.y) && std::abs(n.x) <= std::abs(n.z)) {
        r = {1.0, 0.0, 0.0};
    } else if (std::abs(n.y) <= std::abs(n.z)) {
        r = {0.0, 1.0, 0.0};
    }
    // x and y follow from the normal alone, so equal coefficients give the same parameter axes
    // each time. For the normal (0, 0, 1), r is (1, 0, 0), x becomes (0, 1, 0) and y becomes (-1,
    // 0, 0).
    Vec3 x = cross(n, r);
    const double lx = length(x);
    if (!(lx > 1e-30)) return std::nullopt;
    x = x * (1.0 / lx);
    const Vec3 y = cross(n, x);
    return IgesBaseSurface{Surface{Surface::Plane{Frame{n * (*d / h), x, y, n}}}};
}

// The generatrix over its own parameter in the surface's space: a line over [0, 1], an arc
// over its angles in its definition plane, a B-spline curve over its knots; none for other
// kinds and for a matrix that is not a rotation, which would not keep an arc round.
std::optional<Curve> exact_generatrix(const IgesFile& file, const IgesEntity& g,
                                      const Transform& surface_transform) {
    // The generatrix's own matrix and the surface's are combined, because the curve is read here
    // from raw parameters and not from already placed points.
    const Transform t =
        compose_transforms(surface_transform, iges_entity_transform(file, g.transform));
    const auto p = g.params();
    switch (g.type) {
        case kLine: {
            Curve::Line line{
                transform_point(t, {number_at(p, 0), number_at(p, 1), number_at(p, 2)}),
                transform_point(t, {number_at(p, 3), number_at(p, 4), number_at(p, 5)})};
            if (!is_finite(line.start) || !is_finite(line.end)) return std::nullopt;
            return Curve{line};
        }
        case kCircularArc: {
            const double zt = number_at(p, 0), x1 = number_at(p, 1), y1 = number_at(p, 2);
            const double dx = number_at(p, 3) - x1, dy = number_at(p, 4) - y1;
            const double r = std::sqrt(dx * dx + dy * dy);
            if (!(r > 0.0) || !std::isfinite(r)) return std::nullopt;
            const double a0 = std::atan2(dy, dx);
            // The end angle is raised by whole turns until it exceeds the start. A start at 0 and
            // an end at -pi/2 sweep to 3pi/2, and an arc whose start and end coincide becomes a
            // full circle, not an empty one.
            double a1 = std::atan2(number_at(p, 6) - y1, number_at(p, 5) - x1);
            while (a0 >= a1) a1 += 2.0 * std::numbers::pi;
            const Vec3 x = transform_direction(t, {1.0, 0.0, 0.0});
            const Vec3 y = transform_direction(t, {0.0, 1.0, 0.0});
            const Vec3 z = transform_direction(t, {0.0, 0.0, 1.0});
            const double tolerance = 1e-9;
            // The circle keeps a single radius r in this frame, so a matrix that scales or shears
            // the arc's plane cannot be expressed: a factor of 2 gives x the length 2 and the
            // result is none.
            if (std::abs(length(x) - 1.0) > tolerance || std::abs(length(y) - 1.0) > tolerance ||
                std::abs(dot(x, y)) > tolerance)
                return std::nullopt;
            Frame frame{transform_point(t, {x1, y1, zt}), x, y, z};
            if (!is_finite(frame.origin)) return std::nullopt;
            return Curve{Curve::Circle{r, a0, a1, frame}};
        }
        case kNurbsCurve: {
            std::optional<NurbsCurve> curve = iges_nurbs_curve(g);
            if (!curve) return std::nullopt;
            // Only the poles are moved. The knots stay as read, so the curve keeps the file's own
            // parameter.
            for (Vec3& q : curve->poles) {
                q = transform_point(t, q);
                if (!is_finite(q)) return std::nullopt;
            }
            // The curve's domain runs from knots[degree] to knots[number of poles]; an empty,
            // reversed or infinite one is refused.
            const double t0 = curve->knots[curve->degree];
            const double t1 = curve->knots[curve->poles.size()];
            if (!(t0 < t1) || !std::isfinite(t1 - t0)) return std::nullopt;
            return Curve{Curve::Nurbs{std::move(*curve)}};
        }
        default:
            return std::nullopt;
    }
}

// Builds the revolution on the sampled generatrix in every case, and a second one in `exact` when
// the generatrix has an exact form. Failure of the exact form is not a failure of the surface.
std::optional<IgesBaseSurface> read_revolution(const IgesFile& file, const IgesEntity& e,
                                               const IgesCurveSettings& settings) {
    const auto p = e.params();
    if (p.size() < 2) return std::nullopt;
    const IgesEntity* axis_line = resolve_at(file, p, 0);
    const IgesEntity* generatrix = resolve_at(file, p, 1);
    if (axis_line == nullptr || generatrix == nullptr) return std::nullopt;
    const double start_angle = number_at(p, 2, 0.0);
    // Angles that are absent or not numbers default to one full turn.
    const double end_angle = number_at(p, 3, 2.0 * std::numbers::pi);
    if (!std::isfinite(start_angle) || !std::isfinite(end_angle)) return std::nullopt;
    // The surface's own matrix places the axis and the generatrix; a face's model-space
    // boundaries are written where the surface is placed.
    const Transform placed = iges_entity_transform(file, e.transform);

    std::vector<Vec3> axis = iges_curve_points(file, *axis_line, settings);
    if (axis.empty()) return std::nullopt;
    for (Vec3& q : axis) q = transform_point(placed, q);
    // Only the first and last points of the axis curve count. Their order sets the direction d,
    // and with it the sense in which angles are measured.
    const Vec3 origin = axis.front();
    const double axis_length = length(axis.back() - origin);
    if (!(axis_length > 1e-30) || !std::isfinite(axis_length)) return std::nullopt;
    const Vec3 d = (axis.back() - origin) * (1.0 / axis_length);

    IgesRevolutionBase base;
    base.points = iges_curve_points(file, *generatrix, settings);
    if (base.points.size() < 2) return std::nullopt;
    for (Vec3& q : base.points) q = transform_point(placed, q);
    if (auto exact = exact_generatrix(file, *generatrix, placed)) {
        // The range must be taken before the curve is moved into the surface on the next
        // statement; profile_range below is taken early for the same reason.
        const auto range = curve_domain(*exact);
        base.exact = Surface{Surface::Revolution{std::move(*exact),
                                                 origin,
                                                 d,
                                                 range,
                                                 {start_angle, end_angle},
                                                 {start_angle, end_angle},
                                                 0}};
    }
    // s is the chord length from the first point. Divided by the total it gives parameters that
    // start at 0, never decrease and end at 1; repeated points simply repeat a parameter.
    std::vector<double> s(base.points.size(), 0.0);
    for (std::size_t i = 1; i < s.size(); ++i)
        s[i] = s[i - 1] + length(base.points[i] - base.points[i - 1]);
    const double total = s.back();
    if (!(total > 1e-12)) return std::nullopt;
    base.params.reserve(s.size());
    base.axial_radial.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        base.params.push_back(s[i] / total);
        // Splits each point into its distance along the axis and its distance from it. With the
        // origin at 0 and d = (0, 0, 1), the point (3, 4, 2) gives (2, 5).
        const Vec3 q = base.points[i] - origin;
        const double t = dot(q, d);
        base.axial_radial.push_back({t, length(q - d * t)});
    }
    Curve profile{Curve::Sampled{base.points, base.params}};
    const auto profile_range = curve_domain(profile);
    base.surface = Surface{Surface::Revolution{std::move(profile),
                                               origin,
                                               d,
                                               profile_range,
                                               {start_angle, end_angle},
                                               {start_angle, end_angle},
                                               0}};
    base.axis_origin = origin;
    base.axis_direction = d;
    return IgesBaseSurface{std::move(base)};
}

// The generatrix at w in [0, 1], linear between its points.
Vec3 generatrix_at(const IgesRevolutionBase& base, double w) {
    // Finds the first parameter not below w. With parameters 0, 0.25 and 1, w = 0.5 falls in the
    // second piece at f = 1/3. A piece of almost no width returns its start, which avoids a
    // division by zero.
    for (std::size_t i = 1; i < base.params.size(); ++i) {
        if (base.params[i] < w) continue;
        const double span = base.params[i] - base.params[i - 1];
        if (!(span > 1e-12)) return base.points[i - 1];
        const double f = (w - base.params[i - 1]) / span;
        return base.points[i - 1] + (base.points[i] - base.points[i - 1]) * f;
    }
    return base.points.back();
}

// Works in two steps. The point is flattened to (axial, radial) and matched to the nearest place
// on the generatrix's profile, which gives v; the turn from the generatrix there to the point then
// gives u.
std::optional<IgesMappedPoint> revolution_uv(const IgesRevolutionBase& base, const Vec3& point) {
    const auto& ar = base.axial_radial;
    if (ar.size() < 2 || base.points.size() != ar.size()) return std::nullopt;
    double total = 0.0;
    for (std::size_t i = 1; i < ar.size(); ++i) total += length(ar[i] - ar[i - 1]);
    if (!(total > 1e-12)) return std::nullopt;
    const Vec3& o = base.axis_origin;
    const Vec3& d = base.axis_direction;
    const double t = dot(point - o, d);
    const Vec3 rp = (point - o) - d * t;
    const double r = length(rp);

    // The nearest point of the (axial, radial) polyline gives the profile parameter.
    const Point2 q{t, r};
    double best = std::numeric_limits<double>::infinity();
    double before = 0.0, best_at = 0.0;
    for (std::size_t i = 1; i < ar.size(); ++i) {
        const Point2 a = ar[i - 1], b = ar[i];
        const double e = length(b - a);
        double f = 0.0;
        // Clamping keeps the foot of the perpendicular on the segment. For the profile (0, 1), (0,
        // 3), (4, 3) and q = (2, 4), the first segment clamps to its end and the second gives f =
        // 0.5 at distance 1, so best_at = 2 + 0.5 * 4 = 4 and w = 4 / 6.
        if (e > 1e-12) f = std::clamp(dot(q - a, b - a) / (e * e), 0.0, 1.0);
        const double distance = length(q - (a + (b - a) * f));
        // The strict comparison keeps the earlier of two equally near places, so a point on the
        // seam of a closed profile maps to the profile's start.
        if (distance < best) {
            best = distance;
            best_at = before + f * e;
        }
        before += e;
    }
    const double w = best_at / total;
    const Vec3 g = generatrix_at(base, std::clamp(w, 0.0, 1.0));
    const Vec3 rq = (g - o) - d * dot(g - o, d);
    const double lq = length(rq);
    // On the axis (a cone's apex, a sphere's pole) every angle gives the point. Written with
    // a few digits, an apex lies a little off the axis, and its angle is then noise: within a
    // hundredth of the generatrix's largest radius it counts as on the axis.
    double widest = 0.0;
    for (const Point2& q : ar) widest = std::max(widest, q.y);
    // A largest radius of 50 makes the band 0.5 wide. The 1e-30 floor still catches a generatrix
    // that lies wholly on the axis.
    const double near_axis = std::max(1e-30, 1e-2 * widest);
    if (!(lq > near_axis) || !(r > near_axis)) return IgesMappedPoint{{0.0, w}, true};
    const Vec3 a = rp * (1.0 / r), b = rq * (1.0 / lq);
    // atan2 gives the turn from the point to the generatrix, so the sign is reversed to measure
    // from the generatrix to the point. With d along z, the generatrix towards x and the point
    // towards y, atan2 gives -pi/2 and the result is pi/2.
    return IgesMappedPoint{{-std::atan2(dot(d, cross(a, b)), dot(a, b)), w}, false};
}

}  // namespace

// Reads the counts, then knots, weights and coordinates in the order they lie in the record, and
// leaves the consistency of the net to nurbs_surface_is_valid.
std::optional<NurbsSurface> read_iges_nurbs_surface(const IgesEntity& e) {
    const auto p = e.params();
    if (p.size() < 4) return std::nullopt;
    const auto k1 = integer_at(p, 0), k2 = integer_at(p, 1), m1 = integer_at(p, 2),
               m2 = integer_at(p, 3);
    if (!k1 || !k2 || !m1 || !m2 || *k1 < 0 || *k2 < 0 || *m1 < 1 || *m2 < 1) return std::nullopt;
    // Counts from the file are bounded by the list before any sum or product is formed.
    const auto size = static_cast<std::uint64_t>(p.size());
    // The parameters hold the highest index in each direction, hence the added 1. The sum is
    // formed unsigned, where even the largest signed value has room.
    const auto cu = static_cast<std::uint64_t>(*k1) + 1, cv = static_cast<std::uint64_t>(*k2) + 1;
    const auto du = static_cast<std::uint64_t>(*m1), dv = static_cast<std::uint64_t>(*m2);
    // cv is at least 1, so the division is defined, and it stands in for cu * cv, which could
    // overflow.
    if (cu > size || cv > size || du > size || dv > size || cu > size / cv) return std::nullopt;
    const std::uint64_t poles = cu * cv;
    // Each pole needs three coordinates, so a record of 400 values can hold at most 133. This also
    // bounds 3 * poles and the allocations below.
    if (poles > size / 3) return std::nullopt;
    // Parameters 4 to 8 are passed over. The four reads share `at` and must stay in this order;
    // one that does not fit moves `at` past the end, so those after it fail as well.
    std::size_t at = 9;
    auto knots_u = read_iges_numbers(e, at, cu + du + 1);
    auto knots_v = read_iges_numbers(e, at, cv + dv + 1);
    const auto weights = read_iges_numbers(e, at, poles);
    const auto coordinates = read_iges_numbers(e, at, 3 * poles);
    if (!knots_u || !knots_v || !weights || !coordinates) return std::nullopt;
    if (!iges_poles_in_range(*weights) || !iges_poles_in_range(*coordinates)) return std::nullopt;
    // The file runs u fastest; the surface keeps v fastest.
    std::vector<Vec3> points(poles);
    std::vector<double> w(poles);
    for (std::uint64_t iv = 0; iv < cv; ++iv) {
        for (std::uint64_t iu = 0; iu < cu; ++iu) {
            // With cu = 3 and cv = 2, the pole at iu = 1, iv = 1 is number 4 in the file and
            // number 3 in the surface.
            const std::uint64_t file_index = iv * cu + iu;
            const std::uint64_t index = iu * cv + iv;
            points[index] = {(*coordinates)[3 * file_index], (*coordinates)[3 * file_index + 1],
                             (*coordinates)[3 * file_index + 2]};
            w[index] = (*weights)[file_index];
        }
    }
    NurbsSurface surface = nurbs_surface_new(du, dv, cu, cv, std::move(points), std::move(w),
                                             std::move(*knots_u), std::move(*knots_v));
    if (!nurbs_surface_is_valid(surface)) return std::nullopt;
    return surface;
}

std::optional<IgesBaseSurface> read_iges_base_surface(const IgesFile& file,
                                                      const IgesEntity& entity,
                                                      const IgesCurveSettings& settings) {
    switch (entity.type) {
        case kPlane:
            return read_plane(entity);
        case kRevolution:
            return read_revolution(file, entity, settings);
        case kNurbsSurface:
            if (auto s = read_iges_nurbs_surface(entity))
                return IgesBaseSurface{Surface{Surface::Nurbs{std::move(*s)}}};
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

// Walks the rectangle of surface(), so for a revolution the points are in the polyline's
// parameters and not in those of `exact`.
std::optional<std::vector<Point2>> base_surface_domain_polygon(const IgesBaseSurface& base) {
    const Surface& surface = base.surface();
    if (std::holds_alternative<Surface::Plane>(surface.kind)) return std::nullopt;
    const SurfaceDomain d = surface_domain(surface);
    const Point2 corners[] = {{d.u0, d.v0}, {d.u1, d.v0}, {d.u1, d.v1}, {d.u0, d.v1}};
    std::vector<Point2> out;
    out.reserve(96);
    for (int side = 0; side < 4; ++side) {
        const Point2 a = corners[side], b = corners[(side + 1) % 4];
        // k stops at 23 because the next side starts with the corner this one ends at; each corner
        // thus appears once.
        for (int k = 0; k < 24; ++k) {
            const double f = k / 24.0;
            out.push_back({a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f});
        }
    }
    return out;
}

std::optional<IgesMappedPoint> base_surface_point_uv(const IgesBaseSurface& base,
                                                     const Vec3& point) {
    if (const auto* revolution = std::get_if<IgesRevolutionBase>(&base.form))
        return revolution_uv(*revolution, point);
    // The variant has only two forms, so once the revolution is ruled out the Surface must be
    // there. A B-spline surface then fails the plane test and gives none.
    const auto* plane = std::get_if<Surface::Plane>(&std::get<Surface>(base.form).kind);
    if (plane == nullptr) return std::nullopt;
    const Vec3 q = point - plane->frame.origin;
    // The part of q along the normal is dropped, so a point off the plane maps to its foot on it.
    // u and v are lengths in model units.
    return IgesMappedPoint{{dot(q, plane->frame.x_axis), dot(q, plane->frame.y_axis)}, false};
}

std::optional<Point2> base_surface_uv(const IgesBaseSurface& base, const Vec3& point) {
    const auto mapped = base_surface_point_uv(base, point);
    if (!mapped) return std::nullopt;
    return mapped->uv;
}

}  // namespace quillmont::iges
