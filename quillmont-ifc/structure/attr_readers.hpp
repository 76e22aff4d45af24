#pragma once
// Small readers that pull references, numbers and directions out of an IFC instance's
// attributes whether the file wrote a single value or a list. They never fail: what cannot be
// read gives an empty list or none, and the caller decides what that means.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "quillmont-step/model.hpp"
#include "quillmont/vec.hpp"

namespace quillmont::ifc {

using step::EntityArena;
using step::EntityRef;
using step::StepValue;

// The instance names of a reference (one) or of the references of a list (in order, other
// entries and nested lists skipped); empty for anything else. Names are not resolved.
std::vector<std::uint64_t> attr_refs(EntityRef entity, std::string_view name);
// As attr_refs; when the type has no attribute of that name, the instance's own value at
// `position` (zero-based) is read instead.
std::vector<std::uint64_t> attr_refs_at(EntityRef entity, std::string_view name,
                                        std::size_t position);
// The integers and reals of a list attribute, in order; empty unless the attribute is a list.
std::vector<double> ifc_number_list(EntityRef entity, std::string_view name);
// The numbers of a list attribute as counts: truncated, negative values and NaN 0, values past
// the largest count the largest count (so that sums of them can be checked before use).
std::vector<std::uint64_t> ifc_multiplicities(EntityRef entity, std::string_view name);
// The unit vector of an IfcDirection's DirectionRatios (missing or non-numeric components 0);
// none when the name resolves to nothing, the ratios are no list or their length is at most
// 1e-30.
std::optional<Vec3> direction_of(const EntityArena& arena, std::uint64_t name);

// The instance's name n of #n.
inline std::uint64_t instance_name(EntityRef entity) {
    return entity.record().id;
}
// The logical .F. (an unknown or absent value is not false).
inline bool is_logical_false(const StepValue& v) {
    return v.is(StepValue::Logical) && v.logical_value() == step::LogicalValue::False;
}
// An integer (as f64) or a real; none for every other value.
std::optional<double> number_of(const StepValue& value);

}  // namespace quillmont::ifc
