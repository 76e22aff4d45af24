#pragma once
// Half spaces as the things a boolean subtracts. A half space is unbounded, so nothing here
// meshes or models one whole: the element's mesh is clipped by its plane (or has the bounded
// part of a polygonal half space subtracted), and its exact body is cut by a finite box, or by
// the box's intersection with the boundary prism, that covers everything of the first operand
// lying in the half space.

#include <optional>
#include <span>
#include <vector>

#include "quillmont-extrusion/extrusion_input.hpp"
#include "quillmont-ifc/geometry/item_context.hpp"

namespace quillmont::ifc {

// A point of the base plane and the unit normal pointing into the half space's material, the
// side that is removed; in element coordinates.
struct HalfSpacePlane {
    Vec3 origin;
    Vec3 normal;
};

// True for the three half-space types (exact stored names).
bool is_half_space_type(std::string_view type_name);

// The plane of BaseSurface's Position under the placement: its z axis, turned round unless
// AgreementFlag is false. None when BaseSurface does not resolve or has no Position reference.
std::optional<HalfSpacePlane> half_space_plane(const EntityArena& arena, EntityRef half_space,
                                               const Transform& placement);

// The lateral prism of a polygonal bounded half space: its boundary polygon in the frame of its
// Position under the placement, extruded along the frame's axis across the box with a margin
// of 1% of the box's largest extent (at least 0.01). None when the boundary gives fewer than
// three distinct points or Position is no reference.
std::optional<extrusion::ExtrusionSpec> bounded_half_space_prism(const EntityArena& arena,
                                                                 const IfcCurveSettings& settings,
                                                                 EntityRef half_space,
                                                                 const Transform& placement,
                                                                 const Vec3& lo, const Vec3& hi);

// The mesh of the part of that prism (spanning the points' box) that lies in the half space,
// closed along the plane; none when there is no prism.
std::optional<Mesh> bounded_half_space_cutter(const EntityArena& arena,
                                              const IfcCurveSettings& settings,
                                              EntityRef half_space, const Transform& placement,
                                              std::span<const Vec3> points,
                                              const HalfSpacePlane& plane);

// The exact piece of the first operand minus the half space: a difference whose cutter list is
// empty when nothing of the operand lies in the half space (or the normal is zero). None when
// there is no first operand, its pieces have no extent, or a bounded half space's prism cannot
// be built: the element then keeps its mesh only.
std::optional<BrepPiece> half_space_difference_piece(std::optional<std::vector<BrepPiece>> first,
                                                     const HalfSpacePlane& plane,
                                                     EntityRef half_space,
                                                     const IfcItemContext& context,
                                                     const Transform& placement);

}  // namespace quillmont::ifc
