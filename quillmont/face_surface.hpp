#pragma once
// FaceSurface: the operations through which face meshing, its grid builders and the GPU surface
// patches query a face's surface without knowing its kind. Implementations: PlainFaceSurface
// (a Surface as it is), FaceSurfaceView (per face of a meshing call: parameters wrapped into
// the domain of closed surfaces, an optional v range, grids for NURBS only) and FaceSurfaceRef
// (forwards to another implementation).

#include <optional>
#include <utility>
#include <vector>

#include "quillmont/surface.hpp"
#include "quillmont/uv_wrap.hpp"
#include "quillmont/vec.hpp"

namespace quillmont {

// First partial derivatives (∂S/∂u, ∂S/∂v).
using SurfacePartials = std::pair<Vec3, Vec3>;

class FaceSurface {
public:
    virtual ~FaceSurface() = default;

    virtual Vec3 point(double u, double v) const = 0;
    virtual Vec3 normal(double u, double v) const = 0;
    // None where there are no closed-form first derivatives.
    virtual std::optional<SurfacePartials> partials(double u, double v) const = 0;
    // True: meshing treats the face as flat without sampling normals.
    virtual bool is_plane() const = 0;
    virtual ClosedDirections closed_directions() const = 0;
    virtual SurfaceDomain domain() const = 0;
    // True: meshing lays a parameter grid over the face from domain and interior_knots.
    virtual bool wants_grid() const = 0;
    virtual std::pair<std::vector<double>, std::vector<double>> interior_knots() const = 0;

protected:
    FaceSurface() = default;
    FaceSurface(const FaceSurface&) = default;
    FaceSurface& operator=(const FaceSurface&) = default;
};

// The operations of a plain Surface.
Vec3 face_surface_point(const Surface& surface, double u, double v);
Vec3 face_surface_normal(const Surface& surface, double u, double v);
// Closed forms for the analytic kinds, the NURBS derivatives (none where undefined), none for
// revolution, extrusion and sum surfaces.
std::optional<SurfacePartials> face_surface_partials(const Surface& surface, double u, double v);
bool face_surface_is_plane(const Surface& surface);
ClosedDirections face_surface_closed(const Surface& surface);
SurfaceDomain face_surface_domain(const Surface& surface);
bool face_surface_is_not_plane(const Surface& surface);
std::pair<std::vector<double>, std::vector<double>> face_surface_interior_knots(
    const Surface& surface);

// A Surface as a FaceSurface; borrows the surface.
class PlainFaceSurface final : public FaceSurface {
public:
    explicit PlainFaceSurface(const Surface& surface) : surface_(surface) {}

    Vec3 point(double u, double v) const override { return face_surface_point(surface_, u, v); }
    Vec3 normal(double u, double v) const override { return face_surface_normal(surface_, u, v); }
    std::optional<SurfacePartials> partials(double u, double v) const override {
        return face_surface_partials(surface_, u, v);
    }
    bool is_plane() const override { return face_surface_is_plane(surface_); }
    ClosedDirections closed_directions() const override { return face_surface_closed(surface_); }
    SurfaceDomain domain() const override { return face_surface_domain(surface_); }
    bool wants_grid() const override { return face_surface_is_not_plane(surface_); }
    std::pair<std::vector<double>, std::vector<double>> interior_knots() const override {
        return face_surface_interior_knots(surface_);
    }

private:
    const Surface& surface_;
};

// The view of one face's surface for one meshing call. Point, normal and partials first wrap
// (u, v) into the domain in the surface's closed directions (found on first use and kept in
// `closed`, which closed_directions answers from too), so callers may walk past a seam. Not for
// sharing between threads.
class FaceSurfaceView final : public FaceSurface {
public:
    explicit FaceSurfaceView(const Surface& surface,
                             std::optional<std::pair<double, double>> v_range = std::nullopt,
                             bool grid_nurbs_only = false)
        : v_range(v_range), surface(surface), grid_nurbs_only(grid_nurbs_only), points_(surface) {}

    Vec3 point(double u, double v) const override;
    Vec3 normal(double u, double v) const override;
    std::optional<SurfacePartials> partials(double u, double v) const override;
    bool is_plane() const override;
    ClosedDirections closed_directions() const override;
    SurfaceDomain domain() const override;
    bool wants_grid() const override;
    std::pair<std::vector<double>, std::vector<double>> interior_knots() const override;

    // Replaces the v range that domain reports (cylinder and cone faces, whose nominal v range
    // does not bound them).
    std::optional<std::pair<double, double>> v_range;
    const Surface& surface;
    mutable ClosedCell closed;
    // When set, only NURBS surfaces ask for a parameter grid.
    bool grid_nurbs_only = false;

private:
    Point2 wrapped(double u, double v) const;

    // Station rows and probes share a u or a v with the points before them.
    mutable SurfacePoints points_;
    // Made at the first point, from the closed directions.
    mutable std::optional<UvWrapper> wrap_;
};

// Forwards every operation to the implementation it refers to.
class FaceSurfaceRef final : public FaceSurface {
public:
    explicit FaceSurfaceRef(const FaceSurface& target) : target_(target) {}

    Vec3 point(double u, double v) const override { return target_.point(u, v); }
    Vec3 normal(double u, double v) const override { return target_.normal(u, v); }
    std::optional<SurfacePartials> partials(double u, double v) const override {
        return target_.partials(u, v);
    }
    bool is_plane() const override { return target_.is_plane(); }
    ClosedDirections closed_directions() const override { return target_.closed_directions(); }
    SurfaceDomain domain() const override { return target_.domain(); }
    bool wants_grid() const override { return target_.wants_grid(); }
    std::pair<std::vector<double>, std::vector<double>> interior_knots() const override {
        return target_.interior_knots();
    }

private:
    const FaceSurface& target_;
};

}  // namespace quillmont
