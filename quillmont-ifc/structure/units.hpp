#pragma once
// The file's length and plane-angle units from the unit assignment of its project (or, failing
// that, of any context): metres per length unit and radians per angle unit.

#include <cstdint>
#include <optional>

#include "quillmont-ifc/structure/attr_readers.hpp"

namespace quillmont::ifc {

struct IfcUnits {
    double length_factor = 1.0;
    double plane_angle_factor = 1.0;
    bool length_unit_stated = false;
};

// Never fails: whatever cannot be read leaves the defaults.
IfcUnits read_ifc_units(const EntityArena& arena);

// Conversion-based units nest; a chain this deep counts the component at the limit as 1.
inline constexpr std::uint32_t kUnitDepthLimit = 7;

// The factor of an IfcSIUnit (its prefix) or of a conversion-based unit (its measure times
// its component's factor); none for other units, unresolved names and depths past the limit.
std::optional<double> ifc_unit_factor(const EntityArena& arena, std::uint64_t unit,
                                      std::uint32_t depth);
// A measure-with-unit's ValueComponent: a number, or the first number of a typed value.
std::optional<double> ifc_measure_value(EntityRef measure);

}  // namespace quillmont::ifc
