#pragma once
// The surfaces that faces of IFC B-reps lie on, as exact surfaces placed by a transform: the
// plane, cylinder, cone, sphere and torus and B-spline surfaces with knots, rational or not.
// Analytic surfaces take no shear or mirror, so a transform that is not a rotation with one
// uniform scale gives none.

#include <optional>
#include <vector>

#include "quillmont-ifc/structure/attr_readers.hpp"
#include "quillmont/surface.hpp"
#include "quillmont/transform.hpp"

namespace quillmont::ifc {

std::optional<Surface> convert_ifc_surface(const EntityArena& arena, std::uint64_t surface,
                                           const Transform& transform);
// The rows of WeightsData: the integers and reals of each entry that is a list, an empty row for
// any other entry; no rows when the attribute is no list.
std::vector<std::vector<double>> ifc_weights_data(const EntityArena& arena, EntityRef surface);
// The poles are mapped by the transform; multiplicities are summed against the knot counts the
// surface needs before any knot is written.
std::optional<NurbsSurface> ifc_bspline_surface(const EntityArena& arena, EntityRef surface,
                                                const Transform& transform);

}  // namespace quillmont::ifc
