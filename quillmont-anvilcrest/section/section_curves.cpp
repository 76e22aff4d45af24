/*
 * Finds exact curves for the intersection of two surfaces and relates sampled chains of points to
 * them. Surface pairs with a simple closed form are tried first, then the general intersection,
 * and the results are wrapped as ExactCurve with a spline search where one is needed.
 * Closest-point projection onto these curves drives the meeting-point searches, which alternate
 * between two curves and check the outcome against a tolerance and a travel limit. The angle
 * between surface normals, computed along a chain, feeds the gap allowance that bounds the search
 * at a chain's end. The last functions work on plain parameter lists, open or periodic.
 */
#include "quillmont-anvilcrest/section/section_curves.hpp"

#include <cmath>
#include <limits>

#include "quillmont-anvilcrest/intersect/plane_sections.hpp"
#include "quillmont-anvilcrest/intersect/surface_intersection.hpp"
#include "quillmont-anvilcrest/section/curve_closest_point.hpp"
#include "quillmont/curve_to_nurbs.hpp"
#include "quillmont/numeric.hpp"
#include "quillmont/point_inversion.hpp"

namespace quillmont::anvilcrest {

namespace {

// Caps the alternating projections, which converge slowly where curves meet at a small angle.
// Running out of passes is not a failure in itself: the last point still goes through the
// tolerance checks.
constexpr int kMeetingPasses = 200;

double angle_in_turn(double y, double x) {
    // atan2 answers between minus and plus half a turn; negative angles are moved up by one turn,
    // so y = -1, x = 0 gives three quarters of a turn.
    double a = std::fmod(std::atan2(y, x), kSectionTwoPi);
    if (a < 0.0) a += kSectionTwoPi;
    return a;
}

std::optional<Point2> params_at(const SurfaceParams& params, int side) {
    return side == 0 ? params.a : params.b;
}

Point2 point_params(const Surface& s, const SnappedChain& chain, std::size_t i, int side) {
    // The stored parameters may be fewer than the points or lack this side; the point is then
    // inverted on the surface, with no hint from its neighbours.
    if (i < chain.params.size()) {
        if (const auto uv = params_at(chain.params[i], side)) return *uv;
    }
    return surface_uv_of_point_unhinted(s, chain.points[i]);
}

// The radius of curvature across the section of a round surface at (u, v); none for others.
std::optional<double> round_radius(const Surface& s, const Point2& uv) {
    if (const auto* c = std::get_if<Surface::Cylinder>(&s.kind)) return std::fabs(c->radius);
    if (const auto* c = std::get_if<Surface::Cone>(&s.kind)) {
        // The distance from the axis at height v, divided by the cosine of the half angle, is the
        // radius of curvature across the slant. A radius of 3 at v = 0 with a half angle of 60
        // degrees gives 6.
        return std::fabs((c->radius + std::tan(c->half_angle) * uv.y) / std::cos(c->half_angle));
    }
    if (const auto* c = std::get_if<Surface::Sphere>(&s.kind)) return std::fabs(c->radius);
    if (const auto* t = std::get_if<Surface::Torus>(&s.kind)) {
        const double cv = std::cos(uv.y);
        // A torus has two principal radii: the tube's, and this one, which grows without bound
        // towards the top and bottom circles where the cosine vanishes. The larger is returned;
        // major 10 and minor 2 at v = 0 give 12.
        const double second = std::fabs(cv) < 1e-300
                                  ? kSectionInf
                                  : std::fabs((t->major_radius + t->minor_radius * cv) / cv);
        if (std::isnan(second)) return std::fabs(t->minor_radius);
        return std::fmax(std::fabs(t->minor_radius), second);
    }
    return std::nullopt;
}

}  // namespace

std::optional<ExactCurve> exact_chain_curve(const Curve& curve) {
    const Curve& basis = curve_basis(curve);
    // The case numbers are positions in the variant behind Curve::kind, so reordering its
    // alternatives would silently change what each case handles.
    switch (basis.kind.index()) {
        case 0:  // Line
        case 1:  // Circle
            return ExactCurve{std::nullopt, basis};
        case 5: {  // Nurbs
            const NurbsCurve& spline = std::get<Curve::Nurbs>(basis.kind).curve;
            return ExactCurve{std::nullopt, basis, std::make_shared<const SplineSearch>(spline)};
        }
        case 2: {  // Ellipse
            std::optional<NurbsCurve> form = curve_to_nurbs(basis);
            if (!form) return std::nullopt;
            // The search has to be built before the spline form is moved into the result. The
            // ellipse itself is kept too, because parameters on it are measured as angles.
            auto search = std::make_shared<const SplineSearch>(*form);
            return ExactCurve{std::move(form), basis, std::move(search)};
        }
        default:
            return std::nullopt;
    }
}

// Recognises a bilinear four-pole patch whose poles share one plane and returns that plane, with
// its origin at the first pole and x towards the second. The plane is unbounded, so the extent of
// the patch is not carried over.
std::optional<Surface> plane_of_flat_patch(const Surface& surface) {
    const auto* patch = std::get_if<Surface::Nurbs>(&surface.kind);
    if (!patch) return std::nullopt;
    const NurbsSurface& n = patch->surface;
    if (n.degree_u != 1 || n.degree_v != 1 || n.poles.size() != 4) return std::nullopt;
    const Vec3& p0 = n.poles[0];
    const Vec3 a = n.poles[1] - p0;
    const Vec3 b = n.poles[2] - p0;
    const Vec3 c = n.poles[3] - p0;
    const Vec3 normal = cross(a, b);
    const double n_len = length(normal);
    // Rejects poles whose first two edges are parallel or zero, where no normal exists; the
    // negated form catches NaN as well.
    if (!(n_len > 1e-30)) return std::nullopt;
    const double size = max_num(max_num(length(a), length(b)), length(c));
    const Vec3 z = normal / n_len;
    // The first three poles define the plane, so only the fourth can leave it. The allowance
    // scales with the patch: on a unit square a lift of 1e-6 is far above roughly 1.4e-9 and is
    // refused.
    if (std::fabs(dot(z, c)) > 1e-9 * size) return std::nullopt;
    const double a_len = length(a);
    if (!(a_len > 1e-30)) return std::nullopt;
    const Vec3 x = a / a_len;
    return Surface{Surface::Plane{Frame{p0, x, cross(z, x), z}}};
}

// Cuts an endless cylinder with a plane. With c the cosine between plane normal and axis, the half
// axes are radius / c and radius: a tilt of 60 degrees and radius 2 give 4 and 2.
std::optional<Curve> plane_cylinder_ellipse(const Frame& plane, const Surface::Cylinder& cylinder) {
    const Vec3& n = plane.z_axis;
    const Vec3& z = cylinder.frame.z_axis;
    const double nz = dot(n, z);
    const double c = std::fabs(nz);
    // Near 0 the plane runs along the axis and the section is no ellipse; near 1 it is practically
    // a circle, and the direction of the long axis would be lost in rounding.
    if (!(c >= 1e-6) || c > 0.999999999) return std::nullopt;
    // The axis direction flattened into the plane is the direction of the long half axis.
    const Vec3 m = z - n * nz;
    const double m_len = length(m);
    if (!(m_len > 1e-30)) return std::nullopt;
    // The centre is where the cylinder's axis pierces the plane; the division is covered by the
    // lower limit on c above.
    const Vec3 centre =
        cylinder.frame.origin + z * (dot(n, plane.origin - cylinder.frame.origin) / nz);
    const Vec3 x = m / m_len;
    return Curve{Curve::Ellipse{cylinder.radius / c, cylinder.radius, 0.0, kSectionTwoPi,
                                Frame{centre, x, cross(n, x), n}}};
}

// Handles only planes through the apex, where the section consists of straight lines. The result
// is empty for other planes, for a cone with almost no slope, and for a plane that touches the
// apex alone.
std::vector<Curve> plane_cone_lines(const Frame& plane, const Surface::Cone& cone, double bound) {
    std::vector<Curve> out;
    const double ta = std::tan(cone.half_angle);
    if (!(std::fabs(ta) >= 1e-12)) return out;
    const Vec3& z = cone.frame.z_axis;
    // Going back along the axis by radius / tan(half angle) reaches the point where the radius is
    // zero.
    const Vec3 apex = cone.frame.origin - z * (cone.radius / ta);
    const Vec3& n = plane.z_axis;
    if (std::fabs(dot(n, apex - plane.origin)) > std::fmax(std::fabs(cone.radius), 1.0) * 1e-9) {
        return out;
    }
    const double s = std::sin(std::fabs(cone.half_angle));
    const double k = std::cos(cone.half_angle);
    const double d = dot(n, z);
    const Vec3 w = n - z * d;
    const double w_len = length(w);
    if (!(w_len >= 1e-12)) return out;
    // A line on the cone has direction z cos(h) + u sin(h), with h the half angle and u a unit
    // vector across the axis. Requiring it to be perpendicular to the plane normal fixes the
    // cosine of u's angle from e1 as x / w_len. A plane containing the axis has d = 0, so the
    // angles are plus and minus 90 degrees.
    const double x = -k * d / s;
    // Above 1 the cosine has no angle, meaning the plane is too flat across the axis to hold a
    // line of the cone. The tiny excess lets tangent planes through despite rounding, and the
    // clamp below keeps acos defined.
    if (!(std::fabs(x) <= w_len * 1.000000000001)) return out;
    const double phi = std::acos(clamp_num(x / w_len, -1.0, 1.0));
    const Vec3 e1 = w / w_len;
    const Vec3 e2 = cross(z, e1);
    const auto line = [&](double f) {
        // Each line runs by bound to both sides of the apex, so it covers both halves of the
        // double cone.
        const Vec3 g = z * k + (e1 * std::cos(f) + e2 * std::sin(f)) * s;
        return Curve{Curve::Line{apex - g * bound, apex + g * bound}};
    };
    // In a tangent plane both solutions fall together, so only one line is emitted.
    if (phi >= kPi - 1e-9 || phi <= 1e-9) {
        out.push_back(line(phi));
    } else {
        out.push_back(line(phi));
        out.push_back(line(-phi));
    }
    return out;
}

std::vector<ExactCurve> face_pair_exact_curves(const Surface* a, const Surface* b,
                                               const AxialRanges& ranges, double bound,
                                               double step) {
    std::vector<ExactCurve> out;
    // A face may have no surface, as section_face_surface reports by null; such a pair gives no
    // curves.
    if (!a || !b) return out;
    // The optionals must stay in scope to the end of the function, because sa and sb may refer
    // into them.
    const std::optional<Surface> flat_a = plane_of_flat_patch(*a);
    const std::optional<Surface> flat_b = plane_of_flat_patch(*b);
    const Surface& sa = flat_a ? *flat_a : *a;
    const Surface& sb = flat_b ? *flat_b : *b;
    std::vector<Curve> curves;
    const auto* pa = std::get_if<Surface::Plane>(&sa.kind);
    const auto* pb = std::get_if<Surface::Plane>(&sb.kind);
    const auto* ca = std::get_if<Surface::Cylinder>(&sa.kind);
    const auto* cb = std::get_if<Surface::Cylinder>(&sb.kind);
    const auto* ka = std::get_if<Surface::Cone>(&sa.kind);
    const auto* kb = std::get_if<Surface::Cone>(&sb.kind);
    if ((pa && cb) || (ca && pb)) {
        if (auto e = plane_cylinder_ellipse(pa ? pa->frame : pb->frame, cb ? *cb : *ca)) {
            curves.push_back(std::move(*e));
        }
    } else if ((pa && kb) || (ka && pb)) {
        curves = plane_cone_lines(pa ? pa->frame : pb->frame, kb ? *kb : *ka, bound);
    } else if (ca && cb) {
        if (const auto planes =
                cylinder_pair_planes(ca->frame, ca->radius, cb->frame, cb->radius)) {
            auto first = plane_cylinder_ellipse(planes->first, *ca);
            auto second = plane_cylinder_ellipse(planes->second, *ca);
            // Both ellipses are required; with only one, the pair is left to the general
            // intersection so that half of the section is not lost.
            if (first && second) {
                curves.push_back(std::move(*first));
                curves.push_back(std::move(*second));
            }
        }
    }
    // Also reached when a closed form declined, for example a plane square to a cylinder or a
    // plane that misses a cone's apex.
    if (curves.empty()) curves = intersect_surfaces(sa, sb, ranges, bound, step);
    for (const Curve& c : curves) {
        // Curves of a kind that exact_chain_curve does not take are dropped here, so an empty
        // result does not prove that the surfaces stay apart.
        if (auto e = exact_chain_curve(c)) out.push_back(std::move(*e));
    }
    return out;
}

double exact_curve_param(const ExactCurve& e, const Vec3& p) {
    if (const auto* l = std::get_if<Curve::Line>(&e.curve.kind)) {
        const Vec3 d = l->end - l->start;
        const double dd = dot(d, d);
        // The parameter is 0 at the start and 1 at the end and is not clamped: on a line from x =
        // 0 to x = 10, a point at x = 15 gives 1.5.
        return dd > 0.0 ? dot(p - l->start, d) / dd : 0.0;
    }
    if (const auto* c = std::get_if<Curve::Circle>(&e.curve.kind)) {
        const Vec3 w = p - c->frame.origin;
        const double r = std::fmax(c->radius, 1e-300);
        // No projection is needed first, since moving a point radially does not change its angle.
        return angle_in_turn(dot(w, c->frame.y_axis) / r, dot(w, c->frame.x_axis) / r);
    }
    if (const auto* c = std::get_if<Curve::Ellipse>(&e.curve.kind)) {
        // The point has to be brought onto the ellipse first: dividing by the half axes yields the
        // curve's angle parameter only for points on it.
        const Vec3 w = exact_curve_closest_point(e, p) - c->frame.origin;
        return angle_in_turn(dot(w, c->frame.y_axis) / std::fmax(c->b, 1e-300),
                             dot(w, c->frame.x_axis) / std::fmax(c->a, 1e-300));
    }
    if (const auto* n = std::get_if<Curve::Nurbs>(&e.curve.kind)) {
        return e.spline ? e.spline->search.closest_param(p)
                        : nurbs_curve_closest_param(n->curve, p);
    }
    return 0.0;
}

Vec3 exact_curve_closest_point(const ExactCurve& e, const Vec3& p) {
    // A prepared search is preferred, then a plain spline, then the curve's own closed form. An
    // ellipse made by exact_chain_curve therefore projects through its spline form. If the last
    // way finds nothing, p comes back unchanged.
    if (e.spline) return nurbs_curve_point(e.spline->curve, e.spline->search.closest_param(p));
    if (e.nurbs) return nurbs_curve_point(*e.nurbs, nurbs_curve_closest_param(*e.nurbs, p));
    return closest_point_on_curve(e.curve, p).value_or(p);
}

bool exact_curve_closed(const ExactCurve& e) {
    if (const auto* c = std::get_if<Curve::Circle>(&e.curve.kind)) {
        // The limit lies about 1e-9 below a full turn, so a range that lost a little to rounding
        // still counts as closed.
        return std::fabs(c->t1 - c->t0) >= 6.283185306179586;
    }
    if (const auto* c = std::get_if<Curve::Ellipse>(&e.curve.kind)) {
        return std::fabs(c->t1 - c->t0) >= 6.283185306179586;
    }
    if (const auto* n = std::get_if<Curve::Nurbs>(&e.curve.kind)) {
        const NurbsCurve& c = n->curve;
        // The end knots are read at the degree and at the pole count, so the knot list must be
        // longer than the pole list.
        if (c.poles.empty() || c.knots.size() <= c.poles.size()) return false;
        double m = 0.0;
        for (const Vec3& q : c.poles) m = max_num(m, distance(q, c.poles[0]));
        // Closeness of the ends is judged relative to the farthest pole from the first, which
        // makes the test independent of the model's scale.
        const double s = 1e-9 * std::fmax(m, 1e-300);
        const Vec3 a = nurbs_curve_point(c, c.knots[c.degree]);
        const Vec3 b = nurbs_curve_point(c, c.knots[c.poles.size()]);
        return s >= distance(a, b);
    }
    return false;
}

std::optional<Vec3> curves_meeting_point(std::span<const ExactCurve> curves, std::size_t i,
                                         std::size_t j, double tol, const Vec3& p0, double limit) {
    Vec3 x = p0;
    for (int pass = 0; pass < kMeetingPasses; ++pass) {
        // Projecting onto one curve and then the other draws x towards a common point near p0; x
        // is on the second curve after each pass.
        const Vec3 y = exact_curve_closest_point(curves[i], x);
        const Vec3 next = exact_curve_closest_point(curves[j], y);
        const bool settled = distance(next, x) <= 1e-6 * tol;
        x = next;
        if (settled) break;
    }
    // Distance is measured from the starting point, so a genuine crossing farther away than limit
    // is refused. A NaN distance fails as well.
    if (!(distance(x, p0) <= limit)) return std::nullopt;
    if (distance(exact_curve_closest_point(curves[i], x), x) <= tol &&
        distance(exact_curve_closest_point(curves[j], x), x) <= tol) {
        return x;
    }
    return std::nullopt;
}

std::vector<double> chain_sines(const SnappedChain& chain, const Surface& a, const Surface& b) {
    // Entries start at 0, the value for tangent surfaces, and keep it where parameters or normals
    // are unusable. Consumers thus treat an unknown angle like tangency, which gives the wider
    // allowance.
    std::vector<double> out(chain.points.size(), 0.0);
    for (std::size_t i = 0; i < chain.points.size(); ++i) {
        const Point2 ua = point_params(a, chain, i, 0);
        const Point2 ub = point_params(b, chain, i, 1);
        if (!is_finite(ua) || !is_finite(ub)) continue;
        const double s =
            length(cross(surface_normal(a, ua.x, ua.y), surface_normal(b, ub.x, ub.y)));
        // Rounding can lift the length of the cross product slightly above 1, hence the cap.
        out[i] = std::isnan(s) ? 0.0 : std::fmin(1.0, s);
    }
    return out;
}

double chain_gap_allowance(const SnappedChain& chain, const Surface& a, const Surface& b,
                           double tol, std::span<const double> sines, std::size_t index) {
    double rho = 0.0;
    for (int side = 0; side < 2; ++side) {
        const Surface& s = side == 0 ? a : b;
        const Point2 uv = point_params(s, chain, index, side);
        if (!is_finite(uv)) continue;
        const std::optional<double> r = round_radius(s, uv);
        if (r && *r > 0.0) rho = std::fmax(rho, *r);
    }
    // This is the chord of a circle of radius rho that bulges from its arc by about tol. With rho
    // = 50 and tol = 0.01 it is 2; a sine of 0.1 makes the other term 0.4, so the result is 2,
    // below the cap of 10.
    const double f = 2.0 * std::sqrt(2.0 * rho * tol);
    // Surfaces that cross at a shallow angle let a point slide far along them within tolerance, so
    // the allowance grows as the sine shrinks. The floor avoids dividing by zero.
    const double g = 4.0 * tol / std::fmax(sines[index], 1e-9);
    const double reach = std::isnan(std::fmax(f, g)) ? f : std::fmax(f, g);
    const double capped = std::fmin(reach, 1000.0 * tol);
    return std::isnan(capped) ? reach : capped;
}

std::optional<std::pair<Vec3, std::uint8_t>> end_curve_meeting_point(
    const SnappedChain& chain, std::span<const double> allowance, const Surface& a,
    const Surface& b, std::span<const double> sines, double tol, std::span<const ExactCurve> curves,
    std::size_t end, std::size_t k) {
    const Vec3& p = chain.points[end];
    const std::vector<Curve>& edges = end == 0 ? chain.start_curves : chain.end_curves;
    if (edges.empty()) return std::nullopt;
    // The computed allowance counts only up to 100 times tol here, while the caller's own
    // allowance for this end is taken in full.
    const double limit = std::fmax(
        allowance[end], std::fmin(chain_gap_allowance(chain, a, b, tol, sines, end), 100.0 * tol));
    // The first edge curve that passes the checks wins; later ones are not compared, so their
    // order matters.
    for (const Curve& edge : edges) {
        Vec3 x = p;
        bool failed = false;
        for (int pass = 0; pass < kMeetingPasses; ++pass) {
            const Vec3 y = exact_curve_closest_point(curves[k], x);
            const std::optional<Vec3> next = closest_point_on_curve(edge, y);
            if (!next) {
                failed = true;
                break;
            }
            const bool settled = distance(*next, x) <= 1e-6 * tol;
            x = *next;
            if (settled) break;
        }
        if (failed || !(distance(x, p) <= limit)) continue;
        const double off = distance(exact_curve_closest_point(curves[k], x), x);
        if (!(off <= tol)) continue;
        // The point lies on the edge curve. The flag tells whether the exact curve practically
        // passes through it: at tol = 0.01 an offset of 5e-6 gives 1, while 5e-5 is accepted with
        // 0.
        return std::pair{x, static_cast<std::uint8_t>(off <= 0.001 * tol ? 1 : 0)};
    }
    return std::nullopt;
}

// Adds up the shortest signed steps between successive parameters. With count equal to n the
// modulo adds the closing step back to the first: 0, 120, 240 at period 360 travel 360, while 350,
// 10, 30 travel 20 + 20 - 40 = 0. Count must not exceed n.
double periodic_travel(std::size_t count, std::span<const double> params, std::size_t n,
                       double period) {
    double sum = -0.0;
    for (std::size_t i = 1; i <= count; ++i) {
        double w = std::fmod(params[i % n] - params[i - 1], period);
        if (w < 0.0) w += std::fabs(period);
        if (w > period / 2.0) w -= period;
        sum += w;
    }
    return sum;
}

std::optional<std::size_t> next_parameter_wrap(std::size_t& cur, std::size_t end,
                                               std::span<const double> params, double period) {
    while (cur < end) {
        const std::size_t i = cur++;
        // A drop of more than half a period is read as passing the seam: at period 360, 350
        // followed by 10 is a wrap and 200 followed by 100 is not. Rises are not reported. The
        // cursor has already moved on, so the next call continues behind the hit.
        if (i + 1 < params.size() && params[i] - period / 2.0 > params[i + 1]) return i;
    }
    return std::nullopt;
}

bool neighbour_below(std::size_t c, std::span<const double> values, bool closed, double s,
                     std::size_t k) {
    // Written as a negation so that NaN counts as below.
    const auto below = [&](double v) { return !(v >= s); };
    const std::size_t n = values.size();
    if (n == 0) return false;
    if (closed) {
        // Adding n before subtracting keeps the unsigned index from going under zero. With n = 5,
        // c = 1 and k = 2 the neighbours are 4 and 3.
        const std::size_t before = (c + n - (k % n)) % n;
        const std::size_t after = (c + k) % n;
        return below(values[before]) || below(values[after]);
    }
    // On an open chain a neighbour beyond either end does not count as below.
    if (k <= c && below(values[c - k])) return true;
    return c + k < n && below(values[c + k]);
}

}  // namespace quillmont::anvilcrest
