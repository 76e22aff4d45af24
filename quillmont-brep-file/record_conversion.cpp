/*
 * Turns curve and surface records read from a file into the library's Curve and Surface values.
 * Both converters strip trimmed wrappers, refuse numbers that are not finite and then branch on
 * the record's kind; a swept surface sends its basis curve back through the curve converter. A
 * refused record gives an empty optional, with the reason added once to the caller's list of
 * unsupported names. Periodic B-splines are rewritten in open form on the way. A surface
 * conversion also carries parameter scales and a u offset, the kind of map that map_pcurve_record
 * applies to curves drawn in a surface's parameter plane.
 */
#include "quillmont-brep-file/record_conversion.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include <fmt/format.h>

#include "quillmont/nurbs/homogeneous.hpp"

namespace quillmont::brep_file {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

constexpr const char* kBadCurveCounts =
    "B-spline curve whose pole, weight and knot counts do not fit";
constexpr const char* kBadSurfaceCounts =
    "B-spline surface whose pole, weight and knot counts do not fit";
constexpr const char* kPeriodicCurve = "periodic B-spline curve that cannot be unrolled";
constexpr const char* kPeriodicSurface = "periodic B-spline surface that cannot be unrolled";
// The text spells the limit out as a number while the checks compare with kMaxNurbsDegree, so the
// two have to change together.
constexpr const char* kHighDegreeCurve = "B-spline curve of a degree above 25";
constexpr const char* kHighDegreeSurface = "B-spline surface of a degree above 25";

constexpr const char* kNonFiniteCurve = "curve holding a number that is not finite";
constexpr const char* kNonFiniteSurface = "surface holding a number that is not finite";

// Whether every number of a record is finite: an infinity or NaN in a knot, pole, weight or
// frame would reach every point evaluated on the geometry.
bool finite(double x) { return std::isfinite(x); }
bool finite(const Vec3& v) { return finite(v.x) && finite(v.y) && finite(v.z); }
// The finite overloads for double and Vec3 must stay declared above this template:
// argument-dependent lookup would not search this unnamed namespace for them later. An empty list
// counts as finite.
template <typename T>
bool all_finite(const std::vector<T>& xs) {
    return std::all_of(xs.begin(), xs.end(), [](const T& x) { return finite(x); });
}
bool finite(const AxisPlacement& a) {
    return finite(a.origin) && finite(a.axis) && finite(a.x_direction) && finite(a.y_direction);
}

// Trimmed and offset records fall through to true. convert_curve_record strips the trimmed ones
// before it asks, and it refuses an offset curve under its own name afterwards, so neither needs a
// test here.
bool basis_finite(const CurveRecord& r) {
    if (const auto* v = std::get_if<CurveRecord::Line>(&r.kind)) return finite(v->origin) && finite(v->direction);
    if (const auto* v = std::get_if<CurveRecord::Circle>(&r.kind))
        return finite(v->origin) && finite(v->axis) && finite(v->x_direction) && finite(v->radius);
    if (const auto* v = std::get_if<CurveRecord::Ellipse>(&r.kind))
        return finite(v->origin) && finite(v->axis) && finite(v->x_direction) && finite(v->major_radius) &&
               finite(v->minor_radius);
    if (const auto* v = std::get_if<CurveRecord::Parabola>(&r.kind))
        return finite(v->origin) && finite(v->axis) && finite(v->x_direction) && finite(v->focal);
    if (const auto* v = std::get_if<CurveRecord::Hyperbola>(&r.kind))
        return finite(v->origin) && finite(v->axis) && finite(v->x_direction) && finite(v->major_radius) &&
               finite(v->minor_radius);
    if (const auto* v = std::get_if<CurveRecord::Nurbs>(&r.kind))
        return all_finite(v->curve.knots) && all_finite(v->curve.weights) && all_finite(v->curve.poles);
    return true;
}

// For an extrusion or a revolution just the record's own vectors are tested. The basis curve gets
// its check when convert_surface_record hands it to convert_curve_record.
bool basis_finite(const SurfaceRecord& r) {
    if (const auto* v = std::get_if<SurfaceRecord::Plane>(&r.kind)) return finite(v->placement);
    if (const auto* v = std::get_if<SurfaceRecord::Cylinder>(&r.kind))
        return finite(v->placement) && finite(v->radius);
    if (const auto* v = std::get_if<SurfaceRecord::Cone>(&r.kind))
        return finite(v->placement) && finite(v->radius) && finite(v->semi_angle);
    if (const auto* v = std::get_if<SurfaceRecord::Sphere>(&r.kind))
        return finite(v->placement) && finite(v->radius);
    if (const auto* v = std::get_if<SurfaceRecord::Torus>(&r.kind))
        return finite(v->placement) && finite(v->major_radius) && finite(v->minor_radius);
    if (const auto* v = std::get_if<SurfaceRecord::Extrusion>(&r.kind)) return finite(v->direction);
    if (const auto* v = std::get_if<SurfaceRecord::Revolution>(&r.kind))
        return finite(v->location) && finite(v->direction);
    if (const auto* v = std::get_if<SurfaceRecord::Nurbs>(&r.kind))
        return all_finite(v->surface.knots_u) && all_finite(v->surface.knots_v) &&
               all_finite(v->surface.weights) && all_finite(v->surface.poles);
    return true;
}

// The auxiliary-axis x direction of a frame whose stored one vanishes.
Vec3 fallback_x(const Vec3& z) {
    // The helper h is a coordinate axis along which z does not have its largest component, so the
    // cross product cannot vanish for a nonzero z. The coordinate axes map in a cycle: z = (0, 0,
    // 1) takes h = (1, 0, 0) and gives x = (0, 1, 0), while z = (1, 0, 0) gives (0, 0, 1) and z =
    // (0, 1, 0) gives (1, 0, 0).
    Vec3 h{0.0, 0.0, 1.0};
    if (std::fabs(z.x) >= std::fabs(z.y) && std::fabs(z.x) >= std::fabs(z.z)) {
        h = {0.0, 1.0, 0.0};
    } else if (std::fabs(z.y) < std::fabs(z.z)) {
        h = {1.0, 0.0, 0.0};
    }
    return normalize_or(cross(z, h), {0.0, 0.0, 1.0});
}

std::pair<double, double> range_or(const std::optional<std::pair<double, double>>& range, double t0,
                                   double t1) {
    return range ? *range : std::pair<double, double>{t0, t1};
}

// Division rounded down, where C++ rounds toward zero. With b = 4, a = −1 gives −1 rather than 0,
// and a = −4 gives −1 exactly. Knot indices left of the first period rely on this to land in
// period −1; b must not be zero.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The knots of the open form of a periodic B-spline with n poles and degree p: n + 2p + 1 knots
// over which the poles 0 … n − 1, 0 … p − 1 give the same points. In the periodic form the first
// n flat knots make one period and the rest repeat the first value one period on.
std::optional<std::vector<double>> open_periodic_knots(const std::vector<double>& knots,
                                                       std::size_t n, std::size_t p) {
    // The degree is bounded by the pole count so that the open form at most doubles the poles.
    if (n < 1 || p < 1 || p > n || knots.size() <= n) return std::nullopt;
    // knots[n] exists because the size was checked just above. The comparison is written in the
    // negative so that a NaN period fails it too.
    const double period = knots[n] - knots[0];
    if (!(period > 0.0) || !std::isfinite(period)) return std::nullopt;
    // The first period must not decrease. The negated test again turns away NaN, which compares
    // false with everything.
    for (std::size_t i = 1; i <= n; ++i) {
        if (!(knots[i - 1] <= knots[i])) return std::nullopt;
    }
    // knots[n] has to open a new period. If it equalled knots[n − 1], the closing value would have
    // copies inside the first n knots, and the multiplicity counted below from the front would
    // miss them.
    if (!(knots[n - 1] < knots[n])) return std::nullopt;
    for (std::size_t i = n + 1; i < knots.size(); ++i) {
        if (knots[i] != knots[n]) return std::nullopt;
    }
    std::size_t first_multiplicity = 1;
    while (first_multiplicity < n && knots[first_multiplicity] == knots[0]) ++first_multiplicity;

    // The domain starts at knots[0], whose last copy is u_s, s = its multiplicity − 1, of the
    // periodic sequence u_j = knots[j mod n] + ⌊j / n⌋·period. Pole 0's basis function starts at
    // u_(s−p), so the open form takes the knots u_(s−p) … u_(s+n+p) and pole i mod n as pole i.
    const auto s = static_cast<std::int64_t>(first_multiplicity) - 1;
    const auto pn = static_cast<std::int64_t>(n);
    const auto pp = static_cast<std::int64_t>(p);
    std::vector<double> flat;
    flat.reserve(n + 2 * p + 1);
    // With n = 4, p = 2 and knots 0 1 2 3 4, the period is 4 and s = 0, so j runs from −2 to 6. At
    // j = −2, q is −1 and the knot is knots[2] − 4 = −2; at j = 6, q is 1 and it is knots[2] + 4 =
    // 6. The result is −2 … 6, nine knots, with the domain 0 … 4 between the third and the
    // seventh.
    for (std::int64_t j = s - pp; j <= s + pn + pp; ++j) {
        const std::int64_t q = floor_div(j, pn);
        flat.push_back(knots[static_cast<std::size_t>(j - q * pn)] +
                       static_cast<double>(q) * period);
    }
    return flat;
}

std::optional<Curve> nurbs_curve_from_record(const CurveRecord::Nurbs& record,
                                             NameList& unsupported) {
    // The degree is tested first so that it bounds the periodic branch as well as the plain one.
    if (record.curve.degree > kMaxNurbsDegree) {
        push_name_once(unsupported, kHighDegreeCurve);
        return std::nullopt;
    }
    // A periodic record need not hold the n + p + 1 knots of an open curve, so it has to be
    // unrolled before any test of an open curve's counts can apply to it.
    if (record.periodic) {
        auto open = unroll_periodic_curve(record.curve);
        if (!open) {
            push_name_once(unsupported, kPeriodicCurve);
            return std::nullopt;
        }
        return Curve{Curve::Nurbs{std::move(*open)}};
    }
    if (!nurbs_curve_is_valid(record.curve)) {
        push_name_once(unsupported, kBadCurveCounts);
        return std::nullopt;
    }
    return Curve{Curve::Nurbs{record.curve}};
}

std::optional<Surface> nurbs_surface_from_record(const SurfaceRecord::Nurbs& record,
                                                 NameList& unsupported) {
    if (record.surface.degree_u > kMaxNurbsDegree || record.surface.degree_v > kMaxNurbsDegree) {
        push_name_once(unsupported, kHighDegreeSurface);
        return std::nullopt;
    }
    // The record is copied only when no unrolling made a new surface.
    std::optional<NurbsSurface> unrolled;
    // A surface periodic both ways is unrolled twice, the second pass starting from the result of
    // the first. Validity is tested after the loop, when both directions are in open form.
    for (const bool along_u : {true, false}) {
        if (!(along_u ? record.periodic_u : record.periodic_v)) continue;
        auto open = unroll_periodic_surface(unrolled ? *unrolled : record.surface, along_u);
        if (!open) {
            push_name_once(unsupported, kPeriodicSurface);
            return std::nullopt;
        }
        unrolled = std::move(*open);
    }
    if (!nurbs_surface_is_valid(unrolled ? *unrolled : record.surface)) {
        push_name_once(unsupported, kBadSurfaceCounts);
        return std::nullopt;
    }
    return Surface{Surface::Nurbs{unrolled ? std::move(*unrolled) : record.surface}};
}

// The record's parabola runs at the core parabola's parameter times 2f: a swept surface over
// one maps the file's parameter by 1/(2f). 1 for every other generatrix.
double parabola_parameter_scale(const CurveRecord& record) {
    // A focal length of 2 gives 0.25, so the file's parameter 8 is the core's 2. This is the same
    // division by 2f that convert_curve_record applies to a parabola's range, and the two must
    // stay in step.
    const CurveRecord* r = &record;
    while (const auto* trimmed = std::get_if<CurveRecord::Trimmed>(&r->kind)) r = &*trimmed->basis;
    const auto* p = std::get_if<CurveRecord::Parabola>(&r->kind);
    return p != nullptr && p->focal > 0.0 ? 1.0 / (2.0 * p->focal) : 1.0;
}

// The frame of a cylinder, cone, sphere or torus placement, on the reversed axis when the
// placement is left-handed.
std::pair<Frame, bool> placement_frame(const AxisPlacement& a) {
    // frame_from_axis derives y as z × x, so it cannot hold a left-handed placement directly.
    // Reversing the axis recovers the stored y: for axis (0, 0, 1), x (1, 0, 0) and y (0, −1, 0)
    // the triple product is −1, and (0, 0, −1) × (1, 0, 0) is again (0, −1, 0). The flag tells the
    // caller that the axis was turned.
    const bool mirrored = dot(cross(a.axis, a.x_direction), a.y_direction) < 0.0;
    return {frame_from_axis(a.origin, mirrored ? -a.axis : a.axis, a.x_direction), mirrored};
}

// Unlike placement_frame this keeps the stored x and y and takes z from them, so a point keeps its
// u and v even in a left-handed placement; the normal then points against the stored axis. The
// axis itself serves only where x or y vanishes or the two are parallel.
Frame plane_frame(const AxisPlacement& a) {
    const Vec3 n = normalize_or(a.axis);
    const auto x_unit = try_normalize(a.x_direction);
    const Vec3 x = x_unit ? *x_unit : fallback_x(n);
    const auto y_unit = try_normalize(a.y_direction);
    const Vec3 y = y_unit ? *y_unit : cross(n, x);
    const Vec3 z = normalize_or(cross(x, y), n);
    return {a.origin, x, y, z};
}

}  // namespace

void push_name_once(NameList& names, std::string_view name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
}

// Signs are ignored and the u offset is not looked at: a map that reverses or shifts a parameter
// still keeps lengths, which is what conics and offset curves need in map_pcurve_record.
bool parameter_map_is_unit(const ParameterMap& map) {
    return std::fabs(std::fabs(map.u_scale) - 1.0) <= 1e-12 &&
           std::fabs(std::fabs(map.v_scale) - 1.0) <= 1e-12;
}

// The x direction is brought to unit length but not made perpendicular to the axis, so callers
// should pass one that already is; y = z × x is a unit vector only then.
Frame frame_from_axis(const Vec3& origin, const Vec3& axis, const Vec3& x_direction) {
    const Vec3 z = normalize_or(axis);
    const auto x_unit = try_normalize(x_direction);
    const Vec3 x = x_unit ? *x_unit : fallback_x(z);
    return {origin, x, cross(z, x), z};
}

// Gives the same curve over n + p poles, or nothing when the weights or knots do not fit the
// periodic form. Four poles of degree 2 become P0 P1 P2 P3 P0 P1 before any clamping.
std::optional<NurbsCurve> unroll_periodic_curve(const NurbsCurve& curve) {
    const std::size_t n = curve.poles.size();
    if (curve.weights.size() != n) return std::nullopt;
    auto knots = open_periodic_knots(curve.knots, n, curve.degree);
    if (!knots) return std::nullopt;
    const std::size_t p = curve.degree;
    const std::size_t count = n + p;
    if (knots->size() != count + p + 1) return std::nullopt;
    // The open form's poles are the periodic ones, the first p again at the end. It is clamped
    // straight from them, as nurbs_curve_clamped clamps it, unless its ends are clamped
    // already (it evaluates the same then) or the clamping fails.
    if (auto plan = nurbs_clamp_plan(*knots, count, p)) {
        std::vector<HomogeneousPoint> points;
        points.reserve(count + plan->steps.size());
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t k = i % n;
            // Clamping works on homogeneous points because inserting a knot blends neighbouring
            // poles linearly, which is right for a rational curve only while the weights are
            // multiplied in.
            points.push_back(nurbs_detail::homogeneous(curve.poles[k], curve.weights[k]));
        }
        if (auto clamped = nurbs_curve_from_clamp_plan(*plan, points)) return clamped;
    }
    std::vector<Vec3> poles;
    std::vector<double> weights;
    poles.reserve(count);
    weights.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t k = i % n;
        poles.push_back(curve.poles[k]);
        weights.push_back(curve.weights[k]);
    }
    return nurbs_curve_new(p, std::move(poles), std::move(weights), std::move(*knots));
}

std::optional<NurbsSurface> unroll_periodic_surface(const NurbsSurface& surface, bool along_u) {
    const std::uint64_t cu = surface.count_u;
    const std::uint64_t cv = surface.count_v;
    // Dividing first shows that cu · cv cannot exceed the pole count, so the product on the next
    // line cannot overflow. A zero cv skips the division and is turned away below, as n or as
    // lines.
    if (cv != 0 && cu > surface.poles.size() / cv) return std::nullopt;
    if (surface.poles.size() != cu * cv || surface.weights.size() != surface.poles.size()) {
        return std::nullopt;
    }
    const std::size_t n = along_u ? cu : cv;
    const std::size_t lines = along_u ? cv : cu;  // curves along the unrolled direction
    const std::size_t p = along_u ? surface.degree_u : surface.degree_v;
    auto knots = open_periodic_knots(along_u ? surface.knots_u : surface.knots_v, n, p);
    if (!knots || lines == 0) return std::nullopt;
    const std::size_t count = n + p;
    // Poles are stored with v running fastest, so pole (u, v) sits at u · cv + v. The lambda hides
    // which of the two indices is being unrolled.
    auto pole_at = [&](std::size_t k, std::size_t line) {
        return along_u ? k * cv + line : line * cv + k;
    };

    // Every line across the other direction is one curve in the unrolled direction over the
    // same knots, so one clamping plan, made from the knots alone, serves all of them.
    std::optional<NurbsClampPlan> plan = nurbs_clamp_plan(*knots, count, p);
    const std::size_t new_n = plan ? plan->kept_count : count;

    NurbsSurface result;
    result.degree_u = surface.degree_u;
    result.degree_v = surface.degree_v;
    result.count_u = along_u ? new_n : cu;
    result.count_v = along_u ? cv : new_n;
    // The unrolled direction takes the new knots over; the other keeps a copy of its own.
    std::vector<double>& unrolled_knots = plan ? plan->knots : *knots;
    // Just the plan's knots are moved out here; its steps and kept_first are still read further
    // down.
    result.knots_u = along_u ? std::move(unrolled_knots) : surface.knots_u;
    result.knots_v = along_u ? surface.knots_v : std::move(unrolled_knots);
    result.poles.resize(new_n * lines);
    result.weights.resize(new_n * lines);
    // The stride of the result differs from the input's when v is unrolled. Growing cv from 4 to 6
    // moves the first pole of the second row from index 4 to index 6, so input and output need
    // their own index functions.
    const std::uint64_t new_cv = along_u ? cv : new_n;
    auto out_at = [&](std::size_t i, std::size_t line) {
        return along_u ? i * new_cv + line : line * new_cv + i;
    };
    // One list for every line, sized for the clamping's insertions at once.
    std::vector<HomogeneousPoint> points;
    if (plan) points.reserve(count + plan->steps.size());
    for (std::size_t line = 0; line < lines; ++line) {
        if (!plan) {
            for (std::size_t i = 0; i < count; ++i) {
                const std::size_t k = pole_at(i % n, line);
                result.poles[out_at(i, line)] = surface.poles[k];
                result.weights[out_at(i, line)] = surface.weights[k];
            }
            continue;
        }
        // The previous line's clamping may have left the list longer, so it is cut back to the
        // open form's pole count before being refilled.
        points.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t k = pole_at(i % n, line);
            points[i] = nurbs_detail::homogeneous(surface.poles[k], surface.weights[k]);
        }
        nurbs_apply_clamp_plan(*plan, points);
        for (std::size_t i = 0; i < new_n; ++i) {
            // The clamped curve is the stretch of kept_count points starting at kept_first; the
            // points outside it are dropped. Each one is projected back to a plain pole, with its
            // weight stored beside it.
            const HomogeneousPoint& h = points[plan->kept_first + i];
            result.poles[out_at(i, line)] = nurbs_detail::project(h);
            result.weights[out_at(i, line)] = h.w;
        }
    }
    return result;
}

// The bounds stored in a trimmed record are not read: the range comes from the caller alone.
// Without one, each kind has a default, such as 0 … 1 for a line or a full turn for a circle.
std::optional<Curve> convert_curve_record(const CurveRecord& record,
                                          std::optional<std::pair<double, double>> range,
                                          NameList& unsupported) {
    // A trimmed record converts as its basis with the same range: walk the chain in a loop.
    const CurveRecord* r = &record;
    while (const auto* trimmed = std::get_if<CurveRecord::Trimmed>(&r->kind)) r = &*trimmed->basis;
    if (!basis_finite(*r) || (range && !(finite(range->first) && finite(range->second)))) {
        push_name_once(unsupported, kNonFiniteCurve);
        return std::nullopt;
    }

    if (const auto* line = std::get_if<CurveRecord::Line>(&r->kind)) {
        // The direction is not normalised, so the parameter counts in its lengths: origin (0, 0,
        // 0), direction (2, 0, 0) and range 1 … 3 give a segment from (2, 0, 0) to (6, 0, 0).
        const auto [t0, t1] = range_or(range, 0.0, 1.0);
        return Curve{
            Curve::Line{line->origin + line->direction * t0, line->origin + line->direction * t1}};
    }
    if (const auto* c = std::get_if<CurveRecord::Circle>(&r->kind)) {
        const auto [t0, t1] = range_or(range, 0.0, kTwoPi);
        return Curve{
            Curve::Circle{c->radius, t0, t1, frame_from_axis(c->origin, c->axis, c->x_direction)}};
    }
    if (const auto* e = std::get_if<CurveRecord::Ellipse>(&r->kind)) {
        const auto [t0, t1] = range_or(range, 0.0, kTwoPi);
        return Curve{Curve::Ellipse{e->major_radius, e->minor_radius, t0, t1,
                                    frame_from_axis(e->origin, e->axis, e->x_direction)}};
    }
    if (const auto* p = std::get_if<CurveRecord::Parabola>(&r->kind)) {
        // The range is divided by 2f below, so a focal length of zero must not get that far.
        if (p->focal <= 0.0) {
            push_name_once(unsupported, "parabola with a non-positive focal length");
            return std::nullopt;
        }
        const double f = p->focal;
        const auto [t0, t1] = range_or(range, -2.0 * f, 2.0 * f);
        // With f = 2 the default range −4 … 4 becomes −1 … 1 in the core's parameter.
        return Curve{Curve::Parabola{f, t0 / (2.0 * f), t1 / (2.0 * f),
                                     frame_from_axis(p->origin, p->axis, p->x_direction)}};
    }
    if (const auto* h = std::get_if<CurveRecord::Hyperbola>(&r->kind)) {
        if (h->major_radius <= 0.0 || h->minor_radius <= 0.0) {
            push_name_once(unsupported, "hyperbola with a non-positive radius");
            return std::nullopt;
        }
        const auto [t0, t1] = range_or(range, -1.0, 1.0);
        return Curve{Curve::Hyperbola{h->major_radius, h->minor_radius, t0, t1,
                                      frame_from_axis(h->origin, h->axis, h->x_direction)}};
    }
    // The range is not applied to a B-spline, which keeps its whole knot domain.
    if (const auto* n = std::get_if<CurveRecord::Nurbs>(&r->kind)) {
        return nurbs_curve_from_record(*n, unsupported);
    }
    push_name_once(unsupported, "offset curve");
    return std::nullopt;
}

std::optional<Curve> convert_curve_record(CurveRecord&& record,
                                          std::optional<std::pair<double, double>> range,
                                          NameList& unsupported) {
    // Only the plain B-spline is taken as it stands; every other record converts as before.
    if (auto* n = std::get_if<CurveRecord::Nurbs>(&record.kind)) {
        // All tests run before the poles are moved out, so a record that fails one is still whole
        // for the copying overload below, which repeats the tests and names the reason.
        if (!n->periodic && n->curve.degree <= kMaxNurbsDegree && nurbs_curve_is_valid(n->curve) &&
            basis_finite(record))
            return Curve{Curve::Nurbs{std::move(n->curve)}};
    }
    return convert_curve_record(std::as_const(record), range, unsupported);
}

std::optional<SurfaceConversion> convert_surface_record(const SurfaceRecord& record,
                                                        NameList& unsupported) {
    const SurfaceRecord* r = &record;
    while (const auto* trimmed = std::get_if<SurfaceRecord::Trimmed>(&r->kind))
        r = &*trimmed->basis;
    if (!basis_finite(*r)) {
        push_name_once(unsupported, kNonFiniteSurface);
        return std::nullopt;
    }

    // Starts from the identity map, u and v unchanged; the branches below overwrite only what
    // differs.
    SurfaceConversion out{Surface{Surface::Plane{}}, false, 1.0, 1.0, 0.0};
    if (const auto* plane = std::get_if<SurfaceRecord::Plane>(&r->kind)) {
        out.surface = Surface{Surface::Plane{plane_frame(plane->placement)}};
    } else if (const auto* c = std::get_if<SurfaceRecord::Cylinder>(&r->kind)) {
        const auto [frame, mirrored] = placement_frame(c->placement);
        out.surface = Surface{Surface::Cylinder{frame, c->radius}};
        // A reversed axis is reported through this flag alone. The scales do not include it, here
        // or in the cone branch.
        out.mirrored = mirrored;
    } else if (const auto* cone = std::get_if<SurfaceRecord::Cone>(&r->kind)) {
        auto [frame, mirrored] = placement_frame(cone->placement);
        // Seen along the reversed axis, a cone that widened now narrows, so the half-angle changes
        // sign with the axis.
        const double angle = mirrored ? -cone->semi_angle : cone->semi_angle;
        const double c = std::cos(angle);
        out.mirrored = mirrored;
        // The cone is stored with a half-angle of zero or less. The file's v runs along the
        // slanted line, and the cosine turns it into height along the axis. At 30° the cosine is
        // about 0.866, so after the half turn u = 0 becomes π and v = 2 becomes about −1.732; y =
        // z × x is unchanged, as both factors change sign.
        if (angle > 0.0) {
            // Half a turn about the frame's y axis makes the half-angle negative: u' = π − u.
            frame.x_axis = -frame.x_axis;
            frame.z_axis = -frame.z_axis;
            out.surface = Surface{Surface::Cone{frame, cone->radius, -angle}};
            out.u_scale = -1.0;
            out.v_scale = -c;
            out.u_offset = std::numbers::pi;
        } else {
            out.surface = Surface{Surface::Cone{frame, cone->radius, angle}};
            out.v_scale = c;
        }
    } else if (const auto* s = std::get_if<SurfaceRecord::Sphere>(&r->kind)) {
        const auto [frame, mirrored] = placement_frame(s->placement);
        out.surface = Surface{Surface::Sphere{frame, s->radius}};
        out.mirrored = mirrored;
    } else if (const auto* t = std::get_if<SurfaceRecord::Torus>(&r->kind)) {
        const auto [frame, mirrored] = placement_frame(t->placement);
        out.surface = Surface{Surface::Torus{frame, t->major_radius, t->minor_radius}};
        out.mirrored = mirrored;
    } else if (const auto* e = std::get_if<SurfaceRecord::Extrusion>(&r->kind)) {
        // The basis converts over its default range. If it fails, the reason is already in the
        // list and nothing more is added.
        auto curve = convert_curve_record(*e->basis, std::nullopt, unsupported);
        if (!curve) return std::nullopt;
        out.surface = Surface{Surface::Extrusion{std::move(*curve), e->direction}};
        out.u_scale = parabola_parameter_scale(*e->basis);
    } else if (const auto* rev = std::get_if<SurfaceRecord::Revolution>(&r->kind)) {
        auto profile = convert_curve_record(*rev->basis, std::nullopt, unsupported);
        if (!profile) return std::nullopt;
        Surface::Revolution surface;
        // The domain is read before the profile is moved into the surface.
        surface.profile_params = curve_domain(*profile);
        surface.profile = std::move(*profile);
        surface.axis_origin = rev->location;
        surface.axis_direction = normalize_or(rev->direction);
        surface.angle_params = {0.0, kTwoPi};
        surface.angles = {0.0, kTwoPi};
        surface.swapped = 0;
        out.surface = Surface{std::move(surface)};
        // The profile runs along v on a revolution, whereas an extrusion's curve runs along u, so
        // the parabola scale goes to the other parameter here.
        out.v_scale = parabola_parameter_scale(*rev->basis);
    } else if (const auto* n = std::get_if<SurfaceRecord::Nurbs>(&r->kind)) {
        auto surface = nurbs_surface_from_record(*n, unsupported);
        if (!surface) return std::nullopt;
        out.surface = std::move(*surface);
    } else {
        push_name_once(unsupported, "offset surface");
        return std::nullopt;
    }
    return out;
}

// Each supported kind keeps its own parameter: the point at t on the result is the mapped point at
// t of the input. Edge ranges and trim bounds therefore stay valid unchanged.
std::optional<CurveRecord> map_pcurve_record(const CurveRecord& record, const ParameterMap& map,
                                             NameList& unsupported) {
    auto point = [&map](const Vec3& p) {
        return Vec3{map.u_scale * p.x + map.u_offset, map.v_scale * p.y, p.z};
    };
    // A direction takes the scales but not the offset, since shifting the plane does not turn or
    // stretch it.
    auto vector = [&map](const Vec3& v) { return Vec3{map.u_scale * v.x, map.v_scale * v.y, v.z}; };
    const bool unit = parameter_map_is_unit(map);
    // Reversing one of the two parameters is a reflection; reversing both is a half turn, which
    // keeps the orientation. The product of the scales is negative only in the first case.
    const bool flips = map.u_scale * map.v_scale < 0.0;

    auto conic = [&](auto c, const char* name) -> std::optional<CurveRecord> {
        // Unequal scaling would turn a circle into an ellipse, which the record's single radius
        // cannot hold, so only maps that keep lengths pass.
        if (!unit) {
            push_name_once(unsupported, fmt::format("{} on a cone's parameters", name));
            return std::nullopt;
        }
        c.origin = point(c.origin);
        c.x_direction = vector(c.x_direction);
        // Keeps the direction of travel right after a reflection. With u reversed, x (1, 0, 0)
        // becomes (−1, 0, 0) and the axis (0, 0, 1) becomes (0, 0, −1); their product is still y =
        // (0, 1, 0), as the map requires.
        if (flips) c.axis = -c.axis;
        return CurveRecord{c};
    };

    if (const auto* line = std::get_if<CurveRecord::Line>(&record.kind)) {
        return CurveRecord{CurveRecord::Line{point(line->origin), vector(line->direction)}};
    }
    if (const auto* n = std::get_if<CurveRecord::Nurbs>(&record.kind)) {
        CurveRecord::Nurbs mapped = *n;
        // An affine map of the poles maps the whole curve, so any scales are allowed and the knots
        // and weights stay as they are.
        for (Vec3& pole : mapped.curve.poles) pole = point(pole);
        return CurveRecord{std::move(mapped)};
    }
    if (const auto* t = std::get_if<CurveRecord::Trimmed>(&record.kind)) {
        auto basis = map_pcurve_record(*t->basis, map, unsupported);
        if (!basis) return std::nullopt;
        return CurveRecord{
            CurveRecord::Trimmed{t->first, t->last, Box<CurveRecord>(std::move(*basis))}};
    }
    if (const auto* c = std::get_if<CurveRecord::Circle>(&record.kind)) return conic(*c, "circle");
    if (const auto* e = std::get_if<CurveRecord::Ellipse>(&record.kind))
        return conic(*e, "ellipse");
    if (const auto* p = std::get_if<CurveRecord::Parabola>(&record.kind))
        return conic(*p, "parabola");
    if (const auto* h = std::get_if<CurveRecord::Hyperbola>(&record.kind))
        return conic(*h, "hyperbola");
    // Offset is the kind left over after the branches above. std::get throws if a new kind is
    // added without a branch of its own.
    const auto& offset = std::get<CurveRecord::Offset>(record.kind);
    if (!unit) {
        push_name_once(unsupported, "offset curve on a cone's parameters");
        return std::nullopt;
    }
    auto basis = map_pcurve_record(*offset.basis, map, unsupported);
    if (!basis) return std::nullopt;
    // A reflection swaps the two sides of the basis curve, so the distance changes sign while the
    // direction is kept.
    return CurveRecord{CurveRecord::Offset{flips ? -offset.distance : offset.distance,
                                           offset.direction, Box<CurveRecord>(std::move(*basis))}};
}

}  // namespace quillmont::brep_file
