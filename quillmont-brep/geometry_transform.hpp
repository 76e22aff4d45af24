#pragma once
// Exact geometry carried through an affine transform. Every kind keeps its form and its
// parameters (a circle stays a circle over the same range, a NURBS surface keeps its knots), so
// trims, parameter ranges and parameter-space curves that refer to the geometry stay valid;
// scale, mirror and shear are carried by the frame axes and control points. Degenerate
// transforms pass through the formulas unchanged (transform_brep refuses them).

#include <optional>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont-brep/planar_polygon.hpp"
#include "quillmont/curve.hpp"
#include "quillmont/surface.hpp"
#include "quillmont/transform.hpp"

namespace quillmont {

// A point mapped as ((x·p.x + y·p.y) + z·p.z) + origin, summed in this order.
Vec3 transform_as_point(const Transform& t, const Vec3& p);

// Each point mapped as a point, in a new list of the same order.
std::vector<Vec3> transform_points(std::span<const Vec3> points, const Transform& t);

// The transformed curve, or the text of the unsupported curve met (also inside trimmed
// wrappers, which are walked without recursion however deeply they nest).
tl::expected<Curve, std::string> transform_curve(Curve curve, const Transform& t);

// Writes the result of transform_curve into the slot (empty on an error) and returns it.
std::optional<Curve>& transform_curve_to(std::optional<Curve>& slot, Curve curve,
                                         const Transform& t);

struct TransformedSurface {
    Surface surface;
    // The normal at the same parameters now points against the mapped normal: faces on the
    // surface toggle their reversed flag.
    bool flipped = false;
};

// The transformed surface; `mirror` (the transform's determinant is negative) is taken from the
// caller. Fails with the text of an unsupported curve inside the surface.
tl::expected<TransformedSurface, std::string> transform_surface(Surface surface,
                                                                const Transform& t, bool mirror);

// The points mapped, in reverse order when mirror is set (a ring keeps its winding seen from
// the mapped normal).
std::vector<Vec3> transform_ring(std::span<const Vec3> points, const Transform& t, bool mirror);

// Rings as transform_ring under the transform's own mirror flag; the normal by the linear part
// (not normalised, never negated).
PlanarPolygon transform_planar_polygon(const PlanarPolygon& polygon, const Transform& t);

}  // namespace quillmont
