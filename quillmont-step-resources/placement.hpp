#pragma once
// Points, directions, axis placements and transformation operators of an exchange file, and
// the small attribute helpers the geometry readers share.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quillmont-step/model.hpp"
#include "quillmont/transform.hpp"
#include "quillmont/vec.hpp"

namespace quillmont::step {

// The instance's exact type name as the arena stores it (upper case); for a complex instance
// the type of its first part.
std::string_view entity_type_name(EntityRef entity);
bool is_complex(EntityRef entity);
// ASCII-case-insensitive equality of two names.
bool same_name_ignoring_case(std::string_view a, std::string_view b);
// A logical attribute counts as false only when it is the logical .F.
bool logical_is_false(const StepValue& value);
bool attr_is_false(EntityRef entity, std::string_view name);

// The instance names of the reference values, in order; other kinds are passed over.
std::vector<std::uint64_t> reference_ids(ValueSpan values);
// The elements of a list attribute; empty when the attribute is no list.
ValueSpan attr_list(EntityRef entity, std::string_view name);

std::optional<Vec3> read_vec3_attr(EntityRef entity, std::string_view name);
std::optional<Vec3> read_direction_attr(EntityRef entity);
// Right-handed orthonormal frame of an axis placement; none only without a readable location.
std::optional<Frame> read_axis_placement(EntityRef entity);
// The frame of a cartesian transformation operator: origin and the scaled, orthonormalised
// axes derived from whichever of axis1, axis2 and axis3 are given.
std::optional<Frame> read_transformation_operator(EntityRef entity);
// The frame moved by the transform; axes are mapped without re-normalising.
Frame transform_frame(const Frame& frame, const Transform& transform);

}  // namespace quillmont::step
