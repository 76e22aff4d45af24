#pragma once
// The wall of one face: its surface moved by a signed distance along the surface's own normal.
// Analytic kinds move by formula; a wall the distance swallows (a radius gone) is a collapse
// with a "too thick: " reason, which the caller turns into a face without a wall. Also the
// normals the walls of swept faces and of shared tangent edges are offset along, and the image
// of a face point on its wall.

#include <optional>
#include <string_view>
#include <variant>

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-anvilcrest/foundation/surface_inversion.hpp"
#include "quillmont/curve.hpp"
#include "quillmont/surface.hpp"

namespace quillmont::anvilcrest {

struct OffsetWall {
    struct Collapsed {
        std::string_view reason;
    };
    std::variant<Surface, Collapsed> kind;
};

// The tolerance is positive and finite, d finite (the callers check both).
KernelResult<OffsetWall> offset_walls(const Surface& surface, double d, double tolerance);

namespace offset_detail {
// The wall of a NURBS face: the exact offset sampled and fitted, refined until the fit lies
// within a quarter of the tolerance, and reaching past the face's real sides.
KernelResult<OffsetWall> offset_free_form_wall(const NurbsSurface& surface, double d,
                                               double tolerance);
}  // namespace offset_detail

// The normal by differences of the surface point, oriented as surface_normal.
Vec3 wall_normal(const Surface& surface, double u, double v);

// The point of a wall nearest p and its (u, v). On a sphere it lies on the ray from the centre,
// so that a point beside a pole keeps its meridian: the general inversion brings such a point
// onto the pole itself, up to 1e-8 of the radius off, and its angle about the axis is then noise
// (a seam loop laid out by it turned against its face's).
std::optional<SurfacePoint> wall_foot(const Surface& wall, const Vec3& p);

// The image of a face point on the face's wall: the exact offset at the point's parameters on a
// NURBS face (its wall is only a fit), else the point's foot on the wall.
std::optional<Vec3> offset_point_onto_wall(const Surface& face, const Surface& wall, double d,
                                           const Vec3& p);

// The normal of whichever of two faces lies nearer the edge curve's point at t, each inversion
// starting from the last parameters found on that surface.
class NearerSurfaceNormal {
public:
    NearerSurfaceNormal(const Curve& edge, const Surface& first, double tolerance,
                        const Surface& second, Vec3 fallback)
        : edge_(edge), first_(first), second_(second), tolerance_(tolerance), fallback_(fallback) {}
    Vec3 operator()(double t);

private:
    const Curve& edge_;
    const Surface& first_;
    const Surface& second_;
    double tolerance_;
    Vec3 fallback_;
    std::optional<Point2> first_hint_;
    std::optional<Point2> second_hint_;
};

}  // namespace quillmont::anvilcrest
