#pragma once
// Length and plane-angle units of an exchange file: metres and radians per unit, for the whole
// file and for the context of one representation.

#include <cstdint>
#include <optional>
#include <string_view>

#include "quillmont-step/model.hpp"
#include "quillmont/transform.hpp"

namespace quillmont::step {

// The factor of an SI prefix name (any ASCII case); 1 for an empty or unknown text.
double si_prefix_factor(std::string_view prefix);

// Metres (radians) per unit of one unit instance; none when it is not such a unit or its chain
// of conversion-based units runs 8 levels deep.
std::optional<double> length_unit_factor(const EntityArena& arena, EntityRef unit,
                                         std::uint32_t depth);
std::optional<double> plane_angle_unit_factor(const EntityArena& arena, EntityRef unit,
                                              std::uint32_t depth);

// The first unit-assigned context's unit, else the first bare unit instance of the kind.
std::optional<double> file_length_factor(const EntityArena& arena);
double file_plane_angle_factor(const EntityArena& arena);

// The units of the context a representation's items are given in, when that context assigns
// one; none otherwise (the file's units then hold).
std::optional<double> context_length_factor(const EntityArena& arena, EntityRef representation);
std::optional<double> context_plane_angle_factor(const EntityArena& arena,
                                                 EntityRef representation);

// The units a representation's geometry is converted in: its own context's angle unit, and the
// scale that brings its lengths into the file's length unit (1 when they agree).
struct RepresentationUnits {
    double angle_factor = 1.0;
    double length_scale = 1.0;
};
RepresentationUnits representation_units(const EntityArena& arena, EntityRef representation);
// The same with the file's factors already worked out.
RepresentationUnits representation_units(const EntityArena& arena, EntityRef representation,
                                         std::optional<double> file_length, double file_angle);
// The uniform scale as a transform (the identity for 1).
Transform scale_transform(double scale);

}  // namespace quillmont::step
