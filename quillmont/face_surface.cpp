/*
 * Answers the surface queries of face meshing, either straight from a surface or through a
 * per-face view. The free functions pass on to the surface routines, except that first derivatives
 * of the analytic kinds are worked out here. The view sends each point, normal and derivative
 * query through one wrapping step, whose closed directions and wrapper are computed on first use
 * and then kept. Its domain and grid answers also depend on the options it was built with.
 */
#include "quillmont/face_surface.hpp"

#include <cmath>

#include "quillmont/uv_wrap.hpp"

namespace quillmont {

Vec3 face_surface_point(const Surface& surface, double u, double v) {
    return surface_point(surface, u, v);
}

Vec3 face_surface_normal(const Surface& surface, double u, double v) {
    return surface_normal(surface, u, v);
}

std::optional<SurfacePartials> face_surface_partials(const Surface& surface, double u, double v) {
    // Taken once before the dispatch because the four round kinds share u as the angle about the
    // frame's z axis; the other kinds ignore both values.
    const double c = std::cos(u);
    const double s = std::sin(u);
    // T = c·Y − s·X (along u), N = c·X + s·Y (radial).
    const auto tangent = [c, s](const Frame& f) { return f.y_axis * c - f.x_axis * s; };
    const auto radial = [c, s](const Frame& f) { return f.x_axis * c + f.y_axis * s; };
    struct Visitor {
        double u;
        double v;
        decltype(tangent) t;
        decltype(radial) n;
        std::optional<SurfacePartials> operator()(const Surface::Plane& p) const {
            return SurfacePartials{p.frame.x_axis, p.frame.y_axis};
        }
        std::optional<SurfacePartials> operator()(const Surface::Cylinder& p) const {
            return SurfacePartials{t(p.frame) * p.radius, p.frame.z_axis};
        }
        // Here v is height along the axis, not slant length, so the v derivative has a z part of
        // exactly 1. With radius 2, half angle 45° and v = 3 the u derivative has length 5. At the
        // apex, v = −2, it shrinks to zero.
        std::optional<SurfacePartials> operator()(const Surface::Cone& p) const {
            const double ta = std::tan(p.half_angle);
            return SurfacePartials{t(p.frame) * (p.radius + v * ta),
                                   n(p.frame) * ta + p.frame.z_axis};
        }
        // Here v is latitude. The u derivative shrinks with cos v and all but vanishes at the
        // poles, so the cross product of the two gives no usable normal there.
        std::optional<SurfacePartials> operator()(const Surface::Sphere& p) const {
            const double cv = std::cos(v);
            const double sv = std::sin(v);
            return SurfacePartials{t(p.frame) * (p.radius * cv),
                                   (p.frame.z_axis * cv - n(p.frame) * sv) * p.radius};
        }
        // Here v is the angle around the tube: the distance from the axis is major + minor at v =
        // 0 and major − minor at v = π.
        std::optional<SurfacePartials> operator()(const Surface::Torus& p) const {
            const double cv = std::cos(v);
            const double sv = std::sin(v);
            return SurfacePartials{t(p.frame) * (p.major_radius + p.minor_radius * cv),
                                   (p.frame.z_axis * cv - n(p.frame) * sv) * p.minor_radius};
        }
        std::optional<SurfacePartials> operator()(const Surface::Nurbs& p) const {
            return nurbs_surface_derivs(p.surface, u, v);
        }
        std::optional<SurfacePartials> operator()(const Surface::Revolution&) const {
            return std::nullopt;
        }
        std::optional<SurfacePartials> operator()(const Surface::Extrusion&) const {
            return std::nullopt;
        }
        std::optional<SurfacePartials> operator()(const Surface::Sum&) const {
            return std::nullopt;
        }
    };
    // The visitor has to accept every alternative of the variant, so a new surface kind does not
    // compile until it gets an overload above.
    return std::visit(Visitor{u, v, tangent, radial}, surface.kind);
}

bool face_surface_is_plane(const Surface& surface) {
    return surface_kind_code(surface) == kPlaneKindCode;
}

ClosedDirections face_surface_closed(const Surface& surface) {
    return surface_closed_directions(surface);
}

SurfaceDomain face_surface_domain(const Surface& surface) {
    return surface_domain(surface);
}

bool face_surface_is_not_plane(const Surface& surface) {
    return !face_surface_is_plane(surface);
}

std::pair<std::vector<double>, std::vector<double>> face_surface_interior_knots(
    const Surface& surface) {
    return surface_interior_knots(surface);
}

// The wrapper is built once from the surface and its closed directions and is not rebuilt. The v
// range override plays no part in it.
Point2 FaceSurfaceView::wrapped(double u, double v) const {
    if (!wrap_) {
        const ClosedDirections c = closed.get(surface);
        wrap_.emplace(surface, c.u, c.v);
    }
    return (*wrap_)(u, v);
}

Vec3 FaceSurfaceView::point(double u, double v) const {
    const Point2 w = wrapped(u, v);
    return points_(w.x, w.y);
}

Vec3 FaceSurfaceView::normal(double u, double v) const {
    const Point2 w = wrapped(u, v);
    return points_.normal(w.x, w.y);
}

std::optional<SurfacePartials> FaceSurfaceView::partials(double u, double v) const {
    // Uses the same wrapped parameters as point and normal, so the three agree on the location
    // even when the caller has walked past a seam.
    const Point2 w = wrapped(u, v);
    return face_surface_partials(surface, w.x, w.y);
}

bool FaceSurfaceView::is_plane() const {
    return face_surface_is_plane(surface);
}

ClosedDirections FaceSurfaceView::closed_directions() const {
    return closed.get(surface);
}

SurfaceDomain FaceSurfaceView::domain() const {
    SurfaceDomain d = surface_domain(surface);
    // Only the v bounds are replaced; u keeps the surface's own range.
    if (v_range) {
        d.v0 = v_range->first;
        d.v1 = v_range->second;
    }
    return d;
}

bool FaceSurfaceView::wants_grid() const {
    if (grid_nurbs_only) return std::holds_alternative<Surface::Nurbs>(surface.kind);
    return face_surface_is_not_plane(surface);
}

std::pair<std::vector<double>, std::vector<double>> FaceSurfaceView::interior_knots() const {
    return surface_interior_knots(surface);
}

}  // namespace quillmont
