#pragma once
// Points, axis placements, transformation operators and object placements of an IFC file as
// transforms. Unreadable parts fall back to the identity (or the origin) rather than failing.

#include <cstdint>
#include <optional>

#include "quillmont-ifc/structure/attr_readers.hpp"
#include "quillmont/transform.hpp"

namespace quillmont::ifc {

// A chain of relative local placements deeper than this is cut: the placement at the cap
// counts as the identity, so cyclic chains end.
inline constexpr std::uint32_t kPlacementDepthLimit = 64;

// How far from the origin converted geometry may reach: its areas and volumes (squares and
// cubes) then stay finite.
inline constexpr double kIfcModelReach = 1e100;

// Whether a transformation operator's Scale, Scale2 and Scale3, where set, are normal numbers
// within kIfcModelReach (a negative one mirrors): a subnormal or zero scale leaves no length
// that can be measured, and one past the reach none that stays finite.
bool ifc_operator_scales_usable(const EntityArena& arena, std::uint64_t name);

// The first three Coordinates (0 for values that are no number or beyond the list); none
// unless the name resolves and Coordinates is a list of at least one value.
std::optional<Vec3> ifc_point(const EntityArena& arena, std::uint64_t name);
// An IfcAxis2Placement3D or 2D as an orthonormal frame at its location; identity axes at the
// location for any other type; the identity for an unresolved name.
Transform ifc_axis_placement(const EntityArena& arena, std::uint64_t placement);
// An IfcCartesianTransformationOperator3D (or its non-uniform subtype), scaled per axis.
Transform ifc_transformation_operator_3d(const EntityArena& arena, std::uint64_t name);
// The world transform of an IfcLocalPlacement: its PlacementRelTo chain composed with its
// relative placement. Callers pass depth 0.
Transform ifc_local_placement(const EntityArena& arena, std::uint64_t placement,
                              std::uint32_t depth);

}  // namespace quillmont::ifc
