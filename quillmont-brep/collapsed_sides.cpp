/*
 * Detects where a surface's parameter rectangle shrinks to single points and mends loops of
 * parameter points that touch those places, where one coordinate says nothing about position in
 * space. Detection yields one flag per side plus an optional apex. The repair marks the points
 * lying on flagged sides, finds the nearest unmarked neighbour of each and copies the free
 * coordinate from it. Unwrapping across seams is a separate step that reads only the surface's
 * closed directions and domain. The functions keep no state between calls.
 */
#include "quillmont-brep/collapsed_sides.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace quillmont {

namespace {

// The flag comes first, so a point on the border of a side that does not collapse is never marked.
bool on_side(bool collapsed, double x, double end, double tol) {
    return collapsed && std::fabs(x - end) <= tol;
}

// For every point, the nearest ordinary point before it and after it by list position, the
// earlier on a tie: one pass each way, so a long run of points on a collapsed side (a pole
// circled by many degenerate edges) costs no more than a short one.
std::vector<std::optional<std::size_t>> nearest_ordinary(const std::vector<std::uint8_t>& on_u,
                                                         const std::vector<std::uint8_t>& on_v) {
    const std::size_t n = on_u.size();
    auto ordinary = [&](std::size_t j) { return !on_u[j] && !on_v[j]; };
    std::vector<std::optional<std::size_t>> nearest(n);
    std::optional<std::size_t> before;
    for (std::size_t i = 0; i < n; ++i) {
        nearest[i] = before;
        if (ordinary(i)) before = i;
    }
    std::optional<std::size_t> after;
    for (std::size_t i = n; i-- > 0;) {
        // The strict comparison keeps the earlier neighbour on a tie. In a list O C C C O, with O
        // ordinary, position 1 takes 0, position 2 is two steps from both and keeps 0, and
        // position 3 takes 4.
        if (after && (!nearest[i] || *after - i < i - *nearest[i])) nearest[i] = after;
        if (ordinary(i)) after = i;
    }
    return nearest;
}

}  // namespace

bool side_collapses(const Surface& surface, SurfaceSide side, double fixed,
                    const SurfaceDomain& d, double size) {
    const bool u_side = side == SurfaceSide::UStart || side == SurfaceSide::UEnd;
    SurfacePoints points(surface);
    auto sample = [&](int k) {
        return u_side ? points(fixed, d.v0 + k * (d.v1 - d.v0) / 8.0)
                      : points(d.u0 + k * (d.u1 - d.u0) / 8.0, fixed);
    };
    const Vec3 first = sample(0);
    for (int k = 1; k <= 8; ++k) {
        // The test is negated so that a NaN distance counts as not collapsed.
        if (!(distance(sample(k), first) <= 1e-9 * size)) return false;
    }
    return true;
}

CollapsedSides surface_collapsed_sides(const Surface& surface) {
    CollapsedSides sides;
    if (const auto* cone = std::get_if<Surface::Cone>(&surface.kind)) {
        // A tangent near zero means a constant radius, which never reaches an apex. With radius 2
        // and tangent 1 the apex lies at v = -2, and its tolerance is (2 + 1) * 1e-6 = 3e-6.
        const double t = std::tan(cone->half_angle);
        if (std::fabs(t) >= 1e-12 && std::isfinite(t)) {
            const double v = -cone->radius / t;
            sides.apex = ConeApex{v, (std::fabs(v) + 1.0) * 1e-6};
        }
    } else if (std::holds_alternative<Surface::Sphere>(surface.kind)) {
        sides.side_v_start = sides.side_v_end = true;
    } else if (std::holds_alternative<Surface::Nurbs>(surface.kind)) {
        const SurfaceDomain d = surface_domain(surface);
        constexpr double inf = std::numeric_limits<double>::infinity();
        Vec3 lo{inf, inf, inf};
        Vec3 hi{-inf, -inf, -inf};
        SurfacePoints points(surface);
        for (int i = 0; i <= 8; ++i) {
            for (int j = 0; j <= 8; ++j) {
                const Vec3 p =
                    points(d.u0 + i * (d.u1 - d.u0) / 8.0, d.v0 + j * (d.v1 - d.v0) / 8.0);
                lo = {min_num(lo.x, p.x), min_num(lo.y, p.y), min_num(lo.z, p.z)};
                hi = {max_num(hi.x, p.x), max_num(hi.y, p.y), max_num(hi.z, p.z)};
            }
        }
        // The grid's largest extent is the scale for the side tests. A patch whose extent is zero
        // or not finite gets no flags, as there is nothing to judge its sides by.
        const double size = max_num(max_num(hi.x - lo.x, hi.y - lo.y), hi.z - lo.z);
        if (size > 0.0 && std::isfinite(size)) {
            sides.side_u_start = side_collapses(surface, SurfaceSide::UStart, d.u0, d, size);
            sides.side_u_end = side_collapses(surface, SurfaceSide::UEnd, d.u1, d, size);
            sides.side_v_start = side_collapses(surface, SurfaceSide::VStart, d.v0, d, size);
            sides.side_v_end = side_collapses(surface, SurfaceSide::VEnd, d.v1, d, size);
        }
    }
    return sides;
}

void repair_points_on_collapsed_sides(const Surface& surface, std::vector<Point2>& points) {
    repair_points_on_collapsed_sides(surface, surface_collapsed_sides(surface), points);
}

void repair_points_on_collapsed_sides(const Surface& surface, const CollapsedSides& sides,
                                      std::vector<Point2>& points) {
    if (!sides.any() && !sides.apex) return;
    if (points.empty()) return;
    const SurfaceDomain d = surface_domain(surface);
    const double tol_u = 1e-6 * std::fabs(d.u1 - d.u0);
    const double tol_v = 1e-6 * std::fabs(d.v1 - d.v0);

    const std::size_t n = points.size();
    std::vector<std::uint8_t> on_u(n), on_v(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Point2& p = points[i];
        on_u[i] = on_side(sides.side_u_start, p.x, d.u0, tol_u) ||
                  on_side(sides.side_u_end, p.x, d.u1, tol_u);
        on_v[i] = on_side(sides.side_v_start, p.y, d.v0, tol_v) ||
                  on_side(sides.side_v_end, p.y, d.v1, tol_v) ||
                  (sides.apex && std::fabs(p.y - sides.apex->v) <= sides.apex->tolerance);
    }
    // Both passes read the marks and the ordinary points, which neither pass changes.
    const std::vector<std::optional<std::size_t>> nearest = nearest_ordinary(on_u, on_v);
    // A corner point, marked in both directions, is left alone, and so is every marked point when
    // the list holds no ordinary one. In the second loop a sphere's pole whose nearest neighbour
    // has u = 1.2 takes u = 1.2 and keeps its own v.
    for (std::size_t i = 0; i < n; ++i) {
        if (on_u[i] && !on_v[i] && nearest[i]) points[i].y = points[*nearest[i]].y;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (on_v[i] && !on_u[i] && nearest[i]) points[i].x = points[*nearest[i]].x;
    }
}

std::optional<std::vector<Point2>> trimmed_face_uv_fit(const Surface& surface,
                                                       std::vector<Point2> points) {
    if (points.empty()) return points;
    const ClosedDirections closed = surface_closed_directions(surface);
    const SurfaceDomain d = surface_domain(surface);
    const double pu = std::fabs(d.u1 - d.u0);
    const double pv = std::fabs(d.v1 - d.v0);
    // A domain of zero width would make the period below a zero divisor, so that direction is not
    // unwrapped.
    const bool wrap_u = closed.u && d.u1 - d.u0 != 0.0;
    const bool wrap_v = closed.v && d.v1 - d.v0 != 0.0;
    // The predecessor has already been moved, so shifts carry along the list and the results may
    // leave the domain. With a period of 6.28, a step from 6.2 to 0.1 gives round(0.97) = 1 and
    // moves the second point to 6.38. The first point stays put.
    for (std::size_t i = 1; i < points.size(); ++i) {
        if (wrap_u) points[i].x += std::round((points[i - 1].x - points[i].x) / pu) * pu;
        if (wrap_v) points[i].y += std::round((points[i - 1].y - points[i].y) / pv) * pv;
    }
    // A loop that winds once round a closed direction and comes back to its starting place now
    // ends a whole period away from it, so it is refused.
    if ((closed.u && std::fabs(points.back().x - points.front().x) > 0.5 * pu) ||
        (closed.v && std::fabs(points.back().y - points.front().y) > 0.5 * pv)) {
        return std::nullopt;
    }
    return points;
}

}  // namespace quillmont
